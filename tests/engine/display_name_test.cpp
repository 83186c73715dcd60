#include "engine/display_name.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(DisplayNameTest, DisplayPathReplacesInvalidBytesAndControlCharacters) {
  EXPECT_EQ(DisplayPath("/фото/a.jpg"), "/фото/a.jpg");
  EXPECT_EQ(DisplayPath("/a\xFF"
                        "b/\xC3"),
            "/a\uFFFDb/\uFFFD");
  EXPECT_EQ(DisplayPath("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD");  // an encoded surrogate
  // Line breaks, tabs, DEL and the C1 controls would break a caption into
  // lines or hide text: each shows as one U+FFFD. Markup stays text as it is.
  EXPECT_EQ(DisplayPath("a\nb\rc\td\x7F"
                        "e\xC2\x85"
                        "f.jpg"),
            "a\uFFFDb\uFFFDc\uFFFDd\uFFFDe\uFFFDf.jpg");
  EXPECT_EQ(DisplayPath("<b>x</b>.jpg"), "<b>x</b>.jpg");
}

}  // namespace
}  // namespace velmora
