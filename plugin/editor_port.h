// What the editor may read from the plug-in and ask of it: the one way from the editor's
// controls and hooks into the plug-in object. Everything here is called on the UI thread (the
// thread of the idle handler and of the editor's events) unless it says "any thread"; nothing
// here may be called from the audio thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/correction_types.h"
#include "engine/current_target.h"
#include "engine/spectrum_view.h"
#include "plugin/accent_colour.h"
#include "plugin/meter_readings.h"
#include "plugin/parameters.h"
#include "userfiles/preset_format.h"
#include "userfiles/target_format.h"

namespace iplug::igraphics {
class IGraphics;
}
namespace tessivar::updates {
class UpdateCheck;
}

namespace ondivale {

class EditorPort {
 public:
  // ---- parameters and host ----
  // A parameter's real value (not normalised).
  virtual double ParamValue(int paramIdx) const = 0;
  // The host has bypassed the plug-in (the framework's flag, not the Bypass parameter).
  virtual bool IsHostBypassed() const = 0;
  // One parameter as one host gesture, the value in the parameter's own units.
  virtual void SetParameterFromEditor(int paramIdx, double value) = 0;
  // The open editor's graphics object, or null while no editor exists.
  virtual iplug::igraphics::IGraphics* EditorGraphics() const = 0;

  // ---- window and look ----
  // The window scale: of the open editor, else of the stored editor size, else 1.0.
  virtual float WindowScale() const = 0;
  // Sizes the editor window for a window scale (0.75 to 2 of the design, within the size rules).
  virtual void SetWindowScale(float windowScale) = 0;
  // The platform window scale of the editor's screen as last seen.
  virtual float ScreenScale() const = 0;
  // The accent colour of the current mode, with the given alpha.
  virtual Argb AccentColour(int alpha) const = 0;
  // The accent colour mode 0..5. Setting a mode outside counts as 0; a change lays the editor
  // out again at the next idle call.
  virtual int AccentColourMode() const = 0;
  virtual void SetAccentColourMode(int mode) = 0;
  // The spectrum display's resolution 0..2 (clamped when set).
  virtual int Resolution() const = 0;
  virtual void SetResolution(int index) = 0;
  // The title's track label; empty when the host names no track.
  virtual std::string TrackLabel() const = 0;
  // The update check the notice and the settings menu show and switch; lives as long as the
  // plug-in.
  virtual tessivar::updates::UpdateCheck* UpdateChecker() const = 0;
  // A freshly laid out status line is empty: the next idle call writes it again.
  virtual void RestartStatusLine() = 0;

  // ---- display data ----
  // What the spectrum display, the readouts and the legend draw; rebuilt by the idle handler.
  virtual const dsp::SpectrumView& View() const = 0;
  // The correction gains the knob captions show.
  virtual dsp::CorrectionGains DisplayGains() const = 0;
  // The slope in dB per octave that the shown tilt gain gives at the host's rate.
  virtual double DisplayTiltSlope() const = 0;
  // The meter values the audio thread publishes (atomics: any thread).
  virtual const MeterReadings& Meters() const = 0;
  // The loudness panel shows the integrated reading; toggled by a click, reset by a
  // double-click (which also asks the next block to restart the integrated measurement).
  virtual bool IsIntegratedView() const = 0;
  virtual void ToggleLoudnessView() = 0;
  virtual void RequestLoudnessReset() = 0;

  // ---- targets ----
  // A copy of the current target (any thread).
  virtual dsp::CurrentTarget CopyCurrentTarget() const = 0;
  virtual void SetCurrentTarget(dsp::CurrentTarget target) = 0;
  virtual const std::vector<userfiles::TargetEntry>& FactoryTargets() const = 0;
  virtual std::vector<userfiles::TargetEntry> ListUserTargets() const = 0;
  virtual void DeleteSavedTarget() = 0;
  // The actions of the target menu as last built, one per item (empty for separators and
  // disabled items); RunMenuAction runs the item's action, nothing for an index outside.
  virtual void SetMenuActions(std::vector<std::function<void()>> actions) = 0;
  virtual void RunMenuAction(int index) = 0;
  // Parks a typed target name; the next idle call saves it.
  virtual void RequestTargetSave(const std::string& name) = 0;
  // Live learning and the reference-file analysis.
  virtual bool IsLearningFromInput() const = 0;
  virtual double LearnedSeconds() const = 0;
  virtual bool IsReferenceBusy() const = 0;  // any thread
  virtual bool StartLearningFromInput() = 0;
  virtual void CancelLearningFromInput() = 0;
  virtual void FinishLearningFromInput() = 0;
  virtual void StartReferenceAnalysis(const std::string& path) = 0;

  // ---- presets ----
  virtual std::vector<userfiles::PresetEntry> ListUserPresets() const = 0;
  virtual std::string CurrentPresetName() const = 0;
  virtual bool IsPresetModified() const = 0;
  virtual bool IsFactoryPresetCurrent() const = 0;
  virtual void LoadFactoryPreset(const std::string& name) = 0;
  virtual void LoadUserPresetReporting(const userfiles::PresetEntry& entry) = 0;
  virtual void RequestPresetSave(const std::string& name) = 0;
  virtual void DeletePresetReporting(const userfiles::PresetEntry& entry) = 0;
  // A message box of the editor; without an editor nothing is shown.
  virtual void ShowMessage(const std::string& text, const char* title) = 0;

 protected:
  ~EditorPort() = default;
};

}  // namespace ondivale
