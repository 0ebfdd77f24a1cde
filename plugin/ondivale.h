#pragma once
// The plug-in class: one object per plug-in instance on the framework's VST3 single-component
// base. Its members are declared in construction order; the destructor stops the object's
// threads before any member they use is freed.
//
// Its data are private: the editor reaches the object through EditorPort (editor_port.h), tests
// through their probe. The editor itself comes in through the EditorHooks the constructor is
// given (editor_hooks.h); the plug-in includes nothing of it.
//
// Files by concern: ondivale.cpp (parameters, construction, destruction), audio_path.cpp
// (ProcessBlock, OnReset), idle.cpp (OnIdle and the framework's editor callbacks),
// editor_hooks.cpp (installing the editor's hooks, window scale), editor_port.cpp (the editor's
// reads and actions), state_chunk.cpp (saved state), host_integration.cpp (host colour, REAPER,
// editor size rules), factory.cpp (instance creation), worker.cpp (the correction worker
// thread), spectrum_view.cpp (the display data), learning.cpp (live learning and reference
// files).

#include <array>
#include <atomic>
#include <limits>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/audio_ring.h"
#include "engine/correction_engine.h"
#include "engine/correction_filters.h"
#include "engine/current_target.h"
#include "engine/learner.h"
#include "engine/loudness_meter.h"
#include "engine/output_guard.h"
#include "engine/spectrum_analysis.h"
#include "engine/spectrum_view.h"
#include "engine/true_peak_meter.h"
#include "framework/plugin/plug_vst3.h"
#include "plugin/accent_colour.h"
#include "plugin/audio_file_sndfile.h"
#include "plugin/editor_hooks.h"
#include "plugin/editor_port.h"
#include "plugin/parameters.h"
#include "plugin/frozen_gains.h"
#include "plugin/learning.h"
#include "plugin/meter_readings.h"
#include "plugin/published_gains.h"
#include "plugin/reaper_api.h"
#include "userfiles/preset_format.h"
#include "userfiles/target_format.h"
#include "updates/update_check.h"
#include "updates/update_timer.h"

namespace ondivale {

// The framework configuration of the plug-in.
iplug::Config MakeConfig();

// Display texts of the parameters (real value in, text out).
std::string DisplayLoudnessTarget(double value);
std::string DisplayCrossover(double value);
std::string DisplayCorrectAmount(double value);
std::string DisplayCorrectSpeed(double value);
std::string DisplayFrozenGain(double value);

class Ondivale final : public iplug::IPlugVST3, public EditorPort {
 public:
  // `editor` holds the hooks of the editor the module wires in; without them no editor opens.
  explicit Ondivale(const iplug::InstanceInfo& info, const EditorHooks& editor = {});
  ~Ondivale() override;

  // ---- framework hooks ----
  void OnParentWindowResize(int width, int height) override;
  void OnUIOpen() override;
  void OnUIClose() override;
  void OnParamChange(int paramIdx, iplug::EParamSource source, int sampleOffset = -1) override;
  bool ConstrainEditorResize(int& width, int& height) const override;
  bool SerializeState(iplug::IByteChunk& chunk) const override;
  int UnserializeState(const iplug::IByteChunk& chunk, int startPos) override;
  void OnIdle() override;
  void ProcessBlock(double** inputs, double** outputs, int nFrames) override;
  void OnReset() override;
  int initialize(iplug::vst3::FUnknown* context) override;

  // ---- host integration ----
  bool HostTrackColour(int& r, int& g, int& b) const;
  // The accent colour of the current mode as (alpha, red, green, blue).
  Argb AccentColour(int alpha) const override;

  // Sizes the editor window for a window scale (0.75 to 2 of the 640 x 400 design, within the
  // editor size rules). Without an open editor nothing happens. UI thread.
  void SetWindowScale(float windowScale) override;

  // Every parameter's real value in index order.
  std::vector<double> ParameterValues() const;
  // The title's track label: "#3: Vox" or "#3" from REAPER, else "#index: name" from the VST3
  // channel context, else empty.
  std::string ReadTrackLabel() const;
  // "Ondivale 0.4.17 · 0 samples latency".
  std::string StatusText() const;

