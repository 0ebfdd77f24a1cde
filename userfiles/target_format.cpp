#include "userfiles/target_format.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "userfiles/name_length.h"
#include "userfiles/preset_format.h"
#include "userfiles/text_lines.h"

namespace ondivale::userfiles {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One number as a classic-locale stream extraction takes it: the longest run of the form
// [sign] digits [. digits] [e|E [sign] digits] is gathered, and the whole run must convert
// ("1e" and "." fail, "1." and ".5" pass). std::from_chars keeps this free of the process locale.
bool ReadNumber(std::string_view text, std::size_t& pos, double& value) {
  while (pos < text.size() && IsSpace(text[pos])) {
    ++pos;
  }
  const std::size_t start = pos;
  std::size_t i = pos;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const std::size_t mantissa = i;
  while (i < text.size() && IsDigit(text[i])) {
    ++i;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) {
      ++i;
    }
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      ++i;
    }
    while (i < text.size() && IsDigit(text[i])) {
      ++i;
    }
  }
  pos = i;
  if (i == mantissa) {
    return false;
  }
  const char* first = text.data() + mantissa;
  const char* last = text.data() + i;
  double magnitude = 0.0;
  const auto result = std::from_chars(first, last, magnitude, std::chars_format::general);
  if (result.ec != std::errc() || result.ptr != last || start == i) {
    return false;
  }
  value = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace

std::string FormatCurveValues(const TargetValues& values) {
  std::string out;
  out.reserve(values.size() * 8);
  // Room for the widest fixed-point double: 309 integer digits, sign, point and three decimals.
  char buffer[400];
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i != 0) {
      out += ' ';
    }
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, values[i], std::chars_format::fixed, 3);
    out.append(buffer, result.ptr);
  }
  return out;
}

std::string FormatTargetText(std::string_view name, std::string_view source, const TargetValues& curve,
                             const TargetValues& spread) {
  std::string text;
  text.reserve(3200 + name.size() + source.size());
  text += kTargetHeader;
  text += "\nname=";
  text += ToSingleLine(name);
  text += '\n';
  if (!source.empty()) {
    text += "source=";
    text += ToSingleLine(source);
    text += '\n';
  }
  text += "points=180\ncurve=";
  text += FormatCurveValues(curve);
  text += "\nspread=";
  text += FormatCurveValues(spread);
  text += '\n';
  return text;
}

bool ParseCurveValues(std::string_view text, TargetValues& values) {
  std::size_t pos = 0;
  for (double& v : values) {
    if (!ReadNumber(text, pos, v) || !std::isfinite(v)) {
      return false;
    }
  }
  return true;
}

bool ParseTargetText(std::istream& in, TargetEntry& entry, std::string& error, std::string_view fallbackName) {
  std::string line;
  if (!detail::ReadLine(in, line) || line != kTargetHeader) {
    error = "not an Ondivale target: ";
    error += fallbackName;
    return false;
  }
  entry = TargetEntry{};
  bool pointsOk = false;
  bool curveOk = false;
  bool spreadOk = false;
  detail::ForEachKeyValue(in, [&](std::string_view key, std::string_view value) {
    if (key == "name") {
      entry.name = BoundedName(value);
    } else if (key == "source") {
      entry.source.assign(value);
    } else if (key == "points") {
      pointsOk = value == "180";
    } else if (key == "curve") {
      curveOk = ParseCurveValues(value, entry.curve);
    } else if (key == "spread") {
      spreadOk = ParseCurveValues(value, entry.spread);
    }
  });
  if (!pointsOk) {
    error = "the target was written for another frequency grid: ";
    error += fallbackName;
    return false;
  }
  if (!curveOk) {
    error = "the target has no complete curve: ";
    error += fallbackName;
    return false;
  }
  if (!spreadOk) {
    entry.spread.fill(0.0);
  }
  if (entry.name.empty()) {
    entry.name.assign(fallbackName);
  }
  return true;
}

}  // namespace ondivale::userfiles
