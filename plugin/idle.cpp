// The idle handler and the editor hooks of the plug-in: what other threads and the editor's
// actions asked for is carried out here, on the UI thread, every 20 ms for the life of the
// object; while an editor exists the display data are refreshed and the live controls redrawn.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>

#include "plugin/ondivale.h"

#include "framework/graphics/controls.h"
#include "framework/graphics/igraphics.h"

namespace ondivale {

namespace {

using iplug::igraphics::IGraphics;
using iplug::igraphics::ITextControl;

void SetTextOfTag(IGraphics& g, int tag, const std::string& text) {
  if (auto* c = dynamic_cast<ITextControl*>(g.GetControlWithTag(tag))) c->SetStr(text);
}

}  // namespace

std::string Ondivale::ReadTrackLabel() const {
  if (reaperHost && reaperGetSetMediaTrackInfoString && reaperGetMediaTrackInfoValue) {
    if (void* track = reaperHost->getReaperParent(1)) {
      char name[512] = {};
      if (reaperGetSetMediaTrackInfoString(track, "P_NAME", name, false)) {
        name[sizeof name - 1] = '\0';  // the host's answer need not be terminated
        const double raw = reaperGetMediaTrackInfoValue(track, "IP_TRACKNUMBER");
        const int number = std::isfinite(raw) && std::fabs(raw) < 2147483648.0 ? static_cast<int>(raw) : 0;
        char label[560];
        if (name[0] != '\0')
          std::snprintf(label, sizeof label, "#%d: %s", number, name);
        else
          std::snprintf(label, sizeof label, "#%d", number);
        return label;
      }
    }
  }
  const iplug::ChannelContext& context = GetChannelContext();
  if (context.trackName.empty()) return std::string();
  char label[560];
  std::snprintf(label, sizeof label, "#%d: %s", context.trackIndex, context.trackName.c_str());
  return label;
}

std::string Ondivale::StatusText() const {
  return std::string("Ondivale ") + kVersionText + " \xC2\xB7 " + std::to_string(GetLatency()) + " samples latency";
}

void Ondivale::OnIdle() {
  // 1. A frozen-gain capture that Freeze asked for.
  CaptureFrozenGains();

  IGraphics* ui = GetUI();
  // 2. The scale of the editor's screen, for the state and the window-scale hooks.
  if (ui) screenScale.store(ui->GetPlatformWindowScale());

  // 3. A new host track colour re-themes the editor in "DAW color" mode.
  if (accentColourMode.load() == kAccentDawColour) {
    int r = 0, g = 0, b = 0;
    const int c = HostTrackColour(r, g, b) ? ((r & 0xFF) << 16) | ((g & 0xFF) << 8) | (b & 0xFF) : -1;
    if (c != lastHostColour) {
      lastHostColour = c;
      themeDirty.store(true);
    }
  }

  // 4. Re-theme: the layout again with the current accent colour. Without an editor the request
  //    is dropped; the next layout takes the current colours anyway.
  if (themeDirty.exchange(false)) {
    if (ui) {
      ui->RemoveAllControls();
      if (mLayoutFunc) mLayoutFunc(ui);
      SendCurrentParamValuesFromDelegate();
      ui->SetAllControlsDirty();
    }
  }

  // 5. The track label shown as the title.
  const std::string label = ReadTrackLabel();
  if (label != trackLabel) {
    trackLabel = label;
    if (ui) SetTextOfTag(*ui, 0, trackLabel.empty() ? "ONDIVALE" : trackLabel);
  }

  // 6. A preset save that waits for the question before replacing a file.
  RunPendingPresetSave();

  // 7. A target save asked for by the target menu.
  RunPendingTargetSave();

  // 8. The result of a finished reference-file analysis.
  TakeReferenceResult();

  // 9. A new preset baseline, or the modified mark once a value has left it.
  UpdatePresetBaseline();

  // 10. The live editor.
  if (!ui) return;
  const bool bypassParam = GetParam(kBypass)->Value() >= 0.5;
  const bool shaded = bypassParam || GetBypassed();
  if (editorHooks.bypassShade) ui->ForAllControlsFunc(editorHooks.bypassShade(shaded));
  // While bypassed only the target curves follow; the measured ones keep their last values.
  if (shaded) {
    SmoothTargetForDisplay();
  } else {
    RefreshSpectrumView();
  }

  for (int tag : {2, 3, 4, 5, 7}) {
    if (iplug::igraphics::IControl* c = ui->GetControlWithTag(tag)) c->SetDirty(false);
  }
  const bool correct = GetParam(kCorrect)->Value() >= 0.5;
  const bool active = correct && !bypassParam;
  const bool frozen = correct && GetParam(kFreeze)->Value() >= 0.5;
  if (editorHooks.correctFreezeShades) ui->ForAllControlsFunc(editorHooks.correctFreezeShades(correct, active, frozen));

  const std::string status = StatusText();
  if (status != footerText && ui->GetControlWithTag(1)) {
    SetTextOfTag(*ui, 1, status);
    footerText = status;
  }
}

void Ondivale::OnUIOpen() {
  // Audio that piled up while the editor was closed is stale.
  displayInputRing.Discard();
  displayRate = 0.0;
  meterReadings.editorOpen.store(true);
  SendCurrentParamValuesFromDelegate();
}

void Ondivale::OnUIClose() {
  // Learning from the input stops with the editor; what was collected is not turned into a
  // target.
  CancelLearningFromInput();
  meterReadings.editorOpen.store(false);
}

// Arms and cancels the frozen-gain capture. Host automation calls this on the audio thread, so it
// touches atomics only.
void Ondivale::OnParamChange(int paramIdx, iplug::EParamSource source, int sampleOffset) {
  (void)sampleOffset;
  switch (paramIdx) {
    case kFreeze: {
      const bool on = GetParam(kFreeze)->Value() >= 0.5;
      if (!on) capturePending.store(false, std::memory_order_relaxed);
      const bool wasOn = freezeSeen.exchange(on, std::memory_order_relaxed);
      // Only a user's switch arms a capture; a rising edge from a preset recall or a reset
      // brings its own Frozen values.
      if (on && !wasOn && (source == iplug::kHost || source == iplug::kUI))
        capturePending.store(true, std::memory_order_relaxed);
      break;
    }
    case kFrozenTilt:
    case kFrozenLow:
    case kFrozenLoMid:
    case kFrozenHiMid:
    case kFrozenHigh:
      // A hand edit of a frozen value cancels a capture that has not happened yet; the capture's
      // own writes come with settingFrozen set.
      if (!settingFrozen.load(std::memory_order_relaxed)) capturePending.store(false, std::memory_order_relaxed);
      break;
    default:
      break;
  }
}

}  // namespace ondivale
