#include "editor/layout_hooks.h"

#include "plugin/editor_port.h"

namespace ondivale::editor {

const dsp::SpectrumView& SpectrumViewHook(const EditorPort& plugin) {
  return plugin.View();
}

dsp::SpectrumAnalysis::Readouts ReadoutsHook(const EditorPort& plugin) {
  return plugin.View().readouts;
}

double DisplayFadeHook(const EditorPort& plugin) {
  return plugin.View().fadeShown;
}

bool ShowCorrectionLegendHook(const EditorPort& plugin) {
  return plugin.View().correcting;
}

ondivale_panel::LoudnessReading LoudnessReadingHook(const EditorPort& plugin) {
  const MeterReadings& m = plugin.Meters();
  ondivale_panel::LoudnessReading r;
  r.shortTermLufs = static_cast<double>(m.shortTermLufs.load(std::memory_order_relaxed));
  r.targetLufs = plugin.ParamValue(kLoudnessTarget);
  r.truePeakRecentDb = static_cast<double>(m.truePeakRecent.load(std::memory_order_relaxed));
  r.integratedLufs = static_cast<double>(m.integratedLufs.load(std::memory_order_relaxed));
  r.integratedSeconds = static_cast<double>(m.integratedSeconds.load(std::memory_order_relaxed));
  r.truePeakMaxDb = static_cast<double>(m.truePeakHold.load(std::memory_order_relaxed));
  r.integratedView = plugin.IsIntegratedView();
  return r;
}

void ToggleLoudnessViewHook(EditorPort& plugin) {
  plugin.ToggleLoudnessView();
}

void ResetLoudnessHook(EditorPort& plugin) {
  plugin.RequestLoudnessReset();
}

}  // namespace ondivale::editor
