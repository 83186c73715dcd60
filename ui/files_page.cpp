// The page "Файлы": adding files by the open dialog and by drop, striking out
// and erasing the selected rows, previewing a row's picture and opening its
// file on the desktop. The work lives in the image list code; these handlers
// only connect it to the widgets.

#include <QFile>
#include <QImageReader>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTableView>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "engine/exif_orientation.h"
#include "engine/jpeg/jpeg_decoder.h"
#include "imagelist/adding.h"
#include "imagelist/list_operations.h"
#include "ui/main_form.h"
#include "ui/texts.h"

namespace {

namespace fs = std::filesystem;

std::vector<int> SelectedRows(const QTableView* view) {
  std::vector<int> rows;
  for (const QModelIndex& index : view->selectionModel()->selectedRows()) {
    rows.push_back(index.row());
  }
  return rows;
}

// Receives the decoded rows straight into the picture's own lines, so a
// large photo is held once, not twice.
class PictureSink final : public velmora::RowSink {
 public:
  bool Begin(int width, int height) noexcept override {
    try {
      picture = QImage(width, height, QImage::Format_BGR888);
    } catch (...) {
      picture = QImage();
    }
    return !picture.isNull();
  }
  std::uint8_t* RowStorage(int y) noexcept override { return picture.scanLine(y); }
  void RowDone(int, const std::uint8_t*) noexcept override {}
  std::size_t HeldBytes(int width, int height) const noexcept override {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  }

  QImage picture;
};

// The picture the right way up, as its EXIF orientation says.
QImage DecodeJpegPicture(const fs::path& path) {
  PictureSink sink;
  velmora::DecodeJpegFileRows(path, sink);
  const velmora::Orientation orientation = velmora::ReadExifOrientation(path);
  if (orientation == velmora::Orientation::Upright) return std::move(sink.picture);
  const QImage& stored = sink.picture;
  QImage upright = velmora::SwapsSides(orientation)
                       ? QImage(stored.height(), stored.width(), stored.format())
                       : QImage(stored.size(), stored.format());
  if (upright.isNull()) return std::move(sink.picture);
  velmora::OrientPixels(stored.constBits(), stored.width(), stored.height(),
                        static_cast<std::size_t>(stored.bytesPerLine()), orientation,
                        upright.bits(), static_cast<std::size_t>(upright.bytesPerLine()));
  return upright;
}

// The most a bitmap or icon preview may allocate. Qt's readers then refuse a
// header that claims a larger picture instead of allocating it.
constexpr int kPreviewAllocationMb = 256;

// A picture of exactly `format`: content of another type is an error, not
// something to guess around. The reader takes from the file only what the
// picture needs, so a small picture in a huge (or sparse) file costs no more
// than the picture.
QImage ReadPicture(const fs::path& path, const char* format, const char* invalid) {
  // Opening does not wait on a FIFO, and only a regular file is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw velmora::FileOpenError(path, std::strerror(errno));
  QFile file;
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    throw velmora::FileOpenError(path, file.errorString().toStdString());
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    throw velmora::FileOpenError(path, "Not a regular file");
  }
  QImageReader::setAllocationLimit(kPreviewAllocationMb);
  QImageReader reader(&file, format);
  reader.setAutoDetectImageFormat(false);
  QImage picture = reader.read();
  if (picture.isNull()) throw std::runtime_error(invalid);
  return picture;
}

// The picture type follows the file's extension (the text from the name's
// last "."), in any letter case.
QImage LoadPreviewPicture(const fs::path& path) {
  const std::string name = path.filename().native();
  const size_t dot = name.rfind('.');
  const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  std::string lower = extension;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower == "jpg" || lower == "jpeg") return DecodeJpegPicture(path);
  if (lower == "bmp") return ReadPicture(path, "bmp", "Bitmap image is not valid");
  if (lower == "ico") return ReadPicture(path, "ico", "Icon image is not valid");
  if (lower == "wmf" || lower == "emf") {
    throw std::runtime_error("Metafile pictures cannot be shown (." + extension + ")");
  }
  throw std::runtime_error("Unknown picture file extension (." + extension + ")");
}

}  // namespace

void TMainForm::bAddClick(QObject*) {
  const std::optional<std::vector<fs::path>> chosen = openFiles ? openFiles() : std::nullopt;
  if (!chosen) {
    velmora::AddFromDialog(*Images, chosen, *this, addingStop_);
    return;
  }
  AddCounted([&](const velmora::PassedOver& passedOver) {
    velmora::AddFromDialog(*Images, chosen, *this, addingStop_, passedOver);
  });
}

void TMainForm::WMDropFiles(std::vector<fs::path> Paths) {
  AddCounted([&](const velmora::PassedOver& passedOver) {
    velmora::AddDropped(*Images, Paths, *this, addingStop_, passedOver);
  });
}

void TMainForm::AddCounted(const std::function<void(const velmora::PassedOver&)>& add) {
  const int before = Images->Count();
  int skipped = 0;
  const auto say = [&] {
    QString text = QString::fromUtf8(velmora::texts::kAddedCountFormat)
                       .arg(std::max(0, Images->Count() - before));
    if (skipped > 0) text += QString::fromUtf8(velmora::texts::kSkippedCountFormat).arg(skipped);
    lAddResult->setText(text);
    lAddResult->setToolTip(
        skipped > 0 ? velmora::ui::PlainToolTip(QString::fromUtf8(velmora::texts::kSkippedToolTip))
                    : QString());
  };
  try {
    add([&](const fs::path&) { ++skipped; });
  } catch (...) {
    say();  // the rows the add brought stay
    throw;
  }
  say();
}

void TMainForm::bDelClick(QObject*) {
  if (velmora::StrikeOut(*Images, SelectedRows(lvImages))) ClearPreview();
  CheckButtons();
}

void TMainForm::bEraseClick(QObject*) {
  const velmora::Disposal disposal = HeldDisposal();
  const velmora::EraseResult erased = velmora::Erase(*Images, SelectedRows(lvImages), disposal);
  ClearPreview();
  CheckButtons();
  const std::string report = velmora::EraseReport(erased, disposal);
  if (!erased.Kept.empty()) throw std::runtime_error(report);
  // Where the added count stood: the files page's word on its last command.
  if (erased.Removed > 0) lAddResult->setText(QString::fromStdString(report));
}

bool TMainForm::lvImagesSelectItem(QObject*, int Item, bool Selected) {
  if (!Selected) return false;
  const std::optional<fs::path> file = velmora::SelectForPreview(*Images, Item);
  // A picture that cannot be loaded throws before the preview changes.
  if (!file) return false;
  iPreview->SetPicture(LoadPreviewPicture(*file));
  previewFile_ = *file;
  return true;
}

void TMainForm::ClearPreview() {
  iPreview->ClearPicture();
  previewFile_.clear();
}

void TMainForm::ForgetVanishedPreview() {
  std::error_code ec;
  if (!previewFile_.empty() && !fs::is_regular_file(previewFile_, ec)) ClearPreview();
}

void TMainForm::lvImagesDblClick(QObject*) {
  const std::optional<fs::path> file = velmora::OpenTarget(*Images, SelectedRows(lvImages));
  if (file && openFile) openFile(*file);
}
