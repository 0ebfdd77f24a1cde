#include "plugin/tilt_slope.h"

#include <cmath>

#include "engine/correction_filters.h"

namespace ondivale {

double TiltSlopeAt(double tilt, double sampleRate) {
  dsp::CorrectionGains gains;
  gains.tilt = tilt;
  const dsp::CorrectionCascade sections = dsp::DesignCorrectionFilters(gains, {200.0, 2000.0, 6000.0}, sampleRate);
  // A least-squares line through the response over log2 frequency.
  double n = 0.0, sx = 0.0, sy = 0.0, sxy = 0.0, sxx = 0.0;
  for (int i = 0; i < 180; ++i) {
    // The display grid: 20 Hz to 20 kHz in 180 log-spaced points.
    const double f = 20.0 * std::pow(1000.0, static_cast<double>(i) / 179.0);
    if (f < 40.0 || f > 16000.0 || f >= 0.45 * sampleRate) continue;
    const double x = std::log2(f / 1000.0);
    const double y = dsp::CascadeResponseDb(sections, f, sampleRate);
    n += 1.0;
    sx += x;
    sy += y;
    sxy += x * y;
    sxx += x * x;
  }
  const double d = n * sxx - sx * sx;
  return d > 0.0 ? (n * sxy - sx * sy) / d : 0.0;
}

}  // namespace ondivale
