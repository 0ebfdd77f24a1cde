#include "editor/layout_hooks.h"

#include "plugin/ondivale.h"

namespace ondivale {

const dsp::SpectrumView& SpectrumViewHook(const Ondivale& plugin) {
  return plugin.view;
}

dsp::SpectrumAnalysis::Readouts ReadoutsHook(const Ondivale& plugin) {
  return plugin.view.readouts;
}

double DisplayFadeHook(const Ondivale& plugin) {
  return plugin.view.fadeShown;
}

bool ShowCorrectionLegendHook(const Ondivale& plugin) {
  return plugin.view.correcting;
}

ondivale_panel::LoudnessReading LoudnessReadingHook(const Ondivale& plugin) {
  const MeterReadings& m = plugin.meterReadings;
  ondivale_panel::LoudnessReading r;
  r.shortTermLufs = static_cast<double>(m.shortTermLufs.load(std::memory_order_relaxed));
  r.targetLufs = plugin.GetParam(kLoudnessTarget)->Value();
  r.truePeakRecentDb = static_cast<double>(m.truePeakRecent.load(std::memory_order_relaxed));
  r.integratedLufs = static_cast<double>(m.integratedLufs.load(std::memory_order_relaxed));
  r.integratedSeconds = static_cast<double>(m.integratedSeconds.load(std::memory_order_relaxed));
  r.truePeakMaxDb = static_cast<double>(m.truePeakHold.load(std::memory_order_relaxed));
  r.integratedView = plugin.integratedView.load(std::memory_order_relaxed);
  return r;
}

void ToggleLoudnessViewHook(Ondivale& plugin) {
  // One exchange so a state restore on the host's thread cannot be lost between read and write.
  bool current = plugin.integratedView.load(std::memory_order_relaxed);
  while (!plugin.integratedView.compare_exchange_weak(current, !current, std::memory_order_relaxed)) {}
}

void ResetLoudnessHook(Ondivale& plugin) {
  ToggleLoudnessViewHook(plugin);
  plugin.meterReadings.resetRequest.store(true, std::memory_order_release);
}

}  // namespace ondivale
