// Level matching and band readouts computed from a SpectrumAnalysis.
#include <algorithm>
#include <cmath>

#include "engine/decibels.h"
#include "engine/spectrum_analysis.h"

namespace ondivale::dsp {
namespace {

// A total weight at or below this counts as no data, so RobustLocation never divides by it.
constexpr double kTinyWeight = 1e-12;
constexpr int kPasses = 4;
constexpr int kReweightSteps = 8;
// Cauchy scales of the robust estimates: a band whose slope lies 0.4 dB per octave (or whose
// offset lies 2 dB) away from the current estimate counts half.
constexpr double kSlopeScale = 0.4;
constexpr double kOffsetScale = 2.0;

double Clamp01(double x) noexcept {
  return std::clamp(x, 0.0, 1.0);
}

// Cauchy-weighted location of `values` over the bands where `use` holds: the weighted mean,
// then eight re-weightings with w / (1 + ((v - estimate) / scale)^2).
double RobustLocation(const std::array<double, 4>& values, const std::array<double, 4>& weights,
                      const std::array<bool, 4>& use, double scale) noexcept {
  double sw = 0.0, swv = 0.0;
  for (int b = 0; b < 4; ++b) {
    if (!use[b]) continue;
    sw += weights[b];
    swv += weights[b] * values[b];
  }
  if (sw <= kTinyWeight) return 0.0;
  double estimate = swv / sw;
  for (int step = 0; step < kReweightSteps; ++step) {
    double su = 0.0, suv = 0.0;
    for (int b = 0; b < 4; ++b) {
      if (!use[b]) continue;
      const double d = (values[b] - estimate) / scale;
      const double u = weights[b] / (1.0 + d * d);
      su += u;
      suv += u * values[b];
    }
    if (su <= kTinyWeight) break;
    estimate = suv / su;
  }
  return estimate;
}

}  // namespace

Curve SpectrumAnalysis::LevelMatchedCurve(const SpectrumAnalysis& analysis, const Curve& powers,
                                          const Curve& target) noexcept {
  Curve curve{};
  double measured = 0.0, wanted = 0.0;
  for (int i = 0; i < kGridPoints; ++i) {
    curve[i] = PowerDb(powers[i]);
    if (analysis.active[i] && FrequencyGrid::InLevelRange(analysis.frequency[i])) {
      measured += powers[i];
      wanted += std::pow(10.0, target[i] / 10.0);
    }
  }
  const double shift = measured > 0.0 && wanted > 0.0 ? 10.0 * std::log10(wanted / measured) : 0.0;
  for (double& v : curve) v += shift;
  return curve;
}

std::array<double, 4> SpectrumAnalysis::BandActivity(const SpectrumAnalysis& analysis) noexcept {
  std::array<double, 4> activity{1.0, 1.0, 1.0, 1.0};
  for (int b = 0; b < kBands; ++b) {
    const double level = analysis.bandLevel[b];
    const double peak = analysis.bandPeak[b];
    // Full weight within 10 dB of the peak hold, none 20 dB or more below it.
    if (level > -299.0 && peak > -299.0) activity[b] = Clamp01((20.0 - (peak - level)) / 10.0);
  }
  return activity;
}

SpectrumAnalysis::Readouts SpectrumAnalysis::ComputeReadouts(const SpectrumAnalysis& analysis, const Curve& deviation,
                                                             const SplitFrequencies& splits,
                                                             const std::array<double, 4>& activity) noexcept {
  struct BandSums {
    int nSlope = 0;
    double sx = 0.0, sxx = 0.0, sdev = 0.0, sxdev = 0.0;
    int nLevel = 0;
    double levelDev = 0.0, levelX = 0.0;
  };
  std::array<BandSums, 4> sums{};
  for (int i = 0; i < kGridPoints; ++i) {
    if (!analysis.active[i]) continue;
    const double f = analysis.frequency[i];
    const bool slope = FrequencyGrid::InSlopeRange(f);
    const bool level = FrequencyGrid::InLevelRange(f);
    if (!slope && !level) continue;
    BandSums& s = sums[BandOf(f, splits)];
    const double x = analysis.octave[i];
    const double d = deviation[i];
    if (slope) {
      ++s.nSlope;
      s.sx += x;
      s.sxx += x * x;
      s.sdev += d;
      s.sxdev += x * d;
    }
    if (level) {
      ++s.nLevel;
      s.levelDev += d;
      s.levelX += x;
    }
  }

  std::array<double, 4> slopeOf{};
  std::array<bool, 4> hasSlope{};
  std::array<bool, 4> hasLevel{};
  std::array<double, 4> mean{};
  double top = -HUGE_VAL;
  for (int b = 0; b < kBands; ++b) {
    const BandSums& s = sums[b];
    const double n = s.nSlope;
    const double denominator = n * s.sxx - s.sx * s.sx;
    if (s.nSlope >= 4 && denominator > 1e-9) {
      hasSlope[b] = true;
      slopeOf[b] = (n * s.sxdev - s.sdev * s.sx) / denominator;
    }
    if (s.nLevel > 0) {
      hasLevel[b] = true;
      mean[b] = s.levelDev / s.nLevel;
      top = std::max(top, mean[b]);
    }
  }

  // A band 25 dB or more below the loudest band's mean has no weight, one within 15 dB full.
  std::array<double, 4> prior{};
  for (int b = 0; b < kBands; ++b) {
    prior[b] = hasLevel[b] ? std::min(Clamp01((25.0 - (top - mean[b])) / 10.0), Clamp01(activity[b])) : 0.0;
  }

  Readouts r;
  std::array<double, 4> w = prior;
  for (int pass = 0; pass < kPasses; ++pass) {
    const double tilt = RobustLocation(slopeOf, w, hasSlope, kSlopeScale);
    std::array<double, 4> residual{};
    for (int b = 0; b < kBands; ++b) {
      if (hasLevel[b]) residual[b] = (sums[b].levelDev - tilt * sums[b].levelX) / sums[b].nLevel;
    }
    const double centre = RobustLocation(residual, w, hasLevel, kOffsetScale);
    r.tilt = tilt;
    for (int b = 0; b < kBands; ++b) {
      r.bandOffset[b] = residual[b] - centre;
      // A band 25 dB or more below the centre loses its weight; from -15 dB up it keeps its prior.
      w[b] = std::min(Clamp01((r.bandOffset[b] + 25.0) / 10.0), prior[b]);
    }
  }
  r.bandWeight = w;
  r.valid = false;
  return r;
}

SpectrumAnalysis::Readouts SpectrumAnalysis::DisplayReadouts(const SpectrumAnalysis& analysis, const Curve& target,
                                                             const SplitFrequencies& splits,
                                                             const std::array<double, 4>& activity) noexcept {
  if (!analysis.primed || analysis.silenceSeconds >= 1.0) return Readouts{};
  const Curve levelled = LevelMatchedCurve(analysis, analysis.slowSmoothed, target);
  Curve deviation{};
  for (int i = 0; i < kGridPoints; ++i) deviation[i] = levelled[i] - target[i];
  Readouts r = ComputeReadouts(analysis, deviation, splits, activity);
  r.valid = true;
  return r;
}

bool NormalisedCurveFromPowers(const Curve& powers, Curve& curve) noexcept {
  curve.fill(0.0);
  int first = -1;
  double last = 0.0;
  for (int i = 0; i < kGridPoints; ++i) {
    if (powers[i] > 0.0) {
      last = 10.0 * std::log10(powers[i]);
      if (first < 0) first = i;
    }
    curve[i] = last;
  }
  if (first < 0) {
    curve.fill(0.0);
    return false;
  }
  for (int i = 0; i < first; ++i) curve[i] = curve[first];
  double sum = 0.0;
  int count = 0;
  for (int i = 0; i < kGridPoints; ++i) {
    if (!FrequencyGrid::InLevelRange(FrequencyGrid::Frequency(i))) continue;
    sum += std::pow(10.0, curve[i] / 10.0);
    ++count;
  }
  const double offset = 10.0 * std::log10(sum / count);
  for (double& v : curve) v -= offset;
  return true;
}

}  // namespace ondivale::dsp
