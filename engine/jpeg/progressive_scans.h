#pragma once
// Entropy decoding of progressive Huffman-coded JPEG files, faster than the
// library's for the blocks asked for. Every scan is parsed whole, as it must
// be, but only the blocks asked for keep their coefficients: for the others
// it keeps which coefficients are nonzero (what later refinement scans
// depend on) and passes over their correction bits by counting them.
//
// It takes only streams that are plainly well formed: scans in a legal
// progression, tables that the library accepts, every code found, each
// restart interval's data complete, and between scans only tables, restart
// intervals, comments and further scans. For those the coefficients are the
// library's. Anything else it declines, and the caller lets the library
// decode.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/jpeg/huffman_bits.h"

namespace velmora {

class ProgressiveDecoder {
 public:
  ProgressiveDecoder();
  ~ProgressiveDecoder();
  ProgressiveDecoder(const ProgressiveDecoder&) = delete;
  ProgressiveDecoder& operator=(const ProgressiveDecoder&) = delete;

  // What the library would know after the last scan: its progression table
  // (coef_bits) and which components a scan reached (and so latched their
  // quantization tables).
  struct Progression {
    int coefBits[MAX_COMPONENTS][DCTSIZE2];
    bool scanned[MAX_COMPONENTS];
  };

  // Decodes the scans that follow the header `cinfo` has read from a memory
  // source (the first scan's header read with it), at most `maxScans` of
  // them, and puts the coefficients (natural order) of the blocks in `keys`
  // (sorted, unique, as in baseline_scan.h) into `blocks`, 64 per key, which
  // must start zero. False when it declines the file; `blocks` then holds
  // nothing of use.
  bool Decode(const jpeg_decompress_struct& cinfo, int maxScans, const std::uint64_t* keys,
              std::size_t count, JCOEF* blocks, Progression& progression);

  // Gives back buffers larger than `bytes`.
  void Trim(std::size_t bytes);

 private:
  struct Scan;
  struct State;
  bool StartScan(const Scan& scan, Progression& progression);
  bool LayoutOf(const Scan& scan, huffman::McuLayout& layout) const;
  bool DecodeScan(const Scan& scan, const huffman::McuLayout& layout, const std::uint64_t* keys,
                  std::size_t count, JCOEF* blocks);

  std::unique_ptr<State> state_;
  huffman::ScanData data_;
  // Per block of each component: which of its coefficients (bit k for
  // zigzag index k) are nonzero so far.
  std::vector<std::uint64_t> nonzero_;
};

}  // namespace velmora
