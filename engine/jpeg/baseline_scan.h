#pragma once
// Entropy decoding of the commonest JPEG file, faster than the library's
// general decoder: one interleaved sequential scan of Huffman-coded blocks,
// as cameras and most programs write it. Every block must be parsed (each
// code's length depends on the ones before it), but only the blocks that are
// asked for get their coefficients; the others are skipped code by code.
//
// It takes only streams that are plainly well formed: valid tables, every
// code found, the data of each restart interval complete, restart markers in
// order, the end of image after the scan. For those the coefficients are the
// ones any decoder gets, the library's included. Anything else it declines,
// and the caller lets the library decode.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "engine/jpeg/huffman_bits.h"

// jpeglib.h needs <cstdio> first.
#include <jpeglib.h>

namespace velmora {

class BaselineScanDecoder {
 public:
  BaselineScanDecoder();
  ~BaselineScanDecoder();
  BaselineScanDecoder(const BaselineScanDecoder&) = delete;
  BaselineScanDecoder& operator=(const BaselineScanDecoder&) = delete;

  // Decodes the scan that follows the header `cinfo` has read from a memory
  // source, and puts the coefficients (natural order) of the blocks in
  // `keys` (sorted, unique) into `blocks`, 64 per key in the same order,
  // which must start zero. False when it declines the file; `blocks` then
  // holds nothing of use.
  bool Decode(const jpeg_decompress_struct& cinfo, const std::uint64_t* keys, std::size_t count,
              JCOEF* blocks);

  // Gives back the copy of the scan's data when it is larger than `bytes`.
  void Trim(std::size_t bytes);

 private:
  struct Tables;
  std::unique_ptr<Tables> tables_;
  huffman::ScanData scan_;
};

}  // namespace velmora
