// The plug-in's parameters in their fixed order, its names and the editor's size rules: plain
// values that the plug-in, its editor and its tests share.
#pragma once

#include <array>

namespace ondivale {

// The 18 parameters in their fixed order (host list, saved values).
enum EParams {
  kBypass = 0,
  kLoudnessTarget,
  kLowCrossover,
  kHighCrossover,
  kCorrect,
  kCorrectTilt,
  kCorrectLow,
  kCorrectLoMid,
  kCorrectHigh,
  kCorrectSpeed,
  kFreeze,
  kFrozenTilt,
  kFrozenLow,
  kFrozenLoMid,
  kFrozenHigh,
  kMidCrossover,
  kCorrectHiMid,
  kFrozenHiMid,
  kNumParams
};

// The five correction values in band order (tilt, low, lo-mid, hi-mid, high).
inline constexpr std::array<int, 5> kAmountParams{kCorrectTilt, kCorrectLow, kCorrectLoMid, kCorrectHiMid,
                                                  kCorrectHigh};
inline constexpr std::array<int, 5> kFrozenParams{kFrozenTilt, kFrozenLow, kFrozenLoMid, kFrozenHiMid, kFrozenHigh};
inline constexpr std::array<int, 4> kFrozenBandParams{kFrozenLow, kFrozenLoMid, kFrozenHiMid, kFrozenHigh};
// Crossovers low, mid, high.
inline constexpr std::array<int, 3> kCrossoverParams{kLowCrossover, kMidCrossover, kHighCrossover};

inline constexpr const char* kPluginName = "Ondivale";
inline constexpr const char* kMakerName = "Tessivar";
inline constexpr const char* kVersionText = "0.4.17";
inline constexpr int kVendorVersion = 0x411;
// This product's member in the maker's update feed.
inline constexpr const char* kUpdateProductKey = "ondivale";
inline constexpr int kEditorWidth = 640;
inline constexpr int kEditorHeight = 400;
inline constexpr int kEditorMinWidth = 480;
inline constexpr int kEditorMinHeight = 300;
inline constexpr int kEditorMaxWidth = 1280;
inline constexpr int kEditorMaxHeight = 800;

}  // namespace ondivale
