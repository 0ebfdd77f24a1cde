// Reading the loudness meter's histogram of 400 ms blocks the way BS.1770-4 gates them.
#pragma once

#include <cmath>

#include "engine/loudness_meter.h"

namespace meters_test {

// The relative gate in LUFS: 10 LU below the loudness of every block in the histogram.
inline double RelativeGateLufs(const ondivale::dsp::LoudnessMeter& m) {
  using ondivale::dsp::LoudnessMeter;
  double energy = 0.0;
  double count = 0.0;
  for (int b = 0; b < LoudnessMeter::kHistogramBins; ++b) {
    energy += m.histEnergy[b];
    count += m.histCount[b];
  }
  return -0.691 + 10.0 * std::log10(energy / count) - 10.0;
}

}  // namespace meters_test
