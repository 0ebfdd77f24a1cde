// The correction worker thread bound to the plug-in, the frozen gains and their capture.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/correction_engine.h"
#include "engine/gain_fit.h"
#include "plugin/correction_worker.h"
#include "plugin/ondivale.h"

namespace ondivale {

namespace {

bool On(double value) noexcept {
  return value >= 0.5;
}

// The range of the Frozen parameters.
constexpr double kFrozenMinDb = -24.0;
constexpr double kFrozenMaxDb = 24.0;

}  // namespace

// The worker's side of the plug-in: its private engine, its drain buffers and its frozen-gain
// cache, all touched by the worker thread alone.
class PluginWorkerPort final : public CorrectionWorkerPort {
 public:
  explicit PluginWorkerPort(Ondivale& owner) : plugin(owner), frozenCache(&owner) {}

  CorrectionWorkerInputs ReadInputs() override {
    CorrectionWorkerInputs in;
    in.stop = plugin.stopWorker.load(std::memory_order_relaxed);
    in.correctOn = On(plugin.GetParam(kCorrect)->Value());
    in.bypassOn = On(plugin.GetParam(kBypass)->Value());
    in.freezeOn = On(plugin.GetParam(kFreeze)->Value());
    in.offline = plugin.offlineRendering.load(std::memory_order_relaxed);
    in.freezeReady = plugin.IsFreezeReady();
    in.hostSampleRate = plugin.hostSampleRate.load(std::memory_order_relaxed);
    return in;
  }

  void DiscardInput() override { plugin.workerInputRing.Discard(); }
  void PrepareEngine(double rate) override { engine.Prepare(rate); }
  void ResetEngine() override { engine.Reset(); }
  void SeedEngine(const dsp::CorrectionGains& gains) override {
    engine.gains = gains;
    engine.targetGains = gains;
  }

  void RunEngine() override {
    engine.ApplySettings(plugin.ReadCorrectionSettings());
    {
      // Only the curve is copied, so the turn allocates nothing.
      const std::lock_guard<std::mutex> lock(plugin.targetMutex);
      engine.targetCurve = plugin.currentTarget.curve;
    }
    engine.HoldAndRelease(plugin.meterReadings.quietSeconds.load(std::memory_order_relaxed));
    engine.quiet = plugin.inputQuiet.load(std::memory_order_relaxed);
    for (;;) {
      const int n = plugin.workerInputRing.Read(buffers->left, buffers->right, kDrainChunk);
      if (n <= 0) break;
      engine.analysis.Feed(buffers->left, buffers->right, static_cast<std::size_t>(n));
    }
  }

  void PublishEngine() override {
    StoreGains(plugin.publishedGains, engine.gains);
    StoreGains(plugin.shownGains, engine.gains);
    for (std::size_t b = 0; b < 4; ++b)
      plugin.shownConfidence[b].store(static_cast<float>(engine.confidence[b]), std::memory_order_relaxed);
  }

  dsp::CorrectionGains PublishedGains() override { return LoadGains(plugin.publishedGains); }
  void PublishGains(const dsp::CorrectionGains& gains) override { StoreGains(plugin.publishedGains, gains); }
  void ShowGains(const dsp::CorrectionGains& gains) override { StoreGains(plugin.shownGains, gains); }
  dsp::CorrectionGains FrozenGains() override { return frozenCache.Get(); }

 private:
  static constexpr int kDrainChunk = 1024;
  // Two channels of 4096 floats take 32 KiB, held on the heap because the port itself is a local
  // of the worker thread.
  struct alignas(32) DrainBuffers {
    float left[kDrainChunk]{};
    float right[kDrainChunk]{};
  };

