/*
 * Builds JPEG test streams and damaged variants of them. EncodeJpeg and EncodeCoefficients drive
 * libjpeg's compressor through MemoryCompressor: the first takes a PixelFn sampled row by row, the
 * second takes quantized blocks written straight into the library's coefficient arrays. PhotoLike,
 * Scene, Uniform and Noise make the pixel functions. The With… functions edit finished bytes:
 * SegmentOffset walks the marker segments before the scans to find where to patch, PutU16 writes
 * big-endian fields, and BitWriter makes hand-made entropy-coded data. WriteBytes and ReadBytes
 * move the bytes to and from files.
 */
#include "tests/support/jpeg_fixtures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>

#include <jpeglib.h>

namespace velmora::test {

namespace {

// A compressor writing to memory. A fixture that cannot be written aborts
// the test run (the library's default error handling).
class MemoryCompressor {
 public:
  // The error manager has to be set before jpeg_create_compress. The memory destination is
  // attached once here, so each compressor makes one stream; the library fills in buffer_ and
  // size_.
  MemoryCompressor() {
    cinfo.err = jpeg_std_error(&jerr_);
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer_, &size_);
  }
  ~MemoryCompressor() {
    jpeg_destroy_compress(&cinfo);
    std::free(buffer_);
  }
  // No copies, because the library holds pointers to jerr_, buffer_ and size_ of this very object.
  MemoryCompressor(const MemoryCompressor&) = delete;
  MemoryCompressor& operator=(const MemoryCompressor&) = delete;

  // Ends the stream and gives its bytes.
  std::vector<std::uint8_t> Finish() {
    // buffer_ and size_ describe the whole stream only after jpeg_finish_compress, so Finish has
    // to come after every scanline or coefficient write.
    jpeg_finish_compress(&cinfo);
    return std::vector<std::uint8_t>(buffer_, buffer_ + size_);
  }

  jpeg_compress_struct cinfo{};

 private:
  jpeg_error_mgr jerr_{};
  unsigned char* buffer_ = nullptr;
  unsigned long size_ = 0;
};

}  // namespace

