#pragma once
// The library's own decompressor on a stream in memory, for tests that
// compare our decoding with it. A stream it cannot read aborts the test run
// (the library's default error handling).

#include <cstdint>
#include <cstdio>
#include <vector>

// jpeglib.h needs <cstdio> first.
#include <jpeglib.h>

namespace velmora::test {

class LibraryDecoder {
 public:
  // Created with the header read; warnings are not printed.
  explicit LibraryDecoder(const std::vector<std::uint8_t>& jpeg) {
    cinfo.err = jpeg_std_error(&err_);
    err_.emit_message = [](j_common_ptr, int) {};
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
  }
  ~LibraryDecoder() { jpeg_destroy_decompress(&cinfo); }
  LibraryDecoder(const LibraryDecoder&) = delete;
  LibraryDecoder& operator=(const LibraryDecoder&) = delete;

  jpeg_decompress_struct cinfo{};

 private:
  jpeg_error_mgr err_{};
};

}  // namespace velmora::test
