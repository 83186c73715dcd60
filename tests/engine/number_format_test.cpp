/*
 * Pins the text formatting of scores, file sizes, progress values and dimensions, with the decimal
 * separator passed in by the caller. The expected strings carry the rounding rules. Scores are
 * rounded to at most three decimals from the exact binary value, halves away from zero, and
 * trailing zeros are dropped. Sizes are shown in kilobytes with two decimals, and the progress bar
 * position is truncated while its percentage label is rounded.
 */
#include "engine/number_format.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(NumberFormatTest, ScoresRoundTheExactBinaryValueHalfAwayFromZero) {
  struct Case {
    long double value;
    const char* text;
  };
  // 0.0625 is exact in binary, so 62.5 thousandths is a true half and goes to 63, while 0.1235 and
  // 0.9995 are decided by which side of the half their nearest double falls.
  const Case cases[] = {
      {0.99, "0,99"},
      {1.0, "1"},
      {0.0, "0"},
      {-0.5, "-0,5"},
      {0.0625L, "0,063"},
      {-0.0625L, "-0,063"},  // exact halves go up in magnitude
      {0.1235, "0,123"},     // the double lies just below 0.1235
      {0.9995, "1"},         // ... and this one just above 0.9995
      {-0.0004, "0"},
      {0.0004, "0"},
      {123.4567L, "123,457"},
      {1e-30L, "0"},
      {12345678.0L, "12345678"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatScore(c.value, ","), c.text) << static_cast<double>(c.value);
  EXPECT_EQ(FormatScore(0.82L, "."), "0.82");
}

TEST(NumberFormatTest, SizeTextIsKilobytesWithTwoDecimalsHalfUp) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  };
  // Bytes are divided by 1024: 5248 gives exactly 5.125, shown as 5,13 by rounding half up, and
  // values under one kilobyte lose their leading zero, so 300 bytes, about 0.293, reads ,29.
  const Case cases[] = {
      {0, ",00 Кб"},     {300, ",29 Кб"},   {1024, "1,00 Кб"},
      {1034, "1,01 Кб"}, {5248, "5,13 Кб"}, {123456789, "120563,27 Кб"},
      {5, ",00 Кб"},     {6, ",01 Кб"},     {18446744073709551615ull, "18014398509481984,00 Кб"}};
  for (const Case& c : cases) EXPECT_EQ(SizeText(c.bytes, ","), c.text) << c.bytes;
  EXPECT_EQ(SizeText(1034, "."), "1.01 Кб");
}

TEST(NumberFormatTest, ProgressShowsTruncatedBarAndRoundedPercentage) {
  struct Case {
    double fraction;
    int bar;
    const char* label;
  };
  const Case cases[] = {
      {0.5, 50, "   50,00%"},
      {2.0 / 3.0, 66, "   66,67%"},
      {0.0, 0, "   0,00%"},
      {1.0, 100, "   100,00%"},
      // The double 0.6 lies below 3/5; its exact product with 100 is below 60.
      {3.0 / 5.0, 59, "   60,00%"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressBarPosition(c.fraction), c.bar) << c.fraction;
    EXPECT_EQ(PercentTextOfFraction(c.fraction, ","), c.label) << c.fraction;
  }
  EXPECT_EQ(PercentText(66.666666666666671, "."), "   66.67%");
  EXPECT_EQ(PercentText(0.005, ","), "   0,01%");  // the double lies just above the half
}

TEST(NumberFormatTest, DimensionsText) {
  EXPECT_EQ(DimensionsText(1024, 768), "1024x768");
}

}  // namespace
}  // namespace velmora
