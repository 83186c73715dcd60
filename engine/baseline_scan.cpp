#include "engine/baseline_scan.h"

#include <algorithm>
#include <cstring>

namespace velmora {

namespace {

// Bits looked up at once: codes this short decode with one table lookup,
// and skipped blocks pass one or two codes (with their extra bits) per lookup.
constexpr int kLookahead = 11;
// Zero bytes after the data, more than one MCU can read (10 blocks of 64
// codes of at most 31 bits, and an 8-byte read ahead), so decoding runs on
// between the checks, which come after every MCU.
constexpr std::size_t kPadding = 4096;
constexpr int kMaxBlocksInMcu = 10;

// Natural-order position of each zigzag index, and 16 more for runs that
// pass index 63 in damaged blocks: the library puts those coefficients at 63.
constexpr std::uint8_t kNaturalOrder[80] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33,
    40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36,
    29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54,
    47, 55, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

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
  // AC tables, for blocks that are skipped: next kLookahead bits -> what the
  // first one or two codes there do, each with its extra bits. 0 when the
  // first does not fit in the lookahead. See Skip.
  std::uint32_t skip[1 << kLookahead];
  // Canonical decoding of longer codes.
  std::int32_t maxCode[18];
  std::int32_t valueOffset[18];
  std::uint8_t values[256];
};

// A skip entry: the bits a code takes with its extra bits, and how far it
// moves along the block: run + 1, 16 for sixteen zeros, 64 for the end of
// the block; then the bits of that code and the one after it together, and
// how far the second one moves, when the second fits too (else the same
// bits, and 0).
struct Skip {
  static constexpr std::uint32_t Make(int bits, int advance, int bothBits, int advance2) {
    return static_cast<std::uint32_t>(bits | advance << 8 | bothBits << 16 | advance2 << 24);
  }
  static constexpr int Bits(std::uint32_t e) { return static_cast<int>(e & 0xFF); }
  static constexpr int Advance(std::uint32_t e) { return static_cast<int>(e >> 8 & 0xFF); }
  static constexpr int BothBits(std::uint32_t e) { return static_cast<int>(e >> 16 & 0xFF); }
  static constexpr int SecondAdvance(std::uint32_t e) { return static_cast<int>(e >> 24); }
};

// Fills t.skip from t.fast.
void BuildSkip(Table& t) {
  constexpr std::uint32_t kMask = (1u << kLookahead) - 1;
  // One code with its extra bits at the top of `bits`: bits used and advance.
  const auto step = [&t](std::uint32_t bits, int available, int& used, int& advance) {
    const std::uint16_t e = t.fast[bits];
    const int length = e >> 8, run = (e & 0xFF) >> 4, extra = e & 15;
    if (e == 0 || length + extra > available) return false;
    used = length + extra;
    advance = extra != 0 ? run + 1 : run == 15 ? 16 : 64;
    return true;
  };
  for (std::uint32_t x = 0; x <= kMask; ++x) {
    int used = 0, advance = 0, used2 = 0, advance2 = 0;
    if (!step(x, kLookahead, used, advance)) {
      t.skip[x] = 0;
      continue;
    }
    if (advance == 64 || !step(x << used & kMask, kLookahead - used, used2, advance2)) {
      used2 = advance2 = 0;
    }
    t.skip[x] = Skip::Make(used, advance, used + used2, advance2);
  }
}

// Builds a table as the library does, declining where it would fail.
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
      t.maxCode[l] = -1;
    }
  }
  std::memset(t.fast, 0, sizeof t.fast);
  for (p = 0; p < count && sizes[p] <= kLookahead; ++p) {
    const int l = sizes[p];
    const std::uint32_t first = codes[p] << (kLookahead - l);
    for (std::uint32_t k = 0; k < (std::uint32_t{1} << (kLookahead - l)); ++k) {
      t.fast[first + k] = static_cast<std::uint16_t>(l << 8 | source->huffval[p]);
    }
  }
  if (!dc) BuildSkip(t);
  return true;
}

// The next symbol, or -1 for bits that are no code. 56 bits must be ready.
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

// The signed value of `size` extra bits.
inline int Extend(std::uint32_t v, int size) {
  return v < (std::uint32_t{1} << (size - 1)) ? static_cast<int>(v) - (1 << size) + 1
                                              : static_cast<int>(v);
}

