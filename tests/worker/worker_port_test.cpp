// The worker thread of a real plug-in object: its port hands the input gate's quiet mark and the
// output's quiet time to its private engine. Audio goes in through ProcessBlock in real-time
// mode, faster than real time, one chunk at a time, each drained by the worker before the next.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "plugin/ondivale.h"
#include "tests/support/ondivale_probe.h"

namespace {

using namespace std::chrono_literals;
using Planar = std::vector<std::vector<double>>;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kChunk = 24064;  // 0.5 s in whole blocks, well inside the worker's 65,536-frame ring

class WorkerPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin.SetSampleRate(kRate);
    plugin.SetBlockSize(kBlock);
    plugin.SetChannelConnections(2, 2);
    plugin.SetRenderingOffline(false);
    plugin.OnReset();
    plugin.GetParam(ondivale::kCorrect)->Set(1.0);
  }

  // White noise (it rises by 3 dB per octave against the pink "Balanced" target) or, with
  // `dark`, the same noise through a leaky integrator (falling by 3 dB per octave against it).
  Planar Noise(double rms, bool dark) {
    std::normal_distribution<double> g(0.0, 1.0);
    Planar s(2, std::vector<double>(kChunk));
    for (auto& ch : s) {
      double y = 0.0;
      for (double& x : ch) {
        const double w = g(rng);
        y = 0.995 * y + w;
        x = dark ? y * 0.1 : w;
      }
      double sum = 0.0;
      for (double x : ch) sum += x * x;
      const double scale = rms / std::sqrt(sum / kChunk);
      for (double& x : ch) x *= scale;
    }
    return s;
  }

  // One chunk through ProcessBlock, then waits until the worker has drained it and finished the
  // turn that did (its sleep is 10 ms while correcting).
  void Feed(Planar s) {
    for (int start = 0; start < kChunk; start += kBlock) {
      double* ch[2] = {s[0].data() + start, s[1].data() + start};
      plugin.ProcessBlock(ch, ch, kBlock);
    }
    auto& ring = Probe(plugin).workerInputRing();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (ring.ReadCount() != ring.WriteCount() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
    ASSERT_EQ(ring.ReadCount(), ring.WriteCount()) << "the worker did not drain its ring";
    std::this_thread::sleep_for(60ms);
  }

  std::array<float, 5> Published() {
    std::array<float, 5> g{};
    for (std::size_t k = 0; k < g.size(); ++k) g[k] = Probe(plugin).publishedGains()[k].load();
    return g;
  }

  float QuietSeconds() { return Probe(plugin).meterReadings().quietSeconds.load(); }

  ondivale::Ondivale plugin{iplug::InstanceInfo{}};
  std::mt19937 rng{11};
};

TEST_F(WorkerPortTest, QuietInputHoldsTheGainsAndQuietOutputReleasesThem) {
  // Loud white noise: the worker's engine turns the tilt down.
  for (int i = 0; i < 40 && Published()[0] > -1.0f; ++i) Feed(Noise(0.1, false));
  ASSERT_LE(Published()[0], -1.0f);
  ASSERT_FALSE(Probe(plugin).inputQuiet().load());

  // Dark noise below the gate (about -50 LUFS): it would turn the tilt up, but the quiet input
  // holds the gains where they are.
  Feed(Noise(0.003, true));
  ASSERT_TRUE(Probe(plugin).inputQuiet().load());
  const std::array<float, 5> held = Published();
  for (int i = 0; i < 8; ++i) Feed(Noise(0.003, true));
  EXPECT_EQ(Published(), held);
  // 4.5 s of quiet output so far: no release yet.
  ASSERT_LT(QuietSeconds(), 8.0f);
  ASSERT_GT(QuietSeconds(), 3.0f);

  // From 8 s of quiet output the gains fade out over 2 s and then stay at 0.
  while (QuietSeconds() < 10.5f) Feed(Noise(0.003, true));
  EXPECT_EQ(Published(), (std::array<float, 5>{}));
}

}  // namespace
