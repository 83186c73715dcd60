#pragma once
// Number patterns shown to the user. Every rounding here is decimal rounding
// of the exact binary value, half away from zero.

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

// Pattern "0.###": at least one integer digit, at most three decimals,
// trailing zeros and a bare separator dropped. Used for S / 1000 and scores.
std::string FormatScore(long double value, std::string_view decimalSeparator);

// Size text of a file: bytes / 1024 with "#####.00" (no forced integer digit,
// exactly two decimals) followed by " Кб".
std::string SizeText(std::uint64_t bytes, std::string_view decimalSeparator);

// "1024x768".
std::string DimensionsText(int width, int height);

// Percentage label: three spaces, value with "#0.00", then "%".
// `percent` is the fraction already multiplied by 100.
std::string PercentText(double percent, std::string_view decimalSeparator);
// The same for a progress fraction: fraction * 100 formed in extended
// precision, as the progress label shows it.
std::string PercentTextOfFraction(double fraction, std::string_view decimalSeparator);

// Progress bar position: trunc(fraction * 100), the product in extended precision.
int ProgressBarPosition(double fraction);

}  // namespace velmora
