#include "engine/number_format.h"

#include "engine/texts.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace velmora {

namespace {

__extension__ typedef unsigned __int128 Uint128;

// |value| rounded to `decimals` places, half away from zero, on the exact
// binary value; the result counts units of 10^-decimals. Only for
// |value| < 2^63 (then every finite long double splits into a 64-bit
// significand and a negative exponent), decimals <= 3.
std::uint64_t ScaledMagnitude(long double value, int decimals) {
  int exponent = 0;
  const long double fraction = std::frexp(std::fabs(value), &exponent);  // in [0.5, 1)
  const auto significand = static_cast<std::uint64_t>(std::ldexp(fraction, 64));
  const int shift = 64 - exponent;  // |value| = significand / 2^shift, shift >= 1
  Uint128 scaled = significand;
  for (int d = 0; d < decimals; ++d) scaled *= 10;  // < 2^74
  if (significand == 0 || shift >= 100) return 0;   // far below half a unit
  const Uint128 one = 1;
  const Uint128 whole = scaled >> shift;
  const Uint128 rest = scaled & ((one << shift) - 1);
  return static_cast<std::uint64_t>(whole + (rest >= (one << (shift - 1)) ? 1 : 0));
}

std::uint64_t PowerOfTen(int decimals) {
  std::uint64_t p = 1;
  for (int d = 0; d < decimals; ++d) p *= 10;
  return p;
}

std::string Digits(std::uint64_t v, int minDigits) {
  std::string s = std::to_string(v);
  if (static_cast<int>(s.size()) < minDigits) s.insert(0, minDigits - s.size(), '0');
  return s;
}

struct Rounded {
  bool negative = false;
  std::string integerDigits;   // without leading zeros; empty for zero
  std::string fractionDigits;  // exactly `decimals` digits
};

Rounded RoundDecimal(long double value, int decimals) {
  Rounded r;
  if (std::fabs(value) >= 0x1p63L) {
    // An integer far beyond any fraction: no rounding happens.
    char buf[64];
    const auto res =
        std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::fixed, 0);
    r.negative = std::signbit(value);
    r.integerDigits.assign(buf, res.ptr);
    r.fractionDigits.assign(static_cast<std::size_t>(decimals), '0');
    return r;
  }
  const std::uint64_t units = ScaledMagnitude(value, decimals);
  const std::uint64_t scale = PowerOfTen(decimals);
  r.negative = units != 0 && std::signbit(value);  // no "-0"
  if (units / scale != 0) r.integerDigits = std::to_string(units / scale);
  r.fractionDigits = decimals == 0 ? std::string() : Digits(units % scale, decimals);
  return r;
}

// The texts of values that are no numbers.
bool NonFiniteText(long double value, std::string& out) {
  if (std::isnan(value)) {
    out = "NAN";
    return true;
  }
  if (std::isinf(value)) {
    out = value < 0 ? "-INF" : "INF";
    return true;
  }
  return false;
}

std::string PercentTextOf(long double percent, std::string_view decimalSeparator) {
  std::string text = texts::kPercentIndent;
  std::string special;
  if (NonFiniteText(percent, special)) return text + special + "%";
  const Rounded r = RoundDecimal(percent, 2);
  if (r.negative) text += '-';
  text += r.integerDigits.empty() ? "0" : r.integerDigits;
  text += decimalSeparator;
  text += r.fractionDigits;
  text += '%';
  return text;
}

}  // namespace

std::string FormatScore(long double value, std::string_view decimalSeparator) {
  std::string text;
  if (NonFiniteText(value, text)) return text;
  Rounded r = RoundDecimal(value, 3);
  while (!r.fractionDigits.empty() && r.fractionDigits.back() == '0') r.fractionDigits.pop_back();
  if (r.negative) text += '-';
  text += r.integerDigits.empty() ? "0" : r.integerDigits;
  if (!r.fractionDigits.empty()) {
    text += decimalSeparator;
    text += r.fractionDigits;
  }
  return text;
}

std::string SizeText(std::uint64_t bytes, std::string_view decimalSeparator) {
  // Hundredths of a kilobyte, half up, in exact integer arithmetic.
  const Uint128 hundredths = (static_cast<Uint128>(bytes) * 100 + 512) / 1024;
  const auto whole = static_cast<std::uint64_t>(hundredths / 100);
  const auto cents = static_cast<std::uint64_t>(hundredths % 100);
  std::string text;
  if (whole != 0) text = std::to_string(whole);
  text += decimalSeparator;
  text += Digits(cents, 2);
  text += texts::kKilobytes;
  return text;
}

std::string DimensionsText(int width, int height) {
  return std::to_string(width) + texts::kDimensionsSeparator + std::to_string(height);
}

std::string PercentText(double percent, std::string_view decimalSeparator) {
  return PercentTextOf(percent, decimalSeparator);
}

std::string PercentTextOfFraction(double fraction, std::string_view decimalSeparator) {
  return PercentTextOf(static_cast<long double>(fraction) * 100.0L, decimalSeparator);
}

int ProgressBarPosition(double fraction) {
  const long double scaled = static_cast<long double>(fraction) * 100.0L;
  if (!(scaled > -2147483648.0L && scaled < 2147483648.0L)) return 0;
  return static_cast<int>(scaled);  // truncates toward zero
}

}  // namespace velmora
