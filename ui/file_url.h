#pragma once
// File names travel between the desktop and the list as `file:` addresses.
// Linux names are bytes and need not be valid UTF-8, so these conversions go
// through the percent-encoded bytes and never through a decoded QString, which
// would replace invalid bytes and name another file.

#include <QUrl>

#include <filesystem>
#include <optional>

namespace velmora::ui {

// The `file:` address of an absolute path, its bytes percent-encoded.
QUrl FileUrl(const std::filesystem::path& path);

// The path a local `file:` address names, byte for byte; nothing for other
// addresses.
std::optional<std::filesystem::path> LocalPath(const QUrl& url);

}  // namespace velmora::ui
