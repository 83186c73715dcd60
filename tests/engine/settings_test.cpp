/*
 * Checks the settings rules: the three presets, the threshold derived from sensitivity, clamping
 * into each setting's range, and how counts and sensitivity are shown and parsed from typed text.
 * Parsing has three outcomes that the tests keep apart. A number in range gives the value to set,
 * and a well-formed number out of range gives nullopt. Text that is no number at all throws a
 * ConversionError whose message quotes that text.
 */
#include "engine/settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velmora {
namespace {

TEST(SettingsTest, PresetsAreTheThreeRowsOfTheTable) {
  struct Row {
    int preset, n, f, s;
    double threshold;
  };
  // Each row is one preset; the threshold is the sensitivity in thousandths, and the point count
  // is always ten times the direction count, as the last check in the loop demands.
  const Row rows[] = {{1, 500, 50, 990, 0.99}, {2, 300, 30, 900, 0.9}, {3, 170, 17, 820, 0.82}};
  for (const Row& r : rows) {
    EXPECT_EQ(PresetValue(Setting::PointCount, r.preset), r.n) << "preset " << r.preset;
    EXPECT_EQ(PresetValue(Setting::DirectionCount, r.preset), r.f) << "preset " << r.preset;
    EXPECT_EQ(PresetValue(Setting::Sensitivity, r.preset), r.s) << "preset " << r.preset;
    EXPECT_EQ(Threshold(r.s), r.threshold) << "preset " << r.preset;
    EXPECT_EQ(PresetValue(Setting::PointCount, r.preset),
              10 * PresetValue(Setting::DirectionCount, r.preset));
  }
}

TEST(SettingsTest, ThresholdIsTheExtendedQuotientRoundedForEverySensitivity) {
  for (int s = kMinSensitivity; s <= kMaxSensitivity; ++s) {
    // The expected value divides in long double and rounds to double once; every sensitivity in
    // range must match it exactly, not only the preset ones.
    EXPECT_EQ(Threshold(s), static_cast<double>(static_cast<long double>(s) / 1000.0L)) << s;
  }
}

TEST(SettingsTest, ClampingKeepsValuesInRange) {
  // The ranges these cases show are points 1 to 500, directions up to 360 and sensitivity 1 to
  // 1000; values outside them snap to the nearest bound.
  EXPECT_EQ(ClampSetting(Setting::PointCount, 0), 1);
  EXPECT_EQ(ClampSetting(Setting::PointCount, 501), 500);
  EXPECT_EQ(ClampSetting(Setting::DirectionCount, 361), 360);
  EXPECT_EQ(ClampSetting(Setting::Sensitivity, -3), 1);
  EXPECT_EQ(ClampSetting(Setting::Sensitivity, 1000), 1000);
}

TEST(SettingsTest, SensitivityTextFollowsTheSeparator) {
  struct Case {
    int s;
    const char* comma;
    const char* period;
  };
  // Sensitivity reads as thousandths with trailing zeros dropped: 900 shows 0,9, and 1000 shows 1
  // with no separator.
  const Case cases[] = {{990, "0,99", "0.99"}, {900, "0,9", "0.9"}, {820, "0,82", "0.82"},
                        {1, "0,001", "0.001"}, {1000, "1", "1"},    {505, "0,505", "0.505"}};
  for (const Case& c : cases) {
    EXPECT_EQ(SensitivityText(c.s, ","), c.comma) << c.s;
    EXPECT_EQ(SensitivityText(c.s, "."), c.period) << c.s;
  }
  EXPECT_EQ(IntegerText(500), "500");
}

struct CountCase {
  Setting setting;
  std::string text;
  std::optional<int> value;  // nullopt: out of range, the box shows the current value again
};

class TypedCountTest : public ::testing::TestWithParam<CountCase> {};

TEST_P(TypedCountTest, GivesTheValueToSetOrRejectsIt) {
  const CountCase& c = GetParam();
  EXPECT_EQ(TypedCountValue(c.setting, c.text), c.value) << "'" << c.text << "'";
}

// Leading zeros and a plus sign are accepted (050 is 50, +7 is 7); 2147483647 and -2147483648
// still parse as int but lie outside 1..500, so they give nullopt rather than an error.
INSTANTIATE_TEST_SUITE_P(
    Texts, TypedCountTest,
    ::testing::Values(
        CountCase{Setting::PointCount, "500", 500}, CountCase{Setting::PointCount, "050", 50},
        CountCase{Setting::PointCount, "1", 1}, CountCase{Setting::PointCount, "0", std::nullopt},
        CountCase{Setting::PointCount, "501", std::nullopt},
        CountCase{Setting::PointCount, "-5", std::nullopt}, CountCase{Setting::PointCount, "+7", 7},
        CountCase{Setting::DirectionCount, "360", 360},
        CountCase{Setting::DirectionCount, "361", std::nullopt},
        CountCase{Setting::PointCount, "2147483647", std::nullopt},
        CountCase{Setting::PointCount, "-2147483648", std::nullopt}));

TEST(TypedCountTest, TextThatIsNoIntegerFailsWithItsText) {
  // Trailing letters, a decimal, surrounding spaces, a lone sign and values past the int range,
  // where 2147483648 is one over the maximum, all throw rather than give nullopt.
  for (const std::string text :
       {"", "12a", "1,5", " 5", "5 ", "-", "2147483648", "99999999999999999999"}) {
    try {
      TypedCountValue(Setting::PointCount, text);
      ADD_FAILURE() << "'" << text << "' was accepted";
    } catch (const ConversionError& e) {
      // The message quotes the text exactly as typed.
      EXPECT_EQ(std::string(e.what()), "'" + text + "' is not a valid integer value");
    }
  }
}

struct SensitivityCase {
  std::string text;
  const char* separator;
  std::optional<int> value;
};

class TypedSensitivityTest : public ::testing::TestWithParam<SensitivityCase> {};

TEST_P(TypedSensitivityTest, GivesTheNewSensitivityOrRejectsIt) {
  const SensitivityCase& c = GetParam();
  EXPECT_EQ(TypedSensitivityValue(c.text, c.separator), c.value)
      << "'" << c.text << "' with separator '" << c.separator << "'";
}

// Typed sensitivity is a number up to 1 turned into thousandths: 0,5 gives 500. Zero, negatives
// and values above 1 give nullopt, and so do numbers a double cannot hold, such as 1e400 and
// 1e-400. A positive value below one thousandth, like 0,0001, still gives 1.
INSTANTIATE_TEST_SUITE_P(
    Texts, TypedSensitivityTest,
    ::testing::Values(SensitivityCase{"1", ",", 1000}, SensitivityCase{"0", ",", std::nullopt},
                      SensitivityCase{"1,5", ",", std::nullopt},
                      SensitivityCase{"2", ",", std::nullopt},
                      SensitivityCase{"-0,5", ",", std::nullopt}, SensitivityCase{"0,5", ",", 500},
                      SensitivityCase{"0,0001", ",", 1}, SensitivityCase{"0,99", ",", 990},
                      SensitivityCase{"1,0", ",", 1000}, SensitivityCase{",5", ",", 500},
                      SensitivityCase{"5,", ",", std::nullopt}, SensitivityCase{"1e-3", ",", 1},
                      // Exact halves go to the even neighbour: 62.5 -> 62, 187.5 -> 188.
                      SensitivityCase{"0,0625", ",", 62}, SensitivityCase{"0,1875", ",", 188},
                      // 0.0005 as a double lies just above the half.
                      SensitivityCase{"0,0005", ",", 1},
                      // A period locale takes its own separator and the comma.
                      SensitivityCase{"0.5", ".", 500}, SensitivityCase{"0,5", ".", 500},
                      SensitivityCase{"1e400", ",", std::nullopt},
                      SensitivityCase{"1e-400", ",", std::nullopt}));

TEST(TypedSensitivityTest, TextThatIsNoNumberFailsWithItsText) {
  struct Case {
    std::string text;
    const char* separator;
  };
  // With a comma separator a period is refused, while a period locale accepted the comma above; an
  // exponent needs digits, and nan and inf are refused as text.
  const Case cases[] = {{"", ","},     {"0.5", ","}, {"0,5,1", ","}, {"abc", ","}, {",", ","},
                        {"0,5 ", ","}, {"1e", ","},  {"nan", ","},   {"inf", "."}, {"0..5", "."}};
  for (const Case& c : cases) {
    try {
      TypedSensitivityValue(c.text, c.separator);
      ADD_FAILURE() << "'" << c.text << "' was accepted";
    } catch (const ConversionError& e) {
      EXPECT_EQ(std::string(e.what()), "'" + c.text + "' is not a valid floating point value");
    }
  }
}

}  // namespace
}  // namespace velmora
