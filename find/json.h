#pragma once
// JSON text for the report of velmora-find. File names are bytes; JSON
// strings are Unicode. Valid UTF-8 passes as it is (control characters,
// quotes and backslashes escaped), and each byte that is not part of valid
// UTF-8 becomes the escape \udcXX, XX being the byte (0x80..0xff): a lone low
// surrogate, which valid UTF-8 never holds, so every name can be told back
// byte for byte (Python: os.fsencode(json.loads(line)["first"]["path"])).

#include <string>
#include <string_view>

namespace velmora::find {

// The JSON string literal, quotes included, of `raw`.
std::string JsonString(std::string_view raw);

// The shortest decimal text that reads back as the very same double.
std::string JsonNumber(double value);

}  // namespace velmora::find
