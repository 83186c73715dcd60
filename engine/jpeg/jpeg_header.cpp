#include "engine/jpeg/jpeg_header.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include <memory>

#include "engine/file_reading.h"
#include "engine/jpeg/jpeg_library.h"

#include <jerror.h>

namespace velmora {
namespace {

// Chunk sizes of header-only reads: the markers before the first scan of
// most files fit in the first, small one; each further read doubles it.
constexpr std::size_t kFirstHeaderChunk = 8 * 1024;
constexpr std::size_t kHeaderChunk = 64 * 1024;
// How much of a file a header read may take. The markers before the first
// scan of a real JPEG (metadata, colour profiles, thumbnails) stay within a
// few megabytes; a file that does not reach its first scan by then is none,
// however large it is (a sparse file of zeros would otherwise be read whole).
constexpr std::size_t kMaxHeaderBytes = std::size_t{16} << 20;

// Asks whether to go on; whatever goes wrong in asking means stop, since
// nothing may unwind through the library.
bool StillWanted(const std::function<bool()>* keepGoing) noexcept {
  if (keepGoing == nullptr || !*keepGoing) return true;
  try {
    return (*keepGoing)();
  } catch (...) {
    return false;
  }
}

// A source that reads the file in chunks as the library asks for them, so a
// header read touches only the start of the file, and never more than
// kMaxHeaderBytes of it.
struct ChunkSource {
  jpeg_source_mgr pub;
  int fd;
  bool started;
  std::size_t taken;                       // bytes read so far
  const std::function<bool()>* keepGoing;  // asked before each chunk after the first
  JOCTET buffer[kHeaderChunk];
};

void InitChunkSource(j_decompress_ptr) {}
void TermChunkSource(j_decompress_ptr) {}

boolean FillChunk(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<ChunkSource*>(cinfo->src);
  if (src->taken >= kMaxHeaderBytes || (src->started && !StillWanted(src->keepGoing))) {
    ERREXIT(cinfo, JERR_INPUT_EOF);
  }
  const std::size_t want = std::min({sizeof src->buffer, kMaxHeaderBytes - src->taken,
                                     std::max(kFirstHeaderChunk, 2 * src->taken)});
  const ssize_t n = ReadSome(src->fd, src->buffer, want);
  if (n <= 0) ERREXIT(cinfo, src->started ? JERR_INPUT_EOF : JERR_INPUT_EMPTY);
  src->started = true;
  src->taken += static_cast<std::size_t>(n);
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
  jpeg::ErrorManager err;
  ChunkSource* source;  // nullptr: read from data/size
  const std::uint8_t* data;
  std::size_t size;
  JpegLayout layout;
};

// Runs the library up to the first scan. Returns false on any error.
bool RunHeaderReader(HeaderJob& job) {
  jpeg_decompress_struct& cinfo = job.cinfo;
  jpeg::InstallErrorManager(cinfo, job.err);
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
  job.layout.Header.Width = static_cast<int>(cinfo.image_width);
  job.layout.Header.Height = static_cast<int>(cinfo.image_height);
  job.layout.DecoderBytes = jpeg::DecoderBytes(cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

std::optional<JpegLayout> ReadLayout(int fd, const std::function<bool()>* keepGoing) {
  // The buffer is filled before it is read: zeroing 64 KB would cost more
  // than reading a small file's header.
  auto source = std::make_unique_for_overwrite<ChunkSource>();
  source->fd = fd;
  source->started = false;
  source->taken = 0;
  source->keepGoing = keepGoing;
  auto job = std::make_unique<HeaderJob>();  // value-initialised: the library's pointers start null
  job->source = source.get();
  if (!RunHeaderReader(*job)) return std::nullopt;
  return job->layout;
}

}  // namespace

std::optional<JpegLayout> ReadJpegLayoutData(const std::uint8_t* data, std::size_t size) {
  auto job = std::make_unique<HeaderJob>();  // value-initialised: the library's pointers start null
  job->data = data;
  job->size = size;
  if (!RunHeaderReader(*job)) return std::nullopt;
  return job->layout;
}

std::optional<JpegLayout> ReadJpegLayout(int fd) {
  return ReadLayout(fd, nullptr);
}

std::optional<JpegHeader> ReadJpegHeader(const std::filesystem::path& path) {
  return ReadJpegHeader(path, {});
}

std::optional<JpegHeader> ReadJpegHeader(const std::filesystem::path& path,
                                         const std::function<bool()>& keepGoing) {
  const FileHandle file(OpenForReading(path));
  struct stat st {};
  if (file.get() < 0 || !IsRegularFile(file.get(), st)) return std::nullopt;
  // Only the header's pages are wanted from the disk, not the read-ahead
  // that a first read of a file would bring with it.
  ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_RANDOM);
  const std::optional<JpegLayout> layout = ReadLayout(file.get(), &keepGoing);
  if (!layout) return std::nullopt;
  return layout->Header;
}

std::optional<JpegHeader> ReadJpegHeaderData(const std::uint8_t* data, std::size_t size) {
  const std::optional<JpegLayout> layout = ReadJpegLayoutData(data, size);
  if (!layout) return std::nullopt;
  return layout->Header;
}

}  // namespace velmora
