#pragma once
// The parts of running libjpeg that the full decode (jpeg_decoder.cpp) and
// the sparse signature (sparse_signature.cpp) share, so that both run under
// the same limits. Internal to the engine.

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

// jpeglib.h needs <cstdio> first.
#include <jpeglib.h>

namespace velmora::internal {

// The largest picture we decode: bytes of the B,G,R bitmap (about 358
// megapixels). Larger ones fail with the library's out-of-memory code before
// anything big is allocated.
inline constexpr std::size_t kMaxPictureBytes = std::size_t{1} << 30;
// What the library itself may allocate (coefficient buffers of progressive
// files); beyond it the library fails cleanly instead of exhausting memory.
inline constexpr long kMaxDecoderMemory = 1L << 30;

// Errors jump back to the setjmp of the function that runs the library; the
// frames they skip must hold nothing with a destructor. Warnings and trace
// messages are ignored: decoding goes on with what the library makes of
// damaged data.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};
void InstallErrorManager(jpeg_decompress_struct& cinfo, ErrorManager& err);

// On a created decompressor: the memory cap and the scan allowance (which
// needs the header, and so is checked as the scans come).
void ApplyDecodeLimits(jpeg_decompress_struct& cinfo, jpeg_progress_mgr& progress);

// After the header: the picture is beyond kMaxPictureBytes.
bool PictureTooLarge(const jpeg_decompress_struct& cinfo);

// After the header: the scans a file may have before decoding fails with the
// library's progression error.
int ScanAllowance(const jpeg_decompress_struct& cinfo);

// The whole file in memory, in `bytes` (whose memory is reused). A file that
// cannot be opened or read raises FileOpenError with the system's reason;
// one too long for any picture we hold raises the out-of-memory JpegError.
void ReadWholeFile(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes);

}  // namespace velmora::internal