  // ---- correction ----
  // Correct on and Bypass not on (a NaN Correct counts as off, a NaN Bypass as off). Any thread.
  bool IsCorrecting() const;
  // The correction parameters as engine settings, as they are at the moment of the call. Any
  // thread.
  dsp::CorrectionSettings ReadCorrectionSettings() const;
  // The Frozen parameters times their amounts, limited to the 6 dB response at the host's rate.
  // Any thread.
  dsp::CorrectionGains FrozenGains() const;
  // Freeze on, seen by OnParamChange, and no capture pending. Any thread.
  bool IsFreezeReady() const;
  // UI thread, first step of every idle call: writes the shown correction into the five Frozen
  // parameters when a capture is pending, each as one host gesture.
  void CaptureFrozenGains();
  // One parameter from editor code as one host gesture; the value in the parameter's own units.
  // UI thread; works with and without an open editor.
  void SetParameterFromEditor(int paramIdx, double value) override;

  // The body of the correction worker thread.
  void RunCorrectionWorker();

  // ---- targets (target_actions.cpp) ----
  // Replaces the current target as a whole under targetMutex.
  void SetCurrentTarget(dsp::CurrentTarget target) override;
  // A copy of the current target taken under targetMutex.
  dsp::CurrentTarget CopyCurrentTarget() const override;
  // Saves the current target's curves under a typed name (UI thread), asking before replacing a
  // file; the target then becomes the saved one. Failures and questions are message boxes titled
  // "Save target".
  void SaveTarget(const std::string& name);
  // The part of saving after the question: writes the file and makes it the current target.
  void WriteTargetReporting(const std::string& name);
  // Deletes every saved file of the current saved target after asking (UI thread); the target
  // stays in use as a learned one. Titled "Delete target".
  void DeleteSavedTarget() override;
  // The part of deleting after the question.
  void DeleteSavedTargetFiles(const std::string& name);
  // The saved targets of the user's folder, sorted by name; empty on any error.
  std::vector<userfiles::TargetEntry> ListUserTargets() const override;
  // The user's preset and target folders (empty when the platform names no per-user folder).
  std::filesystem::path PresetsFolder() const;
  std::filesystem::path TargetsFolder() const;

  // ---- idle steps of the user files (UI thread, from OnIdle) ----
  // Saves a target name that the target chip's entry parked in pendingTargetSave.
  void RunPendingTargetSave();
  // Takes a new preset baseline when one was asked for (after a state load), else marks the
  // current preset modified the first time a parameter leaves the baseline.
  void UpdatePresetBaseline();

  // ---- presets (preset_actions.cpp), UI thread ----
  // Applies a preset's state: parameters, target and, for a user preset, the accent colour mode,
  // resolution and window size. The loudness view never changes.
  void ApplyPreset(const userfiles::PresetEntry& entry, bool factory);
  void LoadFactoryPreset(const std::string& name) override;
  void LoadUserPresetReporting(const userfiles::PresetEntry& entry) override;
  // Reads the entry's file again, so what is applied is what the file holds now.
  void LoadUserPreset(const userfiles::PresetEntry& entry);
  // Saves at once, or parks the name for the next idle call when it would replace another file.
  void RequestPresetSave(const std::string& name) override;
  void SavePresetReporting(const std::string& name, bool askBeforeReplacing);
  void SavePreset(const std::string& name, bool askBeforeReplacing);
  // The part of saving after the question (a trimmed, non-empty name); WritePresetReporting
  // reports a standard exception as SavePresetReporting does.
  void WritePreset(const std::string& trimmedName);
  void WritePresetReporting(const std::string& trimmedName);
  void DeletePresetReporting(const userfiles::PresetEntry& entry) override;
  void DeletePreset(const userfiles::PresetEntry& entry);
  bool IsFactoryPresetCurrent() const override;
  std::string CurrentPresetName() const override;
  // The modified mark the preset bar shows.
  bool IsPresetModified() const override { return presetModified.load() || presetModifiedRestored.load(); }
  // The user presets, sorted by name; empty on any error.
  std::vector<userfiles::PresetEntry> ListUserPresets() const override;
  // Idle step: saves a parked preset name, asking before replacing its file.
  void RunPendingPresetSave();

