// The target file: a target curve and its spread on the 180-point frequency grid.
//
//   Ondivale target 1
//   name=<name>
//   source=<source>            (only when not empty)
//   points=180
//   curve=<180 numbers, three decimals, one space apart>
//   spread=<180 numbers>
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <istream>
#include <string>
#include <string_view>

namespace ondivale::userfiles {

// Points of the logarithmic frequency grid (20 Hz to 20 kHz) every curve is stored on.
inline constexpr std::size_t kTargetPoints = 180;
using TargetValues = std::array<double, kTargetPoints>;

inline constexpr std::string_view kTargetHeader = "Ondivale target 1";
inline constexpr std::string_view kTargetExtension = ".odtarget";

// One listed target.
struct TargetEntry {
  std::string name;
  std::string source;
  TargetValues curve{};
  TargetValues spread{};
  std::filesystem::path path;  // empty for factory targets
  bool factory = false;
};

// The 180 values in fixed point with three decimals ('.' whatever the locale; "-0.000" for a small
// negative value), one space apart.
std::string FormatCurveValues(const TargetValues& values);

// The whole target file text.
std::string FormatTargetText(std::string_view name, std::string_view source, const TargetValues& curve,
                             const TargetValues& spread);

// Reads 180 numbers (white space before each skipped; sign, digits, '.', exponent; ',' is no
// decimal separator) into `values`. True only when all 180 were read and are finite; anything after
// the 180th is ignored. The values are unspecified after a failure. Independent of the locale.
bool ParseCurveValues(std::string_view text, TargetValues& values);

// Reads a target text. Failures, each followed by the fallback name:
//   "not an Ondivale target: " (no first line or not the header; `entry` then stays as it was),
//   "the target was written for another frequency grid: " (no "points=180" as the last points line),
//   "the target has no complete curve: " (the last curve line is not 180 finite numbers).
// A missing or damaged spread reads as zeros; an empty name becomes the fallback name, a long one
// is cut to kMaxNameCharacters characters.
bool ParseTargetText(std::istream& in, TargetEntry& entry, std::string& error, std::string_view fallbackName);

}  // namespace ondivale::userfiles
