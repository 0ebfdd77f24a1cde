// The dry-input copy that lets the audio path put the dry signal back when its processed
// output is not finite or out of range, and the first copy of every block.
#pragma once

#include <vector>

namespace ondivale::dsp {

// The largest finite 32-bit float: anything beyond it cannot reach a host's float buffer.
inline constexpr double kLargestFiniteFloat = 3.4028234663852886e38;

class OutputGuard {
 public:
  // Enabled unless the environment variable TESSIVAR_OUTPUT_GUARD holds exactly "off".
  OutputGuard();
  explicit OutputGuard(bool enabledFlag) noexcept : enabled(enabledFlag) {}

  // The rule applied to the variable's value (null when it is not set).
  static bool EnabledForEnvironmentValue(const char* value) noexcept;

  // Sizes the copy for blocks of up to max(largestBlock, 1) frames and `outputChannels`
  // channels. Allocates only when either changed; not for the audio thread.
  void Resize(int largestBlock, int outputChannels);

  // Audio thread, before anything is written to the outputs: keeps a copy of the block's
  // dry input. A block longer than the capacity, or a disabled guard, captures nothing.
  void Capture(const double* const* inputs, int inputCount, int frameCount) noexcept;

  // Audio thread, after a trip: overwrites the outputs with the captured input (the captured
  // channel 0 for outputs beyond the captured ones), non-finite and out-of-range samples as 0;
  // writes silence when nothing matching this block was captured.
  void Restore(double* const* outputs, int outputCount, int frameCount) const noexcept;

  bool enabled = true;
  std::vector<double> dryBuffer;
  int capacityFrames = 0;
  int maxChannels = 0;
  int capturedChannels = 0;
  int capturedFrames = 0;
};

// First step of every block, so that all later work is in place on the outputs: inputs are
// copied to the outputs (buffers shared by input and output are left alone), further outputs
// take output 0, or silence when there is no input.
void CopyInputsToOutputs(const double* const* inputs, int inputCount, double* const* outputs, int outputCount,
                         int frameCount) noexcept;

}  // namespace ondivale::dsp
