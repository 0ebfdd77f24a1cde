// The one way tests and benchmarks reach the plug-in object's private members: a friend of
// Ondivale that hands out each member by reference, under the member's own name.
//
//   Probe(*plugin).currentTarget() = target;
#pragma once

#include "plugin/ondivale.h"

namespace ondivale {

struct OndivaleProbe {
  Ondivale& plugin;

  auto& outputMeter() const { return plugin.outputMeter; }
  auto& truePeakMeter() const { return plugin.truePeakMeter; }
  auto& meterReadings() const { return plugin.meterReadings; }
  auto& inputGateMeter() const { return plugin.inputGateMeter; }
  auto& gateRunning() const { return plugin.gateRunning; }
  auto& gateQuiet() const { return plugin.gateQuiet; }
  auto& inputQuiet() const { return plugin.inputQuiet; }
  auto& integratedView() const { return plugin.integratedView; }
  auto& displayInputRing() const { return plugin.displayInputRing; }
  auto& displayOutputRing() const { return plugin.displayOutputRing; }
  auto& correctionFilters() const { return plugin.correctionFilters; }
  auto& crossfadeStep() const { return plugin.crossfadeStep; }
  auto& crossfadePosition() const { return plugin.crossfadePosition; }
  auto& crossfadeTarget() const { return plugin.crossfadeTarget; }
  auto& stageActive() const { return plugin.stageActive; }
  auto& workerInputRing() const { return plugin.workerInputRing; }
  auto& correctionThread() const { return plugin.correctionThread; }
  auto& stopWorker() const { return plugin.stopWorker; }
  auto& publishedGains() const { return plugin.publishedGains; }
  auto& inlineEngine() const { return plugin.inlineEngine; }
  auto& inlineStarted() const { return plugin.inlineStarted; }
  auto& offlineRendering() const { return plugin.offlineRendering; }
  auto& freezeSeen() const { return plugin.freezeSeen; }
  auto& capturePending() const { return plugin.capturePending; }
  auto& settingFrozen() const { return plugin.settingFrozen; }
  auto& shownGains() const { return plugin.shownGains; }
  auto& shownConfidence() const { return plugin.shownConfidence; }
  auto& inlineFromFreeze() const { return plugin.inlineFromFreeze; }
  auto& inlineFrozenGains() const { return plugin.inlineFrozenGains; }
  auto& hostSampleRate() const { return plugin.hostSampleRate; }
  auto& outputViewActive() const { return plugin.outputViewActive; }
  auto& displayRate() const { return plugin.displayRate; }
  auto& inputAnalysis() const { return plugin.inputAnalysis; }
  auto& outputAnalysis() const { return plugin.outputAnalysis; }
  auto& drainLeft() const { return plugin.drainLeft; }
  auto& drainRight() const { return plugin.drainRight; }
  auto& view() const { return plugin.view; }
  auto& displayGains() const { return plugin.displayGains; }
  auto& currentTarget() const { return plugin.currentTarget; }
  auto& targetMutex() const { return plugin.targetMutex; }
  auto& factoryTargets() const { return plugin.factoryTargets; }
  auto& learningFromInput() const { return plugin.learningFromInput; }
  auto& liveLearner() const { return plugin.liveLearner; }
  auto& referenceThread() const { return plugin.referenceThread; }
  auto& reference() const { return plugin.reference; }
  auto& referenceBusy() const { return plugin.reference->busy; }
  auto& referenceCancel() const { return plugin.reference->cancel; }
  auto& referenceMutex() const { return plugin.reference->mutex; }
  auto& referenceDone() const { return plugin.reference->done; }
  auto& referenceOk() const { return plugin.reference->ok; }
  auto& referenceResult() const { return plugin.reference->result; }
  auto& referencePath() const { return plugin.reference->path; }
  auto& referenceError() const { return plugin.reference->error; }
  auto& referenceOpener() const { return plugin.referenceOpener; }
  auto& pendingTargetSave() const { return plugin.pendingTargetSave; }
  auto& menuActions() const { return plugin.menuActions; }
  auto& viewResolution() const { return plugin.viewResolution; }
  auto& screenScale() const { return plugin.screenScale; }
  auto& presetMutex() const { return plugin.presetMutex; }
  auto& presetName() const { return plugin.presetName; }
  auto& factoryPresetCurrent() const { return plugin.factoryPresetCurrent; }
  auto& loadingFactoryPreset() const { return plugin.loadingFactoryPreset; }
  auto& presetBaseline() const { return plugin.presetBaseline; }
  auto& presetModified() const { return plugin.presetModified; }
  auto& presetModifiedRestored() const { return plugin.presetModifiedRestored; }
  auto& presetBaselinePending() const { return plugin.presetBaselinePending; }
  auto& pendingPresetSave() const { return plugin.pendingPresetSave; }
  auto& restoredEditorWidth() const { return plugin.restoredEditorWidth; }
  auto& restoredEditorHeight() const { return plugin.restoredEditorHeight; }
  auto& outputGuard() const { return plugin.outputGuard; }
  auto& guardTripCount() const { return plugin.guardTripCount; }
  auto& updateCheck() const { return plugin.updateCheck; }
  auto& updateTimer() const { return plugin.updateTimer; }
  auto& accentColourMode() const { return plugin.accentColourMode; }
  auto& themeDirty() const { return plugin.themeDirty; }
  auto& lastHostColour() const { return plugin.lastHostColour; }
  auto& trackLabel() const { return plugin.trackLabel; }
  auto& footerText() const { return plugin.footerText; }
  auto& reaperHost() const { return plugin.reaperHost; }
  auto& reaperGetSetMediaTrackInfoString() const { return plugin.reaperGetSetMediaTrackInfoString; }
  auto& reaperGetMediaTrackInfoValue() const { return plugin.reaperGetMediaTrackInfoValue; }
  auto& reaperColorFromNative() const { return plugin.reaperColorFromNative; }
};

inline OndivaleProbe Probe(Ondivale& plugin) {
  return OndivaleProbe{plugin};
}

}  // namespace ondivale
