// velmora-decode-floor: the least work any signature of these files can cost.
//
//   velmora-decode-floor FILE...
//
// Decodes each file with libjpeg-turbo with the settings of the signature
// path (the whole file read into memory, scale 1/1, the library's default
// IDCT, upsampling and smoothing, colour as blue, green, red bytes, one
// component quantized to 236 gray levels) and throws every row away. Prints
// one line: pixels=... seconds=... mp_per_s=... (failed=... when files did
// not decode). Run two of these over halves of a list for the two-core floor
// (floor.sh).

#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <vector>

// jpeglib.h needs <cstdio> first.
#include <jpeglib.h>

namespace {

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}
void Silent(j_common_ptr, int) {}

// Pixels decoded, or -1 when the library failed. Nothing with a destructor
// lives in this frame, so the error jump skips none.
long long DecodeAndDiscard(const unsigned char* data, unsigned long size,
                           std::vector<unsigned char>& row) {
  jpeg_decompress_struct cinfo{};
  ErrorManager err{};
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = ErrorExit;
  err.pub.emit_message = Silent;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return -1;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, size);
  jpeg_read_header(&cinfo, TRUE);
  if (cinfo.num_components == 1) {
    cinfo.out_color_space = JCS_GRAYSCALE;
    cinfo.quantize_colors = TRUE;
    cinfo.desired_number_of_colors = 236;
  } else if (cinfo.num_components == 4) {
    cinfo.out_color_space = JCS_CMYK;
  } else {
    cinfo.out_color_space = JCS_EXT_BGR;
  }
  jpeg_start_decompress(&cinfo);
  const std::size_t stride = static_cast<std::size_t>(cinfo.output_width) *
                             static_cast<std::size_t>(cinfo.output_components);
  if (row.size() < stride) row.resize(stride);
  JSAMPROW target = row.data();
  while (cinfo.output_scanline < cinfo.output_height) jpeg_read_scanlines(&cinfo, &target, 1);
  const long long pixels = static_cast<long long>(cinfo.output_width) * cinfo.output_height;
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return pixels;
}

// The whole file, read in one go as the program reads it; empty when it
// cannot be read.
std::vector<unsigned char> ReadFile(const char* path) {
  std::vector<unsigned char> bytes;
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return bytes;
  if (std::fseek(file, 0, SEEK_END) == 0) {
    const long size = std::ftell(file);
    std::rewind(file);
    if (size > 0) {
      bytes.resize(static_cast<std::size_t>(size));
      bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    }
  }
  std::fclose(file);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  const auto start = std::chrono::steady_clock::now();
  long long pixels = 0;
  int failed = 0;
  std::vector<unsigned char> row;
  for (int i = 1; i < argc; ++i) {
    const std::vector<unsigned char> bytes = ReadFile(argv[i]);
    const long long decoded = DecodeAndDiscard(bytes.data(), bytes.size(), row);
    if (decoded < 0) {
      ++failed;
    } else {
      pixels += decoded;
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("pixels=%lld seconds=%.3f mp_per_s=%.1f", pixels, seconds,
              seconds > 0 ? pixels / seconds / 1e6 : 0.0);
  if (failed > 0) std::printf(" failed=%d", failed);
  std::printf("\n");
  return 0;
}
