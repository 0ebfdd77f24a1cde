// The guard every Prepare applies to the sample rate it is given.
#pragma once

#include <cmath>

namespace ondivale::dsp {

inline constexpr double kDefaultSampleRate = 48000.0;

// Only a finite, positive rate is usable: anything else would turn the frequency mapping
// into NaN or infinity and from there into out-of-range integers.
inline bool IsUsableSampleRate(double sampleRate) noexcept {
  return std::isfinite(sampleRate) && sampleRate > 0.0;
}

}  // namespace ondivale::dsp