// The AC coefficients of one block, stored in natural order. False for bits
// that are no code.
inline bool DecodeAc(BitReader& bits, const Table& t, JCOEF* block) {
  for (int k = 1; k < DCTSIZE2; ++k) {
    bits.Refill();
    const int symbol = DecodeSymbol(bits, t);
    if (symbol < 0) return false;
    const int run = symbol >> 4, size = symbol & 15;
    if (size != 0) {
      k += run;
      block[kNaturalOrder[k]] = static_cast<JCOEF>(Extend(bits.Take(size), size));
    } else {
      if (run != 15) break;
      k += 15;
    }
  }
  return true;
}

// The same, passing over the coefficients.
inline bool SkipAc(BitReader& bits, const Table& t) {
  for (int k = 1; k < DCTSIZE2;) {
    // Enough for the codes and extra bits of one entry.
    bits.Ensure(kLookahead);
    const std::uint32_t e = t.skip[bits.Peek(kLookahead)];
    if (e != 0) {
      // The second code belongs to this block only if the first left
      // positions to fill.
      k += Skip::Advance(e);
      if (k >= DCTSIZE2) {
        bits.Drop(Skip::Bits(e));
        break;
      }
      bits.Drop(Skip::BothBits(e));
      k += Skip::SecondAdvance(e);
      continue;
    }
    bits.Refill();
    const int symbol = DecodeSymbol(bits, t);
    if (symbol < 0) return false;
    const int run = symbol >> 4, size = symbol & 15;
    if (size != 0) {
      bits.Drop(size);
      k += run + 1;
    } else {
      if (run != 15) break;
      k += 16;
    }
  }
  return true;
}

}  // namespace

struct BaselineScanDecoder::Tables {
  Table dc[NUM_HUFF_TBLS];
  Table ac[NUM_HUFF_TBLS];
};

BaselineScanDecoder::BaselineScanDecoder() : tables_(std::make_unique<Tables>()) {}
BaselineScanDecoder::~BaselineScanDecoder() = default;

void BaselineScanDecoder::Trim(std::size_t bytes) {
  if (data_.capacity() > bytes) std::vector<std::uint8_t>().swap(data_);
}

bool BaselineScanDecoder::Unstuff(const std::uint8_t* in, std::size_t size) {
  data_.clear();
  data_.reserve(size + kPadding);
  intervals_.assign(1, 0);
  int nextRestart = 0;
  std::size_t i = 0;
  for (;;) {
    const void* ff = std::memchr(in + i, 0xFF, size - i);
    const std::size_t at =
        ff != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - in) : size;
    data_.insert(data_.end(), in + i, in + at);
    if (at == size) break;  // no end of image: the library supplies one
    std::size_t next = at + 1;
    while (next < size && in[next] == 0xFF) ++next;  // fill bytes before a marker
    if (next == size) return false;
    const std::uint8_t code = in[next];
    i = next + 1;
    if (code == 0x00) {
      if (next != at + 1) return false;
      data_.push_back(0xFF);  // a stuffed 0xFF byte
    } else if (code >= 0xD0 && code <= 0xD7) {
      if (code != 0xD0 + nextRestart) return false;
      nextRestart = (nextRestart + 1) & 7;
      intervals_.push_back(data_.size());
    } else if (code == 0xD9) {
      break;  // the end of image
    } else {
      return false;  // anything else after the scan takes the library
    }
  }
  intervals_.push_back(data_.size());
  data_.resize(data_.size() + kPadding, 0);
  return true;
}

