// Feeds arbitrary bytes to the header check that admits files to the list.
#include <cstddef>
#include <cstdint>

#include "engine/jpeg/jpeg_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto header = velmora::ReadJpegHeaderData(data, size);
  if (header && (header->Width <= 0 || header->Height <= 0)) __builtin_trap();
  return 0;
}
