#include "ui/file_url.h"

#include <QByteArray>
#include <QFile>

namespace velmora::ui {

QUrl FileUrl(const std::filesystem::path& path) {
  const QByteArray raw = QByteArray::fromStdString(path.native());
  return QUrl::fromEncoded("file://" + raw.toPercentEncoding("/"), QUrl::StrictMode);
}

std::optional<std::filesystem::path> LocalPath(const QUrl& url) {
  if (!url.isLocalFile()) return std::nullopt;
  if (!url.host().isEmpty()) {
    // A name on another host; Qt's own form is the best there is.
    return std::filesystem::path(QFile::encodeName(url.toLocalFile()).toStdString());
  }
  const QByteArray raw = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
  if (raw.isEmpty()) return std::nullopt;
  return std::filesystem::path(raw.toStdString());
}

}  // namespace velmora::ui
