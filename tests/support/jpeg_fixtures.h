#pragma once
// JPEG files made by libjpeg's compressor at test time, so the tests need no
// binary fixtures.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

namespace velmora::test {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};

// Color and Progressive store YCbCr; Rgb stores three components as they are
// (an Adobe marker saying so).
enum class JpegKind { Color, Grayscale, Progressive, Cmyk, Ycck, Rgb };

// Horizontal and vertical sampling factors of one component.
struct Sampling {
  int h = 1, v = 1;
};
// The library's default for colour: 4:2:0.
inline constexpr std::array<Sampling, 3> k420 = {{{2, 2}, {1, 1}, {1, 1}}};

struct JpegOptions {
  JpegKind kind = JpegKind::Color;
  int quality = 95;
  // For Cmyk/Ycck: write an Adobe marker with inverted (Adobe-style) values.
  bool adobeInverted = true;
  // Arithmetic instead of Huffman entropy coding.
  bool arithmetic = false;
  // A restart marker after every this many MCU rows; 0 for none.
  int restartRows = 0;
  // Sampling factors of the three components of Color, Progressive and Rgb.
  std::array<Sampling, 3> sampling = k420;
  // Color: one sequential scan per component instead of one for all three.
  bool separateScans = false;
  // Any kind written progressively (Progressive is colour written so).
  bool progressive = false;
  // Colour written progressively with a longer script than the library's
  // simple one: DC scans of one component each, AC split into three bands
  // per component, and refinement down from bit 3.
  bool deepProgression = false;
};

// Pixel generator: colour of column x, row y. For grayscale the red value is used.
using PixelFn = std::function<Rgb(int x, int y)>;

// Compresses a picture to JPEG bytes.
std::vector<std::uint8_t> EncodeJpeg(int width, int height, const PixelFn& pixel,
                                     const JpegOptions& options = {});

// Writes a JPEG file and returns its path.
std::filesystem::path WriteJpeg(const std::filesystem::path& path, int width, int height,
                                const PixelFn& pixel, const JpegOptions& options = {});

// A photo-like picture: smooth gradients, a few shapes and mild noise, seeded.
PixelFn PhotoLike(int width, int height, unsigned seed);

// Scene `s` of a set of pictures that do not resemble one another: a
// photo-like picture of its own, turned its own way.
PixelFn Scene(int width, int height, int s);

// Uniform colour.
PixelFn Uniform(Rgb colour);

// Every channel of every pixel hashed from its position: as far from smooth
// as a picture gets.
PixelFn Noise(unsigned seed);

// A three-component YCbCr stream written straight from quantized DCT
// coefficients, so that tests can choose the very values the decoder sees.
struct CoefficientPicture {
  int width = 8, height = 8;
  std::array<Sampling, 3> sampling = {{{1, 1}, {1, 1}, {1, 1}}};
  // Quantization table of each component, natural order; values up to 255
  // keep the stream baseline, larger ones make it extended sequential.
  std::array<std::array<std::uint16_t, 64>, 3> quant{};
  // Fills block (row, col) of a component, natural order; blocks start zero.
  std::function<void(int component, int row, int col, std::int16_t* block)> fill;
  bool progressive = false;
};
std::vector<std::uint8_t> EncodeCoefficients(const CoefficientPicture& picture);

// Offset of the first segment with the given marker code before the scans;
// throws when there is none.
std::size_t SegmentOffset(const std::vector<std::uint8_t>& jpeg, std::uint8_t marker);
// Writes a big-endian 16-bit value at `at`.
void PutU16(std::vector<std::uint8_t>& bytes, std::size_t at, unsigned value);

// Hostile files made from real ones. The same stream with its frame header
// claiming another size: its scans run out of data at once, which the
// library only warns about, filling the rest.
std::vector<std::uint8_t> WithClaimedSize(std::vector<std::uint8_t> jpeg, int width, int height);
// A progressive stream with its last scan repeated `repeats` more times; the
// library only warns about such a progression.
std::vector<std::uint8_t> WithRepeatedLastScan(const std::vector<std::uint8_t>& jpeg, int repeats);

// A progressive colour stream (at least 8x8, written by the library) whose
// first component's first AC coefficient gets four more scans: its first
// scan again (every block's value 1), once more at bit 2 with a value that
// shifts out of 16 bits to zero, and the refinements of bits 1 and 0. The
// library accepts this progression without a warning and refines zeros.
std::vector<std::uint8_t> WithFirstScanSentAgain(const std::vector<std::uint8_t>& progressive);
// The stream with `count` restart markers (in their order) after its last
// scan's data: more intervals than any picture has.
std::vector<std::uint8_t> WithRestartMarkerFlood(const std::vector<std::uint8_t>& jpeg,
                                                 std::size_t count);

// The stream with an EXIF segment whose first directory holds a camera make
// and then the orientation tag with `orientation` (meant as 1..8; any value
// for testing others), in Intel or Motorola byte order. It goes after the
// JFIF segment libjpeg writes, as photo tools put it.
std::vector<std::uint8_t> WithExifOrientation(std::vector<std::uint8_t> jpeg, unsigned orientation,
                                              bool bigEndian = false);

// Writes raw bytes to a file.
void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path);

}  // namespace velmora::test
