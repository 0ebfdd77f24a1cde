#pragma once

// The engine's two "no value" levels and its floored conversion of a power to dB. A linear
// amplitude becomes dB through TruePeakDb (engine/true_peak_meter.h), which floors at kNoReadingDb.
// One definition each, so that two readings of one quantity never differ in the last bit or in
// how they treat silence and NaN.

#include <algorithm>
#include <cmath>

namespace ondivale::dsp {

// The meters' no-reading value (LUFS and dBTP): what a loudness or true-peak meter reports when
// it has nothing to measure, and the floor of every one of their readings. The editor shows any
// value at or below -149 as no reading.
inline constexpr double kNoReadingDb = -150.0;

// Band levels, their peak holds and the readouts built from them when a band has no value. It lies
// far below kNoReadingDb and below any level PowerDb gives (-300 dB is its floor), so "no value"
// is recognised with a comparison against -299.
inline constexpr double kNoValueDb = -300.0;

// The power below which PowerDb does not look: 10 log10(1e-30) = -300 dB.
inline constexpr double kPowerFloor = 1e-30;

// 10 log10 of a power (a mean square or a band power), floored at kPowerFloor so that silence gives
// -300 dB instead of minus infinity. NaN stays NaN.
inline double PowerDb(double power) noexcept {
  return 10.0 * std::log10(std::max(power, kPowerFloor));
}

}  // namespace ondivale::dsp
