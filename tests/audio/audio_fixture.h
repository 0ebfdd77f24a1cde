#pragma once
// One plug-in object driven as the VST3 binding drives it: rate, block size, channels and the
// offline flag stored, OnReset, then blocks through ProcessBlock.

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "plugin/ondivale.h"
#include "tests/support/ondivale_probe.h"

namespace audiotest {

using ondivale::Ondivale;
using Planar = std::vector<std::vector<double>>;

// Deterministic white noise at about -20 dBFS RMS, different on each channel.
inline Planar Noise(int channels, int frames, unsigned seed = 7) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> dist(0.0, 0.1);
  Planar s(static_cast<std::size_t>(channels), std::vector<double>(static_cast<std::size_t>(frames)));
  for (auto& ch : s)
    for (double& x : ch) x = dist(rng);
  return s;
}

class AudioPathTest : public ::testing::Test {
 protected:
  void SetUp() override { plugin = std::make_unique<Ondivale>(iplug::InstanceInfo{}); }
  void TearDown() override { plugin.reset(); }

  void Prepare(double rate, int largestBlock, int channels, bool offline) {
    plugin->SetSampleRate(rate);
    plugin->SetBlockSize(largestBlock);
    plugin->SetChannelConnections(channels, channels);
    plugin->SetRenderingOffline(offline);
    plugin->OnReset();
  }

  // A parameter change as host automation delivers it.
  void Set(int idx, double value, iplug::EParamSource source = iplug::kHost) {
    plugin->GetParam(idx)->Set(value);
    plugin->OnParamChange(idx, source);
  }

  // Ends the correction worker, so that only the test writes the published gains.
  void StopWorker() {
    Probe(*plugin).stopWorker().store(true);
    if (Probe(*plugin).correctionThread().joinable()) Probe(*plugin).correctionThread().join();
  }

  void Publish(const ondivale::dsp::CorrectionGains& g) { ondivale::StoreGains(Probe(*plugin).publishedGains(), g); }

  // Processes `in` in blocks of `block` frames (separate output buffers) and returns the output.
  Planar Run(const Planar& in, int block) {
    const int channels = static_cast<int>(in.size());
    const int frames = static_cast<int>(in[0].size());
    Planar out(in.size(), std::vector<double>(in[0].size()));
    std::vector<double*> ip(in.size()), op(in.size());
    for (int start = 0; start < frames; start += block) {
      const int n = std::min(block, frames - start);
      for (int c = 0; c < channels; ++c) {
        ip[static_cast<std::size_t>(c)] = const_cast<double*>(in[static_cast<std::size_t>(c)].data()) + start;
        op[static_cast<std::size_t>(c)] = out[static_cast<std::size_t>(c)].data() + start;
      }
      plugin->ProcessBlock(ip.data(), op.data(), n);
    }
    return out;
  }

  std::unique_ptr<Ondivale> plugin;
};

}  // namespace audiotest
