#include "engine/display_name.h"

#include <cstdint>

namespace velmora {

std::string DisplayPath(const std::filesystem::path& path) {
  return DisplayName(path.native());
}

std::string DisplayName(std::string_view raw) {
  // Linux paths are bytes; show valid UTF-8 as it is and each byte of an
  // invalid sequence as U+FFFD, so messages stay valid text. Control
  // characters (a line break in a name, say) become U+FFFD as well: shown as
  // they are they would break a caption or a message into lines.
  std::string text;
  text.reserve(raw.size());
  std::size_t i = 0;
  while (i < raw.size()) {
    const auto lead = static_cast<unsigned char>(raw[i]);
    std::size_t length = 0;
    std::uint32_t min = 0;
    if (lead < 0x80) {
      length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, min = 0x10000;
    }
    bool valid = length != 0 && i + length <= raw.size();
    std::uint32_t cp = lead;
    if (valid && length > 1) {
      cp = lead & (0x7F >> length);
      for (std::size_t k = 1; k < length && valid; ++k) {
        const auto cont = static_cast<unsigned char>(raw[i + k]);
        valid = (cont & 0xC0) == 0x80;
        cp = (cp << 6) | (cont & 0x3F);
      }
      valid = valid && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    const bool control = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
    if (valid && !control) {
      text.append(raw, i, length);
      i += length;
    } else {
      text += "\xEF\xBF\xBD";
      i += valid ? length : 1;
    }
  }
  return text;
}

}  // namespace velmora
