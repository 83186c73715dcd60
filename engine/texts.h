#pragma once
// Every text of the engine that reaches the user, in one place: the errors of
// decoding and of typed settings, and the pieces of the number formats.

#include <string>
#include <string_view>

namespace velmora::texts {

// "JPEG error #<code>", libjpeg's message code.
inline std::string JpegErrorText(int code) {
  return "JPEG error #" + std::to_string(code);
}
// "Cannot open file "<path>". <reason>", the system's reason.
inline std::string CannotOpenFileText(std::string_view path, std::string_view reason) {
  return "Cannot open file \"" + std::string(path) + "\". " + std::string(reason);
}
// The reason given for a FIFO, a device or the like in a file's place.
inline constexpr char kNotARegularFile[] = "Not a regular file";

// Typed settings that are no number: "'<text>' is not a valid ... value".
inline std::string NotAnIntegerText(std::string_view typed) {
  return "'" + std::string(typed) + "' is not a valid integer value";
}
inline std::string NotAFloatText(std::string_view typed) {
  return "'" + std::string(typed) + "' is not a valid floating point value";
}

// After a file's size in kilobytes.
inline constexpr char kKilobytes[] = " Кб";
// Between a picture's width and height.
inline constexpr char kDimensionsSeparator[] = "x";
// Before the percentage of the busy panel.
inline constexpr char kPercentIndent[] = "   ";

}  // namespace velmora::texts
