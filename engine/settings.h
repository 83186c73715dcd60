#pragma once
// The three comparison settings: ranges, quick presets, threshold, and the
// rules that turn typed text into a setting and a setting into text.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/limits.h"

namespace velmora {

enum class Setting { PointCount = 0, DirectionCount = 1, Sensitivity = 2 };

inline constexpr int kMinPointCount = 1;
inline constexpr int kMinDirectionCount = 1;
inline constexpr int kMinSensitivity = 1;
inline constexpr int kMaxSensitivity = 1000;

struct SettingRange {
  int Min;
  int Max;
};
SettingRange RangeOf(Setting s);
int ClampSetting(Setting s, int value);

// Three rows (point counts, direction counts, sensitivities), each indexed by
// preset number - 1.
extern const std::uint16_t QuickPresets[3][3];
int PresetValue(Setting s, int preset);  // preset in 1..3

struct ComparisonSettings {
  int PointCount = 500;
  int DirectionCount = 50;
  int Sensitivity = 990;
};

// The double nearest S / 1000.
double Threshold(int sensitivity);

// Raised when typed text is not a number; the message is the user-facing text.
class ConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Decimal text of N or F.
std::string IntegerText(int value);
// Text of S: S / 1000 with the pattern "0.###" and the given decimal separator.
std::string SensitivityText(int sensitivity, std::string_view decimalSeparator);

// Typed value for N or F. Throws ConversionError("'<text>' is not a valid
// integer value") when the text is no integer. Returns the value to set, or
// nullopt when the number is out of range (the box then shows the current
// value again).
std::optional<int> TypedCountValue(Setting s, const std::string& text);

// Typed value for S. Accepts the comma and the locale's own separator. Throws
// ConversionError("'<text>' is not a valid floating point value"). Returns the
// new S (x * 1000 rounded half to even, clamped into 1..1000) or nullopt when
// x <= 0 or x > 1.
std::optional<int> TypedSensitivityValue(const std::string& text, std::string_view localeSeparator);

}  // namespace velmora
