#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace ondivale::dsp {

// Samples in one 100 ms metering block: round(0.1 x rate), at least one sample. The rounding is
// done in double and clamped before the conversion, so a nonsensical rate from a host (zero,
// negative, NaN, absurdly large) gives a usable block length instead of an out-of-range cast.
inline int32_t MeterBlockLength(double sampleRate) {
  double samples = std::round(0.1 * sampleRate);
  if (!(samples >= 1.0)) {
    samples = 1.0;
  }
  constexpr double kLargest = static_cast<double>(std::numeric_limits<int32_t>::max());
  if (samples > kLargest) {
    samples = kLargest;
  }
  return static_cast<int32_t>(samples);
}

}  // namespace ondivale::dsp
