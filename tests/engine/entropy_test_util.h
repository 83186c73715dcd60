#pragma once
// The library's coefficients of a file, block by block, for the tests of our
// own entropy decoders.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/jpeg/huffman_bits.h"
#include "tests/support/library_decoder.h"

namespace velmora::test {

// Blocks of a file: keys (as the decoders take them) and 64 coefficients
// each, in the same order.
struct Blocks {
  std::vector<std::uint64_t> keys;
  std::vector<JCOEF> coefficients;
};

// Every block of every component, by jpeg_read_coefficients; with `padded`
// also the blocks that fill the last MCUs beyond the picture.
inline Blocks LibraryBlocks(const std::vector<std::uint8_t>& jpeg, bool padded) {
  LibraryDecoder decoder(jpeg);
  jpeg_decompress_struct& cinfo = decoder.cinfo;
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&cinfo);
  Blocks blocks;
  for (int c = 0; c < cinfo.num_components; ++c) {
    const jpeg_component_info& comp = cinfo.comp_info[c];
    const auto up = [padded](JDIMENSION n, int f) {
      return padded ? (n + static_cast<JDIMENSION>(f) - 1) / static_cast<JDIMENSION>(f) *
                          static_cast<JDIMENSION>(f)
                    : n;
    };
    for (JDIMENSION row = 0; row < up(comp.height_in_blocks, comp.v_samp_factor); ++row) {
      JBLOCKARRAY rows = (*cinfo.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&cinfo),
                                                          arrays[c], row, 1, FALSE);
      for (JDIMENSION col = 0; col < up(comp.width_in_blocks, comp.h_samp_factor); ++col) {
        blocks.keys.push_back(BlockKey(c, row, col));
        blocks.coefficients.insert(blocks.coefficients.end(), rows[0][col],
                                   rows[0][col] + DCTSIZE2);
      }
    }
  }
  jpeg_finish_decompress(&cinfo);
  return blocks;
}

// Our coefficients of `keys` (64 each) are the library's.
inline void ExpectLibrarysBlocks(const Blocks& library, const std::vector<std::uint64_t>& keys,
                                 const std::vector<JCOEF>& ours, const std::string& name) {
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const auto at = std::find(library.keys.begin(), library.keys.end(), keys[k]);
    ASSERT_NE(at, library.keys.end()) << name;
    const std::size_t b = static_cast<std::size_t>(at - library.keys.begin());
    ASSERT_EQ(std::memcmp(&ours[k * DCTSIZE2], &library.coefficients[b * DCTSIZE2],
                          DCTSIZE2 * sizeof(JCOEF)),
              0)
        << name << ": block " << b;
  }
}

}  // namespace velmora::test
