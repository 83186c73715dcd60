// velmora-make-corpus: a folder of photo-like JPEG files for timing whole runs.
//
//   velmora-make-corpus DIR COUNT [--size WxH] [--seed S] [--threads T] [--camera]
//   velmora-make-corpus DIR --tiles [--size WxH] PHOTO...
//
// Pictures of 2 to 12 megapixels (4:3 or 3:2, either way up) at quality 90,
// or all of the given size. Every eighth file is a near-duplicate of an
// earlier one: the same picture slightly brightened and written at quality 70.
// All are baseline 4:2:0 colour files, or with --camera a mix of kinds as in
// a camera's folder: about 10 % progressive, 10 % grayscale, and of the
// baseline colour files a third 4:2:2 and a quarter with restart markers.
// Files are named photo-NNNNNN.jpg; existing files are kept, so an
// interrupted run can be resumed.
//
// With --tiles the pictures are cut from real photos instead: tiles of
// 160x120 (or the given size) on the grid from the top left corner, and on
// the same grid moved by half a tile both ways, each written at quality 90
// as tile-PP-XXXXX-YYYYY.jpg (photo number, corner). A tile of one colour
// (a blown-out sky) holds nothing of the photo and is left out: a hundred of
// them would be ten thousand pairs of blank pictures.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/jpeg/jpeg_decoder.h"
#include "tests/support/jpeg_fixtures.h"