bool BaselineScanDecoder::Decode(const jpeg_decompress_struct& cinfo, const std::uint64_t* keys,
                                 std::size_t count, JCOEF* blocks) {
  // One interleaved scan of all components: the layout of its MCUs follows
  // from the frame (the library works it out only when decoding starts).
  if (cinfo.progressive_mode || cinfo.arith_code || cinfo.comps_in_scan != cinfo.num_components ||
      cinfo.comps_in_scan < 2 || cinfo.Ss != 0 || cinfo.Se != DCTSIZE2 - 1 || cinfo.Ah != 0 ||
      cinfo.Al != 0 || cinfo.src == nullptr) {
    return false;
  }
  const auto mcuPixels = [](JDIMENSION size, int factor) {
    const JDIMENSION span = static_cast<JDIMENSION>(factor) * DCTSIZE;
    return (size + span - 1) / span;
  };
  const JDIMENSION mcusPerRow = mcuPixels(cinfo.image_width, cinfo.max_h_samp_factor);
  const JDIMENSION mcuRows = mcuPixels(cinfo.image_height, cinfo.max_v_samp_factor);
  // What each block of an MCU is: its tables, its component and its place.
  struct McuBlock {
    const Table* dc;
    const Table* ac;
    int component;  // in the frame
    int scanComponent;
    int dy, dx;  // within the MCU
    int mcuWidth, mcuHeight;
  };
  McuBlock layout[kMaxBlocksInMcu];
  bool built[2][NUM_HUFF_TBLS] = {};
  int b = 0;
  for (int ci = 0; ci < cinfo.comps_in_scan; ++ci) {
    const jpeg_component_info& comp = *cinfo.cur_comp_info[ci];
    const int dcNo = comp.dc_tbl_no, acNo = comp.ac_tbl_no;
    if (dcNo < 0 || dcNo >= NUM_HUFF_TBLS || acNo < 0 || acNo >= NUM_HUFF_TBLS) return false;
    if (!built[0][dcNo]) {
      if (!BuildTable(cinfo.dc_huff_tbl_ptrs[dcNo], true, tables_->dc[dcNo])) return false;
      built[0][dcNo] = true;
    }
    if (!built[1][acNo]) {
      if (!BuildTable(cinfo.ac_huff_tbl_ptrs[acNo], false, tables_->ac[acNo])) return false;
      built[1][acNo] = true;
    }
    for (int dy = 0; dy < comp.v_samp_factor; ++dy) {
      for (int dx = 0; dx < comp.h_samp_factor; ++dx) {
        if (b == kMaxBlocksInMcu) return false;  // the library refuses such MCUs
        layout[b++] = {&tables_->dc[dcNo], &tables_->ac[acNo], comp.component_index, ci, dy, dx,
                       comp.h_samp_factor, comp.v_samp_factor};
      }
    }
  }

  const std::size_t mcus = std::size_t{mcusPerRow} * mcuRows;
  const std::size_t interval = cinfo.restart_interval;
  const std::size_t intervalCount = interval != 0 ? (mcus + interval - 1) / interval : 1;
  if (!Unstuff(cinfo.src->next_input_byte, cinfo.src->bytes_in_buffer) ||
      intervals_.size() != intervalCount + 1) {
    return false;
  }

  const std::uint8_t* start = data_.data();
  std::size_t segment = 0;
  BitReader bits(start);
  int predictions[MAX_COMPS_IN_SCAN] = {};
  // Per component and block row of the MCU: the first needed block at or
  // after the one being decoded (the MCUs visit each row's blocks in order).
  const std::uint64_t* cursors[MAX_COMPS_IN_SCAN][MAX_SAMP_FACTOR];
  const std::uint64_t* const end = keys + count;
  std::size_t mcu = 0;
  for (JDIMENSION row = 0; row < mcuRows; ++row) {
    for (int k = 0; k < b; ++k) {
      const McuBlock& m = layout[k];
      const auto blockRow = static_cast<JDIMENSION>(row * m.mcuHeight + m.dy);
      cursors[m.scanComponent][m.dy] =
          std::lower_bound(keys, end, BlockKey(m.component, blockRow, 0));
    }
    for (JDIMENSION col = 0; col < mcusPerRow; ++col, ++mcu) {
      if (interval != 0 && mcu != 0 && mcu % interval == 0) {
        // The interval's data must have held all its MCUs; the rest of its
        // last byte is padding.
        if (bits.Used(start) > 8 * intervals_[segment + 1]) return false;
        ++segment;
        bits = BitReader(start + intervals_[segment]);
        std::fill(std::begin(predictions), std::end(predictions), 0);
      }
      for (int k = 0; k < b; ++k) {
        const McuBlock& m = layout[k];
        bits.Refill();
        const int size = DecodeSymbol(bits, *m.dc);
        if (size < 0) return false;
        const int diff = size != 0 ? Extend(bits.Take(size), size) : 0;
        // Wraps like the library's int on damaged data.
        int& prediction = predictions[m.scanComponent];
        prediction =
            static_cast<int>(static_cast<unsigned>(prediction) + static_cast<unsigned>(diff));
        const auto blockRow = static_cast<JDIMENSION>(row * m.mcuHeight + m.dy);
        const auto blockCol = static_cast<JDIMENSION>(col * m.mcuWidth + m.dx);
        const std::uint64_t*& cursor = cursors[m.scanComponent][m.dy];
        if (cursor != end && *cursor == BlockKey(m.component, blockRow, blockCol)) {
          JCOEF* block = blocks + (cursor - keys) * DCTSIZE2;
          ++cursor;
          block[0] = static_cast<JCOEF>(prediction);
          if (!DecodeAc(bits, *m.ac, block)) return false;
        } else if (!SkipAc(bits, *m.ac)) {
          return false;
        }
      }
      if (bits.Used(start) > 8 * intervals_[segment + 1]) return false;
    }
  }
  return true;
}

}  // namespace velmora
