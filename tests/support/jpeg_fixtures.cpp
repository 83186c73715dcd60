#include "tests/support/jpeg_fixtures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>

#include <jpeglib.h>

namespace velmora::test {

std::vector<std::uint8_t> EncodeJpeg(int width, int height, const PixelFn& pixel,
                                     const JpegOptions& options) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  cinfo.err = jpeg_std_error(&jerr);  // a fixture that cannot be written aborts the test run
  jpeg_create_compress(&cinfo);

  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);

  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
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
  if (options.kind == JpegKind::Ycck) jpeg_set_colorspace(&cinfo, JCS_YCCK);
  if (options.kind == JpegKind::Cmyk) jpeg_set_colorspace(&cinfo, JCS_CMYK);
  if (options.kind == JpegKind::Cmyk || options.kind == JpegKind::Ycck) {
    cinfo.write_Adobe_marker = TRUE;
  }
  jpeg_set_quality(&cinfo, options.quality, TRUE);
  if (options.kind == JpegKind::Progressive) jpeg_simple_progression(&cinfo);
  cinfo.arith_code = options.arithmetic ? TRUE : FALSE;
  cinfo.restart_in_rows = options.restartRows;

  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(static_cast<size_t>(width) * static_cast<size_t>(components));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgb c = pixel(x, y);
      JSAMPLE* p = &row[static_cast<size_t>(x) * static_cast<size_t>(components)];
      if (components == 1) {
        p[0] = c.r;
      } else if (components == 3) {
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
      } else {
        // Naive CMYK from RGB; Adobe files store the values inverted.
        const int k = 255 - std::max({c.r, c.g, c.b});
        const int cc = 255 - c.r - k, mm = 255 - c.g - k, yy = 255 - c.b - k;
        const int vals[4] = {cc, mm, yy, k};
        for (int i = 0; i < 4; ++i) {
          p[i] = static_cast<JSAMPLE>(options.adobeInverted ? 255 - vals[i] : vals[i]);
        }
      }
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);

  std::vector<std::uint8_t> bytes(buffer, buffer + size);
  std::free(buffer);
  return bytes;
}

std::filesystem::path WriteJpeg(const std::filesystem::path& path, int width, int height,
                                const PixelFn& pixel, const JpegOptions& options) {
  WriteBytes(path, EncodeJpeg(width, height, pixel, options));
  return path;
}

PixelFn PhotoLike(int width, int height, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const double cx = u(rng) * width, cy = u(rng) * height;
  const double r0 = (0.15 + 0.3 * u(rng)) * std::min(width, height);
  const double gx = 0.5 + u(rng), gy = 0.5 + u(rng);
  const int base = static_cast<int>(u(rng) * 120);
  return [=](int x, int y) {
    const double fx = static_cast<double>(x) / std::max(1, width - 1);
    const double fy = static_cast<double>(y) / std::max(1, height - 1);
    const double dx = x - cx, dy = y - cy;
    const bool inDisc = dx * dx + dy * dy < r0 * r0;
    // Cheap deterministic hash noise, a few levels deep.
    unsigned h = static_cast<unsigned>(x) * 73856093u ^ static_cast<unsigned>(y) * 19349663u ^ seed;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    const int noise = static_cast<int>(h >> 28) - 8;
    auto clamp = [](int v) { return static_cast<std::uint8_t>(std::min(255, std::max(0, v))); };
    int r = base + static_cast<int>(120 * fx * gx) + noise;
    int g = 40 + static_cast<int>(150 * fy * gy) + noise;
    int b = 200 - static_cast<int>(100 * fx) + noise;
    if (inDisc) {
      r = 255 - r / 2;
      g = g / 2;
      b = 255 - b;
    }
    return Rgb{clamp(r), clamp(g), clamp(b)};
  };
}

PixelFn Uniform(Rgb colour) {
  return [colour](int, int) { return colour; };
}

std::size_t SegmentOffset(const std::vector<std::uint8_t>& jpeg, std::uint8_t marker) {
  std::size_t pos = 2;
  while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
    if (jpeg[pos + 1] == marker) return pos;
    pos += 2 + (static_cast<std::size_t>(jpeg[pos + 2]) << 8 | jpeg[pos + 3]);
  }
  throw std::runtime_error("no marker " + std::to_string(marker) + " before the scans");
}

void PutU16(std::vector<std::uint8_t>& bytes, std::size_t at, unsigned value) {
  bytes[at] = static_cast<std::uint8_t>(value >> 8);
  bytes[at + 1] = static_cast<std::uint8_t>(value & 0xFF);
}

std::vector<std::uint8_t> WithClaimedSize(std::vector<std::uint8_t> jpeg, int width, int height) {
  std::size_t frame = 0;
  for (const std::uint8_t sof : {0xC0, 0xC1, 0xC2, 0xC9, 0xCA}) {
    try {
      frame = SegmentOffset(jpeg, sof);
      break;
    } catch (const std::runtime_error&) {
    }
  }
  if (frame == 0) throw std::runtime_error("no frame header");
  PutU16(jpeg, frame + 5, static_cast<unsigned>(height));
  PutU16(jpeg, frame + 7, static_cast<unsigned>(width));
  return jpeg;
}

std::vector<std::uint8_t> WithRepeatedLastScan(const std::vector<std::uint8_t>& jpeg, int repeats) {
  std::size_t lastScan = jpeg.size() - 2;
  while (!(jpeg[lastScan] == 0xFF && jpeg[lastScan + 1] == 0xDA)) --lastScan;
  const std::vector<std::uint8_t> scan(jpeg.begin() + static_cast<long>(lastScan), jpeg.end() - 2);
  std::vector<std::uint8_t> out(jpeg.begin(), jpeg.end() - 2);
  for (int i = 0; i < repeats; ++i) out.insert(out.end(), scan.begin(), scan.end());
  out.push_back(0xFF);
  out.push_back(0xD9);
  return out;
}

void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write fixture " + path.string());
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace velmora::test
