#include "engine/jpeg/sparse_signature.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "engine/jpeg/baseline_scan.h"
#include "engine/jpeg/jpeg_arithmetic.h"
#include "engine/jpeg/jpeg_library.h"
#include "engine/jpeg/progressive_scans.h"

// jpeglib.h (through jpeg_library.h) comes before jerror.h.
#include <jerror.h>

// How the full decode makes a pixel, with the settings of the signature
// (libjpeg-turbo 2.1, scale 1/1, colour as RGB):
//   - entropy decoding into the quantized coefficients of every block;
//   - the accurate integer inverse DCT of each block into component samples;
//   - upsampling of each component by its ratio to the largest sampling
//     factors: none at 1:1; "fancy" (triangle filter) horizontally at 2:1 when
//     the component is more than 2 samples wide, else by repeating samples;
//     at 1:2 vertically always fancy; at 2:2 fancy both ways when more than 2
//     samples wide, else repeating. Beyond the picture's edges a sample is
//     its nearest real neighbour;
//   - YCbCr to RGB by the library's fixed-point tables.
// Progressive files are decoded whole first; if some of the first AC
// coefficients of a component are then still incomplete (a file cut short
// or never refined), every block is "smoothed" from its neighbours.
//
// Here the entropy decoding of the commonest file, one interleaved baseline
// scan, is our own (baseline_scan.h): it skips the blocks no point needs at
// less cost than the library's general decoder. The library decodes every
// other file (jpeg_read_coefficients), and any file our decoder declines.
// The rest runs only for the blocks around the points (jpeg_arithmetic.h).
// jpeg_skip_scanlines and jpeg_crop_scanline are no help: they skip whole
// block rows or columns, and 500 points on a spiral touch nearly every block
// row and the whole width.
//
// The coefficients go into buffers of our own, through the library's memory
// manager methods for coefficient arrays. A sequential file writes each
// block once, in order, never reading what it wrote: one block row per
// component suffices, and the blocks the points need are copied out as each
// row is finished. A progressive file refines blocks scan after scan, so its
// arrays are held whole, in a buffer the thread keeps for its next file.

