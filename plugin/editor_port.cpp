// The plug-in's side of the editor's port: reads of the display and user-file state and the
// editor's actions, each a small step on the plug-in's members.
#include <algorithm>
#include <cstddef>
#include <utility>

#include "plugin/learning.h"
#include "plugin/ondivale.h"
#include "plugin/tilt_slope.h"

#include "framework/graphics/igraphics.h"

namespace ondivale {

double Ondivale::ParamValue(int paramIdx) const {
  return GetParam(paramIdx)->Value();
}

bool Ondivale::IsHostBypassed() const {
  return GetBypassed();
}

iplug::igraphics::IGraphics* Ondivale::EditorGraphics() const {
  return GetUI();
}

float Ondivale::WindowScale() const {
  if (iplug::igraphics::IGraphics* g = GetUI()) {
    return static_cast<float>(static_cast<int>(static_cast<float>(g->Width()) * g->GetDrawScale())) /
           static_cast<float>(kEditorWidth);
  }
  const int w = GetEditorWidth();
  const float screen = screenScale.load();
  if (w > 0) return static_cast<float>(w) / ((screen > 0.0f ? screen : 1.0f) * static_cast<float>(kEditorWidth));
  return 1.0f;
}

float Ondivale::ScreenScale() const {
  return screenScale.load();
}

int Ondivale::AccentColourMode() const {
  return accentColourMode.load();
}

void Ondivale::SetAccentColourMode(int mode) {
  if (static_cast<unsigned>(mode) >= AccentColourTable.size()) mode = 0;
  if (accentColourMode.exchange(mode) != mode) themeDirty.store(true);
}

int Ondivale::Resolution() const {
  return viewResolution.load();
}

void Ondivale::SetResolution(int index) {
  viewResolution.store(std::clamp(index, 0, 2));
}

std::string Ondivale::TrackLabel() const {
  return trackLabel;
}

tessivar::updates::UpdateCheck* Ondivale::UpdateChecker() const {
  return updateCheck.get();
}

void Ondivale::RestartStatusLine() {
  footerText.clear();
}

const dsp::SpectrumView& Ondivale::View() const {
  return view;
}

dsp::CorrectionGains Ondivale::DisplayGains() const {
  return displayGains;
}

double Ondivale::DisplayTiltSlope() const {
  const double tilt = displayGains.tilt;
  const double rate = hostSampleRate.load();
  DisplayInputs& last = displayInputs;
  if (!last.slopeValid || last.slopeTilt != tilt || last.slopeRate != rate) {
    last.slope = TiltSlopeAt(tilt, rate);
    last.slopeTilt = tilt;
    last.slopeRate = rate;
    last.slopeValid = true;
  }
  return last.slope;
}

const MeterReadings& Ondivale::Meters() const {
  return meterReadings;
}

bool Ondivale::IsIntegratedView() const {
  return integratedView.load(std::memory_order_relaxed);
}

void Ondivale::ToggleLoudnessView() {
  // One exchange so a state restore on the host's thread cannot be lost between read and write.
  bool current = integratedView.load(std::memory_order_relaxed);
  while (!integratedView.compare_exchange_weak(current, !current, std::memory_order_relaxed)) {}
}

void Ondivale::RequestLoudnessReset() {
  ToggleLoudnessView();
  meterReadings.resetRequest.store(true, std::memory_order_release);
}

const std::vector<userfiles::TargetEntry>& Ondivale::FactoryTargets() const {
  return factoryTargets;
}

void Ondivale::SetMenuActions(std::vector<std::function<void()>> actions) {
  menuActions = std::move(actions);
}

void Ondivale::RunMenuAction(int index) {
  if (index < 0 || index >= static_cast<int>(menuActions.size())) return;
  // A copy: the action may rebuild the list it came from.
  const std::function<void()> action = menuActions[static_cast<std::size_t>(index)];
  if (action) action();
}

void Ondivale::RequestTargetSave(const std::string& name) {
  pendingTargetSave = name;
}

bool Ondivale::IsLearningFromInput() const {
  return learningFromInput;
}

double Ondivale::LearnedSeconds() const {
  return liveLearner.totalSeconds;
}

bool Ondivale::IsReferenceBusy() const {
  return reference->busy.load();
}

void Ondivale::StartReferenceAnalysis(const std::string& path) {
  ::ondivale::StartReferenceAnalysis(*this, path);
}

}  // namespace ondivale
