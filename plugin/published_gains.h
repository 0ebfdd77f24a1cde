// The five correction gains handed between threads as individually atomic 32-bit floats (band
// order tilt, low, lo-mid, hi-mid, high). A reader may see a mix of two consecutive writers'
// values, which the filter bank's glide makes harmless.
#pragma once

#include <array>
#include <atomic>

#include "engine/correction_types.h"

namespace ondivale {

using AtomicGains = std::array<std::atomic<float>, 5>;

inline dsp::CorrectionGains LoadGains(const AtomicGains& from) noexcept {
  dsp::CorrectionGains g;
  for (int k = 0; k < 5; ++k)
    dsp::GainAt(g, k) = static_cast<double>(from[static_cast<std::size_t>(k)].load(std::memory_order_relaxed));
  return g;
}

inline void StoreGains(AtomicGains& to, const dsp::CorrectionGains& g) noexcept {
  for (int k = 0; k < 5; ++k)
    to[static_cast<std::size_t>(k)].store(static_cast<float>(dsp::GainAt(g, k)), std::memory_order_relaxed);
}

}  // namespace ondivale
