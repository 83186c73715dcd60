#pragma once
// Names as the user reads them: file names are bytes, shown as UTF-8 text.

#include <filesystem>
#include <string>
#include <string_view>

namespace velmora {

// Human-readable form of a path (or any name's raw bytes) for messages and
// display: UTF-8 with undecodable bytes and control characters as U+FFFD.
std::string DisplayPath(const std::filesystem::path& path);
std::string DisplayName(std::string_view raw);

}  // namespace velmora
