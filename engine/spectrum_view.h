// The data of the editor's spectrum display, refreshed by the idle handler on the UI thread and
// read there by the display controls, with the display smoothing and the readouts' fade.
#pragma once

#include <array>
#include <cstdint>

#include "engine/frequency_grid.h"
#include "engine/spectrum_analysis.h"

namespace ondivale::dsp {

using GridMask = std::array<bool, kGridPoints>;

struct SpectrumView {
  // Display resolution 0 (1/3 octave), 1 (1/2 octave) or 2 (1 octave); values outside are read
  // as the nearest end.
  std::int32_t resolution = 2;
  Curve inputCurve{};      // dB, main smoother, level-matched, smoothed by resolution
  Curve targetCurve{};     // dB, the current target smoothed by resolution
  Curve targetSpread{};    // dB, its spread smoothed by resolution
  Curve inputFastCurve{};  // dB, fast smoother, level-matched, not smoothed by resolution
  Curve outputCurve{};     // dB, main smoother, level-matched, smoothed by resolution
  bool outputValid = false;
  Curve correctionCurve{};  // dB, response of the correction filters for the displayed gains
  bool correcting = false;  // Correct on and Bypass off: the output path is shown
  bool frozen = false;      // Freeze on
  GridMask active{};        // grid points below half the sample rate
  bool inputValid = false;
  SpectrumAnalysis::Readouts readouts{};
  double fadeShown = 1.0;     // 0..1, what the readouts and the display are drawn with
  double fade = 1.0;          // 0..1, the fade state
  std::int64_t fadeTime = 0;  // steady-clock nanoseconds of the last fade update, 0 = never
};

inline constexpr int kDisplayResolutions = 3;
// The settings menu's names of the resolutions 0..2.
inline constexpr std::array<const char*, kDisplayResolutions> kResolutionMenuTexts{
    "Resolution: fine (1/3 octave)", "Resolution: medium (1/2 octave)", "Resolution: smooth (1 octave)"};

// The resolution clamped to 0..2.
int ClampDisplayResolution(int resolution) noexcept;
// Half-width of the smoothing window in grid points: half the octave width (1/3, 1/2, 1) times
// the grid's 179 / log2(1000) points per octave, rounded: 3, 4, 9.
int DisplayHalfWidth(int resolution) noexcept;

// Smooths the masked points of a curve over +-DisplayHalfWidth masked neighbours, computed from the
// unsmoothed values: a mean of powers for level curves, a plain mean for spreads. Points outside
// the mask keep their value.
void SmoothForDisplay(Curve& curve, const GridMask& mask, int resolution, bool powerMean) noexcept;

// One fade step at `nowNs`: after a pause over 0.5 s (or the first time) the fade jumps to 0 while
// quiet and 1 otherwise; else it falls by 0.5 per second while quiet (2 s to fade out) and rises by
// 2 per second otherwise (0.5 s to fade in). Updates fade, fadeTime and fadeShown.
void UpdateDisplayFade(SpectrumView& view, std::int64_t nowNs, bool quiet) noexcept;

}  // namespace ondivale::dsp
