#include "engine/output_guard.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace ondivale::dsp {

OutputGuard::OutputGuard() : enabled(EnabledForEnvironmentValue(std::getenv("TESSIVAR_OUTPUT_GUARD"))) {}

bool OutputGuard::EnabledForEnvironmentValue(const char* value) noexcept {
  return value == nullptr || std::strcmp(value, "off") != 0;
}

void OutputGuard::Resize(int largestBlock, int outputChannels) {
  const int capacity = std::max(largestBlock, 1);
  const int channels = std::max(outputChannels, 0);
  if (capacity == capacityFrames && channels == maxChannels) return;
  // Build the new buffer first so that a failed allocation leaves the old one intact.
  std::vector<double> fresh(static_cast<std::size_t>(capacity) * static_cast<std::size_t>(channels), 0.0);
  dryBuffer.swap(fresh);
  capacityFrames = capacity;
  maxChannels = channels;
  capturedChannels = 0;
  capturedFrames = 0;
}

void OutputGuard::Capture(const double* const* inputs, int inputCount, int frameCount) noexcept {
  capturedChannels = 0;
  capturedFrames = frameCount;
  if (!enabled || frameCount <= 0 || capacityFrames < frameCount) return;
  const int channels = inputs == nullptr ? 0 : std::clamp(inputCount, 0, maxChannels);
  const auto frames = static_cast<std::size_t>(frameCount);
  for (int ch = 0; ch < channels; ++ch) {
    double* slot = dryBuffer.data() + static_cast<std::size_t>(ch) * static_cast<std::size_t>(capacityFrames);
    if (inputs[ch] != nullptr) {
      std::memcpy(slot, inputs[ch], frames * sizeof(double));
    } else {
      std::fill_n(slot, frames, 0.0);
    }
  }
  capturedChannels = channels;
}

void OutputGuard::Restore(double* const* outputs, int outputCount, int frameCount) const noexcept {
  if (outputs == nullptr || frameCount <= 0) return;
  const bool haveCopy = capturedChannels > 0 && frameCount == capturedFrames;
  const auto frames = static_cast<std::size_t>(frameCount);
  for (int ch = 0; ch < outputCount; ++ch) {
    double* out = outputs[ch];
    if (out == nullptr) continue;
    if (!haveCopy) {
      std::fill_n(out, frames, 0.0);
      continue;
    }
    const int source = ch < capturedChannels ? ch : 0;
    const double* dry = dryBuffer.data() + static_cast<std::size_t>(source) * static_cast<std::size_t>(capacityFrames);
    for (std::size_t i = 0; i < frames; ++i) {
      const double x = dry[i];
      // NaN fails the comparison too, so it also becomes 0.
      out[i] = std::fabs(x) <= kLargestFiniteFloat ? x : 0.0;
    }
  }
}

void CopyInputsToOutputs(const double* const* inputs, int inputCount, double* const* outputs, int outputCount,
                         int frameCount) noexcept {
  if (frameCount <= 0 || outputCount <= 0 || outputs == nullptr) return;
  const int count = inputs == nullptr ? 0 : std::max(0, std::min(inputCount, outputCount));
  const auto frames = static_cast<std::size_t>(frameCount);
  for (int ch = 0; ch < count; ++ch) {
    if (outputs[ch] == nullptr || inputs[ch] == outputs[ch]) continue;
    if (inputs[ch] == nullptr) {
      std::fill_n(outputs[ch], frames, 0.0);
    } else {
      // memmove: a host may hand overlapping buffers.
      std::memmove(outputs[ch], inputs[ch], frames * sizeof(double));
    }
  }
  for (int ch = count; ch < outputCount; ++ch) {
    if (outputs[ch] == nullptr) continue;
    if (count == 0 || outputs[0] == nullptr) {
      std::fill_n(outputs[ch], frames, 0.0);
    } else if (outputs[ch] != outputs[0]) {
      std::memmove(outputs[ch], outputs[0], frames * sizeof(double));
    }
  }
}

}  // namespace ondivale::dsp
