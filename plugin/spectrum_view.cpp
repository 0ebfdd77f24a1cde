// The data of the spectrum display, rebuilt on the UI thread once per idle call while the editor
// is open: the two display analyses are fed from the display rings, and their curves, the target,
// the readouts and the correction filters' response are gathered into `view`.
#include <chrono>
#include <cmath>

#include "engine/correction_filters.h"
#include "plugin/ondivale.h"

namespace ondivale {
namespace {

constexpr int kDrainChunk = 4096;

// Empties a display ring into an analysis in chunks; an analysis that is not prepared ignores
// the samples.
void DrainRing(dsp::AudioRing& ring, dsp::SpectrumAnalysis& analysis, std::vector<float>& left,
               std::vector<float>& right) noexcept {
  if (left.size() < static_cast<std::size_t>(kDrainChunk) || right.size() < static_cast<std::size_t>(kDrainChunk)) {
    ring.Discard();
    return;
  }
  for (;;) {
    const int k = ring.Read(left.data(), right.data(), kDrainChunk);
    if (k <= 0) break;
    analysis.Feed(left.data(), right.data(), static_cast<std::size_t>(k));
  }
}

std::int64_t SteadyNowNs() noexcept {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void Ondivale::SmoothTargetForDisplay() {
  const double rate = hostSampleRate.load(std::memory_order_relaxed);
  if (rate != displayRate || std::isnan(rate) || std::isnan(displayRate)) {
    try {
      // Preparing resets the analyses, so the curves restart at the new rate.
      inputAnalysis.Prepare(rate);
      outputAnalysis.Prepare(rate);
      drainLeft.resize(kDrainChunk);
      drainRight.resize(kDrainChunk);
      displayRate = rate;
    } catch (const std::exception&) {
      // Out of memory on the first preparation: the analyses stay unprepared and the next idle
      // call tries again.
    }
  }
  dsp::Curve curve;
  dsp::Curve spread;
  {
    std::lock_guard<std::mutex> lock(targetMutex);
    curve = currentTarget.curve;
    spread = currentTarget.spread;
  }
  view.resolution = viewResolution.load(std::memory_order_relaxed);
  DisplayInputs& last = displayInputs;
  // The smoothing of an unchanged target is what it was; so are the view's curves, unless
  // something else wrote them since.
  if (last.targetValid && last.resolution == view.resolution && last.active == inputAnalysis.active &&
      last.targetCurve == curve && last.targetSpread == spread && view.targetCurve == last.smoothedCurve &&
      view.targetSpread == last.smoothedSpread && view.active == inputAnalysis.active)
    return;
  last.targetCurve = curve;
  last.targetSpread = spread;
  last.active = inputAnalysis.active;
  last.resolution = view.resolution;
  dsp::SmoothForDisplay(curve, inputAnalysis.active, view.resolution, true);
  dsp::SmoothForDisplay(spread, inputAnalysis.active, view.resolution, false);
  view.targetCurve = curve;
  view.targetSpread = spread;
  view.active = inputAnalysis.active;
  last.smoothedCurve = curve;
  last.smoothedSpread = spread;
  last.targetValid = true;
}

const dsp::Curve& Ondivale::MeasuredCurve(DisplayInputs::Measured& last, const dsp::SpectrumAnalysis& analysis,
                                          const dsp::Curve& powers, const dsp::Curve& target, bool smoothed,
                                          int resolution) {
  if (last.valid && last.smoothed == smoothed && (!smoothed || last.resolution == resolution) &&
      last.powers == powers && last.active == analysis.active && last.target == target)
    return last.curve;
  last.curve = dsp::SpectrumAnalysis::LevelMatchedCurve(analysis, powers, target);
  if (smoothed) dsp::SmoothForDisplay(last.curve, analysis.active, resolution, true);
  last.powers = powers;
  last.active = analysis.active;
  last.target = target;
  last.resolution = resolution;
  last.smoothed = smoothed;
  last.valid = true;
  return last.curve;
}

void Ondivale::RefreshSpectrumView() {
  SmoothTargetForDisplay();

  const double low = GetParam(kLowCrossover)->Value();
  const double mid = GetParam(kMidCrossover)->Value();
  const double high = GetParam(kHighCrossover)->Value();
  const dsp::SplitFrequencies splits = dsp::NormaliseSplits(low, mid, high);
  inputAnalysis.SetSplitFrequencies(splits[0], splits[1], splits[2]);
  outputAnalysis.SetSplitFrequencies(splits[0], splits[1], splits[2]);

  // Live learning's hop callback runs inside this drain.
  DrainRing(displayInputRing, inputAnalysis, drainLeft, drainRight);

  const bool correctingShown = GetParam(kCorrect)->Value() >= 0.5 && !(GetParam(kBypass)->Value() >= 0.5);
  if (correctingShown && !outputViewActive) {
    // Output frames from before correction was switched on would show the uncorrected sound.
    outputAnalysis.Reset();
    displayOutputRing.Discard();
  }
  outputViewActive = correctingShown;
  DrainRing(displayOutputRing, outputAnalysis, drainLeft, drainRight);

  const int resolution = view.resolution;
  view.inputFastCurve = MeasuredCurve(displayInputs.inputFast, inputAnalysis, inputAnalysis.fastSmoothed,
                                      view.targetCurve, false, resolution);
  view.inputCurve =
      MeasuredCurve(displayInputs.input, inputAnalysis, inputAnalysis.mainSmoothed, view.targetCurve, true, resolution);

  view.outputValid = correctingShown && outputAnalysis.primed && outputAnalysis.silenceSeconds < 1.0;
  if (view.outputValid) {
    view.outputCurve = MeasuredCurve(displayInputs.output, outputAnalysis, outputAnalysis.mainSmoothed,
                                     view.targetCurve, true, resolution);
  }
  view.inputValid = inputAnalysis.primed && inputAnalysis.silenceSeconds < 1.0;

  dsp::UpdateDisplayFade(view, SteadyNowNs(), inputQuiet.load(std::memory_order_relaxed));

  const bool frozen = GetParam(kFreeze)->Value() >= 0.5;
  std::array<double, dsp::SpectrumAnalysis::kBands> activity = dsp::SpectrumAnalysis::BandActivity(inputAnalysis);
  if (correctingShown && !frozen) {
    for (std::size_t b = 0; b < activity.size(); ++b)
      activity[b] = static_cast<double>(shownConfidence[b].load(std::memory_order_relaxed));
  }
  const dsp::SpectrumAnalysis& measured = view.outputValid ? outputAnalysis : inputAnalysis;
  DisplayInputs::ReadoutsMade& made = displayInputs.readouts;
  const bool live = measured.primed && measured.silenceSeconds < 1.0;
  if (!made.valid || made.analysis != &measured || made.live != live ||
      (live && (made.powers != measured.slowSmoothed || made.active != measured.active ||
                made.bandLevel != measured.bandLevel || made.bandPeak != measured.bandPeak ||
                made.target != view.targetCurve || made.splits != splits || made.activity != activity))) {
    made.readouts = dsp::SpectrumAnalysis::DisplayReadouts(measured, view.targetCurve, splits, activity);
    made.analysis = &measured;
    made.live = live;
    made.powers = measured.slowSmoothed;
    made.active = measured.active;
    made.bandLevel = measured.bandLevel;
    made.bandPeak = measured.bandPeak;
    made.target = view.targetCurve;
    made.splits = splits;
    made.activity = activity;
    made.valid = true;
  }
  view.readouts = made.readouts;

  displayGains = LoadGains(publishedGains);
  view.correcting = correctingShown;
  view.frozen = frozen;

  if (correctingShown) {
    const double rate = hostSampleRate.load(std::memory_order_relaxed);
    DisplayInputs& last = displayInputs;
    const bool same = last.responseValid && last.gains == displayGains &&
                      last.crossovers == std::array<double, 3>{low, mid, high} && last.rate == rate &&
                      view.correctionCurve == last.response;
    if (!same) {
      // The raw crossover values: the filter design applies its own band rules.
      const dsp::CorrectionCascade sections = dsp::DesignCorrectionFilters(displayGains, {low, mid, high}, rate);
      for (int i = 0; i < dsp::kGridPoints; ++i) {
        const double f = dsp::FrequencyGrid::Frequency(i);
        view.correctionCurve[static_cast<std::size_t>(i)] =
            f < rate / 2.0 ? dsp::CascadeResponseDb(sections, f, rate) : 0.0;
      }
      last.gains = displayGains;
      last.crossovers = {low, mid, high};
      last.rate = rate;
      last.response = view.correctionCurve;
      last.responseValid = true;
    }
  }
}

}  // namespace ondivale