std::vector<std::uint8_t> EncodeJpeg(int width, int height, const PixelFn& pixel,
                                     const JpegOptions& options) {
  MemoryCompressor compressor;
  jpeg_compress_struct& cinfo = compressor.cinfo;
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  // components is the number of samples per pixel in the row buffer. in_color_space must be set
  // before jpeg_set_defaults, which picks its defaults from it.
  int components = 3;
  switch (options.kind) {
    case JpegKind::Grayscale:
      components = 1;
      cinfo.input_components = 1;
      cinfo.in_color_space = JCS_GRAYSCALE;
      break;
    case JpegKind::Cmyk:
    case JpegKind::Ycck:
      components = 4;
      cinfo.input_components = 4;
      cinfo.in_color_space = JCS_CMYK;
      break;
    default:
      cinfo.input_components = 3;
      cinfo.in_color_space = JCS_RGB;
      break;
  }
  jpeg_set_defaults(&cinfo);
  // Called after the defaults, jpeg_set_colorspace replaces the stored colour space and resets
  // each component's settings. Color and Progressive keep the YCbCr that the defaults give RGB
  // input.
  if (options.kind == JpegKind::Ycck) jpeg_set_colorspace(&cinfo, JCS_YCCK);
  if (options.kind == JpegKind::Cmyk) jpeg_set_colorspace(&cinfo, JCS_CMYK);
  if (options.kind == JpegKind::Rgb) jpeg_set_colorspace(&cinfo, JCS_RGB);
  if (options.kind == JpegKind::Cmyk || options.kind == JpegKind::Ycck) {
    cinfo.write_Adobe_marker = TRUE;
  }
  // The sampling factors go in after jpeg_set_colorspace, which would otherwise overwrite them.
  // Grayscale and the four-component kinds keep the library's factors.
  if (components == 3) {
    for (int c = 0; c < 3; ++c) {
      cinfo.comp_info[c].h_samp_factor = options.sampling[static_cast<std::size_t>(c)].h;
      cinfo.comp_info[c].v_samp_factor = options.sampling[static_cast<std::size_t>(c)].v;
    }
  }
  // force_baseline TRUE caps every quantization value at 255.
  jpeg_set_quality(&cinfo, options.quality, TRUE);
  // Simple progression is chosen after the colour space and sampling because it builds its script
  // from the components. A script set below replaces it.
  if (options.kind == JpegKind::Progressive || options.progressive) {
    jpeg_simple_progression(&cinfo);
  }
  // Each entry covers one component over the spectral range 0..63 with no successive
  // approximation. Together they make three sequential scans in component order.
  static const jpeg_scan_info kSeparateScans[] = {
      {1, {0}, 0, 63, 0, 0}, {1, {1}, 0, 63, 0, 0}, {1, {2}, 0, 63, 0, 0}};
  if (options.separateScans) {
    cinfo.scan_info = kSeparateScans;
    cinfo.num_scans = 3;
  }
  // Built once. It holds a DC first scan with Al 2 for each component, then AC first scans with Al
  // 3 for bands 1..2, 3..10 and 11..63. Next come AC refinements from Ah 3 down to Al 0 for each
  // component, and last the DC refinements 2→1 and 1→0 interleaving all three: 3 + 9 + 9 + 2 = 23
  // scans. It refers to components 0, 1 and 2.
  static const std::vector<jpeg_scan_info> kDeepProgression = [] {
    std::vector<jpeg_scan_info> scans;
    for (int c = 0; c < 3; ++c) scans.push_back({1, {c}, 0, 0, 0, 2});
    for (const auto& band : {std::pair{1, 2}, std::pair{3, 10}, std::pair{11, 63}}) {
      for (int c = 0; c < 3; ++c) scans.push_back({1, {c}, band.first, band.second, 0, 3});
    }
    for (int bit = 3; bit > 0; --bit) {
      for (int c = 0; c < 3; ++c) scans.push_back({1, {c}, 1, 63, bit, bit - 1});
    }
    for (int bit = 2; bit > 0; --bit) scans.push_back({3, {0, 1, 2}, 0, 0, bit, bit - 1});
    return scans;
  }();
  // When both are asked for, deepProgression wins because it is set last.
  if (options.deepProgression) {
    cinfo.scan_info = kDeepProgression.data();
    cinfo.num_scans = static_cast<int>(kDeepProgression.size());
  }
  cinfo.arith_code = options.arithmetic ? TRUE : FALSE;
  // restart_in_rows counts MCU rows; 0 leaves restart markers off.
  cinfo.restart_in_rows = options.restartRows;

  jpeg_start_compress(&cinfo, TRUE);
  // One row buffer of width × components samples is reused for every scanline. At width 10 in CMYK
  // it holds 40 samples.
  std::vector<JSAMPLE> row(static_cast<size_t>(width) * static_cast<size_t>(components));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgb c = pixel(x, y);
      JSAMPLE* p = &row[static_cast<size_t>(x) * static_cast<size_t>(components)];
      if (components == 1) {
        // Grayscale takes the red channel.
        p[0] = c.r;
      } else if (components == 3) {
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
      } else {
        // Naive CMYK from RGB; Adobe files store the values inverted.
        const int k = 255 - std::max({c.r, c.g, c.b});
        // Example: pixel (255, 0, 0) gives k 0 and C, M, Y of 0, 255, 255. With adobeInverted
        // these are stored as 255, 0, 0, 255.
        const int cc = 255 - c.r - k, mm = 255 - c.g - k, yy = 255 - c.b - k;
        const int vals[4] = {cc, mm, yy, k};
        for (int i = 0; i < 4; ++i) {
          p[i] = static_cast<JSAMPLE>(options.adobeInverted ? 255 - vals[i] : vals[i]);
        }
      }
    }
    JSAMPROW rows[1] = {row.data()};
    // One scanline per call; the rows go in top to bottom, height of them in all, before Finish.
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  return compressor.Finish();
}

std::filesystem::path WriteJpeg(const std::filesystem::path& path, int width, int height,
                                const PixelFn& pixel, const JpegOptions& options) {
  // The file exists by the time the path is returned, so the result can be opened at once.
  WriteBytes(path, EncodeJpeg(width, height, pixel, options));
  return path;
}

