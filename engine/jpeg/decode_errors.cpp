/*
 * Builds the user-facing texts of the two decode errors; JpegError also keeps its libjpeg code so
 * callers can read it back.
 */
#include "engine/jpeg/decode_errors.h"

#include "engine/display_name.h"
#include "engine/texts.h"

namespace velmora {

JpegError::JpegError(int code) : std::runtime_error(texts::JpegErrorText(code)), code_(code) {}

FileOpenError::FileOpenError(const std::filesystem::path& path, const std::string& reason)
    : std::runtime_error(texts::CannotOpenFileText(DisplayPath(path), reason)) {}

}  // namespace velmora
