#include "engine/jpeg_decoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <new>
#include <system_error>
#include <vector>

// jpeglib.h needs <cstdio> first.
#include <jerror.h>
#include <jpeglib.h>

#include "engine/jpeg_internal.h"

namespace velmora {

namespace {

using internal::ErrorManager;

// Real progressive files have a handful of scans; hostile ones can have
// thousands, each costing a pass over the coefficients of the whole picture.
// So the scans allowed shrink as the picture grows: a few kilobytes of scans
// must not buy seconds of work per megapixel. Any real progression fits the
// smallest allowance.
constexpr int kMaxScans = 1000;
constexpr int kMinScanAllowance = 100;
constexpr double kMaxScanPixels = 4e9;  // scans x pixels: 1000 scans of a 4-megapixel picture
// The largest file read whole. A JPEG stream this long holds a picture
// beyond kMaxPictureBytes anyway; anything longer is padding, and reading it
// would only exhaust memory.
constexpr std::size_t kMaxFileBytes = std::size_t{1} << 30;
// Chunk size of header-only reads.
constexpr std::size_t kHeaderChunk = 64 * 1024;

// ---- libjpeg callbacks. Errors jump back to the setjmp of the function that
// ---- runs the library; the frames it skips hold nothing with a destructor.

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// Warnings and trace messages are ignored: decoding goes on with what the
// library makes of damaged data.
void EmitMessage(j_common_ptr, int) {}
void OutputMessage(j_common_ptr) {}

int ScanAllowance(const jpeg_decompress_struct& cinfo) {
  const double pixels = static_cast<double>(cinfo.image_width) * cinfo.image_height;
  const double byArea = pixels > 0 ? kMaxScanPixels / pixels : kMaxScans;
  return static_cast<int>(std::clamp<double>(byArea, kMinScanAllowance, kMaxScans));
}

void LimitScans(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  const auto& dinfo = *reinterpret_cast<j_decompress_ptr>(cinfo);
  if (dinfo.input_scan_number > ScanAllowance(dinfo)) ERREXIT(cinfo, JERR_BAD_PROGRESSION);
}

// ---- Full decoding --------------------------------------------------------

// Everything the setjmp function touches lives here, outside its frame, and
// is plain data: nothing with a destructor is skipped by a jump.
struct DecodeJob {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  jpeg_progress_mgr progress;
  const std::uint8_t* data;
  std::size_t size;
  RowSink* sink;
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
  internal::InstallErrorManager(cinfo, job.err);
  if (setjmp(job.err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return job.err.pub.msg_code;
  }
  jpeg_create_decompress(&cinfo);
  internal::ApplyDecodeLimits(cinfo, job.progress);
  jpeg_mem_src(&cinfo, job.data, static_cast<unsigned long>(job.size));
  jpeg_read_header(&cinfo, TRUE);  // with TRUE it returns only once an image is there

  // Scale 1/1, islow IDCT, fancy upsampling and block smoothing are the
  // library's defaults and stay as they are.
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

  const JDIMENSION width = cinfo.image_width;
  if (internal::PictureTooLarge(cinfo) ||
      !job.sink->Begin(static_cast<int>(width), static_cast<int>(cinfo.image_height))) {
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

 private:
  Bitmap& out_;
};

std::string ErrnoText(int error) {
  return std::system_category().message(error);
}

// Closes a file descriptor when it goes out of scope.
class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Opening does not wait: a FIFO that took a file's place would block until
// some program writes to it.
int OpenForReading(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Only regular files are read: a device or a FIFO never ends.
bool IsRegularFile(int fd, struct stat& st) {
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// Reads up to `size` bytes; returns the count (0 at the end) or -1 with errno.
ssize_t ReadSome(int fd, void* buffer, std::size_t size) {
  ssize_t n;
  do {
    n = ::read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

// The whole file in memory, in `bytes` (whose memory is reused). A file that
// cannot be opened or read raises FileOpenError with the system's reason.
void ReadWholeFile(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes) {
  const FileHandle file(OpenForReading(path));
  if (file.get() < 0) throw FileOpenError(path, ErrnoText(errno));
  struct stat st {};
  if (!IsRegularFile(file.get(), st)) {
    throw FileOpenError(path, S_ISDIR(st.st_mode) ? ErrnoText(EISDIR) : "Not a regular file");
  }
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxFileBytes) throw JpegError(JERR_OUT_OF_MEMORY);
  // One spare byte notices a file that grows while it is read.
  bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) {
      if (used > kMaxFileBytes) throw JpegError(JERR_OUT_OF_MEMORY);
      bytes.resize(bytes.size() * 2);
    }
    const ssize_t n = ReadSome(file.get(), bytes.data() + used, bytes.size() - used);
    if (n < 0) throw FileOpenError(path, ErrnoText(errno));
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  bytes.resize(used);
}

std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path) {
  std::vector<std::uint8_t> bytes;
  ReadWholeFile(path, bytes);
  return bytes;
}

// ---- Header-only reading --------------------------------------------------

// A source that reads the file in chunks as the library asks for them, so a
// header read touches only the start of the file.
struct ChunkSource {
  jpeg_source_mgr pub;
  int fd;
  bool started;
  JOCTET buffer[kHeaderChunk];
};

void InitChunkSource(j_decompress_ptr) {}
void TermChunkSource(j_decompress_ptr) {}

boolean FillChunk(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<ChunkSource*>(cinfo->src);
  const ssize_t n = ReadSome(src->fd, src->buffer, sizeof src->buffer);
  if (n <= 0) ERREXIT(cinfo, src->started ? JERR_INPUT_EOF : JERR_INPUT_EMPTY);
  src->started = true;
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = static_cast<std::size_t>(n);
  return TRUE;
}

void SkipChunkData(j_decompress_ptr cinfo, long count) {
  jpeg_source_mgr* src = cinfo->src;
  if (count <= 0) return;
  while (static_cast<std::size_t>(count) > src->bytes_in_buffer) {
    count -= static_cast<long>(src->bytes_in_buffer);
    FillChunk(cinfo);
  }
  src->next_input_byte += count;
  src->bytes_in_buffer -= static_cast<std::size_t>(count);
}

struct HeaderJob {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  ChunkSource* source;  // nullptr: read from data/size
  const std::uint8_t* data;
  std::size_t size;
  JpegHeader header;
};

// Runs the library up to the first scan. Returns false on any error.
bool RunHeaderReader(HeaderJob& job) {
  jpeg_decompress_struct& cinfo = job.cinfo;
  internal::InstallErrorManager(cinfo, job.err);
  if (setjmp(job.err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  if (job.source != nullptr) {
    ChunkSource& src = *job.source;
    src.pub.init_source = InitChunkSource;
    src.pub.fill_input_buffer = FillChunk;
    src.pub.skip_input_data = SkipChunkData;
    src.pub.resync_to_restart = jpeg_resync_to_restart;
    src.pub.term_source = TermChunkSource;
    src.pub.next_input_byte = nullptr;
    src.pub.bytes_in_buffer = 0;
    cinfo.src = &src.pub;
  } else {
    jpeg_mem_src(&cinfo, job.data, static_cast<unsigned long>(job.size));
  }
  jpeg_read_header(&cinfo, TRUE);
  job.header.Width = static_cast<int>(cinfo.image_width);
  job.header.Height = static_cast<int>(cinfo.image_height);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

std::optional<JpegHeader> ReadHeader(HeaderJob& job) {
  if (!RunHeaderReader(job)) return std::nullopt;
  return job.header;
}

}  // namespace

namespace internal {

void InstallErrorManager(jpeg_decompress_struct& cinfo, ErrorManager& err) {
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = ErrorExit;
  err.pub.emit_message = EmitMessage;
  err.pub.output_message = OutputMessage;
}

void ApplyDecodeLimits(jpeg_decompress_struct& cinfo, jpeg_progress_mgr& progress) {
  cinfo.mem->max_memory_to_use = kMaxDecoderMemory;
  progress.progress_monitor = LimitScans;
  cinfo.progress = &progress;
}

int ScanAllowance(const jpeg_decompress_struct& cinfo) {
  return velmora::ScanAllowance(cinfo);
}

bool PictureTooLarge(const jpeg_decompress_struct& cinfo) {
  return static_cast<std::size_t>(cinfo.image_width) * cinfo.image_height > kMaxPictureBytes / 3;
}

void ReadWholeFile(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes) {
  velmora::ReadWholeFile(path, bytes);
}

}  // namespace internal

JpegError::JpegError(int code)
    : std::runtime_error("JPEG error #" + std::to_string(code)), code_(code) {}

FileOpenError::FileOpenError(const std::filesystem::path& path, const std::string& reason)
    : std::runtime_error("Cannot open file \"" + DisplayPath(path) + "\". " + reason) {}

void DecodeJpegRows(const std::uint8_t* data, std::size_t size, RowSink& sink) {
  auto job = std::make_unique<DecodeJob>();  // value-initialised: the library's pointers start null
  job->data = data;
  job->size = size;
  job->sink = &sink;
  const int code = RunDecoder(*job);
  if (code != 0) throw JpegError(code);
}

void DecodeJpegFileRows(const std::filesystem::path& path, RowSink& sink) {
  const std::vector<std::uint8_t> bytes = ReadWholeFile(path);
  DecodeJpegRows(bytes.data(), bytes.size(), sink);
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

void DecodeJpegFile(const std::filesystem::path& path, Bitmap& out) {
  const std::vector<std::uint8_t> bytes = ReadWholeFile(path);
  DecodeJpegData(bytes.data(), bytes.size(), out);
}

Bitmap DecodeJpegFile(const std::filesystem::path& path) {
  Bitmap out;
  DecodeJpegFile(path, out);
  return out;
}

std::optional<JpegHeader> ReadJpegHeader(const std::filesystem::path& path) {
  const FileHandle file(OpenForReading(path));
  struct stat st {};
  if (file.get() < 0 || !IsRegularFile(file.get(), st)) return std::nullopt;
  auto source = std::make_unique<ChunkSource>();
  source->fd = file.get();
  auto job = std::make_unique<HeaderJob>();
  job->source = source.get();
  return ReadHeader(*job);
}

std::optional<JpegHeader> ReadJpegHeaderData(const std::uint8_t* data, std::size_t size) {
  auto job = std::make_unique<HeaderJob>();
  job->data = data;
  job->size = size;
  return ReadHeader(*job);
}

std::string DisplayPath(const std::filesystem::path& path) {
  // Linux paths are bytes; show valid UTF-8 as it is and each byte of an
  // invalid sequence as U+FFFD, so messages stay valid text.
  const std::string& raw = path.native();
  std::string text;
  text.reserve(raw.size());
  std::size_t i = 0;
  while (i < raw.size()) {
    const auto lead = static_cast<unsigned char>(raw[i]);
    std::size_t length = 0;
    std::uint32_t min = 0;
    if (lead < 0x80) {
      length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, min = 0x10000;
    }
    bool valid = length != 0 && i + length <= raw.size();
    if (valid && length > 1) {
      std::uint32_t cp = lead & (0x7F >> length);
      for (std::size_t k = 1; k < length && valid; ++k) {
        const auto cont = static_cast<unsigned char>(raw[i + k]);
        valid = (cont & 0xC0) == 0x80;
        cp = (cp << 6) | (cont & 0x3F);
      }
      valid = valid && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    if (valid) {
      text.append(raw, i, length);
      i += length;
    } else {
      text += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return text;
}

}  // namespace velmora
