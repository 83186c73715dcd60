#include "engine/jpeg/progressive_scans.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/jpeg/baseline_scan.h"

// The progression as the library decodes it (libjpeg-turbo 2.1, jdphuff.c),
// for one block of a scan with band Ss..Se (zigzag) and bit position Al:
//   - DC first: the difference to the previous block's DC, which is
//     shifted up by Al;
//   - DC refinement: one bit, set into bit Al;
//   - AC first: run/size codes as in a baseline block, values shifted up by
//     Al, or an end-of-band run that leaves this and the next blocks' bands
//     zero;
//   - AC refinement: codes of newly nonzero coefficients (size 1, a sign
//     bit: +/- 1 << Al) after a run of coefficients still zero; every
//     coefficient already nonzero that the run passes gets a correction bit,
//     which when set moves it one step (1 << Al) away from zero unless that
//     bit is set already; an end-of-band run gives the rest of this and the
//     next blocks' bands only correction bits.
// Restart markers reset the DC predictions and the end-of-band run.

namespace velmora {

namespace {

using huffman::BitReader;
using huffman::DecodeSymbol;
using huffman::Extend;
using huffman::kNaturalOrder;

// Bits a..b (zigzag indices) of a block's nonzero mask; none when a > b.
std::uint64_t Band(int a, int b) {
  if (a > b) return 0;
  return (~std::uint64_t{0} >> (63 - b)) & (~std::uint64_t{0} << a);
}

constexpr std::uint64_t kOnes = 0x0101010101010101u;

// Set bits in each byte of `x`.
std::uint64_t ByteCounts(std::uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555u;
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  return (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
}

// Set bits of a mask, without the processor's instruction, which x86-64's
// baseline lacks (the compiler would call a library routine).
int SetBits(std::uint64_t x) {
  return static_cast<int>((ByteCounts(x) * kOnes) >> 56);
}

// Within a byte: where its n-th set bit is (from 0), 8 when it has fewer.
struct SelectTable {
  std::uint8_t at[8][256];
};
constexpr SelectTable MakeSelectTable() {
  SelectTable t{};
  for (int byte = 0; byte < 256; ++byte) {
    for (int n = 0; n < 8; ++n) {
      int seen = 0, where = 8;
      for (int bit = 0; bit < 8 && where == 8; ++bit) {
        if ((byte >> bit & 1) != 0 && seen++ == n) where = bit;
      }
      t.at[n][byte] = static_cast<std::uint8_t>(where);
    }
  }
  return t;
}
constexpr SelectTable kSelect = MakeSelectTable();

// The bit of `mask` that is the n-th set one (from 0, n < 64), or 64 when
// there are fewer. Without branches: which way it goes is data.
int NthSetBit(std::uint64_t mask, int n) {
  // Set bits up to and including each byte, then the bytes where that
  // count is still at most n: the n-th bit lies in the byte after them.
  const std::uint64_t upTo = ByteCounts(mask) * kOnes;
  const std::uint64_t atMost =
      ((static_cast<std::uint64_t>(n) * kOnes | 0x8080808080808080u) - upTo) & 0x8080808080808080u;
  const int byte = static_cast<int>(((atMost >> 7) * kOnes) >> 56);
  if (byte == 8) return 64;
  const int before = byte == 0 ? 0 : static_cast<int>(upTo >> (8 * byte - 8) & 0xFF);
  return 8 * byte + kSelect.at[n - before][mask >> (8 * byte) & 0xFF];
}

// A refinement entry: the bits of a newly nonzero coefficient's code and its
// sign bit, the run of zeros before it, and the sign.
struct Refinement {
  static constexpr std::uint32_t Make(int bits, int run, bool positive) {
    return static_cast<std::uint32_t>(bits | run << 8 | (positive ? 1 : 0) << 12);
  }
  static constexpr int Bits(std::uint32_t e) { return static_cast<int>(e & 0xFF); }
  static constexpr int Run(std::uint32_t e) { return static_cast<int>(e >> 8 & 15); }
  static constexpr bool Positive(std::uint32_t e) { return (e >> 12 & 1) != 0; }
};

// Fills t.combined with refinement entries from t.fast, for codes of size 1
// whose sign bit fits in the lookahead.
void BuildRefinement(huffman::Table& t) {
  constexpr std::uint32_t kMask = (1u << huffman::kLookahead) - 1;
  for (std::uint32_t x = 0; x <= kMask; ++x) {
    const std::uint16_t e = t.fast[x];
    const int length = e >> 8, run = (e & 0xFF) >> 4, size = e & 15;
    t.combined[x] =
        e != 0 && size == 1 && length < huffman::kLookahead
            ? Refinement::Make(length + 1, run, (x >> (huffman::kLookahead - 1 - length) & 1) != 0)
            : 0;
  }
}

// Correction bits for the coefficients already nonzero among `mask` (zigzag
// order) of a block that is kept: a set bit moves the coefficient one step
// (p1) away from zero, unless that bit of it is set already.
[[gnu::noinline]] void Correct(BitReader& bits, std::uint64_t mask, JCOEF* block, int p1) {
  for (; mask != 0; mask &= mask - 1) {
    bits.Ensure(1);
    if (bits.Take(1) == 0) continue;
    JCOEF& c = block[kNaturalOrder[__builtin_ctzll(mask)]];
    if ((c & p1) == 0) c = static_cast<JCOEF>(c >= 0 ? c + p1 : c - p1);
  }
}

// A big-endian 16-bit value at `pos`, which moves past it.
bool Read16(const std::uint8_t* in, std::size_t size, std::size_t& pos, unsigned& value) {
  if (size - pos < 2) return false;
  value = static_cast<unsigned>(in[pos]) << 8 | in[pos + 1];
  pos += 2;
  return true;
}

}  // namespace

struct ProgressiveDecoder::Scan {
  int count = 0;
  int component[MAX_COMPS_IN_SCAN] = {};  // frame index
  int dcTable[MAX_COMPS_IN_SCAN] = {};
  int acTable[MAX_COMPS_IN_SCAN] = {};
  int Ss = 0, Se = 0, Ah = 0, Al = 0;
};

struct ProgressiveDecoder::State {
  const jpeg_decompress_struct* cinfo = nullptr;
  // The tables as defined so far: the header's, then those between scans.
  JHUFF_TBL dc[NUM_HUFF_TBLS], ac[NUM_HUFF_TBLS];
  bool hasDc[NUM_HUFF_TBLS], hasAc[NUM_HUFF_TBLS];
  // Built for the scan being decoded.
  huffman::Table dcTables[NUM_HUFF_TBLS], acTables[NUM_HUFF_TBLS];
  unsigned restartInterval = 0;
  std::size_t maskStart[MAX_COMPONENTS] = {};
};

ProgressiveDecoder::ProgressiveDecoder() : state_(std::make_unique<State>()) {}
ProgressiveDecoder::~ProgressiveDecoder() = default;

void ProgressiveDecoder::Trim(std::size_t bytes) {
  data_.Trim(bytes);
  if (nonzero_.capacity() * sizeof(std::uint64_t) > bytes) {
    std::vector<std::uint64_t>().swap(nonzero_);
  }
}

// The library's checks when a scan starts (a bad scan is an error there, a
// progression out of order a warning; both decline here), its progression
// table, and the tables the scan uses.
bool ProgressiveDecoder::StartScan(const Scan& scan, Progression& progression) {
  State& st = *state_;
  const jpeg_decompress_struct& cinfo = *st.cinfo;
  const bool dcBand = scan.Ss == 0;
  if (dcBand ? scan.Se != 0 : (scan.Ss > scan.Se || scan.Se >= DCTSIZE2 || scan.count != 1)) {
    return false;
  }
  if ((scan.Ah != 0 && scan.Al != scan.Ah - 1) || scan.Al > 13) return false;
  for (int i = 0; i < scan.count; ++i) {
    const int c = scan.component[i];
    int* bits = progression.coefBits[c];
    if (!dcBand && bits[0] < 0) return false;
    for (int k = scan.Ss; k <= scan.Se; ++k) {
      if (scan.Ah != (bits[k] < 0 ? 0 : bits[k])) return false;
      bits[k] = scan.Al;
    }
    // The component's quantization table is fixed at its first scan.
    const int quant = cinfo.comp_info[c].quant_tbl_no;
    if (quant < 0 || quant >= NUM_QUANT_TBLS || cinfo.quant_tbl_ptrs[quant] == nullptr) {
      return false;
    }
    progression.scanned[c] = true;
    if (dcBand && scan.Ah == 0) {
      const int t = scan.dcTable[i];
      if (t >= NUM_HUFF_TBLS || !st.hasDc[t] ||
          !huffman::BuildTable(&st.dc[t], true, st.dcTables[t])) {
        return false;
      }
    } else if (!dcBand) {
      const int t = scan.acTable[i];
      if (t >= NUM_HUFF_TBLS || !st.hasAc[t] ||
          !huffman::BuildTable(&st.ac[t], false, st.acTables[t])) {
        return false;
      }
      if (scan.Ah != 0) BuildRefinement(st.acTables[t]);
    }
  }
  return true;
}

// One block of one component per MCU, or for an interleaved DC scan each
// component's h x v.
bool ProgressiveDecoder::LayoutOf(const Scan& scan, huffman::McuLayout& layout) const {
  if (scan.count == 1) {
    layout.Single(*state_->cinfo, scan.component[0]);
    return true;
  }
  return layout.Interleaved(*state_->cinfo, scan.component, scan.count);
}

bool ProgressiveDecoder::DecodeScan(const Scan& scan, const huffman::McuLayout& layout,
                                    const std::uint64_t* keys, std::size_t count, JCOEF* blocks) {
  State& st = *state_;
  const jpeg_decompress_struct& cinfo = *st.cinfo;
  huffman::Intervals intervals(data_, st.restartInterval);
  if (!intervals.Match(std::size_t{layout.mcusPerRow} * layout.mcuRows)) return false;

  const bool dcBand = scan.Ss == 0, refine = scan.Ah != 0;
  const int p1 = 1 << scan.Al;
  const int m1 = -p1;
  const auto shifted = [&scan](int v) {
    return static_cast<JCOEF>(static_cast<std::uint16_t>(static_cast<unsigned>(v) << scan.Al));
  };
  BitReader bits(data_.Bytes());
  int predictions[MAX_COMPS_IN_SCAN] = {};
  unsigned endOfBandRun = 0;
  huffman::NeededBlocks needed(keys, count, blocks);
  std::size_t mcu = 0;
  bool ok = true;
  for (JDIMENSION row = 0; row < layout.mcuRows; ++row) {
    needed.StartRow(layout, row);
    for (JDIMENSION col = 0; col < layout.mcusPerRow; ++col, ++mcu) {
      if (intervals.Starts(mcu, bits, ok)) {
        if (!ok) return false;
        std::fill(std::begin(predictions), std::end(predictions), 0);
        endOfBandRun = 0;
      }
      for (int k = 0; k < layout.count; ++k) {
        const huffman::McuLayout::Block& m = layout.blocks[k];
        JCOEF* block = needed.Find(layout, k, row, col);
        if (dcBand) {
          if (refine) {
            bits.Ensure(1);
            if (bits.Take(1) != 0 && block != nullptr) block[0] = static_cast<JCOEF>(block[0] | p1);
            continue;
          }
          bits.Refill();
          const int size = DecodeSymbol(bits, st.dcTables[scan.dcTable[m.scanComponent]]);
          if (size < 0) return false;
          const int diff = size != 0 ? Extend(bits.Take(size), size) : 0;
          int& prediction = predictions[m.scanComponent];
          // The library refuses a DC value beyond an int.
          if ((prediction >= 0 && diff > INT_MAX - prediction) ||
              (prediction < 0 && diff < INT_MIN - prediction)) {
            return false;
          }
          prediction += diff;
          if (block != nullptr) block[0] = shifted(prediction);
          continue;
        }
        // AC scans have one component, whose blocks all lie in the picture.
        const jpeg_component_info& comp = cinfo.comp_info[m.component];
        std::uint64_t& nonzero =
            nonzero_[st.maskStart[m.component] + std::size_t{row} * comp.width_in_blocks + col];
        const huffman::Table& table = st.acTables[scan.acTable[0]];
        int kz = scan.Ss;
        if (!refine) {
          if (endOfBandRun > 0) {
            --endOfBandRun;
            continue;
          }
          for (; kz <= scan.Se; ++kz) {
            bits.Refill();
            const int symbol = DecodeSymbol(bits, table);
            if (symbol < 0) return false;
            const int run = symbol >> 4, size = symbol & 15;
            if (size != 0) {
              kz += run;
              if (kz > scan.Se) return false;  // a run past the band
              const JCOEF value = shifted(Extend(bits.Take(size), size));
              if (block != nullptr) block[kNaturalOrder[kz]] = value;
              // A band's first scan sent again writes over what the first
              // one wrote, also with a value that shifts out to zero.
              const std::uint64_t bit = std::uint64_t{1} << kz;
              nonzero = value != 0 ? nonzero | bit : nonzero & ~bit;
            } else if (run == 15) {
              kz += 15;
            } else {
              endOfBandRun = 1u << run;
              if (run != 0) endOfBandRun += bits.Take(run);
              --endOfBandRun;
              break;
            }
          }
          continue;
        }
        if (endOfBandRun == 0) {
          for (; kz <= scan.Se; ++kz) {
            bits.Refill();
            int run = 0, size = 1, value = 0;
            if (const std::uint32_t e = table.combined[bits.Peek(huffman::kLookahead)]) {
              bits.Drop(Refinement::Bits(e));
              run = Refinement::Run(e);
              value = Refinement::Positive(e) ? p1 : m1;
            } else {
              const int symbol = DecodeSymbol(bits, table);
              if (symbol < 0) return false;
              run = symbol >> 4;
              size = symbol & 15;
              if (size != 0) {
                if (size != 1) return false;  // the library warns and goes on
                value = bits.Take(1) != 0 ? p1 : m1;
              } else if (run != 15) {
                endOfBandRun = 1u << run;
                if (run != 0) endOfBandRun += bits.Take(run);
                break;
              }
            }
            // The run passes `run` coefficients still zero; the next one is
            // the new coefficient (or, after sixteen zeros, where the run
            // ends). It must lie in the band. Short runs, the most, take the
            // zeros' lowest bits cleared one by one (which needs nothing of
            // the symbol, so it is under way while the symbol is decoded).
            const std::uint64_t zeros = ~nonzero & Band(kz, scan.Se);
            const std::uint64_t z1 = zeros & (zeros - 1), z2 = z1 & (z1 - 1), z3 = z2 & (z2 - 1);
            int at = 64;
            if (run < 4) {
              const std::uint64_t nth = run == 0 ? zeros : run == 1 ? z1 : run == 2 ? z2 : z3;
              if (nth != 0) at = __builtin_ctzll(nth);
            } else {
              at = NthSetBit(zeros, run);
            }
            if (at > scan.Se) return false;
            // Every position before it that is not one of the `run` zeros has
            // a correction bit.
            if (block == nullptr) {
              bits.DropMany(at - kz - run);
            } else {
              Correct(bits, nonzero & Band(kz, at - 1), block, p1);
            }
            kz = at;
            if (size != 0) {
              if (block != nullptr) block[kNaturalOrder[kz]] = static_cast<JCOEF>(value);
              nonzero |= std::uint64_t{1} << kz;
            }
          }
        }
        if (endOfBandRun > 0) {
          if (block == nullptr) {
            bits.DropMany(SetBits(nonzero & Band(kz, scan.Se)));
          } else {
            Correct(bits, nonzero & Band(kz, scan.Se), block, p1);
          }
          --endOfBandRun;
        }
      }
      if (!intervals.Within(bits)) return false;
    }
  }
  return true;
}

bool ProgressiveDecoder::Decode(const jpeg_decompress_struct& cinfo, int maxScans,
                                const std::uint64_t* keys, std::size_t count, JCOEF* blocks,
                                Progression& progression) {
  if (!cinfo.progressive_mode || cinfo.arith_code || cinfo.src == nullptr ||
      cinfo.num_components > MAX_COMPONENTS) {
    return false;
  }
  State& st = *state_;
  st.cinfo = &cinfo;
  st.restartInterval = cinfo.restart_interval;
  for (int t = 0; t < NUM_HUFF_TBLS; ++t) {
    st.hasDc[t] = cinfo.dc_huff_tbl_ptrs[t] != nullptr;
    st.hasAc[t] = cinfo.ac_huff_tbl_ptrs[t] != nullptr;
    if (st.hasDc[t]) st.dc[t] = *cinfo.dc_huff_tbl_ptrs[t];
    if (st.hasAc[t]) st.ac[t] = *cinfo.ac_huff_tbl_ptrs[t];
  }
  // Component ids must tell the components apart, as scans name them so.
  std::size_t blocksInAll = 0;
  for (int c = 0; c < cinfo.num_components; ++c) {
    for (int d = 0; d < c; ++d) {
      if (cinfo.comp_info[c].component_id == cinfo.comp_info[d].component_id) return false;
    }
    st.maskStart[c] = blocksInAll;
    blocksInAll +=
        std::size_t{cinfo.comp_info[c].width_in_blocks} * cinfo.comp_info[c].height_in_blocks;
    std::fill(std::begin(progression.coefBits[c]), std::end(progression.coefBits[c]), -1);
    progression.scanned[c] = false;
  }
  nonzero_.assign(blocksInAll, 0);

  // The first scan's header was read with the picture's.
  Scan scan;
  scan.count = cinfo.comps_in_scan;
  for (int i = 0; i < scan.count; ++i) {
    scan.component[i] = cinfo.cur_comp_info[i]->component_index;
    scan.dcTable[i] = cinfo.cur_comp_info[i]->dc_tbl_no;
    scan.acTable[i] = cinfo.cur_comp_info[i]->ac_tbl_no;
  }
  scan.Ss = cinfo.Ss;
  scan.Se = cinfo.Se;
  scan.Ah = cinfo.Ah;
  scan.Al = cinfo.Al;

  const std::uint8_t* in = cinfo.src->next_input_byte;
  const std::size_t size = cinfo.src->bytes_in_buffer;
  std::size_t pos = 0;
  for (int scans = 1;; ++scans) {
    huffman::McuLayout layout;
    if (scans > maxScans || !StartScan(scan, progression) || !LayoutOf(scan, layout) ||
        !data_.Read(in + pos, size - pos, layout.Bounds(st.restartInterval))) {
      return false;
    }
    pos += data_.Consumed();
    if (!DecodeScan(scan, layout, keys, count, blocks)) return false;
    // The markers up to the next scan: tables, a restart interval, comments.
    for (std::uint8_t marker = data_.Marker();;) {
      if (marker == 0 || marker == 0xD9) return true;  // the end of image, or of the data
      unsigned length = 0;
      if (!Read16(in, size, pos, length) || length < 2 || length - 2 > size - pos) return false;
      const std::size_t next = pos + length - 2;
      if (marker == 0xDA) {
        // Start of scan: components named in the frame's order, as the
        // library finds them.
        const int n = pos < next ? in[pos] : 0;
        if (length != static_cast<unsigned>(2 * n + 6) || n < 1 || n > MAX_COMPS_IN_SCAN) {
          return false;
        }
        scan.count = n;
        int last = -1;
        for (int i = 0; i < n; ++i) {
          const int id = in[pos + 1 + 2 * i], tables = in[pos + 2 + 2 * i];
          int c = 0;
          while (c < cinfo.num_components && cinfo.comp_info[c].component_id != id) ++c;
          if (c == cinfo.num_components || c <= last) return false;
          last = c;
          scan.component[i] = c;
          scan.dcTable[i] = tables >> 4;
          scan.acTable[i] = tables & 15;
        }
        scan.Ss = in[next - 3];
        scan.Se = in[next - 2];
        scan.Ah = in[next - 1] >> 4;
        scan.Al = in[next - 1] & 15;
        pos = next;
        break;
      }
      if (marker == 0xC4) {
        // Huffman tables, as the library reads them.
        std::size_t at = pos;
        long left = static_cast<long>(length) - 2;
        while (left > 16) {
          const int index = in[at];
          JHUFF_TBL table{};
          int codes = 0;
          for (int i = 1; i <= 16; ++i)
            codes += table.bits[i] = in[at + static_cast<std::size_t>(i)];
          at += 17;
          left -= 17;
          if (codes > 256 || codes > left) return false;
          std::memcpy(table.huffval, in + at, static_cast<std::size_t>(codes));
          at += static_cast<std::size_t>(codes);
          left -= codes;
          const int slot = index & ~0x10;
          if (slot >= NUM_HUFF_TBLS) return false;
          if ((index & 0x10) != 0) {
            st.ac[slot] = table;
            st.hasAc[slot] = true;
          } else {
            st.dc[slot] = table;
            st.hasDc[slot] = true;
          }
        }
        if (left != 0) return false;
      } else if (marker == 0xDD) {
        unsigned interval = 0;
        if (length != 4 || !Read16(in, size, pos, interval)) return false;
        st.restartInterval = interval;
      } else if (marker != 0xFE) {
        return false;  // anything but a comment takes the library
      }
      pos = next;
      // The next marker, after fill bytes; the data may also just end.
      if (pos == size) {
        marker = 0;
        continue;
      }
      if (in[pos] != 0xFF) return false;
      while (pos < size && in[pos] == 0xFF) ++pos;
      if (pos == size || in[pos] == 0) return false;
      marker = in[pos++];
    }
  }
}

}  // namespace velmora