  // ---- display data (spectrum_view.cpp), UI thread ----
  // Follows the host rate (preparing the display analyses) and smooths the target into `view`.
  void SmoothTargetForDisplay();
  // Drains the display rings and rebuilds `view`; starts with SmoothTargetForDisplay.
  void RefreshSpectrumView();

  // ---- learning (learning.cpp), UI thread ----
  // Starts live learning from the input display analysis; false (nothing changes) while it
  // already runs or a reference file is being analysed.
  bool StartLearningFromInput() override;
  // Stops live learning without a target.
  void CancelLearningFromInput() override;
  // Turns at least 15 loud seconds into the target "Learned from input"; with fewer, a message
  // says so and learning goes on.
  void FinishLearningFromInput() override;
  // Installs a reference file's learned target or reports its failure, once per outcome.
  void TakeReferenceResult();

  // ---- message boxes of the editor (UI thread); without an editor nothing is shown ----
  // Neither waits: the host's windows keep running while a box is open.
  void ShowMessage(const std::string& text, const char* title) override;
  // `answered` runs once on the UI thread when the box closes, with true only for Yes. Without
  // an editor no box is shown and it runs at once with false; when the editor closes before
  // the answer, it never runs.
  void AskYesNo(const std::string& text, const char* title, std::function<void(bool yes)> answered);

  // ---- the editor's port (editor_port.h, editor_port.cpp), UI thread unless marked ----
  double ParamValue(int paramIdx) const override;
  bool IsHostBypassed() const override;
  iplug::igraphics::IGraphics* EditorGraphics() const override;
  float WindowScale() const override;
  float ScreenScale() const override;
  int AccentColourMode() const override;
  void SetAccentColourMode(int mode) override;
  int Resolution() const override;
  void SetResolution(int index) override;
  std::string TrackLabel() const override;
  tessivar::updates::UpdateCheck* UpdateChecker() const override;
  void RestartStatusLine() override;
  const dsp::SpectrumView& View() const override;
  dsp::CorrectionGains DisplayGains() const override;
  double DisplayTiltSlope() const override;
  const MeterReadings& Meters() const override;
  bool IsIntegratedView() const override;
  void ToggleLoudnessView() override;
  void RequestLoudnessReset() override;
  const std::vector<userfiles::TargetEntry>& FactoryTargets() const override;
  void SetMenuActions(std::vector<std::function<void()>> actions) override;
  void RunMenuAction(int index) override;
  void RequestTargetSave(const std::string& name) override;
  bool IsLearningFromInput() const override;
  double LearnedSeconds() const override;
  bool IsReferenceBusy() const override;
  void StartReferenceAnalysis(const std::string& path) override;

 private:
  // Tests reach the members through this probe (tests/support/ondivale_probe.h).
  friend struct OndivaleProbe;
  // The plug-in's own helpers that act on the members directly.
  friend struct FrozenGainsCache;
  friend class PluginWorkerPort;
  friend void StartReferenceAnalysis(Ondivale& plugin, const std::string& path, const ReferenceThreadLauncher& launch);

  // ---- members, in construction order ----
  dsp::LoudnessMeter outputMeter;
  dsp::TruePeakMeter truePeakMeter;
  // The last conversions of the two true-peak readings to dB, published every block: the
  // recent value changes only at block closes and the hold rarely, so the logarithm runs only
  // when a linear value has changed (NaN at first: it differs from every value).
  struct DbConversion {
    double linear = std::numeric_limits<double>::quiet_NaN();
    float db = 0.0f;
    float Of(double value) noexcept;
  };
  DbConversion truePeakRecentDb;
  DbConversion truePeakHoldDb;
  MeterReadings meterReadings;
  dsp::LoudnessMeter inputGateMeter;
  // A block that closes none of the gate's 100 ms blocks cannot change its reading, so its
  // filtering waits for the output meter's pass over the block and shares that loop; the dry
  // stereo block is kept here for it (two channels of gateDryFrames, sized in OnReset).
  std::vector<double> gateDry;
  int gateDryFrames = 0;
  bool gatePending = false;
  bool gateRunning = false;
  bool gateQuiet = false;
  std::atomic<bool> inputQuiet{false};
  std::atomic<bool> integratedView{false};
  dsp::AudioRing displayInputRing;
  dsp::AudioRing displayOutputRing;
  dsp::BandFilterBank correctionFilters;

