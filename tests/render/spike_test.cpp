// One absurd but finite sample in music rendered offline with Correct on: the correction and the
// output come back to those of the same music without the sample within a second or two.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "plugin/ondivale.h"
#include "tests/engine/test_signals.h"
#include "tests/support/ondivale_probe.h"

namespace {

using Planar = std::vector<std::vector<double>>;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr double kSeconds = 20.0;
constexpr double kSpikeAt = 6.0;
// The spike stays in the analysis frame for 8192 samples (0.17 s); a second more for the
// correction to carry on before the comparison starts.
constexpr double kSettled = kSpikeAt + 1.2;

// Music enough for the correction: pink noise with a 2 Hz swell and a bass line moving between
// three notes, at about -16 dBFS RMS.
Planar Music(unsigned seed) {
  const auto n = static_cast<std::size_t>(kSeconds * kRate);
  Planar s(2, std::vector<double>(n));
  std::mt19937 rng(seed);
  std::normal_distribution<double> g(0.0, 1.0);
  for (auto& ch : s) {
    ondivale::testing::PinkFilter filter;
    for (std::size_t i = 0; i < n; ++i) {
      const double pink = filter(g(rng));
      const double t = static_cast<double>(i) / kRate;
      const double swell = 0.75 + 0.25 * std::sin(2.0 * std::numbers::pi * 2.0 * t);
      const double note = 55.0 * (1.0 + 0.5 * (static_cast<int>(t * 2.0) % 3));
      ch[i] = (0.03 * pink + 0.2 * std::sin(2.0 * std::numbers::pi * note * t)) * swell;
    }
  }
  return s;
}

struct Render {
  Planar out;
  std::vector<std::array<float, 5>> gains;  // published after each block
};

Render RenderOffline(Planar s) {
  ondivale::Ondivale plugin{iplug::InstanceInfo{}};
  plugin.SetSampleRate(kRate);
  plugin.SetBlockSize(kBlock);
  plugin.SetChannelConnections(2, 2);
  plugin.SetRenderingOffline(true);
  plugin.OnReset();
  plugin.GetParam(ondivale::kCorrect)->Set(1.0);
  Render r;
  for (std::size_t start = 0; start + kBlock <= s[0].size(); start += kBlock) {
    double* ch[2] = {s[0].data() + start, s[1].data() + start};
    plugin.ProcessBlock(ch, ch, kBlock);
    std::array<float, 5> g{};
    for (std::size_t k = 0; k < g.size(); ++k) g[k] = Probe(plugin).publishedGains()[k].load();
    r.gains.push_back(g);
  }
  r.out = std::move(s);
  return r;
}

double PeakFrom(const Planar& s, std::size_t from) {
  double peak = 0.0;
  for (const auto& ch : s)
    for (std::size_t i = from; i < ch.size(); ++i) peak = std::max(peak, std::fabs(ch[i]));
  return peak;
}

TEST(OfflineRender, OneAbsurdSampleStopsSteeringTheCorrectionWithinTwoSeconds) {
  const Planar music = Music(3);
  const Render clean = RenderOffline(music);
  const auto settledBlock = static_cast<std::size_t>(kSettled * kRate / kBlock);
  const auto settledFrame = settledBlock * kBlock;
  // The correction is at work by then.
  ASSERT_LT(clean.gains[settledBlock][0], -0.5f);
  const double cleanPeak = PeakFrom(clean.out, settledFrame);

  for (float spike : {1e3f, 1e4f, 1e6f, -1e10f, std::numeric_limits<float>::max()}) {
    SCOPED_TRACE(spike);
    Planar hit = music;
    hit[0][static_cast<std::size_t>(kSpikeAt * kRate) + 123] = spike;
    const Render r = RenderOffline(hit);
    // The analysis skips the four hops (0.17 s) that hold the spike, so the gains lag the clean
    // render by that much of their glide: 1 - exp(-0.17 / 3.75), 4.4 % of the way they still
    // have to go, at most about 2 dB this early in the render, hence 0.1 dB; the lag then fades
    // with the glide. The fault moved them by 2 to 5 dB for minutes.
    double worst = 0.0;
    for (std::size_t b = settledBlock; b < clean.gains.size(); ++b)
      for (std::size_t k = 0; k < 5; ++k) {
        ASSERT_TRUE(std::isfinite(r.gains[b][k])) << "block " << b;
        worst = std::max(worst, std::fabs(static_cast<double>(r.gains[b][k] - clean.gains[b][k])));
      }
    EXPECT_LT(worst, 0.1);
    double last = 0.0;
    for (std::size_t k = 0; k < 5; ++k)
      last = std::max(last, std::fabs(static_cast<double>(r.gains.back()[k] - clean.gains.back()[k])));
    EXPECT_LT(last, 0.01);
    EXPECT_NEAR(20.0 * std::log10(PeakFrom(r.out, settledFrame) / cleanPeak), 0.0, 0.05);
  }
}

}  // namespace