  Ondivale& plugin;
  dsp::CorrectionEngine engine;
  std::unique_ptr<DrainBuffers> buffers = std::make_unique<DrainBuffers>();
  FrozenGainsCache frozenCache;
};

FrozenGainsCache::FrozenGainsCache(Ondivale* owner) noexcept : plugin(owner) {
  // NaN compares unequal to everything, so the first Get always computes.
  inputs.fill(std::numeric_limits<double>::quiet_NaN());
}

// The key for the cached gains: five Frozen values, five amounts, three crossovers and the sample
// rate. Anything else FrozenGains comes to depend on must be added here, or Get would return stale
// gains.
std::array<double, FrozenGainsCache::kInputs> FrozenGainsCache::ReadInputs() const {
  const dsp::CorrectionSettings s = plugin->ReadCorrectionSettings();
  auto value = [this](int idx) { return plugin->GetParam(idx)->Value(); };
  return {value(kFrozenTilt), s.tiltAmount,        s.lowCrossover,
          s.midCrossover,     s.highCrossover,     plugin->hostSampleRate.load(std::memory_order_relaxed),
          value(kFrozenLow),  value(kFrozenLoMid), value(kFrozenHiMid),
          value(kFrozenHigh), s.lowAmount,         s.loMidAmount,
          s.hiMidAmount,      s.highAmount};
}

CorrectionGains FrozenGainsCache::Get() {
  const std::array<double, kInputs> now = ReadInputs();
  bool changed = false;
  // A NaN never equals itself, so it always counts as a change.
  for (std::size_t i = 0; i < kInputs; ++i) changed = changed || !(now[i] == inputs[i]);
  if (changed) {
    // FrozenGains reads the parameters again after the snapshot was taken. Storing the earlier
    // snapshot means an edit that lands in between and stays is seen as a change on the next call.
    gains = plugin->FrozenGains();
    inputs = now;
    ++computations;
  }
  return gains;
}

dsp::CorrectionSettings Ondivale::ReadCorrectionSettings() const {
  dsp::CorrectionSettings s;
  // Amounts are percentages in the parameters and fractions here, so 50 becomes 0.5; speed and
  // crossovers pass through unscaled.
  s.tiltAmount = GetParam(kCorrectTilt)->Value() / 100.0;
  s.lowAmount = GetParam(kCorrectLow)->Value() / 100.0;
  s.loMidAmount = GetParam(kCorrectLoMid)->Value() / 100.0;
  s.hiMidAmount = GetParam(kCorrectHiMid)->Value() / 100.0;
  s.highAmount = GetParam(kCorrectHigh)->Value() / 100.0;
  s.speedSeconds = GetParam(kCorrectSpeed)->Value();
  s.lowCrossover = GetParam(kLowCrossover)->Value();
  s.midCrossover = GetParam(kMidCrossover)->Value();
  s.highCrossover = GetParam(kHighCrossover)->Value();
  return s;
}

CorrectionGains Ondivale::FrozenGains() const {
  const dsp::CorrectionSettings s = ReadCorrectionSettings();
  dsp::CorrectionGains g;
  g.tilt = GetParam(kFrozenTilt)->Value() * s.tiltAmount;
  g.low = GetParam(kFrozenLow)->Value() * s.lowAmount;
  g.loMid = GetParam(kFrozenLoMid)->Value() * s.loMidAmount;
  g.hiMid = GetParam(kFrozenHiMid)->Value() * s.hiMidAmount;
  g.high = GetParam(kFrozenHigh)->Value() * s.highAmount;
  return dsp::LimitCorrectionGains(g, s, hostSampleRate.load(std::memory_order_relaxed));
}

// A pending capture keeps this false, because the Frozen parameters are still about to be
// overwritten.
bool Ondivale::IsFreezeReady() const {
  return On(GetParam(kFreeze)->Value()) && freezeSeen.load(std::memory_order_relaxed) &&
         !capturePending.load(std::memory_order_relaxed);
}

void Ondivale::CaptureFrozenGains() {
  if (!capturePending.load(std::memory_order_relaxed)) return;
  const dsp::CorrectionGains shown = LoadGains(shownGains);
  const dsp::CorrectionSettings s = ReadCorrectionSettings();
  // The order must match GainAt and kFrozenParams, since one index addresses all three.
  const double amounts[5] = {s.tiltAmount, s.lowAmount, s.loMidAmount, s.hiMidAmount, s.highAmount};
  settingFrozen.store(true, std::memory_order_relaxed);
  for (int k = 0; k < 5; ++k) {
    const double amount = amounts[k];
    // Dividing by the amount undoes the amount that the frozen gains apply again.
    const double ratio = amount > 0.0 ? dsp::GainAt(shown, k) / amount : 0.0;
    // A shown 3 dB at amount 0.5 is stored as 6 dB, while 6 dB at 0.1 gives 60 and is clamped to
    // 24. A zero amount cannot be undone and stores 0, as does a NaN or infinite ratio, which
    // clamping alone would not handle.
    const double frozen = std::isfinite(ratio) ? std::clamp(ratio, kFrozenMinDb, kFrozenMaxDb) : 0.0;
    SetParameterFromEditor(kFrozenParams[static_cast<std::size_t>(k)], frozen);
  }
  settingFrozen.store(false, std::memory_order_relaxed);
  // Cleared only after all five writes, since IsFreezeReady reports false while it is set.
  capturePending.store(false, std::memory_order_relaxed);
}

void Ondivale::SetParameterFromEditor(int paramIdx, double value) {
  iplug::IParam* p = GetParam(paramIdx);
  if (!p) return;
  // Begin and end bracket the change as one edit for the host, which takes the value in normalised
  // form.
  BeginInformHostOfParamChangeFromUI(paramIdx);
  SendParameterValueFromUI(paramIdx, p->ToNormalized(value));
  EndInformHostOfParamChangeFromUI(paramIdx);
  // The open editor gets every current value, so each control shows the new one.
  if (GetUI()) SendCurrentParamValuesFromDelegate();
}

void CorrectionWorkerEntry(Ondivale* plugin) {
  plugin->RunCorrectionWorker();
}

void Ondivale::RunCorrectionWorker() {
  const WorkerSleep sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
  while (!stopWorker.load(std::memory_order_relaxed)) {
    try {
      PluginWorkerPort port(*this);
      CorrectionWorkerState state;
      RunCorrectionWorkerLoop(state, port, sleep);
      return;
    } catch (...) {
      // Only building the worker's engine and drain buffers can throw here (memory exhaustion):
      // try again one correcting turn later. Nothing may leave the thread.
      try {
        sleep(kCorrectingTurn);
      } catch (...) {}
    }
  }
}

}  // namespace ondivale