  double crossfadeStep = 1.0 / 960.0;
  double crossfadePosition = 0.0;
  bool crossfadeTarget = false;
  bool stageActive = false;

  dsp::AudioRing workerInputRing;
  std::thread correctionThread;
  std::atomic<bool> stopWorker{false};
  AtomicGains publishedGains{};
  dsp::CorrectionEngine inlineEngine;

  bool inlineStarted = false;
  std::atomic<bool> offlineRendering{false};
  std::atomic<bool> freezeSeen{false};
  std::atomic<bool> capturePending{false};
  std::atomic<bool> settingFrozen{false};
  AtomicGains shownGains{};
  std::array<std::atomic<float>, 4> shownConfidence{};
  bool inlineFromFreeze = false;
  // The offline road's own cache of the frozen gains (audio thread only): a cascade design and up
  // to four limit passes per block would cost more than the whole inline analysis.
  FrozenGainsCache inlineFrozenGains{this};
  std::atomic<double> hostSampleRate{48000.0};

  bool outputViewActive = false;
  double displayRate = 0.0;
  dsp::SpectrumAnalysis inputAnalysis;
  dsp::SpectrumAnalysis outputAnalysis;
  std::vector<float> drainLeft;
  std::vector<float> drainRight;
  // What the spectrum display, the readouts and the legend draw (UI thread), and the gains the
  // knob captions show.
  dsp::SpectrumView view;
  dsp::CorrectionGains displayGains{};
  // What the last display refresh computed its smoothed target and its correction response from
  // (UI thread): the same inputs give the same curves, which are then not computed again.
  struct DisplayInputs {
    dsp::Curve targetCurve{};
    dsp::Curve targetSpread{};
    dsp::GridMask active{};
    std::int32_t resolution = -1;
    dsp::Curve smoothedCurve{};
    dsp::Curve smoothedSpread{};
    bool targetValid = false;
    dsp::CorrectionGains gains{};
    std::array<double, 3> crossovers{};
    double rate = 0.0;
    dsp::Curve response{};
    bool responseValid = false;
    // The tilt caption's slope for a tilt gain at a rate (asked by every caption redraw).
    double slopeTilt = 0.0;
    double slopeRate = 0.0;
    double slope = 0.0;
    bool slopeValid = false;
    // A measured curve (level-matched to the target, display-smoothed or not) and what it was
    // made of: between two hops of its analysis it is the same.
    struct Measured {
      dsp::Curve powers{};
      dsp::GridMask active{};
      dsp::Curve target{};
      std::int32_t resolution = -1;
      bool smoothed = false;
      dsp::Curve curve{};
      bool valid = false;
    };
    Measured inputFast, input, output;
    // The readouts and what they were computed from: between hops they are the same.
    struct ReadoutsMade {
      const dsp::SpectrumAnalysis* analysis = nullptr;
      bool live = false;
      dsp::Curve powers{};
      dsp::GridMask active{};
      std::array<double, dsp::SpectrumAnalysis::kBands> bandLevel{};
      std::array<double, dsp::SpectrumAnalysis::kBands> bandPeak{};
      dsp::Curve target{};
      dsp::SplitFrequencies splits{};
      std::array<double, dsp::SpectrumAnalysis::kBands> activity{};
      dsp::SpectrumAnalysis::Readouts readouts{};
      bool valid = false;
    } readouts;
  } mutable displayInputs;
  // LevelMatchedCurve of `powers`, display-smoothed when `smoothed`, unless `last` holds it for
  // the same inputs already.
  static const dsp::Curve& MeasuredCurve(DisplayInputs::Measured& last, const dsp::SpectrumAnalysis& analysis,
                                         const dsp::Curve& powers, const dsp::Curve& target, bool smoothed,
                                         int resolution);

  dsp::CurrentTarget currentTarget;
  mutable std::mutex targetMutex;
  std::vector<userfiles::TargetEntry> factoryTargets;
  bool learningFromInput = false;
  dsp::Learner liveLearner;

