#include <cstring>

#include "plugin/ondivale.h"

namespace ondivale {

// Passes the audio through unchanged.
void Ondivale::ProcessBlock(double** inputs, double** outputs, int nFrames) {
  const int channels = NOutChansConnected();
  for (int c = 0; c < channels; ++c) {
    if (outputs[c] != inputs[c]) std::memcpy(outputs[c], inputs[c], sizeof(double) * static_cast<std::size_t>(nFrames));
  }
}

void Ondivale::OnReset() { hostSampleRate.store(GetSampleRate(), std::memory_order_relaxed); }

}  // namespace ondivale
