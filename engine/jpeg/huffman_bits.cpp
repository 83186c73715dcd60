/*
 * Unstuffs a scan, lays out its MCUs and builds Huffman lookup tables. Read takes the limits that
 * Bounds works out from the MCU grid, so the copy it makes is capped by the picture, not by the
 * file.
 */
#include "engine/jpeg/huffman_bits.h"

namespace velmora::huffman {

bool ScanData::Read(const std::uint8_t* in, std::size_t size, const ScanBounds& bounds) {
  data_.clear();
  data_.reserve(std::min(size, bounds.bytes) + kPadding);
  // The first interval starts at 0. Each restart marker adds the start of the next interval, and
  // the end adds one final entry, so Intervals() is the entry count minus one.
  starts_.assign(1, 0);
  marker_ = 0;
  int nextRestart = 0;
  std::size_t i = 0;
  for (;;) {
    const void* ff = std::memchr(in + i, 0xFF, size - i);
    const std::size_t at =
        ff != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - in) : size;
    // data_ never holds more than bounds.bytes.
    if (at - i > bounds.bytes - data_.size()) return false;
    data_.insert(data_.end(), in + i, in + at);
    if (at == size) {  // no marker: the library supplies an end of image
      i = size;
      break;
    }
    std::size_t next = at + 1;
    while (next < size && in[next] == 0xFF) ++next;  // fill bytes before a marker
    if (next == size) return false;
    const std::uint8_t code = in[next];
    i = next + 1;
    if (code == 0x00) {
      // The size check keeps the pushed 0xFF within bounds.bytes.
      if (next != at + 1 || data_.size() == bounds.bytes) return false;
      data_.push_back(0xFF);  // a stuffed 0xFF byte
    } else if (code >= 0xD0 && code <= 0xD7) {
      // The markers must cycle from D0 to D7. At most intervals - 1 of them are allowed, because
      // the first interval needs no marker.
      if (code != 0xD0 + nextRestart || starts_.size() >= bounds.intervals) return false;
      nextRestart = (nextRestart + 1) & 7;
      starts_.push_back(data_.size());
    } else {
      marker_ = code;
      break;
    }
  }
  read_ = i;
  starts_.push_back(data_.size());
  // The zero padding lets BitReader read eight bytes at a time past the data.
  data_.resize(data_.size() + kPadding, 0);
  return true;
}

bool McuLayout::Interleaved(const jpeg_decompress_struct& cinfo, const int* components, int n) {
  const auto span = [](JDIMENSION size, int factor) {
    const auto pixels = static_cast<JDIMENSION>(factor) * DCTSIZE;
    // This is a ceiling division. A width of 100 with max_h_samp_factor 2 makes 16-pixel MCUs, and
    // (100 + 15) / 16 gives 7.
    return (size + pixels - 1) / pixels;
  };
  mcusPerRow = span(cinfo.image_width, cinfo.max_h_samp_factor);
  mcuRows = span(cinfo.image_height, cinfo.max_v_samp_factor);
  count = 0;
  for (int i = 0; i < n; ++i) {
    const jpeg_component_info& comp = cinfo.comp_info[components[i]];
    for (int dy = 0; dy < comp.v_samp_factor; ++dy) {
      for (int dx = 0; dx < comp.h_samp_factor; ++dx) {
        if (count == kMaxBlocksInMcu) return false;  // the library refuses such MCUs
        blocks[count++] = {components[i], i, dy, dx, comp.h_samp_factor, comp.v_samp_factor};
      }
    }
  }
  return true;
}

void McuLayout::Single(const jpeg_decompress_struct& cinfo, int component) {
  const jpeg_component_info& comp = cinfo.comp_info[component];
  mcusPerRow = comp.width_in_blocks;
  mcuRows = comp.height_in_blocks;
  blocks[0] = {component, 0, 0, 0, 1, 1};
  count = 1;
}

ScanBounds McuLayout::Bounds(unsigned restartInterval) const {
  // No block takes more than 64 codes of at most 31 bits with their extra
  // bits (a refinement adds at most 63 correction bits to shorter codes),
  // under 256 bytes; an interval ends in at most a byte of padding.
  constexpr std::size_t kMaxBlockBytes = 256;
  const std::size_t mcus = std::size_t{mcusPerRow} * mcuRows;
  ScanBounds bounds;
  bounds.intervals = restartInterval != 0 ? (mcus + restartInterval - 1) / restartInterval : 1;
  // For example, 35 MCUs of 6 blocks with no restarts give 35 × 6 × 256 + 1 = 53761 bytes.
  bounds.bytes = mcus * static_cast<std::size_t>(count) * kMaxBlockBytes + bounds.intervals;
  return bounds;
}

void ScanData::Trim(std::size_t bytes) {
  // Swapping with an empty vector frees the capacity, which clear() would keep.
  if (data_.capacity() > bytes) std::vector<std::uint8_t>().swap(data_);
}

bool BuildTable(const JHUFF_TBL* source, bool dc, Table& t) {
  if (source == nullptr) return false;
  std::uint8_t sizes[257];
  std::uint32_t codes[257];
  int count = 0;
  for (int length = 1; length <= 16; ++length) {
    const int n = source->bits[length];
    if (count + n > 256) return false;
    for (int i = 0; i < n; ++i) sizes[count++] = static_cast<std::uint8_t>(length);
  }
  sizes[count] = 0;
  // Codes in order of length; each length's codes must fit its bits.
  std::uint32_t code = 0;
  int length = sizes[0];
  // Canonical codes continue from the previous code and then shift left for the next length. For
  // example, three 2-bit codes get 00, 01 and 10; code ends at 3, below 4, so they fit. Three
  // 1-bit codes reach 3, which is at least 2, so they are declined.
  for (int p = 0; sizes[p] != 0;) {
    while (sizes[p] == length) codes[p++] = code++;
    if (code >= (std::uint32_t{1} << length)) return false;
    code <<= 1;
    ++length;
  }
  for (int p = 0; p < count; ++p) {
    if (dc && source->huffval[p] > 15) return false;
  }
  std::memcpy(t.values, source->huffval, sizeof t.values);
  int p = 0;
  for (int l = 1; l <= 16; ++l) {
    if (source->bits[l] != 0) {
      t.valueOffset[l] = p - static_cast<std::int32_t>(codes[p]);
      p += source->bits[l];
      t.maxCode[l] = static_cast<std::int32_t>(codes[p - 1]);
    } else {
      // Codes are never negative, so a maxCode of -1 means DecodeSymbol never matches at this
      // length.
      t.maxCode[l] = -1;
    }
  }
  std::memset(t.fast, 0, sizeof t.fast);
  // A code of length l fills all 2^(kLookahead - l) lookahead values that begin with it; a 3-bit
  // code fills 256. The sizes rise, so the loop stops at the first code that is longer.
  for (p = 0; p < count && sizes[p] <= kLookahead; ++p) {
    const int l = sizes[p];
    const std::uint32_t first = codes[p] << (kLookahead - l);
    for (std::uint32_t k = 0; k < (std::uint32_t{1} << (kLookahead - l)); ++k) {
      t.fast[first + k] = static_cast<std::uint16_t>(l << 8 | source->huffval[p]);
    }
  }
  return true;
}

}  // namespace velmora::huffman
