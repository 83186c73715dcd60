// Writes a small seed corpus for the fuzz targets: one file of each kind the
// decoder meets (colour, grayscale, progressive, CMYK, YCCK, arithmetic
// coding, restart markers, each chroma sampling, one scan per component,
// truncated, a first scan sent again, restart markers past the picture's).
// With --hostile it writes instead the hostile files whose cost
// docs/reliability.md records; with --flood the 400 MB marker flood there.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/jpeg_fixtures.h"

using namespace velmora::test;

namespace {

// Small files that claim to be huge; each fails with a decoder error.
void WriteHostile(const std::filesystem::path& dir) {
  const std::vector<std::uint8_t> progressive =
      EncodeJpeg(16, 16, PhotoLike(16, 16, 2), {.kind = JpegKind::Progressive});
  // 324 megapixels and a thousand scans in 50 kilobytes.
  WriteBytes(dir / "scans.jpg",
             WithRepeatedLastScan(WithClaimedSize(progressive, 18000, 18000), 990));
  // Too large to hold at all.
  WriteBytes(dir / "huge.jpg",
             WithClaimedSize(EncodeJpeg(16, 16, PhotoLike(16, 16, 2)), 65000, 65000));
  // A few hundred bytes claiming 357 megapixels, three times: the library
  // would fill in a gigabyte of coefficients for each.
  for (const char* name : {"claims-1.jpg", "claims-2.jpg", "claims-3.jpg"}) {
    WriteBytes(dir / name, WithClaimedSize(progressive, 18900, 18900));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string option = argc == 3 ? argv[1] : "";
  if (argc != 2 && option != "--hostile" && option != "--flood") {
    std::fprintf(stderr, "usage: make_fuzz_seeds [--hostile | --flood] DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[argc - 1];
  std::filesystem::create_directories(dir);
  if (option == "--hostile") {
    WriteHostile(dir);
    return 0;
  }
  if (option == "--flood") {
    // A 16x16 picture and 200 million restart markers after its one interval.
    WriteBytes(dir / "restart-markers.jpg",
               WithRestartMarkerFlood(EncodeJpeg(16, 16, PhotoLike(16, 16, 2), {.restartRows = 1}),
                                      200'000'000));
    return 0;
  }
  struct Seed {
    const char* name;
    int w, h;
    JpegOptions options;
  };
  const Seed seeds[] = {
      {"colour.jpg", 48, 32, {.kind = JpegKind::Color}},
      {"gray.jpg", 40, 24, {.kind = JpegKind::Grayscale}},
      {"progressive.jpg", 33, 17, {.kind = JpegKind::Progressive}},
      {"cmyk.jpg", 24, 24, {.kind = JpegKind::Cmyk}},
      {"ycck.jpg", 16, 20, {.kind = JpegKind::Ycck}},
      {"tiny.jpg", 1, 1, {.kind = JpegKind::Color}},
      {"arithmetic.jpg", 40, 24, {.kind = JpegKind::Color, .arithmetic = true}},
      {"arithmetic-progressive.jpg", 24, 40, {.kind = JpegKind::Progressive, .arithmetic = true}},
      {"restarts.jpg", 64, 48, {.kind = JpegKind::Color, .restartRows = 1}},
      // Each sampling the sparse signature upsamples its own way.
      {"sampling-444.jpg", 37, 21, {.restartRows = 2, .sampling = {{{1, 1}, {1, 1}, {1, 1}}}}},
      {"sampling-422.jpg", 35, 19, {.sampling = {{{2, 1}, {1, 1}, {1, 1}}}}},
      {"sampling-440.jpg", 19, 35, {.sampling = {{{1, 2}, {1, 1}, {1, 1}}}}},
      {"sampling-mixed.jpg", 21, 27, {.sampling = {{{2, 2}, {2, 1}, {1, 2}}}}},
      {"separate-scans.jpg", 40, 24, {.separateScans = true}},
      {"progressive-deep.jpg", 30, 22, {.restartRows = 1, .deepProgression = true}},
      {"gray-progressive.jpg", 27, 19, {.kind = JpegKind::Grayscale, .progressive = true}},
  };
  for (const Seed& s : seeds) {
    JpegOptions options = s.options;
    options.quality = 75;
    WriteBytes(dir / s.name, EncodeJpeg(s.w, s.h, PhotoLike(s.w, s.h, 7), options));
  }
  std::vector<std::uint8_t> cut = EncodeJpeg(64, 48, PhotoLike(64, 48, 3));
  cut.resize(cut.size() / 2);
  WriteBytes(dir / "truncated.jpg", cut);
  // Progressions and markers our own decoders must follow as the library does.
  WriteBytes(dir / "first-scan-again.jpg",
             WithFirstScanSentAgain(EncodeJpeg(8, 8, Uniform({128, 128, 128}),
                                               {.kind = JpegKind::Progressive, .quality = 50})));
  WriteBytes(dir / "restart-flood.jpg",
             WithRestartMarkerFlood(EncodeJpeg(16, 16, PhotoLike(16, 16, 5), {.restartRows = 1}),
                                    64));
  return 0;
}