namespace {

namespace fs = std::filesystem;
using velmora::test::JpegKind;
using velmora::test::PixelFn;
using velmora::test::Rgb;

struct Picture {
  int width;
  int height;
  unsigned seed;    // of the picture's content
  bool brightened;  // a near-duplicate of the picture with this seed
};

// The kind of file k of a camera-like corpus.
velmora::test::JpegOptions CameraKind(int k, unsigned corpusSeed) {
  std::mt19937 rng(corpusSeed * 7727u + static_cast<unsigned>(k));
  const double u = std::uniform_real_distribution<double>(0, 1)(rng);
  velmora::test::JpegOptions options;
  if (u < 0.1) {
    options.kind = JpegKind::Progressive;
  } else if (u < 0.2) {
    options.kind = JpegKind::Grayscale;
  } else {
    if (rng() % 3 == 0) options.sampling = {{{2, 1}, {1, 1}, {1, 1}}};
    if (rng() % 4 == 0) options.restartRows = 1;
  }
  return options;
}

// The picture of file k: its size and content follow from the corpus seed alone.
Picture PictureOf(int k, unsigned corpusSeed, int fixedWidth, int fixedHeight) {
  std::mt19937 rng(corpusSeed * 1000003u + static_cast<unsigned>(k));
  if (k % 8 == 7) {
    // A near-duplicate repeats an earlier original (never itself a
    // near-duplicate): its size and content.
    int original = static_cast<int>(rng() % static_cast<unsigned>(k));
    if (original % 8 == 7) --original;
    Picture p = PictureOf(original, corpusSeed, fixedWidth, fixedHeight);
    p.brightened = true;
    return p;
  }
  Picture p{fixedWidth, fixedHeight, corpusSeed * 7919u + static_cast<unsigned>(k), false};
  if (fixedWidth == 0) {
    const double megapixels = 2.0 + 10.0 * std::uniform_real_distribution<double>(0, 1)(rng);
    const double aspect = rng() % 2 ? 4.0 / 3.0 : 3.0 / 2.0;
    int w = static_cast<int>(std::sqrt(megapixels * 1e6 * aspect));
    int h = static_cast<int>(megapixels * 1e6 / w);
    if (rng() % 4 == 0) std::swap(w, h);  // upright
    p.width = w;
    p.height = h;
  }
  return p;
}

PixelFn Brightened(PixelFn pixel) {
  return [pixel](int x, int y) {
    const Rgb c = pixel(x, y);
    const auto up = [](std::uint8_t v) { return static_cast<std::uint8_t>(std::min(255, v + 6)); };
    return Rgb{up(c.r), up(c.g), up(c.b)};
  };
}

void Write(const fs::path& dir, int k, const Picture& p, bool camera, unsigned corpusSeed) {
  char name[32];
  std::snprintf(name, sizeof name, "photo-%06d.jpg", k);
  const fs::path path = dir / name;
  if (fs::exists(path)) return;
  PixelFn pixel = velmora::test::PhotoLike(p.width, p.height, p.seed);
  if (p.brightened) pixel = Brightened(pixel);
  const fs::path partial = dir / (std::string(name) + ".part");
  velmora::test::JpegOptions options =
      camera ? CameraKind(k, corpusSeed) : velmora::test::JpegOptions{};
  options.quality = p.brightened ? 70 : 90;
  velmora::test::WriteJpeg(partial, p.width, p.height, pixel, options);
  fs::rename(partial, path);
}

// Cuts the photos into tiles; the same photos give the same files.
int CutTiles(const fs::path& dir, int width, int height, const std::vector<std::string>& photos) {
  fs::create_directories(dir);
  long written = 0;
  for (std::size_t p = 0; p < photos.size(); ++p) {
    const velmora::Bitmap photo = velmora::DecodeJpegFile(photos[p]);
    for (const int shift : {0, 1}) {
      for (int y = shift * height / 2; y + height <= photo.Height; y += height) {
        for (int x = shift * width / 2; x + width <= photo.Width; x += width) {
          const auto pixel = [&](int u, int v) {
            const std::uint8_t* bgr = photo.Row(y + v) + 3 * static_cast<std::size_t>(x + u);
            return Rgb{bgr[2], bgr[1], bgr[0]};
          };
          bool uniform = true;
          for (int v = 0; v < height && uniform; ++v) {
            uniform = std::memcmp(photo.Row(y + v) + 3 * static_cast<std::size_t>(x),
                                  photo.Row(y) + 3 * static_cast<std::size_t>(x), 3) == 0;
            for (int u = 1; u < width && uniform; ++u) {
              uniform = std::memcmp(photo.Row(y + v) + 3 * static_cast<std::size_t>(x + u),
                                    photo.Row(y) + 3 * static_cast<std::size_t>(x), 3) == 0;
            }
          }
          if (uniform) continue;
          char name[48];
          std::snprintf(name, sizeof name, "tile-%02zu-%05d-%05d.jpg", p, x, y);
          velmora::test::WriteJpeg(dir / name, width, height, pixel, {.quality = 90});
          ++written;
        }
      }
    }
  }
  std::printf("%ld tiles\n", written);
  return 0;
}

int Run(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[2]) == "--tiles") {
    int width = 160, height = 120;
    std::vector<std::string> photos;
    for (int i = 3; i < argc; ++i) {
      if (std::string(argv[i]) == "--size" && i + 1 < argc) {
        if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width < 1 || height < 1)
          throw std::runtime_error("--size needs WxH");
      } else {
        photos.emplace_back(argv[i]);
      }
    }
    return CutTiles(argv[1], width, height, photos);
  }
  if (argc < 3) {
    throw std::runtime_error(
        "usage: velmora-make-corpus DIR COUNT [--size WxH] [--seed S] [--threads T] [--camera]\n"
        "       velmora-make-corpus DIR --tiles [--size WxH] PHOTO...");
  }
  const fs::path dir = argv[1];
  const int count = std::stoi(argv[2]);
  int width = 0, height = 0, threads = 2;
  unsigned seed = 1;
  bool camera = false;
  for (int i = 3; i < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--camera") {
      camera = true;
      --i;  // takes no value
      continue;
    }
    if (i + 1 == argc) throw std::runtime_error(option + " needs a value");
    const std::string value = argv[i + 1];
    if (option == "--size") {
      if (std::sscanf(value.c_str(), "%dx%d", &width, &height) != 2 || width < 1 || height < 1)
        throw std::runtime_error("--size needs WxH");
    } else if (option == "--seed") {
      seed = static_cast<unsigned>(std::stoul(value));
    } else if (option == "--threads") {
      threads = std::max(1, std::stoi(value));
    } else {
      throw std::runtime_error("unknown option " + option);
    }
  }
  fs::create_directories(dir);
  std::atomic<int> next{0};
  std::atomic<bool> failed{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      try {
        for (int k; !failed && (k = next++) < count;)
          Write(dir, k, PictureOf(k, seed, width, height), camera, seed);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        failed = true;
      }
    });
  }
  for (std::thread& w : workers) w.join();
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
