#pragma once
// Reading a JPEG file's header only (the markers up to the first scan), to
// admit the file to the list and to know what decoding it will take.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace velmora {

struct JpegHeader {
  int Width = 0;
  int Height = 0;
};

// Parses only the header, reading no more of the file than that needs and
// never more than 16 MiB. nullopt when the file cannot be read or is no
// readable JPEG stream. `keepGoing` is asked before each further 64 KiB read;
// false abandons the file (nullopt).
std::optional<JpegHeader> ReadJpegHeader(const std::filesystem::path& path);
std::optional<JpegHeader> ReadJpegHeader(const std::filesystem::path& path,
                                         const std::function<bool()>& keepGoing);
std::optional<JpegHeader> ReadJpegHeaderData(const std::uint8_t* data, std::size_t size);

// A header and the memory the library takes to decode its picture (see
// jpeg::DecoderBytes), for a decode to reserve before it starts.
struct JpegLayout {
  JpegHeader Header;
  std::size_t DecoderBytes = 0;
};
// From the open file `fd`, read from its current position.
std::optional<JpegLayout> ReadJpegLayout(int fd);
std::optional<JpegLayout> ReadJpegLayoutData(const std::uint8_t* data, std::size_t size);

}  // namespace velmora
