#include "engine/jpeg/baseline_scan.h"

#include "engine/jpeg/huffman_bits.h"

#include <algorithm>
#include <cstring>

namespace velmora {

namespace {

using huffman::BitReader;
using huffman::DecodeSymbol;
using huffman::Extend;
using huffman::kLookahead;
using huffman::kNaturalOrder;
using huffman::Table;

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

// Fills t.combined with skip entries from t.fast.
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
      t.combined[x] = 0;
      continue;
    }
    if (advance == 64 || !step(x << used & kMask, kLookahead - used, used2, advance2)) {
      used2 = advance2 = 0;
    }
    t.combined[x] = Skip::Make(used, advance, used + used2, advance2);
  }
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
    const std::uint32_t e = t.combined[bits.Peek(kLookahead)];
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
  scan_.Trim(bytes);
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
  int components[MAX_COMPS_IN_SCAN];
  const Table* dc[MAX_COMPS_IN_SCAN];
  const Table* ac[MAX_COMPS_IN_SCAN];
  bool built[2][NUM_HUFF_TBLS] = {};
  for (int ci = 0; ci < cinfo.comps_in_scan; ++ci) {
    const jpeg_component_info& comp = *cinfo.cur_comp_info[ci];
    components[ci] = comp.component_index;
    const int dcNo = comp.dc_tbl_no, acNo = comp.ac_tbl_no;
    if (dcNo < 0 || dcNo >= NUM_HUFF_TBLS || acNo < 0 || acNo >= NUM_HUFF_TBLS) return false;
    if (!built[0][dcNo]) {
      if (!huffman::BuildTable(cinfo.dc_huff_tbl_ptrs[dcNo], true, tables_->dc[dcNo])) {
        return false;
      }
      built[0][dcNo] = true;
    }
    if (!built[1][acNo]) {
      if (!huffman::BuildTable(cinfo.ac_huff_tbl_ptrs[acNo], false, tables_->ac[acNo])) {
        return false;
      }
      BuildSkip(tables_->ac[acNo]);
      built[1][acNo] = true;
    }
    dc[ci] = &tables_->dc[dcNo];
    ac[ci] = &tables_->ac[acNo];
  }
  huffman::McuLayout layout;
  if (!layout.Interleaved(cinfo, components, cinfo.comps_in_scan)) return false;

  // The data must end in the end of image (or just end, the library then
  // supplying one): any other marker after the scan takes the library.
  huffman::Intervals intervals(scan_, cinfo.restart_interval);
  if (!scan_.Read(cinfo.src->next_input_byte, cinfo.src->bytes_in_buffer,
                  layout.Bounds(cinfo.restart_interval)) ||
      (scan_.Marker() != 0xD9 && scan_.Marker() != 0) ||
      !intervals.Match(std::size_t{layout.mcusPerRow} * layout.mcuRows)) {
    return false;
  }

  BitReader bits(scan_.Bytes());
  int predictions[MAX_COMPS_IN_SCAN] = {};
  huffman::NeededBlocks needed(keys, count, blocks);
  std::size_t mcu = 0;
  bool ok = true;
  for (JDIMENSION row = 0; row < layout.mcuRows; ++row) {
    needed.StartRow(layout, row);
    for (JDIMENSION col = 0; col < layout.mcusPerRow; ++col, ++mcu) {
      if (intervals.Starts(mcu, bits, ok)) {
        if (!ok) return false;
        std::fill(std::begin(predictions), std::end(predictions), 0);
      }
      for (int k = 0; k < layout.count; ++k) {
        const int ci = layout.blocks[k].scanComponent;
        bits.Refill();
        const int size = DecodeSymbol(bits, *dc[ci]);
        if (size < 0) return false;
        const int diff = size != 0 ? Extend(bits.Take(size), size) : 0;
        // Wraps like the library's int on damaged data.
        predictions[ci] =
            static_cast<int>(static_cast<unsigned>(predictions[ci]) + static_cast<unsigned>(diff));
        if (JCOEF* block = needed.Find(layout, k, row, col)) {
          block[0] = static_cast<JCOEF>(predictions[ci]);
          if (!DecodeAc(bits, *ac[ci], block)) return false;
        } else if (!SkipAc(bits, *ac[ci])) {
          return false;
        }
      }
      if (!intervals.Within(bits)) return false;
    }
  }
  return true;
}

}  // namespace velmora
