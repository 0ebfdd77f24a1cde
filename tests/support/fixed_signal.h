// A fixed music-like signal for editor states that show live curves, the same to the bit on every
// system: integer noise through one-pole filters (no library maths), stereo with a little width,
// rendered offline so that the correction follows the audio alone and not the worker thread's
// timing. Header only: the Linux and the Windows editor tests share it through the host library.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "tools/hostlib/host.h"

namespace test_support {

class FixedSignal {
 public:
  // Fills `frames` samples per channel of both channels.
  void Next(float* left, float* right, int frames) {
    for (int i = 0; i < frames; ++i) {
      const float a = Noise();
      const float b = Noise();
      // Low end stronger than the high end: a low-passed part over a little plain noise.
      lowL += 0.02f * (a - lowL);
      lowR += 0.02f * (0.8f * a + 0.2f * b - lowR);
      midL += 0.3f * (a - midL);
      midR += 0.3f * (b - midR);
      left[i] = 2.5f * lowL + 0.25f * midL + 0.02f * a;
      right[i] = 2.5f * lowR + 0.25f * midR + 0.02f * b;
    }
  }

 private:
  float Noise() {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(static_cast<std::int32_t>(seed >> 8) - (1 << 23)) / static_cast<float>(1 << 23) * 0.5f;
  }
  std::uint32_t seed = 20240611u;
  float lowL = 0.0f, lowR = 0.0f, midL = 0.0f, midR = 0.0f;
};

// Prepares `plugin` for offline rendering at 48 kHz, switches Correct on (parameter `correct`)
// and renders `seconds` of the fixed signal in blocks of 512, calling `pump` for 120 ms after
// every second so that the host's UI thread takes the display's audio before its ring fills.
inline bool RenderFixedSignalCorrecting(vst3host::Plugin& plugin, vst3host::ParamID correct, int seconds,
                                        const std::function<void(int ms)>& pump) {
  std::string error;
  if (!plugin.Prepare(2, 48000.0, 512, vst3host::kSample32, vst3host::kOffline, error)) return false;
  if (plugin.Controller()->setParamNormalized(correct, 1.0) != vst3host::kResultOk) return false;
  FixedSignal signal;
  std::vector<float> inL(512), inR(512), outL(512), outR(512);
  float* in[] = {inL.data(), inR.data()};
  float* out[] = {outL.data(), outR.data()};
  auto* changes = new vst3host::ParameterChanges();
  changes->Add(correct, 0, 1.0);
  bool ok = true;
  for (int s = 0; s < seconds && ok; ++s) {
    for (int done = 0; done < 48000 && ok; done += 512) {
      signal.Next(inL.data(), inR.data(), 512);
      ok = plugin.Process32(in, out, 2, 512, done == 0 && s == 0 ? changes : nullptr);
    }
    pump(120);
  }
  changes->release();
  return ok;
}

}  // namespace test_support
