#include "find/json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace velmora::find {
namespace {

// Length of the valid UTF-8 sequence at the start of `s` (1..4), or 0 when
// it does not start with one: no overlong forms, no surrogates, nothing past
// U+10FFFF.
std::size_t Utf8Length(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b = byte(0);
  if (b < 0x80) return 1;
  std::size_t n = 0;
  unsigned char low = 0x80, high = 0xbf;  // bounds of the second byte
  if (b >= 0xc2 && b <= 0xdf) {
    n = 2;
  } else if (b >= 0xe0 && b <= 0xef) {
    n = 3;
    if (b == 0xe0) low = 0xa0;
    if (b == 0xed) high = 0x9f;  // U+D800..U+DFFF are no characters
  } else if (b >= 0xf0 && b <= 0xf4) {
    n = 4;
    if (b == 0xf0) low = 0x90;
    if (b == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (s.size() < n || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < n; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xbf) return 0;
  }
  return n;
}

void AppendEscape(std::string& out, unsigned code) {
  char text[8];
  std::snprintf(text, sizeof text, "\\u%04x", code);
  out += text;
}

}  // namespace

std::string JsonString(std::string_view raw) {
  std::string out = "\"";
  out.reserve(raw.size() + 2);
  while (!raw.empty()) {
    const std::size_t n = Utf8Length(raw);
    if (n == 0) {
      AppendEscape(out, 0xdc00u + static_cast<unsigned char>(raw[0]));
      raw.remove_prefix(1);
      continue;
    }
    const char c = raw[0];
    if (n == 1 && (c == '"' || c == '\\')) {
      out += '\\';
      out += c;
    } else if (n == 1 && static_cast<unsigned char>(c) < 0x20) {
      switch (c) {
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: AppendEscape(out, static_cast<unsigned char>(c));
      }
    } else {
      out.append(raw.substr(0, n));
    }
    raw.remove_prefix(n);
  }
  out += '"';
  return out;
}

std::string JsonNumber(double value) {
  if (!std::isfinite(value)) return "null";  // JSON has no NaN
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  return ec == std::errc() ? std::string(text, end) : "null";
}

}  // namespace velmora::find
