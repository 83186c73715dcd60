#pragma once
// Pieces of JPEG Huffman decoding shared by our entropy decoders
// (baseline_scan.h, progressive_scans.h): a scan's data without its byte
// stuffing, a bit reader over it, decoding tables built as the library
// builds them, and the order in which a scan's MCUs visit the blocks, with
// the blocks asked for found on the way. Internal to the engine.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

// jpeglib.h needs <cstdio> first.
#include <jpeglib.h>

namespace velmora {

// A block of a component: component index, block row and block column in
// one key, ordered by component, then row, then column.
inline constexpr int kBlockKeyShift = 24;
constexpr std::uint64_t BlockKey(int component, JDIMENSION row, JDIMENSION col) {
  return std::uint64_t(component) << (2 * kBlockKeyShift) | std::uint64_t(row) << kBlockKeyShift |
         col;
}
constexpr int KeyComponent(std::uint64_t key) {
  return static_cast<int>(key >> (2 * kBlockKeyShift));
}
constexpr JDIMENSION KeyRow(std::uint64_t key) {
  return static_cast<JDIMENSION>(key >> kBlockKeyShift & ((1u << kBlockKeyShift) - 1));
}
constexpr JDIMENSION KeyColumn(std::uint64_t key) {
  return static_cast<JDIMENSION>(key & ((1u << kBlockKeyShift) - 1));
}

namespace huffman {

// Bits looked up at once: codes this short decode with one table lookup.
inline constexpr int kLookahead = 11;
// Zero bytes after a scan's data, more than one MCU can read (10 blocks of
// 64 codes of at most 31 bits, and an 8-byte read ahead), so that decoding
// runs on between the checks of how far it has read, once per MCU.
inline constexpr std::size_t kPadding = 4096;
inline constexpr int kMaxBlocksInMcu = 10;

// Natural-order position of each zigzag index, and 16 more for runs that
// pass index 63 in damaged blocks: the library puts those coefficients at 63.
inline constexpr std::uint8_t kNaturalOrder[80] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33,
    40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36,
    29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54,
    47, 55, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

// The most a scan can hold: its restart intervals, and the bytes of its
// data once unstuffed. Data beyond them is no block's, however long the file.
struct ScanBounds {
  std::size_t intervals = 1;
  std::size_t bytes = 0;
};

// The entropy-coded data of one scan with its stuffing removed, restart
// interval after restart interval, and the marker that ends it.
class ScanData {
 public:
  // Copies from `in` up to the first marker other than a restart marker.
  // False when the data is not plainly formed (restart markers out of order,
  // fill bytes before a stuffed zero, 0xFF bytes up to the end) or passes
  // `bounds`; then it stops at once, so that what it keeps follows the
  // picture, never the length of the file.
  bool Read(const std::uint8_t* in, std::size_t size, const ScanBounds& bounds);

  const std::uint8_t* Bytes() const { return data_.data(); }
  std::size_t Intervals() const { return starts_.size() - 1; }
  // Byte offsets of restart interval k and of its end.
  std::size_t Start(std::size_t k) const { return starts_[k]; }
  std::size_t End(std::size_t k) const { return starts_[k + 1]; }
  // The code of the marker after the data, 0 when the data just ends.
  std::uint8_t Marker() const { return marker_; }
  // Bytes of `in` read, the marker included.
  std::size_t Consumed() const { return read_; }
  // Gives back the copy when it is larger than `bytes`.
  void Trim(std::size_t bytes);

 private:
  std::vector<std::uint8_t> data_;
  std::vector<std::size_t> starts_;
  std::uint8_t marker_ = 0;
  std::size_t read_ = 0;
};

// Reads bits from the most significant end, from data padded with zeros.
class BitReader {
 public:
  explicit BitReader(const std::uint8_t* at) : next_(at) {}
  // At least `n` bits ready afterwards (n <= 56).
  void Ensure(int n) {
    if (count_ < n) Refill();
  }
  // At least 56 bits ready afterwards.
  void Refill() {
    std::uint64_t word;
    std::memcpy(&word, next_, sizeof word);
    bits_ |= __builtin_bswap64(word) >> count_;
    next_ += (63 - count_) >> 3;
    count_ |= 56;
  }
  std::uint32_t Peek(int n) const { return static_cast<std::uint32_t>(bits_ >> (64 - n)); }
  void Drop(int n) {
    bits_ <<= n;
    count_ -= n;
  }
  std::uint32_t Take(int n) {
    const std::uint32_t v = Peek(n);
    Drop(n);
    return v;
  }
  // Drops any number of bits.
  void DropMany(int n) {
    if (n <= count_) {
      Drop(n);
      return;
    }
    while (n > 48) {
      Refill();
      Drop(48);
      n -= 48;
    }
    Refill();
    Drop(n);
  }
  // Bits used since `start`.
  std::size_t Used(const std::uint8_t* start) const {
    return static_cast<std::size_t>(next_ - start) * 8 - static_cast<std::size_t>(count_);
  }