  std::thread referenceThread;
  // Shared with the reference thread, which holds its own reference (learning.h).
  std::shared_ptr<ReferenceShared> reference = std::make_shared<ReferenceShared>();
  // How the reference thread opens files; tests put synthetic sources here.
  dsp::AudioFileOpener referenceOpener = OpenAudioFile;

  std::optional<std::string> pendingTargetSave;
  // The actions of the target menu as last built, one per item (empty for separators and
  // disabled items). UI thread.
  std::vector<std::function<void()>> menuActions;
  // The spectrum display's resolution (0..2). Atomic because the host's state thread restores it;
  // the display refresh copies it into the view it builds.
  std::atomic<int> viewResolution{2};
  // The platform window scale of the editor's screen: written by the UI thread, read by the state
  // writer and reader on the host's state thread.
  std::atomic<float> screenScale{1.0f};

  mutable std::mutex presetMutex;
  std::string presetName;
  bool factoryPresetCurrent = false;
  bool loadingFactoryPreset = false;
  std::vector<double> presetBaseline;
  // The modified mark and the one a restored state carried. The state reader runs on the host's
  // thread and only stores presetModifiedRestored and asks for a new baseline; the idle handler
  // takes the baseline and moves the restored mark into presetModified.
  std::atomic<bool> presetModified{false};
  std::atomic<bool> presetModifiedRestored{false};
  std::atomic<bool> presetBaselinePending{false};
  std::optional<std::string> pendingPresetSave;
  // The editor size a restored state asked for (also zero or negative as stored).
  std::atomic<int> restoredEditorWidth{0};
  std::atomic<int> restoredEditorHeight{0};

  dsp::OutputGuard outputGuard;
  std::atomic<int> guardTripCount{0};

  // Built by the constructor; the timer's task holds a second reference.
  std::shared_ptr<tessivar::updates::UpdateCheck> updateCheck;
  tessivar::updates::UpdateTimer updateTimer;

  std::atomic<int> accentColourMode{0};
  std::atomic<bool> themeDirty{false};
  int lastHostColour = -1;
  std::string trackLabel;
  std::string footerText;

  IReaperHostApplication* reaperHost = nullptr;
  ReaperGetSetMediaTrackInfoString reaperGetSetMediaTrackInfoString = nullptr;
  ReaperGetMediaTrackInfoValue reaperGetMediaTrackInfoValue = nullptr;
  ReaperColorFromNative reaperColorFromNative = nullptr;

  // The editor the module wired in (empty without one).
  EditorHooks editorHooks;

  // Installs the editor's MakeGraphicsHook and LayoutEditorHook as the framework's make-graphics
  // and layout functions.
  void InstallEditorHooks();
  // The input analysis's hop callback while learning from the input: adds the hop to liveLearner.
  void LearnHopHook(const dsp::Curve& bandPowers, double meanSquare, double hopSeconds);
  void InitParameters();
  void PrepareAudioPath();
  // Pieces of one block (audio thread).
  dsp::CorrectionGains RunOfflineCorrection(double* const* block, int ch, int n);
  // `measure` (asked only for a stereo block fully wet from the start, which stays fully wet)
  // asks that the bank's loop measure the block for the output meter and the waiting gate; it
  // comes back true when it did, for every run, and nothing changed the samples after.
  bool RunCorrectionStage(double* const* block, int ch, int n, bool correcting, const dsp::CorrectionGains& gains,
                          bool& measure);
  // True when the guard tripped and put the dry block back.
  bool CheckOutputGuard(double* const* block, int nOut, int n);
  void StoreParameters(const std::vector<double>& values);
  void StopThreads();
  void ReleaseReaperHost();
};

// The correction worker thread's entry: runs the plug-in's RunCorrectionWorker until the plug-in
// asks it to stop.
void CorrectionWorkerEntry(Ondivale* plugin);

// The create-instance callback of the factory: builds one Ondivale under the process-wide
// instance lock and returns its audio-processor interface, or null when construction failed.
// The context is the EditorHooks the instance installs, or null for none.
iplug::vst3::FUnknown* CreatePluginInstance(void* context);

}  // namespace ondivale
