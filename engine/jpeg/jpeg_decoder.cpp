#include "engine/jpeg/jpeg_decoder.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

// jpeglib.h needs <cstdio> first.
#include <jerror.h>
#include <jpeglib.h>

#include "engine/jpeg/jpeg_library.h"
#include "engine/memory_budget.h"

namespace velmora {
namespace {

// Everything the setjmp function touches lives here, outside its frame, and
// is plain data: nothing with a destructor is skipped by a jump.
struct DecodeJob {
  jpeg_decompress_struct cinfo;
  jpeg::ErrorManager err;
  jpeg_progress_mgr progress;
  const std::uint8_t* data;
  std::size_t size;
  RowSink* sink;
  int fitSide;  // 0: full size; else the longer side wanted at least (see DecodeJpegFileReduced)
};

// Each index of a row of `width` colormap indices, held in the last third of
// the row, becomes the gray value c as the three bytes c, c, c. Working left
// to right never overwrites an index before it is read.
void ExpandGrayRow(std::uint8_t* row, int width, const JSAMPLE* colormap) {
  const std::uint8_t* indices = row + 2 * static_cast<std::size_t>(width);
  for (int x = 0; x < width; ++x) {
    const std::uint8_t c = colormap[indices[x]];
    row[3 * x] = c;
    row[3 * x + 1] = c;
    row[3 * x + 2] = c;
  }
}

// Adobe-style CMYK as cameras and editors write it stores inverted values, so
// each colour is the stored value scaled by the stored black value.
void ConvertInvertedCmykRow(const JSAMPLE* cmyk, std::uint8_t* bgr, int width) {
  for (int x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
    const unsigned k = cmyk[3];
    bgr[0] = static_cast<std::uint8_t>(cmyk[2] * k / 255);
    bgr[1] = static_cast<std::uint8_t>(cmyk[1] * k / 255);
    bgr[2] = static_cast<std::uint8_t>(cmyk[0] * k / 255);
  }
}

JSAMPROW AllocateRow(jpeg_decompress_struct& cinfo, JDIMENSION bytes) {
  return (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, bytes,
                                    1)[0];
}

// Runs the library. Returns 0 or the library's message code of the error.
int RunDecoder(DecodeJob& job) {
  jpeg_decompress_struct& cinfo = job.cinfo;
  jpeg::InstallErrorManager(cinfo, job.err);
  if (setjmp(job.err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return job.err.pub.msg_code;
  }
  jpeg_create_decompress(&cinfo);
  jpeg::ApplyLimits(cinfo, job.progress);
  jpeg_mem_src(&cinfo, job.data, static_cast<unsigned long>(job.size));
  jpeg_read_header(&cinfo, TRUE);  // with TRUE it returns only once an image is there

  // Scale 1/1, islow IDCT, fancy upsampling and block smoothing are the
  // library's defaults and stay as they are, but for a reduced picture,
  // which the library makes from fewer coefficients of each block.
  if (job.fitSide > 0) {
    const unsigned longer = std::max(cinfo.image_width, cinfo.image_height);
    unsigned denom = 8;
    while (denom > 1 && (longer + denom - 1) / denom < static_cast<unsigned>(job.fitSide)) {
      denom /= 2;
    }
    cinfo.scale_num = 1;
    cinfo.scale_denom = denom;
  }
  const int components = cinfo.num_components;
  if (components == 1) {
    cinfo.out_color_space = JCS_GRAYSCALE;
    cinfo.quantize_colors = TRUE;
    cinfo.desired_number_of_colors = 236;
    cinfo.dither_mode = JDITHER_FS;
  } else if (components == 4) {
    cinfo.out_color_space = JCS_CMYK;  // YCCK is converted to CMYK by the library
  } else {
    // RGB in the bitmap's byte order; the library refuses what it cannot convert.
    cinfo.out_color_space = JCS_EXT_BGR;
  }

  if (jpeg::RefusedPicture(cinfo, job.size)) ERREXIT1(&cinfo, JERR_OUT_OF_MEMORY, 0);
  jpeg_calc_output_dimensions(&cinfo);
  const JDIMENSION width = cinfo.output_width;
  if (!job.sink->Begin(static_cast<int>(width), static_cast<int>(cinfo.output_height))) {
    ERREXIT1(&cinfo, JERR_OUT_OF_MEMORY, 0);
  }

  jpeg_start_decompress(&cinfo);
  // Rows go straight to the sink's storage where it has some, else through
  // one row of our own. Gray indices land in the last third of the row and
  // are expanded in place; CMYK needs a wider row of its own.
  const JSAMPROW ownRow = AllocateRow(cinfo, width * 3);
  const JSAMPROW cmykRow = components == 4 ? AllocateRow(cinfo, width * 4) : nullptr;
  const std::size_t grayOffset = components == 1 ? 2 * static_cast<std::size_t>(width) : 0;
  while (cinfo.output_scanline < cinfo.output_height) {
    const int y = static_cast<int>(cinfo.output_scanline);
    std::uint8_t* row = job.sink->RowStorage(y);
    if (row == nullptr) row = ownRow;
    JSAMPROW target = cmykRow != nullptr ? cmykRow : row + grayOffset;
    jpeg_read_scanlines(&cinfo, &target, 1);
    if (cmykRow != nullptr) {
      ConvertInvertedCmykRow(cmykRow, row, static_cast<int>(width));
    } else if (components == 1) {
      ExpandGrayRow(row, static_cast<int>(width), cinfo.colormap[0]);
    }
    job.sink->RowDone(y, row);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return 0;
}

// Decodes into a bitmap, each row straight into its place.
class BitmapSink final : public RowSink {
 public:
  explicit BitmapSink(Bitmap& out) : out_(out) {}
  bool Begin(int width, int height) noexcept override {
    try {
      out_.Width = width;
      out_.Height = height;
      out_.Pixels.resize(out_.Stride() * static_cast<std::size_t>(height));
      return true;
    } catch (const std::bad_alloc&) {
      out_.Clear();
      return false;
    }
  }
  std::uint8_t* RowStorage(int y) noexcept override { return out_.Row(y); }
  void RowDone(int, const std::uint8_t*) noexcept override {}
  std::size_t HeldBytes(int width, int height) const noexcept override {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
  }

 private:
  Bitmap& out_;
};

// Memory a decode holds besides the file: what the library takes and what
// the sink keeps of the picture. Without a readable header nothing is known
// and the decode itself will fail with its own error.
std::size_t DecodeBytes(const std::optional<JpegLayout>& layout, const RowSink& sink) {
  if (!layout) return 0;
  return layout->DecoderBytes + sink.HeldBytes(layout->Header.Width, layout->Header.Height);
}

}  // namespace

void DecodeReserved(const std::uint8_t* data, std::size_t size, RowSink& sink, int fitSide) {
  auto job = std::make_unique<DecodeJob>();  // value-initialised: the library's pointers start null
  job->data = data;
  job->size = size;
  job->sink = &sink;
  job->fitSide = fitSide;
  const int code = RunDecoder(*job);
  if (code != 0) throw JpegError(code);
}

void DecodeJpegRows(const std::uint8_t* data, std::size_t size, RowSink& sink) {
  const MemoryReservation hold(DecodeMemoryBudget(),
                               DecodeBytes(ReadJpegLayoutData(data, size), sink));
  DecodeReserved(data, size, sink);
}

void DecodeJpegFileRows(const std::filesystem::path& path, RowSink& sink, FileStamp* stamp,
                        const BytesSeen& seen) {
  struct stat st {};
  const FileHandle file = OpenForDecoding(path, st);
  if (stamp != nullptr) *stamp = StampOf(st);
  DecodeJpegOpenFileRows(file, st, path, sink, 0, seen);
}

void DecodeJpegOpenFileRows(const FileHandle& file, const struct stat& st,
                            const std::filesystem::path& path, RowSink& sink, int fitSide,
                            const BytesSeen& seen) {
  const auto size = static_cast<std::size_t>(st.st_size);
  // All this decode will hold is known from the header, before anything
  // large is read; it waits here while other decodes hold the budget.
  const MemoryReservation hold(DecodeMemoryBudget(),
                               size + DecodeBytes(ReadJpegLayout(file.get()), sink));
  const std::vector<std::uint8_t> bytes = ReadWholeFile(file.get(), path, size);
  if (seen) seen(bytes.data(), bytes.size());
  DecodeReserved(bytes.data(), bytes.size(), sink, fitSide);
}

void DecodeJpegData(const std::uint8_t* data, std::size_t size, Bitmap& out) {
  BitmapSink sink(out);
  try {
    DecodeJpegRows(data, size, sink);
  } catch (const JpegError&) {
    out.Clear();
    throw;
  }
}

void DecodeJpegFile(const std::filesystem::path& path, Bitmap& out, FileStamp* stamp,
                    const BytesSeen& seen) {
  BitmapSink sink(out);
  try {
    DecodeJpegFileRows(path, sink, stamp, seen);
  } catch (const JpegError&) {
    out.Clear();
    throw;
  }
}

void DecodeJpegFileReduced(const std::filesystem::path& path, int side, Bitmap& out,
                           FileStamp* stamp) {
  BitmapSink sink(out);
  try {
    struct stat st {};
    const FileHandle file = OpenForDecoding(path, st);
    if (stamp != nullptr) *stamp = StampOf(st);
    // The reservation counts the picture at full size: never too little.
    DecodeJpegOpenFileRows(file, st, path, sink, std::max(1, side));
  } catch (const JpegError&) {
    out.Clear();
    throw;
  }
}

Bitmap DecodeJpegFile(const std::filesystem::path& path) {
  Bitmap out;
  DecodeJpegFile(path, out);
  return out;
}

std::string JpegDecoderVersion() {
  std::string version = "jpeglib " + std::to_string(JPEG_LIB_VERSION);
#ifdef LIBJPEG_TURBO_VERSION_NUMBER
  version += ", libjpeg-turbo " + std::to_string(LIBJPEG_TURBO_VERSION_NUMBER);
#endif
  // The shared library can be replaced without rebuilding this program.
  Dl_info info{};
  struct stat st {};
  if (::dladdr(reinterpret_cast<void*>(&jpeg_std_error), &info) != 0 && info.dli_fname &&
      ::stat(info.dli_fname, &st) == 0) {
    const FileStamp stamp = StampOf(st);
    version += ", loaded " + std::string(info.dli_fname) + " " + std::to_string(stamp.Size) + " " +
               std::to_string(stamp.ModifiedNs);
  }
  return version;
}

}  // namespace velmora
