#pragma once
// What every use of libjpeg in the engine shares (not for use outside it):
// the error manager that jumps back instead of exiting, the limits on what a
// file may make the library do, and the estimate of the memory a decode of a
// picture takes.
//
// Errors jump back to the setjmp of the function that runs the library; the
// frames they skip must hold nothing with a destructor. Each such function
// keeps its state in a plain struct outside its frame and throws only once
// control is back in C++.

#include <csetjmp>
#include <cstddef>
#include <cstdio>

// jpeglib.h needs <cstdio> first.
#include <jpeglib.h>

namespace velmora::jpeg {

// The largest picture we decode: bytes of the B,G,R bitmap (about 358
// megapixels). Larger ones fail with the library's out-of-memory code before
// anything big is allocated.
inline constexpr std::size_t kMaxPictureBytes = std::size_t{1} << 30;
// What the library itself may allocate (coefficient buffers of progressive
// files); beyond it the library fails cleanly instead of exhausting memory.
inline constexpr long kMaxDecoderMemory = 1L << 30;

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

// Routes errors to `err.jump` and ignores warnings and trace messages:
// decoding goes on with what the library makes of damaged data.
void InstallErrorManager(jpeg_decompress_struct& cinfo, ErrorManager& err);

// A progress monitor that ends a progressive decode whose scans exceed what
// its area allows (the library's bad-progression code).
void LimitScans(j_common_ptr cinfo);
// The scans a file of this picture may have, after its header.
int ScanAllowance(const jpeg_decompress_struct& cinfo);

// On a created decompressor: the memory cap and the scan allowance.
void ApplyLimits(jpeg_decompress_struct& cinfo, jpeg_progress_mgr& progress);

// Whether a picture claims more pixels than a file of `fileBytes` could hold.
bool ClaimsTooMuch(const jpeg_decompress_struct& cinfo, std::size_t fileBytes);

// Whether a decode refuses the picture after its header, before anything
// large is allocated: it claims too much for its file, or its bitmap would
// exceed kMaxPictureBytes.
bool RefusedPicture(const jpeg_decompress_struct& cinfo, std::size_t fileBytes);

// Memory the library takes to decode the picture whose header `cinfo` has
// read: the coefficients of the whole picture when it comes in several scans
// (otherwise one row of blocks), and the rows the decoder works on.
std::size_t DecoderBytes(jpeg_decompress_struct& cinfo);

}  // namespace velmora::jpeg
