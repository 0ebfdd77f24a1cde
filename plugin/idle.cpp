#include "plugin/ondivale.h"

namespace ondivale {

void Ondivale::OnIdle() {
  // First, with or without an editor: a frozen-gain capture armed by a Freeze switch.
  CaptureFrozenGains();
  RunPendingTargetSave();
  UpdatePresetBaseline();
}

void Ondivale::OnUIOpen() {}

void Ondivale::OnUIClose() {}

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
