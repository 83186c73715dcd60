#include "search/calc_image.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/jpeg_decoder.h"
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
    auto earlier = std::make_unique<ImageSignature>();
    earlier->MeanB = -1.0;  // no picture has a negative mean
    list.At(1).Data->Write(*earlier);

    DirectionTables tables;
    tables.FillDirectionTables(12);
    if (c.error) {
      try {
        CalcImage(list, 1, 200, 12, tables);
        ADD_FAILURE() << "no error";
      } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
      }
      EXPECT_EQ(list.At(1).Data->View()->MeanB, -1.0);
    } else {
      CalcImage(list, 1, 200, 12, tables);
      auto expected = std::make_unique<ImageSignature>();
      ComputeSignature(DecodeJpegFile(path), 200, 12, tables, *expected);
      ASSERT_EQ(list.At(1).Data->Size(), static_cast<size_t>(kSignatureSize));
      EXPECT_EQ(list.At(1).Data->View()->MeanR, expected->MeanR);
      EXPECT_EQ(list.At(1).Data->View()->Deviations[199][1], expected->Deviations[199][1]);
    }
    EXPECT_EQ(list.At(0).Data->Size(), 0u) << "another entry's store was touched";
  }
}

}  // namespace
}  // namespace velmora
