#include "plugin/ondivale.h"

namespace ondivale {

void Ondivale::OnIdle() {}

void Ondivale::OnUIOpen() {}

void Ondivale::OnUIClose() {}

void Ondivale::OnParamChange(int paramIdx, iplug::EParamSource source, int sampleOffset) {
  (void)sampleOffset;
  if (paramIdx == kFreeze) {
    const bool on = GetParam(kFreeze)->Value() >= 0.5;
    if (!on) capturePending.store(false, std::memory_order_relaxed);
    const bool wasOn = freezeSeen.exchange(on, std::memory_order_relaxed);
    if (on && !wasOn && (source == iplug::kHost || source == iplug::kUI)) capturePending.store(true, std::memory_order_relaxed);
  }
}

}  // namespace ondivale