std::vector<std::uint8_t> EncodeCoefficients(const CoefficientPicture& picture) {
  MemoryCompressor compressor;
  jpeg_compress_struct& cinfo = compressor.cinfo;
  cinfo.image_width = static_cast<JDIMENSION>(picture.width);
  cinfo.image_height = static_cast<JDIMENSION>(picture.height);
  cinfo.input_components = 3;
  // The input is declared YCbCr so the defaults keep one component per channel with no colour
  // conversion. No pixels are ever given, only coefficients.
  cinfo.in_color_space = JCS_YCbCr;
  jpeg_set_defaults(&cinfo);
  for (std::size_t c = 0; c < 3; ++c) {
    unsigned table[64];
    for (std::size_t k = 0; k < 64; ++k) table[k] = picture.quant[c][k];
    // Scale 100 leaves each value as given, and FALSE allows values above 255, so the stream
    // stores exactly picture.quant[c].
    jpeg_add_quant_table(&cinfo, static_cast<int>(c), table, 100, FALSE);
  }
  int maxH = 1, maxV = 1;
  for (std::size_t c = 0; c < 3; ++c) {
    jpeg_component_info& comp = cinfo.comp_info[c];
    comp.quant_tbl_no = static_cast<int>(c);
    comp.h_samp_factor = picture.sampling[c].h;
    comp.v_samp_factor = picture.sampling[c].v;
    maxH = std::max(maxH, comp.h_samp_factor);
    maxV = std::max(maxV, comp.v_samp_factor);
  }
  // Any coefficient value gets a code of its own.
  cinfo.optimize_coding = TRUE;
  // Progression is set after the sampling factors because the script depends on the components.
  if (picture.progressive) jpeg_simple_progression(&cinfo);

  jvirt_barray_ptr arrays[3];
  JDIMENSION blocksWide[3], blocksHigh[3];
  for (std::size_t c = 0; c < 3; ++c) {
    const jpeg_component_info& comp = cinfo.comp_info[c];
    const auto roundUp = [](long a, long b) {
      return static_cast<JDIMENSION>((a + b - 1) / b * b);
    };
    // Each component's block count is its share of the picture. At width 17 with factors 2, 1, 1,
    // component 0 gets (34 + 15) / 16 = 3 blocks across and the others (17 + 15) / 16 = 2.
    blocksWide[c] = static_cast<JDIMENSION>(
        (static_cast<long>(picture.width) * comp.h_samp_factor + 8L * maxH - 1) / (8L * maxH));
    blocksHigh[c] = static_cast<JDIMENSION>(
        (static_cast<long>(picture.height) * comp.v_samp_factor + 8L * maxV - 1) / (8L * maxV));
    // The arrays are rounded up to whole multiples of the sampling factor. Pre-zeroing (TRUE)
    // leaves the padding blocks, and any block fill does not set, at zero. Access may cover up to
    // v_samp_factor block rows at once.
    arrays[c] = (*cinfo.mem->request_virt_barray)(
        reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, TRUE,
        roundUp(blocksWide[c], comp.h_samp_factor), roundUp(blocksHigh[c], comp.v_samp_factor),
        static_cast<JDIMENSION>(comp.v_samp_factor));
  }
  (*cinfo.mem->realize_virt_arrays)(reinterpret_cast<j_common_ptr>(&cinfo));
  // fill sees only the blocks inside blocksWide × blocksHigh. rows[0][col] is one block of 64
  // coefficients.
  for (std::size_t c = 0; c < 3; ++c) {
    for (JDIMENSION row = 0; row < blocksHigh[c]; ++row) {
      JBLOCKARRAY rows = (*cinfo.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&cinfo),
                                                          arrays[c], row, 1, TRUE);
      for (JDIMENSION col = 0; col < blocksWide[c]; ++col) {
        picture.fill(static_cast<int>(c), static_cast<int>(row), static_cast<int>(col),
                     rows[0][col]);
      }
    }
  }
  // jpeg_write_coefficients starts compression from the arrays, in place of jpeg_start_compress
  // and scanlines.
  jpeg_write_coefficients(&cinfo, arrays);
  return compressor.Finish();
}

PixelFn PhotoLike(int width, int height, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  // The draws from the seed come in a fixed order: disc centre, a radius of 0.15 to 0.45 of the
  // smaller side, gradient gains of 0.5 to 1.5, and a red base of 0 to 119. The same seed gives
  // the same picture.
  const double cx = u(rng) * width, cy = u(rng) * height;
  const double r0 = (0.15 + 0.3 * u(rng)) * std::min(width, height);
  const double gx = 0.5 + u(rng), gy = 0.5 + u(rng);
  const int base = static_cast<int>(u(rng) * 120);
  return [=](int x, int y) {
    // max(1, …) keeps a picture one pixel wide or high from dividing by zero; fx and fy run from 0
    // to 1 across the picture.
    const double fx = static_cast<double>(x) / std::max(1, width - 1);
    const double fy = static_cast<double>(y) / std::max(1, height - 1);
    const double dx = x - cx, dy = y - cy;
    const bool inDisc = dx * dx + dy * dy < r0 * r0;
    // Cheap deterministic hash noise, a few levels deep.
    unsigned h = static_cast<unsigned>(x) * 73856093u ^ static_cast<unsigned>(y) * 19349663u ^ seed;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    // The top four bits give noise from -8 to 7.
    const int noise = static_cast<int>(h >> 28) - 8;
    auto clamp = [](int v) { return static_cast<std::uint8_t>(std::min(255, std::max(0, v))); };
    int r = base + static_cast<int>(120 * fx * gx) + noise;
    int g = 40 + static_cast<int>(150 * fy * gy) + noise;
    int b = 200 - static_cast<int>(100 * fx) + noise;
    // Inside the disc the colours are turned over, so its edge is sharp against the gradients.
    if (inDisc) {
      r = 255 - r / 2;
      g = g / 2;
      b = 255 - b;
    }
    return Rgb{clamp(r), clamp(g), clamp(b)};
  };
}

