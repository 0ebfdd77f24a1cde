// The two processor callbacks: one audio block, in place on the outputs, and the reset that the
// host's set-up and stop of processing run.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>

#include "engine/decibels.h"
#include "engine/float_mode.h"
#include "engine/sample_rate.h"
#include "engine/true_peak_meter.h"
#include "plugin/ondivale.h"

namespace ondivale {

namespace {

// Runs of the correction stage; also the size of the dry copy kept for the crossfade and for the
// guard's per-run fallback.
constexpr int kStageRun = 64;
// The offline road converts the dry block to floats for the analysis in runs of this size.
constexpr int kOfflineFeedRun = 512;
// The crossfade between dry and corrected output when correction starts or stops.
constexpr double kCrossfadeSeconds = 0.02;
// The input gate's hysteresis on momentary loudness (ITU-R BS.1770 LUFS): quiet below -45,
// loud again from -43.
constexpr double kGateEnterLufs = -45.0;
constexpr double kGateLeaveLufs = -43.0;

bool On(double value) noexcept {
  return value >= 0.5;
}

// Whether every one of n samples has a magnitude of at most the largest finite 32-bit float
// (NaN fails, being "not within"). The whole run is scanned without a branch per sample: a
// bad sample is rare, and where it sits does not change what the guard does.
bool AllWithinFloatRange(const double* s, int n) noexcept {
#if defined(__GNUC__)
  typedef double Pair __attribute__((vector_size(16)));
  typedef long long PairBits __attribute__((vector_size(16)));
  const Pair limit = {dsp::kLargestFiniteFloat, dsp::kLargestFiniteFloat};
  const PairBits magnitude = {0x7fffffffffffffffLL, 0x7fffffffffffffffLL};
  PairBits within = {-1, -1};
  int i = 0;
  for (; i + 2 <= n; i += 2) {
    Pair v;
    std::memcpy(&v, s + i, sizeof v);
    v = reinterpret_cast<Pair>(reinterpret_cast<PairBits>(v) & magnitude);
    within &= v <= limit;
  }
  bool all = (within[0] & within[1]) != 0;
#else
  bool all = true;
  int i = 0;
#endif
  for (; i < n; ++i) {
    all = all && std::fabs(s[i]) <= dsp::kLargestFiniteFloat;
  }
  return all;
}

}  // namespace

bool Ondivale::IsCorrecting() const {
  // Comparisons with NaN are false: a NaN Correct counts as off, a NaN Bypass as off.
  return On(GetParam(kCorrect)->Value()) && !On(GetParam(kBypass)->Value());
}

void Ondivale::ProcessBlock(double** inputs, double** outputs, int nFrames) {
  const dsp::FloatModeScope floatMode;
  const int nIn = inputs ? NInChansConnected() : 0;
  const int nOut = outputs ? NOutChansConnected() : 0;
  const int n = std::max(nFrames, 0);

  outputGuard.Capture(inputs, nIn, n);
  dsp::CopyInputsToOutputs(inputs, nIn, outputs, nOut, n);

  const int ch = std::min(nOut, 2);
  const bool bypassOn = On(GetParam(kBypass)->Value());

  const bool displayFed = meterReadings.editorOpen.load(std::memory_order_relaxed) && !bypassOn;
  if (displayFed) displayInputRing.Push(outputs, ch, n);

  const bool correcting = IsCorrecting();

  // The input gate pauses the correction while the dry input is quiet.
  if (bypassOn) {
    gateRunning = false;
  } else if (correcting || displayFed) {
    if (!gateRunning) {
      // A fresh run restarts the momentary reading.
      inputGateMeter.RestartMomentary();
    }
    gateRunning = true;
    if (ch == 2 && n > 0 && n <= gateDryFrames && inputGateMeter.ClosesNoBlockWithin(n)) {
      std::memcpy(gateDry.data(), outputs[0], sizeof(double) * static_cast<std::size_t>(n));
      std::memcpy(gateDry.data() + gateDryFrames, outputs[1], sizeof(double) * static_cast<std::size_t>(n));
      gatePending = true;
    } else if (inputGateMeter.Process(outputs, ch, n) > 0) {
      const double threshold = gateQuiet ? kGateLeaveLufs : kGateEnterLufs;
      gateQuiet = inputGateMeter.momentaryLufs < threshold;
      inputQuiet.store(gateQuiet, std::memory_order_relaxed);
    }
  } else {
    gateRunning = false;
  }

  const bool offline = GetRenderingOffline();
  offlineRendering.store(offline, std::memory_order_relaxed);

  // The gains the filter bank follows. Offline they are the ones this block's inline engine just
  // published, taken directly: a worker turn that began before the host switched to offline
  // rendering may still publish once, and must not make two renders of one file differ.
  bool ownGains = false;
  dsp::CorrectionGains gains;
  if (correcting) {
    if (!offline) {
      workerInputRing.Push(outputs, ch, n);
    } else {
      gains = RunOfflineCorrection(outputs, ch, n);
      ownGains = true;
    }
  }
  if (!On(GetParam(kCorrect)->Value())) inlineStarted = false;
  if (!ownGains) gains = LoadGains(publishedGains);

  // A meter reset asked for by now is carried out after the guard's check, before the meters
  // measure the block.
  const bool resetNow = meterReadings.resetRequest.exchange(false, std::memory_order_relaxed);

  // While the gate waits for the output meter and neither closes a block, the filter bank's loop
  // can measure the block for both as it filters it, when nothing that follows changes the
  // samples: a stereo stage fully wet from the start (and so for the whole block), no run
  // falling back to dry, no guard trip (each of which puts the meters back as they were, to
  // measure the final block as usual).
  bool measuredInStage = gatePending && !resetNow && outputMeter.ClosesNoBlockWithin(n) && correcting &&
                         crossfadePosition >= 1.0 && ch == 2 && outputs[0] != outputs[1];
  std::optional<dsp::LoudnessMeter::Progress> outputBefore, gateBefore;
  if (measuredInStage) {
    outputBefore = outputMeter.SavedProgress();
    gateBefore = inputGateMeter.SavedProgress();
  }
  const bool stageRan = RunCorrectionStage(outputs, ch, n, correcting, gains, measuredInStage);
  if (gateBefore && !measuredInStage) {
    outputMeter.RestoreProgress(*outputBefore);
    inputGateMeter.RestoreProgress(*gateBefore);
  }

  if (CheckOutputGuard(outputs, nOut, n) && measuredInStage) {
    // The gate was reset with the trip; the output meter measures the restored block.
    outputMeter.RestoreProgress(*outputBefore);
    measuredInStage = false;
  }
  if (measuredInStage) gatePending = false;

  if (resetNow) {
    outputMeter.ResetHistory();
    truePeakMeter.ResetHold();
    meterReadings.integratedLufs.store(static_cast<float>(dsp::kNoReadingDb), std::memory_order_relaxed);
    meterReadings.integratedSeconds.store(0.0f, std::memory_order_relaxed);
    meterReadings.truePeakHold.store(static_cast<float>(dsp::kNoReadingDb), std::memory_order_relaxed);
  }

  if (!bypassOn) {
    const double* dry[2] = {gateDry.data(), gateDry.data() + gateDryFrames};
    const int closed = measuredInStage ? 0
                       : gatePending   ? outputMeter.ProcessAlongside(outputs, ch, inputGateMeter, dry, 2, n)
                                       : outputMeter.Process(outputs, ch, n);
    gatePending = false;
    if (closed > 0) {
      meterReadings.shortTermLufs.store(static_cast<float>(outputMeter.shortTermLufs), std::memory_order_relaxed);
      meterReadings.integratedLufs.store(static_cast<float>(outputMeter.integratedLufs), std::memory_order_relaxed);
      meterReadings.integratedSeconds.store(static_cast<float>(outputMeter.gatingBlocks * 0.1),
                                            std::memory_order_relaxed);
      meterReadings.quietSeconds.store(static_cast<float>(outputMeter.quietBlocks * 0.1), std::memory_order_relaxed);
    }
    truePeakMeter.Process(outputs, ch, n);
    meterReadings.truePeakRecent.store(truePeakRecentDb.Of(truePeakMeter.maxOverRing), std::memory_order_relaxed);
    meterReadings.truePeakHold.store(truePeakHoldDb.Of(truePeakMeter.peakHold), std::memory_order_relaxed);
  }

  if (displayFed && stageRan) displayOutputRing.Push(outputs, ch, n);
}

float Ondivale::DbConversion::Of(double value) noexcept {
  // Compared bit for bit in effect: the readings are never NaN, and equal values convert alike.
  if (!(value == linear)) {
    linear = value;
    db = static_cast<float>(dsp::TruePeakDb(value));
  }
  return db;
}

dsp::CorrectionGains Ondivale::RunOfflineCorrection(double* const* block, int ch, int n) {
  dsp::CorrectionGains gains = LoadGains(publishedGains);

  if (On(GetParam(kFreeze)->Value())) {
    // Until the capture has written the Frozen parameters the last published gains stay.
    if (IsFreezeReady()) gains = inlineFrozenGains.Get();
    inlineStarted = true;
    inlineFromFreeze = true;
  } else {
    if (!inlineStarted) {
      inlineEngine.Reset();
      inlineStarted = true;
    } else if (inlineFromFreeze) {
      // The correction continues from the frozen values.
      inlineEngine.Reset();
      inlineEngine.gains = gains;
      inlineEngine.targetGains = gains;
    }
    inlineFromFreeze = false;

    inlineEngine.ApplySettings(ReadCorrectionSettings());
    {
      // The one lock of the audio thread, and only while the host renders offline. Only the
      // curve is copied, so nothing is allocated under it.
      const std::lock_guard<std::mutex> lock(targetMutex);
      inlineEngine.targetCurve = currentTarget.curve;
    }
    inlineEngine.HoldAndRelease(outputMeter.quietBlocks * 0.1);
    inlineEngine.quiet = gateQuiet;

    float left[kOfflineFeedRun];
    float right[kOfflineFeedRun];
    if (ch > 0) {
      const double* l = block[0];
      const double* r = ch >= 2 ? block[1] : block[0];
      for (int start = 0; start < n; start += kOfflineFeedRun) {
        const int count = std::min(kOfflineFeedRun, n - start);
        for (int i = 0; i < count; ++i) {
          left[i] = static_cast<float>(l[start + i]);
          right[i] = static_cast<float>(r[start + i]);
        }
        inlineEngine.analysis.Feed(left, right, static_cast<std::size_t>(count));
      }
    }

    gains = inlineEngine.gains;
    for (int b = 0; b < 4; ++b)
      shownConfidence[static_cast<std::size_t>(b)].store(
          static_cast<float>(inlineEngine.confidence[static_cast<std::size_t>(b)]), std::memory_order_relaxed);
  }

  StoreGains(publishedGains, gains);
  StoreGains(shownGains, gains);
  // As the filter bank would read them back from the published values: 32-bit floats.
  for (int k = 0; k < 5; ++k) dsp::GainAt(gains, k) = static_cast<double>(static_cast<float>(dsp::GainAt(gains, k)));
  return gains;
}

bool Ondivale::RunCorrectionStage(double* const* block, int ch, int n, bool correcting, const dsp::CorrectionGains& g,
                                  bool& measure) {
  crossfadeTarget = correcting;
  if (!correcting && !(crossfadePosition > 0.0)) {
    stageActive = false;
    return false;
  }
  if (!stageActive) correctionFilters.ResetState();  // filter states cleared on entry
  stageActive = true;

  const double low = GetParam(kLowCrossover)->Value();
  const double mid = GetParam(kMidCrossover)->Value();
  const double high = GetParam(kHighCrossover)->Value();
  // One sum tells whether any of the eight is NaN or infinite.
  if (std::isfinite(low + mid + high + g.tilt + g.low + g.loMid + g.hiMid + g.high)) {
    correctionFilters.targetGain = g;
    correctionFilters.targetSplit = {low, mid, high};
  }

  const bool guardOn = outputGuard.enabled;
  double dry[2][kStageRun];
  for (int start = 0; start < n; start += kStageRun) {
    const int r = std::min(kStageRun, n - start);
    double* run[2] = {nullptr, nullptr};
    for (int c = 0; c < ch; ++c) {
      run[c] = block[c] + start;
      std::memcpy(dry[c], run[c], sizeof(double) * static_cast<std::size_t>(r));
    }
    if (measure) {
      correctionFilters.ProcessMeasured(run[0], run[1], r, outputMeter, inputGateMeter, gateDry.data() + start,
                                        gateDry.data() + gateDryFrames + start);
    } else {
      correctionFilters.Process(run, ch, r);
    }

    if (guardOn) {
      bool blewUp = false;
      for (int c = 0; c < ch; ++c) blewUp = blewUp || !std::isfinite(run[c][r - 1]);
      if (blewUp) {
        measure = false;  // the run's output is not what was measured
        correctionFilters.ResetState();
        for (int c = 0; c < ch; ++c) std::memcpy(run[c], dry[c], sizeof(double) * static_cast<std::size_t>(r));
      }
    }

    double position = crossfadePosition;
    if (crossfadeTarget && position >= 1.0) {
      // Fully wet and staying so: every step would give min(1 + step, 1) = 1 and keep the
      // filtered samples.
      crossfadePosition = 1.0;
      continue;
    }
    const double step = crossfadeStep;
    for (int i = 0; i < r; ++i) {
      position = crossfadeTarget ? std::min(position + step, 1.0) : std::max(position - step, 0.0);
      if (position >= 1.0) continue;  // fully wet: the filtered sample stays
      for (int c = 0; c < ch; ++c) {
        const double d = dry[c][i];
        run[c][i] = position <= 0.0 ? d : d + (run[c][i] - d) * position;
      }
    }
    crossfadePosition = position;
  }
  return true;
}

bool Ondivale::CheckOutputGuard(double* const* block, int nOut, int n) {
  if (!outputGuard.enabled || nOut <= 0 || !block) return false;
  for (int c = 0; c < nOut; ++c) {
    if (!AllWithinFloatRange(block[c], n)) {
      outputGuard.Restore(block, nOut, n);
      correctionFilters.ResetState();
      // The reset leaves nothing of the block's filtering, so any that waits is dropped.
      inputGateMeter.Reset();
      gatePending = false;
      guardTripCount.fetch_add(1, std::memory_order_relaxed);
      return true;
    }
  }
  return false;
}

void Ondivale::OnReset() {
  const double rate = GetSampleRate();
  // A rate that is not finite and positive prepares nothing: the last preparation stays, and the
  // worker and the display keep following the last usable rate.
  const bool usable = dsp::IsUsableSampleRate(rate);
  if (usable) hostSampleRate.store(rate, std::memory_order_relaxed);
  // The binding stores the process mode before this call; the worker learns of an offline render
  // before its first block.
  offlineRendering.store(GetRenderingOffline(), std::memory_order_relaxed);

  outputMeter.RestartMomentary();
  meterReadings.quietSeconds.store(0.0f, std::memory_order_relaxed);
  inlineStarted = false;

  inputGateMeter.RestartMomentary();
  gateQuiet = false;
  inputQuiet.store(false, std::memory_order_relaxed);

  outputGuard.Resize(GetBlockSize(), MaxNOutChans());
  gatePending = false;
  if (GetBlockSize() > gateDryFrames) {
    gateDryFrames = GetBlockSize();
    gateDry.assign(2 * static_cast<std::size_t>(gateDryFrames), 0.0);
  }

  if (!usable || rate == meterReadings.preparedRate) return;

  outputMeter.Prepare(rate);
  inputGateMeter.Prepare(rate);
  inputGateMeter.gatingEnabled = false;  // the gate only uses momentary loudness
  truePeakMeter.Prepare(rate);
  correctionFilters.Prepare(rate);

  const bool correcting = IsCorrecting();
  crossfadeStep = 1.0 / ((rate > 0.0 ? rate : 48000.0) * kCrossfadeSeconds);
  // A rate change while correcting starts fully wet.
  crossfadePosition = correcting ? 1.0 : 0.0;
  crossfadeTarget = correcting;
  stageActive = correcting;

  inlineEngine.Prepare(rate);

  meterReadings.preparedRate = rate;
  meterReadings.shortTermLufs.store(static_cast<float>(dsp::kNoReadingDb), std::memory_order_relaxed);
  meterReadings.truePeakRecent.store(static_cast<float>(dsp::kNoReadingDb), std::memory_order_relaxed);
  meterReadings.integratedLufs.store(static_cast<float>(dsp::kNoReadingDb), std::memory_order_relaxed);
  meterReadings.truePeakHold.store(static_cast<float>(dsp::kNoReadingDb), std::memory_order_relaxed);
  meterReadings.integratedSeconds.store(0.0f, std::memory_order_relaxed);
}

}  // namespace ondivale