namespace velmora {

namespace {

using jpeg::ErrorManager;

constexpr int kComponents = 3;
constexpr std::size_t kBlockBytes = sizeof(JBLOCK);

// A progressive file's coefficients, and a baseline file's scan data, up to
// this size stay allocated for the thread's next file: fresh pages for every
// file cost more system time than their decoding. Larger ones are given back
// after each file.
constexpr std::size_t kRetainedBytes = std::size_t{64} << 20;
// Files whose full decode needs whole coefficient arrays (progressive and
// multi-scan ones) are decoded sparsely only well inside the decoder's memory
// cap, so that the full decode surely does not fail where this succeeds.
constexpr std::size_t kMaxArrayBytes = static_cast<std::size_t>(jpeg::kMaxDecoderMemory) / 2;

// One component's coefficient array as the library sees it.
struct CoefficientArray {
  JDIMENSION blocksPerRow;
  JDIMENSION rows;
  JDIMENSION maxAccess;
  // Whole: a pointer per block row. Sparse: per row of the scratch rows.
  JBLOCKROW* rowPointers;
  JDIMENSION firstUnzeroed;  // whole: rows from here on are not zeroed yet
  JDIMENSION start, count;   // sparse: the block rows now in the scratch rows
  bool accessed;
  int component;
};

// Everything the library's calls and our callbacks touch: plain data, so an
// error's jump skips no destructor.
struct Job {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  jpeg_progress_mgr progress;
  CoefficientArray arrays[kComponents];
  int requested;
  bool keepWhole;
  SignatureRoute failure;  // set by a callback before it ends the decoding
  // The needed blocks (sorted keys) and their coefficients, slot by slot.
  const std::uint64_t* blockKeys;
  std::size_t blockCount;
  JCOEF* blockCoefficients;
};

// What the sparse path of one thread keeps between files, so that a file
// costs no fresh allocation once the thread has seen one like it.
struct Workspace {
  Job job;
  BaselineScanDecoder baseline;
  ProgressiveDecoder progressive;
  std::vector<std::uint64_t> tapBlocks;  // the block of every tap, in tap order
  std::vector<std::uint64_t> blockKeys;  // the needed blocks, sorted: their slots
  std::vector<std::uint8_t> blockRows;   // per needed block: the rows taps read
  std::vector<JCOEF> blockCoefficients;
  std::vector<std::uint8_t> blockSamples;
  // Per point and component: four taps (slot * 64 + sample) and a bias.
  std::vector<std::uint32_t> taps;
  std::vector<std::uint8_t> biases;
  std::vector<JCOEF> scratch;  // sparse: the block rows being decoded
  std::vector<JBLOCKROW> rowPointers;
  std::unique_ptr<JCOEF[]> wholeBuffer;  // whole: every block of the file
  std::size_t wholeCapacity = 0;         // in coefficients
  std::int16_t multipliers[kComponents][DCTSIZE2];
  // Gray pictures: the points by row, a decoded row and its dithered gray.
  struct Point {
    int y, x, index;
  };
  std::vector<Point> points;
  std::vector<JSAMPLE> grayRow, dithered;
  GrayDither dither;
};

// ---- The library's calls for coefficient arrays ----------------------------

Job& JobOf(j_common_ptr cinfo) {
  return *static_cast<Job*>(cinfo->client_data);
}

[[noreturn]] void Fail(j_common_ptr cinfo, SignatureRoute route) {
  JobOf(cinfo).failure = route;
  ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
  __builtin_unreachable();
}

// The needed blocks of `array`'s component in block rows [from, to).
std::pair<std::size_t, std::size_t> NeededIn(const Job& job, const CoefficientArray& array,
                                             JDIMENSION from, JDIMENSION to) {
  const std::uint64_t* keys = job.blockKeys;
  const std::uint64_t* end = keys + job.blockCount;
  const auto first = std::lower_bound(keys, end, BlockKey(array.component, from, 0));
  const auto last = std::lower_bound(first, end, BlockKey(array.component, to, 0));
  return {static_cast<std::size_t>(first - keys), static_cast<std::size_t>(last - keys)};
}

// Copies the needed blocks out of the scratch rows, whose decoding is done.
void Harvest(Job& job, const CoefficientArray& array) {
  if (!array.accessed) return;
  const auto [first, last] = NeededIn(job, array, array.start, array.start + array.count);
  for (std::size_t slot = first; slot < last; ++slot) {
    const std::uint64_t key = job.blockKeys[slot];
    std::memcpy(job.blockCoefficients + slot * DCTSIZE2,
                array.rowPointers[KeyRow(key) - array.start][KeyColumn(key)], kBlockBytes);
  }
}

jvirt_barray_ptr RequestArray(j_common_ptr cinfo, int, boolean, JDIMENSION blocksPerRow,
                              JDIMENSION rows, JDIMENSION maxAccess) {
  Job& job = JobOf(cinfo);
  // The arrays come one per component in order, of the size the header gave.
  if (job.requested >= kComponents) Fail(cinfo, SignatureRoute::DecoderError);
  CoefficientArray& array = job.arrays[job.requested++];
  if (blocksPerRow != array.blocksPerRow || rows != array.rows ||
      (!job.keepWhole && maxAccess > array.maxAccess)) {
    Fail(cinfo, SignatureRoute::DecoderError);
  }
  return reinterpret_cast<jvirt_barray_ptr>(&array);
}

// The buffers were made ready from the header.
void RealizeArrays(j_common_ptr cinfo) {
  if (JobOf(cinfo).requested != kComponents) Fail(cinfo, SignatureRoute::DecoderError);
}

JBLOCKARRAY AccessArray(j_common_ptr cinfo, jvirt_barray_ptr pointer, JDIMENSION start,
                        JDIMENSION count, boolean writable) {
  Job& job = JobOf(cinfo);
  CoefficientArray& array = *reinterpret_cast<CoefficientArray*>(pointer);
  if (count > array.maxAccess || start > array.rows || count > array.rows - start || !writable) {
    Fail(cinfo, SignatureRoute::DecoderError);
  }
  const JDIMENSION end = start + count;
  if (job.keepWhole) {
    // Zeroed as first reached, as the library's own arrays are; a writer
    // never skips rows.
    if (array.firstUnzeroed < end) {
      if (array.firstUnzeroed < start) Fail(cinfo, SignatureRoute::DecoderError);
      std::memset(
          array.rowPointers[array.firstUnzeroed], 0,
          static_cast<std::size_t>(end - array.firstUnzeroed) * array.blocksPerRow * kBlockBytes);
      array.firstUnzeroed = end;
    }
    return array.rowPointers + start;
  }
  // Sequential: the rows come in order, each once.
  if (start != (array.accessed ? array.start + array.count : 0)) {
    Fail(cinfo, SignatureRoute::RepeatedScan);
  }
  Harvest(job, array);
  array.start = start;
  array.count = count;
  array.accessed = true;
  // Blocks no point needs keep whatever the rows held: the decoder only
  // writes its nonzero coefficients, and never reads a block back.
  const auto [first, last] = NeededIn(job, array, start, end);
  for (std::size_t slot = first; slot < last; ++slot) {
    const std::uint64_t key = job.blockKeys[slot];
    std::memset(array.rowPointers[KeyRow(key) - start][KeyColumn(key)], 0, kBlockBytes);
  }
  return array.rowPointers;
}

// ---- Running the library -----------------------------------------------------
// Each of these holds the setjmp its errors return to; their frames hold
// nothing with a destructor.

bool ReadHeader(Job& job, const std::uint8_t* data, std::size_t size) {
  jpeg_decompress_struct& cinfo = job.cinfo;
  jpeg::InstallErrorManager(cinfo, job.err);
  cinfo.client_data = &job;
  if (setjmp(job.err.jump)) return false;
  jpeg_create_decompress(&cinfo);
  jpeg::ApplyLimits(cinfo, job.progress);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  return true;
}

// Decodes the gray picture row by row, without the library's quantizer, and
// dithers the rows down to the last one with a point, taking its samples.
// Every row is decoded and the decoding finished, so that the file's errors
// are met where the full decode meets them.
bool DecodeGray(Workspace& ws, SampleBytes& samples) {
  jpeg_decompress_struct& cinfo = ws.job.cinfo;
  if (setjmp(ws.job.err.jump)) return false;
  cinfo.out_color_space = JCS_GRAYSCALE;
  cinfo.quantize_colors = FALSE;
  jpeg_start_decompress(&cinfo);
  const Workspace::Point* point = ws.points.data();
  const Workspace::Point* const end = point + ws.points.size();
  JSAMPROW row = ws.grayRow.data();
  while (cinfo.output_scanline < cinfo.output_height) {
    const int y = static_cast<int>(cinfo.output_scanline);
    jpeg_read_scanlines(&cinfo, &row, 1);
    if (point == end) continue;
    ws.dither.Row(row, ws.dithered.data());
    for (; point != end && point->y == y; ++point) {
      std::memset(samples[point->index], ws.dithered[static_cast<std::size_t>(point->x)], 3);
    }
  }
  jpeg_finish_decompress(&cinfo);
  return true;
}

bool ReadCoefficients(Job& job) {
  jpeg_decompress_struct& cinfo = job.cinfo;
  if (setjmp(job.err.jump)) return false;
  jpeg_memory_mgr& mem = *cinfo.mem;
  mem.request_virt_barray = RequestArray;
  mem.realize_virt_arrays = RealizeArrays;
  mem.access_virt_barray = AccessArray;
  jpeg_read_coefficients(&cinfo);
  return true;
}

// Destroys the decompressor however the sparse path ends.
class DecompressorGuard {
 public:
  explicit DecompressorGuard(jpeg_decompress_struct& cinfo) : cinfo_(cinfo) {}
  ~DecompressorGuard() { jpeg_destroy_decompress(&cinfo_); }
  DecompressorGuard(const DecompressorGuard&) = delete;
  DecompressorGuard& operator=(const DecompressorGuard&) = delete;