PixelFn Scene(int width, int height, int s) {
  const PixelFn base = PhotoLike(width, height, 17u + static_cast<unsigned>(s));
  // Bit 0 of s mirrors left to right and bit 1 top to bottom, and each s has its own seed. Scene 3
  // is the seed-20 picture turned both ways; scene 4 is the seed-21 picture unturned.
  return [base, width, height, s](int x, int y) {
    return base(s & 1 ? width - 1 - x : x, s & 2 ? height - 1 - y : y);
  };
}

PixelFn Uniform(Rgb colour) {
  return [colour](int, int) { return colour; };
}

PixelFn Noise(unsigned seed) {
  return [seed](int x, int y) {
    std::uint32_t h =
        static_cast<std::uint32_t>(x) * 2654435761u ^ static_cast<std::uint32_t>(y) * 40503u ^ seed;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    // Red, green and blue are the three low bytes of the hash.
    return Rgb{static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(h >> 8),
               static_cast<std::uint8_t>(h >> 16)};
  };
}

std::size_t SegmentOffset(const std::vector<std::uint8_t>& jpeg, std::uint8_t marker) {
  // The walk starts after the two bytes of SOI. Each length counts its own two bytes but not the
  // marker, so a segment at 2 with length 16 puts the next one at 20. It stops at the first byte
  // that is not 0xFF, which after a scan header is normally entropy-coded data, or at the end.
  std::size_t pos = 2;
  while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
    if (jpeg[pos + 1] == marker) return pos;
    pos += 2 + (static_cast<std::size_t>(jpeg[pos + 2]) << 8 | jpeg[pos + 3]);
  }
  throw std::runtime_error("no marker " + std::to_string(marker) + " before the scans");
}

void PutU16(std::vector<std::uint8_t>& bytes, std::size_t at, unsigned value) {
  // 0x1234 becomes the bytes 0x12, 0x34; at + 1 must lie inside the vector.
  bytes[at] = static_cast<std::uint8_t>(value >> 8);
  bytes[at + 1] = static_cast<std::uint8_t>(value & 0xFF);
}

std::vector<std::uint8_t> WithExifOrientation(std::vector<std::uint8_t> jpeg, unsigned orientation,
                                              bool bigEndian) {
  std::vector<std::uint8_t> tiff;
  // u16 and u32 append in the byte order the header names, so every field below follows bigEndian.
  // u32 writes its high half first for Motorola and its low half first for Intel.
  const auto u16 = [&](unsigned v) {
    const std::uint8_t hi = static_cast<std::uint8_t>(v >> 8), lo = static_cast<std::uint8_t>(v);
    tiff.insert(tiff.end(), bigEndian ? std::initializer_list<std::uint8_t>{hi, lo}
                                      : std::initializer_list<std::uint8_t>{lo, hi});
  };
  const auto u32 = [&](std::uint32_t v) {
    if (bigEndian) {
      u16(v >> 16);
      u16(v & 0xFFFF);
    } else {
      u16(v & 0xFFFF);
      u16(v >> 16);
    }
  };
  tiff.push_back(bigEndian ? 'M' : 'I');
  tiff.push_back(bigEndian ? 'M' : 'I');
  u16(42);
  u32(8);       // the first directory follows the header
  u16(2);       // entries
  u16(0x010F);  // Make: ASCII, four bytes, held in the entry itself
  u16(2);
  u32(4);
  tiff.insert(tiff.end(), {'C', 'a', 'm', '\0'});
  u16(0x0112);  // Orientation: one SHORT
  u16(3);
  u32(1);
  // The value field is four bytes; the SHORT fills the first two and the rest stays zero.
  u16(orientation);
  u16(0);
  u32(0);  // no further directory
  // The segment is APP1 with a length placeholder and the Exif identifier with its two zero bytes.
  // The TIFF block is 38 bytes, so the segment is 48 bytes and its length field, which leaves out
  // the marker, reads 46.
  std::vector<std::uint8_t> segment = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  segment.insert(segment.end(), tiff.begin(), tiff.end());
  PutU16(segment, 2, static_cast<unsigned>(segment.size() - 2));
  // Without an APP0 segment the EXIF segment goes straight after SOI; otherwise it goes right
  // after APP0 ends.
  std::size_t at = 2;
  try {
    const std::size_t jfif = SegmentOffset(jpeg, 0xE0);
    at = jfif + 2 + (static_cast<std::size_t>(jpeg[jfif + 2]) << 8 | jpeg[jfif + 3]);
  } catch (const std::runtime_error&) {
  }
  jpeg.insert(jpeg.begin() + static_cast<std::ptrdiff_t>(at), segment.begin(), segment.end());
  return jpeg;
}

