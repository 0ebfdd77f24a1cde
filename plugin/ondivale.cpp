#include "plugin/ondivale.h"

#include "userfiles/factory.h"

#include <system_error>
#include <utility>

#include "framework/platform/platform.h"

namespace ondivale {

iplug::Config MakeConfig() {
  iplug::Config c;
  c.nParams = kNumParams;
  c.nPresets = 1;
  c.channelIOStr = "1-1 2-2";
  c.pluginName = kPluginName;
  c.productName = kPluginName;
  c.mfrName = kMakerName;
  c.vendorVersion = kVendorVersion;
  c.uniqueID = iplug::FourCC("TsOd");
  c.mfrID = iplug::FourCC("Tsvr");
  c.latency = 0;
  c.plugDoesMidiIn = false;
  c.plugDoesMidiOut = false;
  c.plugDoesMPE = false;
  c.plugDoesChunks = true;
  c.plugType = iplug::kEffect;
  c.plugHasUI = true;
  c.plugWidth = kEditorWidth;
  c.plugHeight = kEditorHeight;
  c.plugHostResize = true;
  c.plugMinWidth = kEditorMinWidth;
  c.plugMaxWidth = kEditorMaxWidth;
  c.plugMinHeight = kEditorMinHeight;
  c.plugMaxHeight = kEditorMaxHeight;
  c.bundleID = "";
  c.appGroupID = "";
  return c;
}

std::string DisplayLoudnessTarget(double value) {
  return iplug::FormatFixed(value, 1) + " LUFS";
}

std::string DisplayCrossover(double value) {
  if (value < 1000.0) return iplug::FormatFixed(value, 0) + " Hz";
  return iplug::FormatFixed(value / 1000.0, 2) + " kHz";
}

std::string DisplayCorrectAmount(double value) {
  return iplug::FormatFixed(value, 0) + " %";
}

std::string DisplayCorrectSpeed(double value) {
  return iplug::FormatFixed(value, value < 10.0 ? 1 : 0) + " s";
}

std::string DisplayFrozenGain(double value) {
  return iplug::FormatFixed(value, 2, true) + " dB";
}

Ondivale::Ondivale(const iplug::InstanceInfo& info, const EditorHooks& editor)
    : iplug::IPlugVST3(info, MakeConfig()), editorHooks(editor) {
  for (auto& c : shownConfidence) c.store(1.0f, std::memory_order_relaxed);
  InitParameters();

  PrepareAudioPath();

  factoryTargets = userfiles::LoadFactoryTargets();
  accentColourMode.store(kAccentDawColour, std::memory_order_relaxed);

  // The update check reads only its marker and state files here; the first feed request
  // happens on the timer thread, 4 to 10 s from now.
  tessivar::updates::UpdateCheckConfig updateConfig;
  updateConfig.productKey = kUpdateProductKey;
  updateConfig.currentVersion = kVersionText;
  updateConfig.stateFolder = tessivar::updates::MakerStateFolder(iplug::platform::UserDataFolder());
  updateCheck = std::make_shared<tessivar::updates::UpdateCheck>(std::move(updateConfig));
  updateTimer.Start(tessivar::updates::UpdateCheckTask{updateCheck});

  InstallEditorHooks();

  // Started last: the worker reads parameters, gains and the host rate from its first turn.
  // std::thread reports a thread that cannot start as std::system_error (resource unavailable,
  // try again); the members built so far are then destroyed and the error reaches the caller.
  correctionThread = std::thread(CorrectionWorkerEntry, this);
}

Ondivale::~Ondivale() {
  StopThreads();
  ReleaseReaperHost();
}

void Ondivale::StopThreads() {
  stopWorker.store(true, std::memory_order_relaxed);
  if (correctionThread.joinable()) correctionThread.join();
  StopReferenceThread(referenceThread, *reference);
  // Also cuts a feed request under way short, so a slow server cannot hold up the host.
  updateTimer.Stop();
}

// The audio path starts prepared for 48 kHz, so a host at that rate causes no second preparation
// in OnReset.
void Ondivale::PrepareAudioPath() {
  constexpr double kRate = 48000.0;
  outputMeter.Prepare(kRate);
  inputGateMeter.Prepare(kRate);
  inputGateMeter.gatingEnabled = false;  // the gate only uses momentary loudness
  truePeakMeter.Prepare(kRate);
  correctionFilters.Prepare(kRate);
  crossfadeStep = 1.0 / 960.0;  // one step per sample over 20 ms
  crossfadePosition = 0.0;
  crossfadeTarget = false;
  stageActive = false;
  inlineEngine.Prepare(kRate);
  meterReadings.preparedRate = kRate;
}

void Ondivale::InitParameters() {
  using iplug::IParam;
  auto amount = [this](int idx, const char* name) {
    GetParam(idx)->InitDouble(name, 50.0, 0.0, 100.0, 1.0, "", IParam::kFlagsNone, "", IParam::ShapeLinear(),
                              IParam::kUnitPercentage, DisplayCorrectAmount);
  };
  auto frozen = [this](int idx, const char* name) {
    GetParam(idx)->InitDouble(name, 0.0, -24.0, 24.0, 0.01, "", IParam::kFlagsNone, "", IParam::ShapeLinear(),
                              IParam::kUnitDB, DisplayFrozenGain);
  };
  auto crossover = [this](int idx, const char* name, double def, double lo, double hi, double step) {
    GetParam(idx)->InitDouble(name, def, lo, hi, step, "", IParam::kFlagsNone, "", IParam::ShapeExp(),
                              IParam::kUnitFrequency, DisplayCrossover);
  };

  GetParam(kBypass)->InitBool("Bypass", false, "", IParam::kFlagsNone, "", "off", "on");
  GetParam(kLoudnessTarget)
      ->InitDouble("Loudness Target", -14.0, -36.0, -6.0, 0.5, "", IParam::kFlagsNone, "", IParam::ShapeLinear(),
                   IParam::kUnitCustom, DisplayLoudnessTarget);
  crossover(kLowCrossover, "Low Crossover", 200.0, 60.0, 800.0, 1.0);
  crossover(kHighCrossover, "High Crossover", 6000.0, 1500.0, 16000.0, 10.0);
  GetParam(kCorrect)->InitBool("Correct", false, "", IParam::kFlagsNone, "", "off", "on");
  amount(kCorrectTilt, "Correct Tilt");
  amount(kCorrectLow, "Correct Low");
  amount(kCorrectLoMid, "Correct Lo-Mid");
  amount(kCorrectHigh, "Correct High");
  GetParam(kCorrectSpeed)
      ->InitDouble("Correct Speed", 15.0, 2.0, 60.0, 0.1, "", IParam::kFlagsNone, "", IParam::ShapeExp(),
                   IParam::kUnitSeconds, DisplayCorrectSpeed);
  GetParam(kFreeze)->InitBool("Freeze", false, "", IParam::kFlagsNone, "", "off", "on");
  frozen(kFrozenTilt, "Frozen Tilt");
  frozen(kFrozenLow, "Frozen Low");
  frozen(kFrozenLoMid, "Frozen Lo-Mid");
  frozen(kFrozenHigh, "Frozen High");
  crossover(kMidCrossover, "Mid Crossover", 2000.0, 400.0, 6000.0, 10.0);
  amount(kCorrectHiMid, "Correct Hi-Mid");
  frozen(kFrozenHiMid, "Frozen Hi-Mid");
}

std::vector<double> Ondivale::ParameterValues() const {
  std::vector<double> values;
  values.reserve(static_cast<std::size_t>(NParams()));
  for (int i = 0; i < NParams(); ++i) values.push_back(GetParam(i)->Value());
  return values;
}

}  // namespace ondivale