 private:
  jpeg_decompress_struct& cinfo_;
};

// ---- Deciding from the header --------------------------------------------------

// How one component becomes full size.
struct Upsampling {
  int hRatio, vRatio;        // 1 or 2
  bool hFancy, vFancy;       // triangle filter, else repeated samples
  JDIMENSION width, height;  // the component's real samples
};

JDIMENSION RoundUp(JDIMENSION value, int multiple) {
  const auto m = static_cast<JDIMENSION>(multiple);
  return (value + m - 1) / m * m;
}

// The full decode holds the coefficients of a progressive or multi-scan file
// whole, under the decoder's memory cap. Such files are taken only well
// inside it, so that the full decode surely does not fail where we succeed.
bool WholeArraysWellInsideCap(const jpeg_decompress_struct& cinfo) {
  if (!cinfo.progressive_mode && cinfo.comps_in_scan == cinfo.num_components) return true;
  std::size_t blocks = 0;
  for (int c = 0; c < cinfo.num_components; ++c) {
    const jpeg_component_info& comp = cinfo.comp_info[c];
    blocks += std::size_t{RoundUp(comp.width_in_blocks, comp.h_samp_factor)} *
              RoundUp(comp.height_in_blocks, comp.v_samp_factor);
  }
  return blocks * kBlockBytes <= kMaxArrayBytes;
}

SignatureRoute RouteFromHeader(const jpeg_decompress_struct& cinfo, std::size_t fileBytes,
                               Upsampling (&up)[kComponents]) {
  if (jpeg::RefusedPicture(cinfo, fileBytes) || !WholeArraysWellInsideCap(cinfo)) {
    return SignatureRoute::OverLimits;
  }
  if (cinfo.num_components == 1) return SignatureRoute::DitheredGray;
  if (cinfo.num_components == 4) return SignatureRoute::FourComponents;
  if (cinfo.num_components != kComponents || cinfo.jpeg_color_space != JCS_YCbCr) {
    return SignatureRoute::NotYCbCr;
  }
  for (int c = 0; c < kComponents; ++c) {
    const jpeg_component_info& comp = cinfo.comp_info[c];
    Upsampling& u = up[c];
    if (cinfo.max_h_samp_factor % comp.h_samp_factor != 0 ||
        cinfo.max_v_samp_factor % comp.v_samp_factor != 0) {
      return SignatureRoute::UnusualSampling;
    }
    u.hRatio = cinfo.max_h_samp_factor / comp.h_samp_factor;
    u.vRatio = cinfo.max_v_samp_factor / comp.v_samp_factor;
    if (u.hRatio > 2 || u.vRatio > 2) return SignatureRoute::UnusualSampling;
    u.width = comp.downsampled_width;
    u.height = comp.downsampled_height;
    u.hFancy = u.hRatio == 2 && u.width > 2;
    u.vFancy = u.vRatio == 2 && (u.hRatio == 1 || u.width > 2);
  }
  return SignatureRoute::Sparse;
}

// ---- Planning: which samples each point reads --------------------------------

struct Tap {
  JDIMENSION row, col;
};

// The four samples and the bias that give component sample (x, y) at full
// size through Upsample().
void TapsOf(const Upsampling& u, int x, int y, Tap (&taps)[4], int& bias) {
  auto ux = static_cast<JDIMENSION>(x), uy = static_cast<JDIMENSION>(y);
  JDIMENSION nearCol = ux, farCol = ux, nearRow = uy, farRow = uy;
  if (u.hRatio == 2) {
    nearCol = farCol = ux / 2;
    if (u.hFancy)
      farCol = ux % 2 == 0 ? (nearCol > 0 ? nearCol - 1 : 0) : std::min(nearCol + 1, u.width - 1);
  }
  if (u.vRatio == 2) {
    nearRow = farRow = uy / 2;
    if (u.vFancy)
      farRow = uy % 2 == 0 ? (nearRow > 0 ? nearRow - 1 : 0) : std::min(nearRow + 1, u.height - 1);
  }
  taps[0] = {nearRow, nearCol};
  taps[1] = {farRow, nearCol};
  taps[2] = {nearRow, farCol};
  taps[3] = {farRow, farCol};
  // 2:2 rounds by column parity (9/16, 3/16, 3/16, 1/16); 2:1 and 1:2 by
  // the parity along their axis, (3 * near + far + 1 or 2) >> 2 in sixteenths.
  if (u.hFancy && u.vFancy) {
    bias = x % 2 == 0 ? 8 : 7;
  } else if (u.hFancy) {
    bias = x % 2 == 0 ? 4 : 8;
  } else if (u.vFancy) {
    bias = y % 2 == 0 ? 4 : 8;
  } else {
    bias = 0;
  }
}

// Fills the needed blocks, the taps and the biases of the N points; sizes
// and points the buffers of the decoding. May throw std::bad_alloc.
void Plan(Workspace& ws, const Upsampling (&up)[kComponents], const SignatureParameters& params) {
  const int N = params.Points();
  Job& job = ws.job;
  const jpeg_decompress_struct& cinfo = job.cinfo;
  const int width = static_cast<int>(cinfo.image_width);
  const int height = static_cast<int>(cinfo.image_height);
  const auto points = static_cast<std::size_t>(N);

  ws.tapBlocks.clear();
  ws.taps.resize(points * kComponents * 4);
  ws.biases.resize(points * kComponents);
  Tap taps[4];
  for (int i = 1; i <= N; ++i) {
    const PixelPos p = params.Point(i, width, height);
    for (int c = 0; c < kComponents; ++c) {
      int bias = 0;
      TapsOf(up[c], p.x, p.y, taps, bias);
      const std::size_t at =
          static_cast<std::size_t>(i - 1) * kComponents + static_cast<std::size_t>(c);
      ws.biases[at] = static_cast<std::uint8_t>(bias);
      for (int t = 0; t < 4; ++t) {
        ws.tapBlocks.push_back(BlockKey(c, taps[t].row / DCTSIZE, taps[t].col / DCTSIZE));
        // The sample within its block for now; the block's slot is added below.
        ws.taps[at * 4 + static_cast<std::size_t>(t)] =
            taps[t].row % DCTSIZE * DCTSIZE + taps[t].col % DCTSIZE;
      }
    }
  }
  // The taps of a point's component mostly share one block: its key is
  // looked up once.
  std::vector<std::uint64_t>& keys = ws.blockKeys;
  keys = ws.tapBlocks;
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  ws.blockRows.assign(keys.size(), 0);
  std::uint64_t lastKey = ~std::uint64_t{0};
  std::uint32_t slot = 0;
  for (std::size_t t = 0; t < ws.tapBlocks.size(); ++t) {
    if (ws.tapBlocks[t] != lastKey) {
      lastKey = ws.tapBlocks[t];
      slot = static_cast<std::uint32_t>(std::lower_bound(keys.begin(), keys.end(), lastKey) -
                                        keys.begin());
    }
    ws.blockRows[slot] |= static_cast<std::uint8_t>(1u << (ws.taps[t] / DCTSIZE));
    ws.taps[t] += slot * DCTSIZE2;
  }
  ws.blockCoefficients.assign(keys.size() * DCTSIZE2, 0);
  ws.blockSamples.resize(keys.size() * DCTSIZE2);
  job.blockKeys = keys.data();
  job.blockCount = keys.size();
  job.blockCoefficients = ws.blockCoefficients.data();
}

// The coefficient buffers for the library: whole arrays or scratch rows.
// May throw std::bad_alloc.
void PrepareArrays(Workspace& ws) {
  Job& job = ws.job;
  const jpeg_decompress_struct& cinfo = job.cinfo;
  job.keepWhole = cinfo.progressive_mode != 0;
  std::size_t bufferBlocks = 0, pointers = 0;
  for (int c = 0; c < kComponents; ++c) {
    const jpeg_component_info& comp = cinfo.comp_info[c];
    CoefficientArray& array = job.arrays[c];
    array.component = c;
    array.blocksPerRow = RoundUp(comp.width_in_blocks, comp.h_samp_factor);
    array.rows = RoundUp(comp.height_in_blocks, comp.v_samp_factor);
    array.maxAccess = job.keepWhole ? array.rows : static_cast<JDIMENSION>(comp.v_samp_factor);
    bufferBlocks += std::size_t{array.blocksPerRow} * array.maxAccess;
    pointers += job.keepWhole ? array.rows : array.maxAccess;
  }
  JCOEF* buffer = nullptr;
  const std::size_t coefficients = bufferBlocks * DCTSIZE2;
  if (job.keepWhole) {
    if (coefficients > ws.wholeCapacity) {
      ws.wholeBuffer.reset();
      ws.wholeCapacity = 0;
      ws.wholeBuffer.reset(new JCOEF[coefficients]);  // zeroed row by row when reached
      ws.wholeCapacity = coefficients;
    }
    buffer = ws.wholeBuffer.get();
  } else {
    ws.scratch.resize(coefficients);
    buffer = ws.scratch.data();
  }
  ws.rowPointers.resize(pointers);
  JBLOCKROW* rowPointer = ws.rowPointers.data();
  auto* block = reinterpret_cast<JBLOCKROW>(buffer);
  for (CoefficientArray& array : job.arrays) {
    array.rowPointers = rowPointer;
    for (JDIMENSION r = 0; r < array.maxAccess; ++r, block += array.blocksPerRow) {
      *rowPointer++ = block;
    }
  }
}

// Gives back buffers too large to keep for the next file.
void TrimWorkspace(Workspace& ws) {
  if (ws.wholeCapacity * sizeof(JCOEF) > kRetainedBytes) {
    ws.wholeBuffer.reset();
    ws.wholeCapacity = 0;
  }
  ws.baseline.Trim(kRetainedBytes);
  ws.progressive.Trim(kRetainedBytes);
}

// The library would smooth the blocks of this progressive file: some of the
// first AC coefficients of a component are incomplete (the DC known, the
// quantizers of those coefficients nonzero).
// From the progression table after the last scan (coef_bits: per component
// and zigzag index, the bit position still to come, -1 for none sent) and
// the tables the components' first scans fixed.
bool WouldSmooth(const int (*coefBits)[DCTSIZE2], const JQUANT_TBL* const (&quant)[kComponents]) {
  // Natural-order positions of the DC and first nine AC coefficients.
  constexpr int kSmoothed[] = {0, 1, 8, 16, 9, 2, 3, 10, 17, 24};
  bool incomplete = false;
  for (int c = 0; c < kComponents; ++c) {
    if (quant[c] == nullptr) return false;
    for (const int k : kSmoothed) {
      if (quant[c]->quantval[k] == 0) return false;
    }
    const int* bits = coefBits[c];
    if (bits[0] < 0) return false;
    for (int k = 1; k < 10; ++k) incomplete = incomplete || bits[k] != 0;
  }
  return incomplete;
}

bool WouldSmooth(const jpeg_decompress_struct& cinfo) {
  if (!cinfo.progressive_mode || cinfo.coef_bits == nullptr) return false;
  const JQUANT_TBL* quant[kComponents];
  for (int c = 0; c < kComponents; ++c) quant[c] = cinfo.comp_info[c].quant_table;
  return WouldSmooth(cinfo.coef_bits, quant);
}

// The quantization multipliers of each component, as the library's inverse
// DCT takes them. A component no scan reached has no table, and all its
// blocks are zero.
void SetMultipliers(Workspace& ws, const JQUANT_TBL* const (&quant)[kComponents]) {
  for (int c = 0; c < kComponents; ++c) {
    for (int k = 0; k < DCTSIZE2; ++k) {
      ws.multipliers[c][k] =
          quant[c] != nullptr ? static_cast<std::int16_t>(quant[c]->quantval[k]) : 0;
    }
  }
}

// After the library's decoding: the needed blocks of a progressive file out
// of its arrays, the tables each component's first scan fixed.
void CollectBlocks(Workspace& ws) {
  Job& job = ws.job;
  if (job.keepWhole) {
    for (std::size_t slot = 0; slot < job.blockCount; ++slot) {
      const std::uint64_t key = job.blockKeys[slot];
      const CoefficientArray& array = job.arrays[KeyComponent(key)];
      std::memcpy(job.blockCoefficients + slot * DCTSIZE2,
                  array.rowPointers[KeyRow(key)][KeyColumn(key)], kBlockBytes);
    }
  }
  const JQUANT_TBL* quant[kComponents];
  for (int c = 0; c < kComponents; ++c) quant[c] = job.cinfo.comp_info[c].quant_table;
  SetMultipliers(ws, quant);
}

// The plain baseline file, decoded by our own entropy decoder. Its one scan
// starts right after the header, so each component's tables are the ones
// the header defined.
// A progressive Huffman file, decoded by our own entropy decoder: the
// samples' route, BlockSmoothing, or DecoderError when it declines the file.
SignatureRoute DecodeProgressive(Workspace& ws) {
  const jpeg_decompress_struct& cinfo = ws.job.cinfo;
  if (!cinfo.progressive_mode || cinfo.arith_code) return SignatureRoute::DecoderError;
  ProgressiveDecoder::Progression progression;
  if (!ws.progressive.Decode(cinfo, jpeg::ScanAllowance(cinfo), ws.blockKeys.data(),
                             ws.blockKeys.size(), ws.blockCoefficients.data(), progression)) {
    std::fill(ws.blockCoefficients.begin(), ws.blockCoefficients.end(), JCOEF{0});
    return SignatureRoute::DecoderError;
  }
  // No scan rewrites the tables, so a component's are the header's.
  const JQUANT_TBL* quant[kComponents];
  for (int c = 0; c < kComponents; ++c) {
    quant[c] =
        progression.scanned[c] ? cinfo.quant_tbl_ptrs[cinfo.comp_info[c].quant_tbl_no] : nullptr;
  }
  if (WouldSmooth(progression.coefBits, quant)) return SignatureRoute::BlockSmoothing;
  SetMultipliers(ws, quant);
  return SignatureRoute::SparseProgressive;
}

bool DecodeBaseline(Workspace& ws) {
  const jpeg_decompress_struct& cinfo = ws.job.cinfo;
  const JQUANT_TBL* quant[kComponents];
  for (int c = 0; c < kComponents; ++c) {
    const int table = cinfo.comp_info[c].quant_tbl_no;
    quant[c] = table >= 0 && table < NUM_QUANT_TBLS ? cinfo.quant_tbl_ptrs[table] : nullptr;
    if (quant[c] == nullptr) return false;  // the library reports the missing table
  }
  if (!ws.baseline.Decode(cinfo, ws.blockKeys.data(), ws.blockKeys.size(),
                          ws.blockCoefficients.data())) {
    std::fill(ws.blockCoefficients.begin(), ws.blockCoefficients.end(), JCOEF{0});
    return false;
  }
  SetMultipliers(ws, quant);
  return true;
}

// Inverse DCT of the needed blocks, then each point's pixel.
SignatureRoute ComputeSamples(Workspace& ws, int N, SampleBytes& samples) {
  const std::size_t blocks = ws.blockKeys.size();
  for (std::size_t slot = 0; slot < blocks; ++slot) {
    const auto component = static_cast<std::size_t>(KeyComponent(ws.blockKeys[slot]));
    if (!InverseDct(ws.blockCoefficients.data() + slot * DCTSIZE2, ws.multipliers[component],
                    ws.blockSamples.data() + slot * DCTSIZE2, ws.blockRows[slot])) {
      return SignatureRoute::ExtremeBlock;
    }
  }
  const std::uint8_t* s = ws.blockSamples.data();
  for (std::size_t i = 0; i < static_cast<std::size_t>(N); ++i) {
    int ycc[kComponents];
    for (std::size_t c = 0; c < kComponents; ++c) {
      const std::size_t at = i * kComponents + c;
      const std::uint32_t* t = ws.taps.data() + at * 4;
      ycc[c] = Upsample(s[t[0]], s[t[1]], s[t[2]], s[t[3]], ws.biases[at]);
    }
    YccToBgr(ycc[0], ycc[1], ycc[2], samples[i]);
  }
  return SignatureRoute::Sparse;
}

Workspace& ThreadWorkspace() {
  thread_local Workspace workspace;
  return workspace;
}

// A gray picture: the points by row, then the rows.
SignatureRoute SampleGray(Workspace& ws, const SignatureParameters& params, SampleBytes& samples,
                          JpegHeader& picture) {
  const int N = params.Points();
  const jpeg_decompress_struct& cinfo = ws.job.cinfo;
  const int width = static_cast<int>(cinfo.image_width);
  const int height = static_cast<int>(cinfo.image_height);
  ws.points.clear();
  for (int i = 1; i <= N; ++i) {
    const PixelPos p = params.Point(i, width, height);
    ws.points.push_back({p.y, p.x, i - 1});
  }
  std::sort(ws.points.begin(), ws.points.end(),
            [](const Workspace::Point& a, const Workspace::Point& b) { return a.y < b.y; });
  ws.grayRow.resize(static_cast<std::size_t>(width));
  ws.dithered.resize(static_cast<std::size_t>(width));
  ws.dither.Start(width);
  if (!DecodeGray(ws, samples)) return SignatureRoute::DecoderError;
  picture = {width, height};
  return SignatureRoute::DitheredGray;
}

SignatureRoute Sample(Workspace& ws, const std::uint8_t* data, std::size_t size,
                      const SignatureParameters& params, SampleBytes& samples,
                      JpegHeader& picture) {
  const int N = params.Points();
  Job& job = ws.job;
  job = Job{};
  job.failure = SignatureRoute::DecoderError;
  const DecompressorGuard guard(job.cinfo);
  if (!ReadHeader(job, data, size)) return SignatureRoute::Unreadable;
  Upsampling up[kComponents];
  const SignatureRoute route = RouteFromHeader(job.cinfo, size, up);
  if (route == SignatureRoute::DitheredGray) return SampleGray(ws, params, samples, picture);
  if (route != SignatureRoute::Sparse) return route;
  Plan(ws, up, params);
  SignatureRoute sparse = SignatureRoute::SparseBaseline;
  if (!DecodeBaseline(ws)) sparse = DecodeProgressive(ws);
  if (sparse == SignatureRoute::BlockSmoothing) return sparse;
  if (sparse == SignatureRoute::DecoderError) {
    sparse = SignatureRoute::Sparse;
    PrepareArrays(ws);
    if (!ReadCoefficients(job)) return job.failure;
    if (!job.keepWhole) {
      for (const CoefficientArray& array : job.arrays) Harvest(job, array);
    }
    if (WouldSmooth(job.cinfo)) return SignatureRoute::BlockSmoothing;
    CollectBlocks(ws);
  }
  picture = {static_cast<int>(job.cinfo.image_width), static_cast<int>(job.cinfo.image_height)};
  const SignatureRoute computed = ComputeSamples(ws, N, samples);
  return computed == SignatureRoute::Sparse ? sparse : computed;
}

}  // namespace

const char* RouteName(SignatureRoute route) {
  switch (route) {
    case SignatureRoute::SparseBaseline:
      return "sparse, own entropy decoding";
    case SignatureRoute::SparseProgressive:
      return "sparse, own progressive decoding";
    case SignatureRoute::Sparse:
      return "sparse";
    case SignatureRoute::DitheredGray:
      return "gray, own dithering";
    case SignatureRoute::Unreadable:
      return "unreadable";
    case SignatureRoute::FourComponents:
      return "four components";
    case SignatureRoute::NotYCbCr:
      return "not YCbCr";
    case SignatureRoute::UnusualSampling:
      return "unusual sampling";
    case SignatureRoute::OverLimits:
      return "over limits";
    case SignatureRoute::DecoderError:
      return "decoder error";
    case SignatureRoute::BlockSmoothing:
      return "block smoothing";
    case SignatureRoute::ExtremeBlock:
      return "extreme block";
    case SignatureRoute::RepeatedScan:
      return "repeated scan";
    case SignatureRoute::NoMemory:
      return "no memory";
  }
  return "?";
}

SignatureRoute TrySparseSamples(const std::uint8_t* data, std::size_t size,
                                const SignatureParameters& params, SampleBytes& samples,
                                JpegHeader& picture) noexcept {
  Workspace& ws = ThreadWorkspace();
  SignatureRoute route = SignatureRoute::NoMemory;
  try {
    route = Sample(ws, data, size, params, samples, picture);
  } catch (const std::bad_alloc&) {
  }
  TrimWorkspace(ws);
  return route;
}

}  // namespace velmora
