#include "engine/spectrum_view.h"

#include <algorithm>
#include <cmath>

namespace ondivale::dsp {

int ClampDisplayResolution(int resolution) noexcept {
  return std::clamp(resolution, 0, kDisplayResolutions - 1);
}

int DisplayHalfWidth(int resolution) noexcept {
  static constexpr double kOctaves[kDisplayResolutions] = {1.0 / 3.0, 0.5, 1.0};
  const double pointsPerOctave = (kGridPoints - 1) / std::log2(1000.0);
  return static_cast<int>(std::lround(kOctaves[ClampDisplayResolution(resolution)] / 2.0 * pointsPerOctave));
}

void SmoothForDisplay(Curve& curve, const GridMask& mask, int resolution, bool powerMean) noexcept {
  const int h = DisplayHalfWidth(resolution);
  const Curve raw = curve;
  Curve power{};
  if (powerMean) {
    for (int i = 0; i < kGridPoints; ++i) power[i] = mask[i] ? std::pow(10.0, raw[i] / 10.0) : 0.0;
  }
  for (int i = 0; i < kGridPoints; ++i) {
    if (!mask[i]) continue;
    double sum = 0.0;
    int n = 0;
    for (int m = std::max(0, i - h); m <= std::min(i + h, kGridPoints - 1); ++m) {
      if (!mask[m]) continue;
      sum += powerMean ? power[m] : raw[m];
      ++n;
    }
    // n >= 1: the point itself is in the mask.
    curve[i] = powerMean ? 10.0 * std::log10(sum / n) : sum / n;
  }
}

void UpdateDisplayFade(SpectrumView& view, std::int64_t nowNs, bool quiet) noexcept {
  const double elapsed = static_cast<double>(nowNs - view.fadeTime) / 1e9;
  if (view.fadeTime == 0 || elapsed > 0.5) {
    view.fade = quiet ? 0.0 : 1.0;
  } else if (quiet) {
    view.fade = std::max(0.0, view.fade - 0.5 * elapsed);
  } else {
    view.fade = std::min(1.0, view.fade + 2.0 * elapsed);
  }
  view.fadeTime = nowNs;
  view.fadeShown = view.fade;
}

}  // namespace ondivale::dsp
