#include "engine/jpeg/jpeg_library.h"

#include <algorithm>
#include <cmath>

#include <jerror.h>

namespace velmora::jpeg {
namespace {

// Real progressive files have a handful of scans; hostile ones can have
// thousands, each costing a pass over the coefficients of the whole picture.
// So the scans allowed shrink as the picture grows: a few kilobytes of scans
// must not buy seconds of work per megapixel. Any real progression fits the
// smallest allowance.
constexpr int kMaxScans = 1000;
constexpr int kMinScanAllowance = 100;
constexpr double kMaxScanPixels = 4e9;  // scans x pixels: 1000 scans of a 4-megapixel picture
// How many pixels a picture may claim per byte of its file. Every 8 x 8 block
// of a complete Huffman-coded file costs at least one bit, so it holds at
// most 512 pixels a byte, and photos hold 5 to 30; a picture that claims far
// more than its file could hold is a file cut down to a sliver or made to
// cost time and memory for nothing, since the rest would only be filled in.
constexpr double kMaxPixelsPerFileByte = 4096;
// Any file may claim this many pixels, however short: decoding them costs a
// few milliseconds.
constexpr double kPixelsAlwaysAllowed = 1 << 20;

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// Warnings and trace messages are ignored: decoding goes on with what the
// library makes of damaged data.
void EmitMessage(j_common_ptr, int) {}
void OutputMessage(j_common_ptr) {}

}  // namespace

int ScanAllowance(const jpeg_decompress_struct& cinfo) {
  const double pixels = static_cast<double>(cinfo.image_width) * cinfo.image_height;
  const double byArea = pixels > 0 ? kMaxScanPixels / pixels : kMaxScans;
  return static_cast<int>(std::clamp<double>(byArea, kMinScanAllowance, kMaxScans));
}

void ApplyLimits(jpeg_decompress_struct& cinfo, jpeg_progress_mgr& progress) {
  cinfo.mem->max_memory_to_use = kMaxDecoderMemory;
  progress.progress_monitor = LimitScans;
  cinfo.progress = &progress;
}

void LimitScans(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  const auto& dinfo = *reinterpret_cast<j_decompress_ptr>(cinfo);
  if (dinfo.input_scan_number > ScanAllowance(dinfo)) ERREXIT(cinfo, JERR_BAD_PROGRESSION);
}

bool ClaimsTooMuch(const jpeg_decompress_struct& cinfo, std::size_t fileBytes) {
  const double pixels = static_cast<double>(cinfo.image_width) * cinfo.image_height;
  return pixels > std::max(kPixelsAlwaysAllowed, kMaxPixelsPerFileByte * fileBytes);
}

bool RefusedPicture(const jpeg_decompress_struct& cinfo, std::size_t fileBytes) {
  return ClaimsTooMuch(cinfo, fileBytes) ||
         static_cast<std::size_t>(cinfo.image_width) * cinfo.image_height > kMaxPictureBytes / 3;
}

std::size_t DecoderBytes(jpeg_decompress_struct& cinfo) {
  int maxH = 1, maxV = 1;
  for (int c = 0; c < cinfo.num_components; ++c) {
    maxH = std::max(maxH, cinfo.comp_info[c].h_samp_factor);
    maxV = std::max(maxV, cinfo.comp_info[c].v_samp_factor);
  }
  const bool wholePicture = jpeg_has_multiple_scans(&cinfo);
  const auto blocks = [](double samples, int factor, int maxFactor) {
    return std::ceil(std::ceil(samples * factor / maxFactor / DCTSIZE) / factor) * factor;
  };
  double bytes = 0;
  for (int c = 0; c < cinfo.num_components; ++c) {
    const jpeg_component_info& comp = cinfo.comp_info[c];
    const double across = blocks(cinfo.image_width, comp.h_samp_factor, maxH);
    const double down =
        wholePicture ? blocks(cinfo.image_height, comp.v_samp_factor, maxV) : comp.v_samp_factor;
    bytes += across * down * sizeof(JBLOCK);
  }
  // Context rows of upsampling and colour conversion, generously.
  bytes += 48.0 * cinfo.image_width * cinfo.num_components * maxV + (1 << 20);
  return static_cast<std::size_t>(std::min(bytes, 1e18));
}

void InstallErrorManager(jpeg_decompress_struct& cinfo, ErrorManager& err) {
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = ErrorExit;
  err.pub.emit_message = EmitMessage;
  err.pub.output_message = OutputMessage;
}

}  // namespace velmora::jpeg