 private:
  std::uint64_t bits_ = 0;
  int count_ = 0;
  const std::uint8_t* next_;
};

// A Huffman table ready for decoding.
struct Table {
  // Next kLookahead bits -> code length << 8 | symbol, for codes that short;
  // 0 for a longer code (or none).
  std::uint16_t fast[1 << kLookahead];
  // What a decoder makes of the next kLookahead bits beyond the code, 0 when
  // that does not fit: for the baseline decoder's skipped blocks, the first
  // one or two codes with their extra bits; for the progressive decoder's
  // refinement scans, a code and its sign bit. See baseline_scan.cpp and
  // progressive_scans.cpp.
  std::uint32_t combined[1 << kLookahead];
  // Canonical decoding of longer codes.
  std::int32_t maxCode[18];
  std::int32_t valueOffset[18];
  std::uint8_t values[256];
};

// Builds a table (not its combined entries) as the library does, declining
// where it would fail: no table, more than 256 codes, codes that do not fit
// their lengths, DC symbols above 15.
bool BuildTable(const JHUFF_TBL* source, bool dc, Table& t);

// The next symbol, or -1 for bits that are no code. 16 bits must be ready.
inline int DecodeSymbol(BitReader& bits, const Table& t) {
  const std::uint16_t e = t.fast[bits.Peek(kLookahead)];
  if (e != 0) {
    bits.Drop(e >> 8);
    return e & 0xFF;
  }
  for (int l = kLookahead + 1; l <= 16; ++l) {
    const auto code = static_cast<std::int32_t>(bits.Peek(l));
    if (code <= t.maxCode[l]) {
      bits.Drop(l);
      return t.values[(code + t.valueOffset[l]) & 0xFF];
    }
  }
  return -1;
}

// The signed value of `size` (1..15) extra bits.
inline int Extend(std::uint32_t v, int size) {
  return v < (std::uint32_t{1} << (size - 1)) ? static_cast<int>(v) - (1 << size) + 1
                                              : static_cast<int>(v);
}

// The blocks of a scan's MCUs, in the order they are coded.
struct McuLayout {
  struct Block {
    int component;      // in the frame
    int scanComponent;  // in the scan
    int dy, dx;         // within the MCU
    int width, height;  // of the component's part of the MCU, in blocks
  };
  Block blocks[kMaxBlocksInMcu];
  int count = 0;
  JDIMENSION mcusPerRow = 0, mcuRows = 0;

  // An interleaved scan of these components (frame indices): each one's
  // h x v blocks per MCU. False for more blocks than the library allows.
  bool Interleaved(const jpeg_decompress_struct& cinfo, const int* components, int n);
  // A scan of one component: one block per MCU, only the picture's.
  void Single(const jpeg_decompress_struct& cinfo, int component);
  // What a scan of this layout holds at most, with a restart marker after
  // every `restartInterval` MCUs (0: none).
  ScanBounds Bounds(unsigned restartInterval) const;
  // The block row of block k in MCU row `row`, and its column in MCU `col`.
  JDIMENSION Row(int k, JDIMENSION row) const {
    return row * static_cast<JDIMENSION>(blocks[k].height) + static_cast<JDIMENSION>(blocks[k].dy);
  }
  JDIMENSION Column(int k, JDIMENSION col) const {
    return col * static_cast<JDIMENSION>(blocks[k].width) + static_cast<JDIMENSION>(blocks[k].dx);
  }
};

// Finds the blocks asked for (sorted keys, 64 coefficients each) as the MCUs
// visit the blocks: per scan component and block row within the MCU, the
// first key at or after the block being decoded, as each row's blocks come
// in order.
class NeededBlocks {
 public:
  NeededBlocks(const std::uint64_t* keys, std::size_t count, JCOEF* blocks)
      : keys_(keys), end_(keys + count), blocks_(blocks) {}
  // At the start of each MCU row.
  void StartRow(const McuLayout& layout, JDIMENSION row) {
    for (int k = 0; k < layout.count; ++k) {
      const McuLayout::Block& b = layout.blocks[k];
      cursors_[b.scanComponent][b.dy] =
          std::lower_bound(keys_, end_, BlockKey(b.component, layout.Row(k, row), 0));
    }
  }
  // Block k of the MCU at (row, col): its coefficients, or nullptr when it
  // is not asked for.
  JCOEF* Find(const McuLayout& layout, int k, JDIMENSION row, JDIMENSION col) {
    const McuLayout::Block& b = layout.blocks[k];
    const std::uint64_t*& cursor = cursors_[b.scanComponent][b.dy];
    if (cursor == end_ ||
        *cursor != BlockKey(b.component, layout.Row(k, row), layout.Column(k, col))) {
      return nullptr;
    }
    return blocks_ + (cursor++ - keys_) * DCTSIZE2;
  }

 private:
  const std::uint64_t* keys_;
  const std::uint64_t* end_;
  JCOEF* blocks_;
  const std::uint64_t* cursors_[MAX_COMPS_IN_SCAN][MAX_SAMP_FACTOR] = {};
};

// The restart intervals of a scan, as its MCUs are decoded: each interval's
// data must hold all its MCUs (the rest of its last byte is padding), and
// the next one starts afresh.
class Intervals {
 public:
  Intervals(const ScanData& data, unsigned interval) : data_(data), interval_(interval) {}
  // The scan's data holds as many intervals as its MCUs make.
  bool Match(std::size_t mcus) const {
    return data_.Intervals() == (interval_ != 0 ? (mcus + interval_ - 1) / interval_ : 1);
  }
  // Before MCU `mcu`: true when a new interval starts there, which the
  // reader then reads. `ok` turns false when the last one's data ran short.
  bool Starts(std::size_t mcu, BitReader& bits, bool& ok) {
    if (interval_ == 0 || mcu == 0 || mcu % interval_ != 0) return false;
    ok = ok && Within(bits);
    ++segment_;
    bits = BitReader(data_.Bytes() + data_.Start(segment_));
    return true;
  }
  // The reader has not passed the end of the current interval's data.
  bool Within(const BitReader& bits) const {
    return bits.Used(data_.Bytes()) <= 8 * data_.End(segment_);
  }

 private:
  const ScanData& data_;
  unsigned interval_;
  std::size_t segment_ = 0;
};

}  // namespace huffman
}  // namespace velmora