std::vector<std::uint8_t> WithClaimedSize(std::vector<std::uint8_t> jpeg, int width, int height) {
  std::size_t frame = 0;
  // The baseline, extended, progressive and two arithmetic frame markers are tried in that order,
  // and the first one found is kept. SegmentOffset never returns 0, so 0 means none was found.
  for (const std::uint8_t sof : {0xC0, 0xC1, 0xC2, 0xC9, 0xCA}) {
    try {
      frame = SegmentOffset(jpeg, sof);
      break;
    } catch (const std::runtime_error&) {
    }
  }
  if (frame == 0) throw std::runtime_error("no frame header");
  // The frame header holds the marker (2), length (2) and precision (1), then height at +5 and
  // width at +7.
  PutU16(jpeg, frame + 5, static_cast<unsigned>(height));
  PutU16(jpeg, frame + 7, static_cast<unsigned>(width));
  return jpeg;
}

std::vector<std::uint8_t> WithRepeatedLastScan(const std::vector<std::uint8_t>& jpeg, int repeats) {
  // The search runs back from before EOI to the last SOS marker. Inside entropy data, 0xFF is
  // followed by 0x00 or a restart code, so a match is a real scan header. The copy runs from that
  // SOS to the end of its data; the input is taken to end with EOI, which is appended again after
  // the copies.
  std::size_t lastScan = jpeg.size() - 2;
  while (!(jpeg[lastScan] == 0xFF && jpeg[lastScan + 1] == 0xDA)) --lastScan;
  const std::vector<std::uint8_t> scan(jpeg.begin() + static_cast<long>(lastScan), jpeg.end() - 2);
  std::vector<std::uint8_t> out(jpeg.begin(), jpeg.end() - 2);
  for (int i = 0; i < repeats; ++i) out.insert(out.end(), scan.begin(), scan.end());
  out.push_back(0xFF);
  out.push_back(0xD9);
  return out;
}

namespace {

// Entropy-coded bits, most significant first, padded with ones and stuffed.
class BitWriter {
 public:
  // Writes the low count bits of bits, highest first: Put(0b011, 3) appends 0, 1, 1.
  void Put(unsigned bits, int count) {
    for (int i = count - 1; i >= 0; --i) {
      byte_ = static_cast<std::uint8_t>(byte_ << 1 | (bits >> i & 1));
      if (++filled_ == 8) Flush();
    }
  }
  // Pads the last partial byte with one bits, as JPEG entropy data is padded before a marker.
  std::vector<std::uint8_t> Finish() {
    while (filled_ != 0) Put(1, 1);
    return std::move(out_);
  }

