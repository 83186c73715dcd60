#include "search/calc_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "engine/jpeg/jpeg_decoder.h"
#include "tests/support/jpeg_fixtures.h"
#include "tests/support/temp_dir.h"

namespace velmora {
namespace {

enum class FileKind { Picture, NotJpeg, Missing };

// CalcImage writes the entry's own store and nothing else; on an error the
// store keeps what it held and the error reaches the caller.
TEST(CalcImage, WritesTheEntrysStoreOrLeavesIt) {
  const struct {
    const char* name;
    FileKind kind;
    const char* error;  // beginning of the error's text; null when it decodes
  } cases[] = {
      {"a picture", FileKind::Picture, nullptr},
      {"a file that is no JPEG", FileKind::NotJpeg, "JPEG error #"},
      {"a file that has gone", FileKind::Missing, "Cannot open file \""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const auto path = dir / "p.jpg";
    if (c.kind == FileKind::Picture) test::WriteJpeg(path, 33, 21, test::PhotoLike(33, 21, 5));
    if (c.kind == FileKind::NotJpeg) test::WriteBytes(path, {'G', 'I', 'F', '8'});

    ImageList list;
    for (const auto& name : {dir / "other.jpg", path}) {
      ImageEntry entry;
      entry.Caption = name.string();
      list.Append(std::move(entry));
    }
    // Three points: no signature of this run has as few.
    const std::uint8_t earlier[3][3] = {{7, 8, 9}, {1, 2, 3}, {4, 5, 6}};
    list.At(1).Data->Write(earlier, 3);

    if (c.error) {
      try {
        CalcImage(list, 1, SignatureParameters(200, 12));
        ADD_FAILURE() << "no error";
      } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
      }
      EXPECT_EQ(list.At(1).Data->PointCount(), 3);
      EXPECT_EQ(list.At(1).Data->Channel(0)[0], 7);
    } else {
      CalcImage(list, 1, SignatureParameters(200, 12));
      auto expected = std::make_unique<ImageSignature>();
      ComputeSignature(DecodeJpegFile(path), SignatureParameters(200, 12), *expected);
      auto stored = std::make_unique<ImageSignature>();
      list.At(1).Data->Read(*stored);
      EXPECT_EQ(std::memcmp(stored.get(), expected.get(), sizeof *stored), 0);
    }
    EXPECT_EQ(list.At(0).Data->Size(), 0u) << "another entry's store was touched";
  }
}

}  // namespace
}  // namespace velmora
