#include "engine/correction_engine.h"

#include <algorithm>
#include <cmath>

#include "engine/decibels.h"
#include "engine/gain_fit.h"
#include "engine/sample_rate.h"

namespace ondivale::dsp {
namespace {

constexpr double kEngineMainTau = 1.0;
constexpr double kInitialLevelPeak = -200.0;
constexpr double kPeakFallDbPerSecond = 1.0;
constexpr double kRefitWindowDb = 20.0;    // refit only hops within 20 dB of the recent peak
constexpr double kTrustThreshold = 0.5;    // confidence and weight above which a band counts
constexpr double kHoldSeconds = 8.0;       // quiet output before the release starts
constexpr double kReleasePerSecond = 0.5;  // the fade takes 2 s
constexpr double kMinGlideTau = 0.25;

}  // namespace

std::array<double, kGridPoints> CorrectionEngine::PointOctaves() noexcept {
  std::array<double, kGridPoints> octave{};
  for (int i = 0; i < kGridPoints; ++i) octave[i] = std::log2(FrequencyGrid::Frequency(i) / 1000.0);
  return octave;
}

void CorrectionEngine::Prepare(double rate) {
  if (!IsUsableSampleRate(rate)) {
    if (analysis.IsPrepared()) return;
    rate = kDefaultSampleRate;
  }
  analysis.Prepare(rate);
  sampleRate = rate;
  analysis.mainTau = kEngineMainTau;
  analysis.SetCallback(
      [this](const Curve&, double meanSquare, double hopSeconds) { UpdateHop(meanSquare, hopSeconds); });
  Reset();
}

void CorrectionEngine::Reset() noexcept {
  analysis.Reset();
  gains = {};
  targetGains = {};
  confidence.fill(1.0);
  levelPeak = kInitialLevelPeak;
  tiltValid = true;
  releasing = false;
  released = false;
}

void CorrectionEngine::ApplySettings(const CorrectionSettings& newSettings) noexcept {
  settings = newSettings;
  const SplitFrequencies s = SplitsOf(settings);
  analysis.SetSplitFrequencies(s[0], s[1], s[2]);
}

void CorrectionEngine::HoldAndRelease(double quietSeconds) noexcept {
  if (quietSeconds < kHoldSeconds) {
    releasing = false;
    released = false;
    return;
  }
  if (released) return;
  if (!releasing) {
    releasing = true;
    heldGains = gains;
    releaseStart = quietSeconds;
  }
  const double factor = std::clamp(1.0 - (quietSeconds - releaseStart) * kReleasePerSecond, 0.0, 1.0);
  if (factor > 0.0) {
    for (int k = 0; k < kCorrectionControls; ++k) {
      GainAt(gains, k) = GainAt(heldGains, k) * factor;
    }
    targetGains = gains;
  } else {
    Reset();
    releasing = true;
    released = true;
  }
}

void CorrectionEngine::UpdateHop(double meanSquare, double hopSeconds) noexcept {
  if (releasing || quiet) return;
  const double level = PowerDb(meanSquare);
  levelPeak = std::max(levelPeak - kPeakFallDbPerSecond * hopSeconds, level);

  if (level >= levelPeak - kRefitWindowDb) {
    const Curve levelled = SpectrumAnalysis::LevelMatchedCurve(analysis, analysis.mainSmoothed, targetCurve);
    Curve deviation{};
    for (int i = 0; i < kGridPoints; ++i) deviation[i] = levelled[i] - targetCurve[i];
    const auto activity = SpectrumAnalysis::BandActivity(analysis);
    const SplitFrequencies splits = SplitsOf(settings);
    SpectrumAnalysis::Readouts r = SpectrumAnalysis::ComputeReadouts(analysis, deviation, splits, activity);

    std::array<bool, 4> held{};
    int weighty = 0;
    int confident = 0;
    for (int b = 0; b < 4; ++b) {
      // Trust rises by at most 1 per second of analysed audio and falls at once.
      confidence[b] = std::min(confidence[b] + hopSeconds, r.bandWeight[b]);
      r.bandOffset[b] *= r.bandWeight[b];
      held[b] = confidence[b] <= kTrustThreshold;
      if (r.bandWeight[b] > kTrustThreshold) ++weighty;
      if (confidence[b] > kTrustThreshold) ++confident;
    }
    tiltValid = weighty >= 2 && confident >= 2;
    const double tilt = tiltValid ? r.tilt : 0.0;

    // The readouts say how far the signal lies above the target, so the correction asks
    // for their negative, scaled by the amounts.
    const std::array<double, 4> amount{settings.lowAmount, settings.loMidAmount, settings.hiMidAmount,
                                       settings.highAmount};
    Curve desired{};
    for (int i = 0; i < kGridPoints; ++i) {
      const double f = analysis.frequency[i];
      if (!FrequencyGrid::InLevelRange(f)) continue;
      const int b = BandOf(f, splits);
      desired[i] = -(pointOctave[i] * tilt * settings.tiltAmount + r.bandOffset[b] * amount[b]);
    }
    const ControlLocks locks{!tiltValid, held[0], held[1], held[2], held[3]};
    targetGains = FitCorrectionGains(desired, settings, sampleRate, locks, gains, fitBasis);
  }

  const double tau = std::max(settings.speedSeconds * 0.25, kMinGlideTau);
  const double step = 1.0 - std::exp(-hopSeconds / tau);
  gains.tilt += (targetGains.tilt - gains.tilt) * step * (tiltValid ? 1.0 : 0.0);
  for (int b = 0; b < 4; ++b) {
    double& g = GainAt(gains, b + 1);
    g += (GainAt(targetGains, b + 1) - g) * step * confidence[b];
  }
}

}  // namespace ondivale::dsp
