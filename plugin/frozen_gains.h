// The worker's cache of the frozen gains: a cascade design and up to four limit passes are only
// worth doing again when one of the fourteen values they depend on has changed.
#pragma once

#include <array>
#include <cstddef>

#include "engine/correction_types.h"

namespace ondivale {

class Ondivale;

struct FrozenGainsCache {
  static constexpr std::size_t kInputs = 14;

  explicit FrozenGainsCache(Ondivale* owner) noexcept;

  // Reads the fourteen inputs now; when any differs from the stored one (a NaN always does),
  // stores Ondivale::FrozenGains() and the inputs. Returns the stored gains.
  dsp::CorrectionGains Get();

  // In this order: Frozen Tilt, tilt amount, the three raw crossovers, the host sample rate,
  // Frozen Low, Lo-Mid, Hi-Mid and High, and the four band amounts.
  std::array<double, kInputs> ReadInputs() const;

  Ondivale* plugin = nullptr;            // not owned
  std::array<double, kInputs> inputs{};  // quiet NaN at construction: the first Get computes
  dsp::CorrectionGains gains{};
  std::size_t computations = 0;  // how many times Get designed afresh
};

}  // namespace ondivale
