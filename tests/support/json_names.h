#pragma once
// Reads back a JSON string literal of velmora-find's report the way its
// manual tells users to: escapes as JSON has them, and \udcXX (XX 80..ff)
// as the byte XX of a name that is not valid UTF-8.

#include <string>
#include <string_view>

namespace velmora::test {

// The bytes of the string literal that starts at `literal` (its opening
// quote), up to its closing quote.
inline std::string JsonStringBytes(std::string_view literal) {
  std::string bytes;
  for (std::size_t i = 1; i < literal.size() && literal[i] != '"'; ++i) {
    if (literal[i] != '\\') {
      bytes += literal[i];
      continue;
    }
    const char e = literal[++i];
    if (e == 'u') {
      const unsigned code = static_cast<unsigned>(std::stoul(std::string(literal.substr(i + 1, 4)), nullptr, 16));
      i += 4;
      bytes += static_cast<char>(code >= 0xdc80 && code <= 0xdcff ? code - 0xdc00 : code);
    } else {
      bytes += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
    }
  }
  return bytes;
}

}  // namespace velmora::test
