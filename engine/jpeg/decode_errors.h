#pragma once
// The errors a decode raises, with the texts the user sees.

#include <filesystem>
#include <stdexcept>
#include <string>

namespace velmora {

// A decoder error: "JPEG error #<code>", code being libjpeg's message code.
class JpegError : public std::runtime_error {
 public:
  explicit JpegError(int code);
  int Code() const { return code_; }

 private:
  int code_;
};

// The file could not be opened: "Cannot open file "<path>". <reason>".
class FileOpenError : public std::runtime_error {
 public:
  FileOpenError(const std::filesystem::path& path, const std::string& reason);
};

}  // namespace velmora
