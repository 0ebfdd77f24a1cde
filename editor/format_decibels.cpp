#include "editor/format_decibels.h"

#include <charconv>
#include <cmath>

namespace ondivale_panel {

std::string FormatDecibels(double value, bool plusSign, bool wholeWithoutDecimals, double floor) {
  // A NaN is no reading either (the comparison alone would let it through as "nan").
  if (!(value > floor)) return std::string(kMinusSign) + "inf";
  const double d = std::round(value * 10.0) / 10.0;
  const double magnitude = std::fabs(d);
  const bool whole = wholeWithoutDecimals && d == std::trunc(d);
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::fixed, whole ? 0 : 1);
  std::string number(buffer, result.ec == std::errc() ? result.ptr : buffer);
  if (d < 0.0) return std::string(kMinusSign) + number;
  if (plusSign && d > 0.0) return "+" + number;
  return number;
}

}  // namespace ondivale_panel