 private:
  void Flush() {
    out_.push_back(byte_);
    // Byte stuffing: a data byte 0xFF is followed by 0x00 so that it is not read as a marker.
    if (byte_ == 0xFF) out_.push_back(0x00);
    byte_ = 0;
    filled_ = 0;
  }
  std::vector<std::uint8_t> out_;
  std::uint8_t byte_ = 0;
  int filled_ = 0;
};

void Append(std::vector<std::uint8_t>& out, std::initializer_list<std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

std::vector<std::uint8_t> WithFirstScanSentAgain(const std::vector<std::uint8_t>& progressive) {
  const std::size_t frame = SegmentOffset(progressive, 0xC2);
  // Frame header fields: height at +5, width at +7, component count at +9, then from +10 three
  // bytes per component holding id, sampling (H in the high nibble, V in the low) and table.
  const unsigned height = static_cast<unsigned>(progressive[frame + 5]) << 8 | progressive[frame + 6];
  const unsigned width = static_cast<unsigned>(progressive[frame + 7]) << 8 | progressive[frame + 8];
  const std::uint8_t id = progressive[frame + 10];  // the first component
  const int h = progressive[frame + 11] >> 4, v = progressive[frame + 11] & 15;
  int maxH = 1, maxV = 1;
  for (int c = 0; c < progressive[frame + 9]; ++c) {
    maxH = std::max(maxH, progressive[frame + 11 + 3 * c] >> 4);
    maxV = std::max(maxV, progressive[frame + 11 + 3 * c] & 15);
  }
  // The blocks a scan of that component alone codes.
  const auto blocks = [](unsigned size, int factor, int maxFactor) {
    // Example: width 17 with factor 1 against a maximum of 2 gives (17 + 1) / 2 = 9 samples and (9
    // + 7) / 8 = 2 blocks across.
    const unsigned samples = (size * static_cast<unsigned>(factor) + maxFactor - 1) /
                             static_cast<unsigned>(maxFactor);
    return (samples + 7) / 8;
  };
  // A scan of one component alone codes exactly that component's blocks, without MCU padding, so
  // count is how often each scan's block pattern is written.
  const unsigned count = blocks(width, h, maxH) * blocks(height, v, maxV);

  std::vector<std::uint8_t> out(progressive.begin(), progressive.end() - 2);  // without EOI
  // AC table 0: end of band "00", a value of size 1 "01", of size 15 "10".
  Append(out, {0xFF, 0xC4, 0x00, 0x16, 0x10, 0, 3});
  out.insert(out.end(), 14, 0);
  Append(out, {0x00, 0x01, 0x0F});
  // Scans of coefficient 1 of the first component: Ah, Al, and each block's bits.
  const auto scan = [&](int ah, int al, const std::function<void(BitWriter&)>& block) {
    Append(out, {0xFF, 0xDA, 0x00, 0x08, 0x01, id, 0x00, 0x01, 0x01,
                 static_cast<std::uint8_t>(ah << 4 | al)});
    BitWriter bits;
    // Each block's bits are written in turn, and the padding comes once at the end of the scan.
    for (unsigned b = 0; b < count; ++b) block(bits);
    const std::vector<std::uint8_t> data = bits.Finish();
    out.insert(out.end(), data.begin(), data.end());
  };
  scan(0, 0, [](BitWriter& b) { b.Put(0b01'1, 3); });           // size 1: value 1
  scan(0, 2, [](BitWriter& b) { b.Put(0b10, 2); b.Put(0x4000, 15); });  // 16384 << 2: zero
  scan(2, 1, [](BitWriter& b) { b.Put(0b00, 2); });             // end of band
  scan(1, 0, [](BitWriter& b) { b.Put(0b00, 2); });
  // A single EOI closes the stream again.
  Append(out, {0xFF, 0xD9});
  return out;
}

std::vector<std::uint8_t> WithRestartMarkerFlood(const std::vector<std::uint8_t>& jpeg,
                                                 std::size_t count) {
  std::size_t lastScan = jpeg.size() - 2;
  while (!(jpeg[lastScan] == 0xFF && jpeg[lastScan + 1] == 0xDA)) --lastScan;
  // The marker after the scan's own restart markers.
  int next = 0;
  // The last restart marker in the last scan's data decides where the flood starts. After FF D3,
  // next is (0xD3 - 0xCF) & 7 = 4, so it begins at FF D4 and wraps from D7 to D0. With no restart
  // marker it begins at D0.
  for (std::size_t i = lastScan; i + 1 < jpeg.size() - 2; ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] >= 0xD0 && jpeg[i + 1] <= 0xD7) next = (jpeg[i + 1] - 0xCF) & 7;
  }
  std::vector<std::uint8_t> out;
  out.reserve(jpeg.size() + 2 * count);
  out.assign(jpeg.begin(), jpeg.end() - 2);
  for (std::size_t k = 0; k < count; ++k) {
    out.push_back(0xFF);
    out.push_back(static_cast<std::uint8_t>(0xD0 + (next + k) % 8));
  }
  Append(out, {0xFF, 0xD9});
  return out;
}

void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  // trunc replaces any earlier contents of the file.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write fixture " + path.string());
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads every byte up to the end of the file.
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace velmora::test
