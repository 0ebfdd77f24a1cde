// From a desired correction curve to the five correction gains, and the 6 dB response limit.
#pragma once

#include <array>

#include "engine/correction_filters.h"
#include "engine/correction_types.h"
#include "engine/frequency_grid.h"

namespace ondivale::dsp {

// Lock flags in band order (tilt, low, lo-mid, hi-mid, high).
using ControlLocks = std::array<bool, kCorrectionControls>;

inline constexpr double kResponseLimitDb = 6.0;

// Least-squares fit of the five gains whose cascade comes closest to `desired` over the grid
// points from 40 Hz to 16 kHz below 0.45 x sampleRate, outside the locked bands. A ridge of
// 0.1 % of the mean diagonal keeps the system regular; locked controls keep `lockValue`. The
// result always passes through LimitCorrectionGains. Pure, fixed-size storage, no allocation.
CorrectionGains FitCorrectionGains(const Curve& desired, const CorrectionSettings& settings, double sampleRate,
                                   const ControlLocks& locked, const CorrectionGains& lockValue) noexcept;

// What the fit computes from the rate and the raw splits alone: the unit-circle points of the
// grid frequencies below 0.45 x sampleRate (the first `count`) and the responses there of the
// five unit-gain cascades. An owner that fits every hop keeps one; the overload below rebuilds
// it only when the rate or a raw split differs from the ones it was built for, and otherwise
// gives exactly the results of the pure overload.
struct FitBasis {
  bool built = false;
  double sampleRate = 0.0;
  SplitFrequencies raw{};
  int count = 0;
  std::array<ResponsePoint, kGridPoints> point{};
  std::array<std::array<double, kCorrectionControls>, kGridPoints> response{};
};
CorrectionGains FitCorrectionGains(const Curve& desired, const CorrectionSettings& settings, double sampleRate,
                                   const ControlLocks& locked, const CorrectionGains& lockValue,
                                   FitBasis& basis) noexcept;

// Scales all five gains together (at most four times) until the cascade's response stays
// within 6 dB at every grid point below 0.45 x sampleRate. Changes `gains` and returns it.
CorrectionGains LimitCorrectionGains(CorrectionGains& gains, const CorrectionSettings& settings,
                                     double sampleRate) noexcept;

// The largest |response| of the cascade for `gains` over the grid points below
// 0.45 x sampleRate (NaN responses ignored); the limit's measurement.
double PeakResponseDb(const CorrectionGains& gains, const CorrectionSettings& settings, double sampleRate) noexcept;

}  // namespace ondivale::dsp
