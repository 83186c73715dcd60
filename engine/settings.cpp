#include "engine/settings.h"

#include "engine/texts.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "engine/number_format.h"

namespace velmora {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

constexpr long long kIntOverflow = 2147483648LL;  // magnitude of INT_MIN

// Rounds to the nearest integer, an exact half to the even neighbour, without
// depending on the floating-point environment's rounding mode.
long double RoundHalfEven(long double v) {
  const long double lower = std::floor(v);
  const long double diff = v - lower;  // exact
  if (diff > 0.5L) return lower + 1;
  if (diff < 0.5L) return lower;
  return std::fmod(lower, 2.0L) == 0 ? lower : lower + 1;
}

}  // namespace

const std::uint16_t QuickPresets[3][3] = {
    {500, 300, 170},  // point counts
    {50, 30, 17},     // direction counts
    {990, 900, 820},  // sensitivities
};

SettingRange RangeOf(Setting s) {
  switch (s) {
    case Setting::PointCount:
      return {kMinPointCount, kMaxPointCount};
    case Setting::DirectionCount:
      return {kMinDirectionCount, kMaxDirectionCount};
    case Setting::Sensitivity:
      break;
  }
  return {kMinSensitivity, kMaxSensitivity};
}

int ClampSetting(Setting s, int value) {
  const SettingRange r = RangeOf(s);
  if (value < r.Min) return r.Min;
  if (value > r.Max) return r.Max;
  return value;
}

int PresetValue(Setting s, int preset) {
  return QuickPresets[static_cast<int>(s)][preset - 1];
}

double Threshold(int sensitivity) {
  // Both operands are exact, so the quotient is correctly rounded: the double
  // nearest S / 1000.
  return static_cast<double>(sensitivity) / 1000.0;
}

std::string IntegerText(int value) {
  return std::to_string(value);
}

std::string SensitivityText(int sensitivity, std::string_view decimalSeparator) {
  return FormatScore(static_cast<long double>(sensitivity) / 1000.0L, decimalSeparator);
}

std::optional<int> TypedCountValue(Setting s, const std::string& text) {
  // A decimal integer: an optional sign and at least one digit, nothing else.
  // Parsed by hand so the process locale plays no part.
  std::size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  const std::size_t digitsStart = pos;
  long long value = 0;
  for (; pos < text.size() && IsDigit(text[pos]); ++pos) {
    if (value <= kIntOverflow) value = value * 10 + (text[pos] - '0');  // stays above once past
  }
  if (pos == digitsStart || pos != text.size() || value > kIntOverflow - (negative ? 0 : 1)) {
    throw ConversionError(texts::NotAnIntegerText(text));
  }
  if (negative) value = -value;
  const SettingRange r = RangeOf(s);
  if (value < r.Min || value > r.Max) return std::nullopt;
  return static_cast<int>(value);
}

std::optional<int> TypedSensitivityValue(const std::string& text,
                                         std::string_view localeSeparator) {
  auto fail = [&text]() { return ConversionError(texts::NotAFloatText(text)); };
  // Grammar: [sign] digits [sep digits] [e|E [sign] digits], at least one
  // mantissa digit; sep is the comma or the locale's separator. Rewritten with
  // '.' for from_chars, which ignores the process locale.
  std::string plain;
  plain.reserve(text.size());
  std::size_t pos = 0;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) plain += text[pos++];
  std::size_t mantissaDigits = 0;
  for (; pos < text.size() && IsDigit(text[pos]); ++pos, ++mantissaDigits) plain += text[pos];
  auto separatorAt = [&](std::size_t p) -> std::size_t {
    if (p < text.size() && text[p] == ',') return 1;
    if (!localeSeparator.empty() && text.compare(p, localeSeparator.size(), localeSeparator) == 0)
      return localeSeparator.size();
    return 0;
  };
  if (const std::size_t sepLen = separatorAt(pos); sepLen != 0) {
    plain += '.';
    pos += sepLen;
    for (; pos < text.size() && IsDigit(text[pos]); ++pos, ++mantissaDigits) plain += text[pos];
  }
  if (mantissaDigits == 0) throw fail();
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    plain += 'e';
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) plain += text[pos++];
    const std::size_t expStart = pos;
    for (; pos < text.size() && IsDigit(text[pos]); ++pos) plain += text[pos];
    if (pos == expStart) throw fail();
  }
  if (pos != text.size()) throw fail();

  double x = 0;
  const char* first = plain.c_str();
  const char* last = first + plain.size();
  const auto [end, ec] = std::from_chars(first, last, x);
  if (ec == std::errc::result_out_of_range) {
    // Far beyond 1, or so small that the nearest double is zero: out of range either way.
    return std::nullopt;
  }
  if (ec != std::errc() || end != last) throw fail();

  if (!(x > 0.0 && x <= 1.0)) return std::nullopt;
  const long double scaled = RoundHalfEven(static_cast<long double>(x) * 1000.0L);
  return ClampSetting(Setting::Sensitivity, static_cast<int>(scaled));
}

}  // namespace velmora
