#include "engine/spectrum_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "test_signals.h"

namespace ondivale::dsp {
namespace {

using ondivale::testing::PinkNoise;
using ondivale::testing::Sine;
using ondivale::testing::WhiteNoise;

struct HopLog {
  int calls = 0;
  Curve lastPowers{};
  double lastMeanSquare = 0.0;
  double lastHopSeconds = 0.0;
};

void Attach(SpectrumAnalysis& a, HopLog& log) {
  a.SetCallback([&log](const Curve& p, double ms, double s) {
    ++log.calls;
    log.lastPowers = p;
    log.lastMeanSquare = ms;
    log.lastHopSeconds = s;
  });
}

void FeedMono(SpectrumAnalysis& a, const std::vector<float>& x) {
  a.Feed(x.data(), x.data(), x.size());
}

TEST(SpectrumAnalysis, GridMappingPerRate) {
  struct Case {
    double rate;
    int interpolating;
    int inactive;
  };
  for (const Case& c : {Case{48000.0, 43, 0}, Case{44100.0, 40, 0}, Case{32000.0, 0, 8}, Case{96000.0, 0, 0}}) {
    SpectrumAnalysis a;
    a.Prepare(c.rate);
    int interpolating = 0, inactive = 0;
    for (int i = 0; i < kGridPoints; ++i) {
      interpolating += a.bands[i].interpolate;
      inactive += !a.active[i];
      if (!a.bands[i].interpolate) {
        EXPECT_LE(a.bands[i].lastBin, 4096u);
      } else if (i > 0) {
        EXPECT_TRUE(a.bands[i - 1].interpolate);  // the narrow bands are the lowest ones
      }
    }
    if (c.interpolating > 0) {
      EXPECT_EQ(interpolating, c.interpolating) << c.rate;
    }
    EXPECT_EQ(inactive, c.inactive) << c.rate;
    if (c.inactive > 0) {
      EXPECT_FALSE(a.active[kGridPoints - c.inactive]);
      EXPECT_TRUE(a.active[kGridPoints - c.inactive - 1]);
    }
  }
}

TEST(SpectrumAnalysis, WindowIsPeriodicHann) {
  SpectrumAnalysis a;
  a.Prepare(48000.0);
  EXPECT_EQ(a.window[0], 0.0f);
  EXPECT_FLOAT_EQ(a.window[4096], 1.0f);
  EXPECT_GT(a.window[8191], 0.0f);
  EXPECT_FLOAT_EQ(a.window[1], a.window[8191]);
}

TEST(SpectrumAnalysis, HopTiming) {
  SpectrumAnalysis a;
  a.Prepare(48000.0);
  HopLog log;
  Attach(a, log);
  const std::vector<float> x = WhiteNoise(8192 + 2 * 2048, 1);
  int expectedCalls = 0;
  for (std::size_t n = 0; n < x.size(); ++n) {
    a.Feed(&x[n], &x[n], 1);
    const std::size_t fed = n + 1;
    if (fed >= 8192 && fed % 2048 == 0) ++expectedCalls;
    ASSERT_EQ(log.calls, expectedCalls) << "after " << fed << " samples";
  }
  EXPECT_EQ(log.calls, 3);
  EXPECT_DOUBLE_EQ(log.lastHopSeconds, 2048.0 / 48000.0);
}

TEST(SpectrumAnalysis, UnpreparedIgnoresInputAndInvalidRates) {
  SpectrumAnalysis a;
  HopLog log;
  Attach(a, log);
  const std::vector<float> x = WhiteNoise(16384, 2);
  FeedMono(a, x);
  EXPECT_EQ(log.calls, 0);
  EXPECT_EQ(a.filled, 0u);
  EXPECT_EQ(a.silenceSeconds, 1.0);

  a.Prepare(std::numeric_limits<double>::quiet_NaN());
  EXPECT_TRUE(a.IsPrepared());
  EXPECT_EQ(a.sampleRate, 48000.0);
  a.Prepare(44100.0);
  for (double bad : {0.0, -1.0, std::numeric_limits<double>::infinity()}) {
    a.Prepare(bad);
    EXPECT_EQ(a.sampleRate, 44100.0);
  }
  // Tiny but valid rates map without out-of-range bins.
  a.Prepare(1e-300);
  a.Prepare(1e300);
  FeedMono(a, x);
  EXPECT_EQ(log.calls, 5);  // hops at 8192, 10240, 12288, 14336 and 16384
}

// A finite sample far beyond full scale counts like a NaN: one such sample would otherwise lift
// the level holds by hundreds of dB (and overflow the single-precision FFT near the float's top).
TEST(SpectrumAnalysis, SilentNonFiniteAndImpossibleHopsOnlyCountSilence) {
  for (float poison : {0.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 100.01f,
                       -1e4f, 1e10f, -std::numeric_limits<float>::max()}) {
    SCOPED_TRACE(poison);
    SpectrumAnalysis a;
    a.Prepare(48000.0);
    HopLog log;
    Attach(a, log);
    if (poison == 0.0f) {
      // Noise, then enough digital silence that the next frame holds nothing else.
      FeedMono(a, WhiteNoise(8192, 3));
      FeedMono(a, std::vector<float>(8192 - 2048, 0.0f));
    } else {
      FeedMono(a, WhiteNoise(8192 + 4096, 3));
    }
    const int calls = log.calls;
    ASSERT_GT(calls, 0);
    EXPECT_EQ(a.silenceSeconds, 0.0);
    const Curve main = a.mainSmoothed;
    const Curve band = a.bandSmoothed;
    const auto level = a.bandLevel;
    const auto peak = a.bandPeak;

    std::vector<float> bad(2048, poison == 0.0f ? 0.0f : 0.1f);
    bad[100] = poison;
    FeedMono(a, bad);
    EXPECT_EQ(log.calls, calls);
    EXPECT_NEAR(a.silenceSeconds, 2048.0 / 48000.0, 1e-15);
    EXPECT_EQ(a.mainSmoothed, main);
    EXPECT_EQ(a.bandSmoothed, band);
    EXPECT_EQ(a.bandLevel, level);
    EXPECT_EQ(a.bandPeak, peak);
    EXPECT_TRUE(a.primed);

    // A poisoned sample stays in the frame for four hops; the fifth is loud again.
    FeedMono(a, WhiteNoise(8192, 4));
    EXPECT_EQ(log.calls, calls + (poison == 0.0f ? 4 : 1));
    EXPECT_EQ(a.silenceSeconds, 0.0);
  }
}

// Silence is a mean square of 1e-10 (-100 dBFS) or less: noise at -97 dBFS is analysed, at
// -103 dBFS it only counts as silence.
TEST(SpectrumAnalysis, HopsBelowMinus100DbfsAreSilent) {
  for (const auto& [db, loud] : {std::pair{-97.0, true}, std::pair{-103.0, false}}) {
    SpectrumAnalysis a;
    a.Prepare(48000.0);
    HopLog log;
    Attach(a, log);
    // Uniform noise of amplitude A has a mean square of A^2 / 3.
    FeedMono(a, WhiteNoise(8192, 3, static_cast<float>(std::sqrt(3.0 * std::pow(10.0, db / 10.0)))));
    EXPECT_EQ(log.calls, loud ? 1 : 0) << db;
    EXPECT_EQ(a.silenceSeconds, loud ? 0.0 : 1.0 + 2048.0 / 48000.0) << db;
  }
}

TEST(SpectrumAnalysis, ASampleAtTheLargestAudioLevelStillCounts) {
  SpectrumAnalysis a;
  a.Prepare(48000.0);
  HopLog log;
  Attach(a, log);
  std::vector<float> x = WhiteNoise(8192, 3);
  x[5000] = -100.0f;
  FeedMono(a, x);
  EXPECT_EQ(log.calls, 1);
  EXPECT_EQ(a.silenceSeconds, 0.0);
}

TEST(SpectrumAnalysis, FirstLoudHopSetsSmoothersThenCoefficientsApply) {
  SpectrumAnalysis a;
  a.Prepare(48000.0);
  a.mainTau = 1.0;
  HopLog log;
  Attach(a, log);
  FeedMono(a, WhiteNoise(8192, 5, 0.1f));
  ASSERT_EQ(log.calls, 1);
  const Curve p1 = log.lastPowers;
  EXPECT_EQ(a.mainSmoothed, p1);
  EXPECT_EQ(a.slowSmoothed, p1);
  EXPECT_EQ(a.fastSmoothed, p1);
  EXPECT_EQ(a.bandSmoothed, p1);
  EXPECT_TRUE(a.primed);

  // A louder second hop moves each smoother by its coefficient at 48 kHz.
  FeedMono(a, WhiteNoise(2048, 6, 0.8f));
  ASSERT_EQ(log.calls, 2);
  const Curve p2 = log.lastPowers;
  const int i = 120;
  ASSERT_GT(p2[i] - p1[i], 1e-6);
  auto coefficient = [&](const Curve& s) { return (s[i] - p1[i]) / (p2[i] - p1[i]); };
  EXPECT_NEAR(coefficient(a.mainSmoothed), 0.041769, 1e-6);
  EXPECT_NEAR(coefficient(a.slowSmoothed), 0.004258, 1e-6);
  EXPECT_NEAR(coefficient(a.fastSmoothed), 0.132572, 1e-6);
  EXPECT_NEAR(coefficient(a.bandSmoothed), 1.0 - std::exp(-2048.0 / 48000.0 / 0.15), 1e-9);
  EXPECT_NEAR(1.0 - std::exp(-2048.0 / 48000.0 / 3.0), 0.014122, 1e-6);
}

TEST(SpectrumAnalysis, LowSineLandsInItsPointThroughInterpolation) {
  SpectrumAnalysis a;
  a.Prepare(48000.0);
  HopLog log;
  Attach(a, log);
  const int point = 20;  // about 43.3 Hz, between bins 7 and 8 (5.86 Hz apart)
  const SpectrumAnalysis::GridBand& band = a.bands[point];
  ASSERT_TRUE(band.interpolate);
  FeedMono(a, Sine(8192, a.frequency[point], 48000.0));
  ASSERT_EQ(log.calls, 1);
  const auto k = static_cast<std::size_t>(band.binPosition);
  const double t = band.binPosition - static_cast<double>(k);
  EXPECT_EQ(k, 7u);
  EXPECT_DOUBLE_EQ(log.lastPowers[point], ((1.0 - t) * a.power[k] + t * a.power[k + 1]) * band.scale);
  double loudest = 0.0;
  for (double p : log.lastPowers) loudest = std::max(loudest, p);
  EXPECT_GT(log.lastPowers[point], loudest * 0.5);
  // An octave away (30 points) the window's side lobes are far down.
  EXPECT_LT(log.lastPowers[point + 30], loudest * 1e-4);
}

TEST(SpectrumAnalysis, InactivePointsAt32kHzStayEmpty) {
  SpectrumAnalysis a;
  a.Prepare(32000.0);
  FeedMono(a, WhiteNoise(8192, 7));
  for (int i = kGridPoints - 8; i < kGridPoints; ++i) EXPECT_EQ(a.mainSmoothed[i], 0.0);
  EXPECT_GT(a.mainSmoothed[kGridPoints - 9], 0.0);
}

TEST(SpectrumAnalysis, EmptyBandHasNoLevelAndSplitChanges) {
  SpectrumAnalysis a;
  a.Prepare(48000.0);
  // All splits at or below 40 Hz: every counted point is in band 3.
  a.SetSplitFrequencies(20.0, 30.0, 40.0);
  FeedMono(a, WhiteNoise(8192, 8));
  for (int b = 0; b < 3; ++b) {
    EXPECT_EQ(a.bandLevel[b], kNoValueDb);
    EXPECT_EQ(a.bandPeak[b], kNoValueDb);
  }
  EXPECT_GT(a.bandLevel[3], -299.0);

  a.SetSplitFrequencies(200.0, 2000.0, 6000.0);
  FeedMono(a, WhiteNoise(2048, 9));
  const auto level = a.bandLevel;
  a.SetSplitFrequencies(200.0 + 1e-7, 2000.0, 6000.0);
  EXPECT_EQ(a.bandLevel, level);
  a.SetSplitFrequencies(201.0, 2000.0, 6000.0);
  for (int b = 0; b < 4; ++b) {
    EXPECT_EQ(a.bandLevel[b], kNoValueDb);
    EXPECT_EQ(a.bandPeak[b], kNoValueDb);
  }
  HopLog log;
  Attach(a, log);
  FeedMono(a, WhiteNoise(2048, 10));
  EXPECT_EQ(a.bandSmoothed, log.lastPowers);
  EXPECT_NE(a.mainSmoothed, log.lastPowers);
}

// Noise repeating every hop gives identical frames, hence steady band levels.
std::vector<float> PeriodicNoise(std::size_t seconds, float amplitude) {
  const std::vector<float> period = WhiteNoise(2048, 23, amplitude);
  std::vector<float> x(48000 * seconds);
  for (std::size_t n = 0; n < x.size(); ++n) x[n] = period[n % 2048];
  return x;
}

TEST(SpectrumAnalysis, PeakHoldFallsQuarterDecibelPerSecond) {
  SpectrumAnalysis a;
  a.Prepare(48000.0);
  FeedMono(a, PeriodicNoise(3, 0.3f));
  const auto loudLevel = a.bandLevel;
  for (int b = 0; b < 4; ++b) EXPECT_EQ(a.bandPeak[b], a.bandLevel[b]);
  // 10 dB quieter: the hold comes down 0.25 dB per second, 40 s for the 10 dB.
  const std::vector<float> quiet = PeriodicNoise(46, 0.3f / std::sqrt(10.0f));
  const std::size_t split = 48000 * 39;
  a.Feed(quiet.data(), quiet.data(), split);
  for (int b = 0; b < 4; ++b) {
    const double drop = loudLevel[b] - a.bandLevel[b];
    EXPECT_NEAR(drop, 10.0, 0.05) << b;
    if (b == 0) {
      // The low band holds few lines of the periodic noise; the step between the two
      // parts fills its empty points for a moment and lifts the hold a little higher.
      EXPECT_GT(a.bandPeak[b] - a.bandLevel[b], 0.1);
    } else {
      EXPECT_NEAR(a.bandPeak[b] - a.bandLevel[b], drop - 0.25 * 39.0, 0.1) << b;
    }
  }
  a.Feed(quiet.data() + split, quiet.data() + split, quiet.size() - split);
  for (int b = 0; b < 4; ++b) EXPECT_EQ(a.bandPeak[b], a.bandLevel[b]) << b;
}

TEST(SpectrumAnalysis, MonoInBothChannelsKeepsMeanSquare) {
  SpectrumAnalysis a;
  a.Prepare(48000.0);
  HopLog log;
  Attach(a, log);
  const std::vector<float> x = WhiteNoise(8192, 14);
  FeedMono(a, x);
  double sum = 0.0;
  for (float v : x) sum += static_cast<double>(v) * static_cast<double>(v);
  EXPECT_NEAR(log.lastMeanSquare, sum / 8192.0, 1e-12);
}

// Identical channels take one transform; what they read must still be the sum of two equal
// channels: exactly twice what the channel reads beside a silent one, at every point.
TEST(SpectrumAnalysis, IdenticalChannelsReadTwiceOneChannel) {
  const std::vector<float> x = PinkNoise(8192 + 3 * 2048, 21, 0.2);
  const std::vector<float> silence(x.size(), 0.0f);
  for (double rate : {44100.0, 48000.0, 192000.0}) {
    SpectrumAnalysis both, one;
    both.Prepare(rate);
    one.Prepare(rate);
    HopLog logBoth, logOne;
    Attach(both, logBoth);
    Attach(one, logOne);
    both.Feed(x.data(), x.data(), x.size());
    one.Feed(x.data(), silence.data(), x.size());
    ASSERT_EQ(logBoth.calls, 4);
    ASSERT_EQ(logOne.calls, 4);
    EXPECT_EQ(logBoth.lastMeanSquare, 2.0 * logOne.lastMeanSquare);
    for (int i = 0; i < kGridPoints; ++i) {
      EXPECT_EQ(logBoth.lastPowers[i], 2.0 * logOne.lastPowers[i]) << "rate " << rate << " point " << i;
    }
    for (int k = 0; k < kFftBins; ++k) ASSERT_EQ(both.power[k], 2.0 * one.power[k]) << "bin " << k;
  }
}

TEST(SpectrumAnalysis, ChunkingIsBitIdentical) {
  const std::vector<float> left = PinkNoise(48000 * 2, 15, 0.2);
  const std::vector<float> right = WhiteNoise(48000 * 2, 16, 0.1f);
  auto run = [&](auto nextChunk) {
    auto a = std::make_unique<SpectrumAnalysis>();
    a->Prepare(44100.0);
    std::vector<Curve> hops;
    a->SetCallback([&hops](const Curve& p, double, double) { hops.push_back(p); });
    std::size_t done = 0;
    while (done < left.size()) {
      const std::size_t n = std::min<std::size_t>(nextChunk(), left.size() - done);
      a->Feed(left.data() + done, right.data() + done, n);
      done += n;
    }
    return std::make_pair(std::move(a), hops);
  };
  std::mt19937 rng(17);
  std::uniform_int_distribution<int> size(0, 5000);
  const auto [whole, wholeHops] = run([&] { return left.size(); });
  const auto [pieces, pieceHops] = run([&] { return static_cast<std::size_t>(size(rng)); });
  EXPECT_EQ(wholeHops.size(), 43u);
  EXPECT_EQ(wholeHops, pieceHops);
  EXPECT_EQ(whole->mainSmoothed, pieces->mainSmoothed);
  EXPECT_EQ(whole->slowSmoothed, pieces->slowSmoothed);
  EXPECT_EQ(whole->bandPeak, pieces->bandPeak);
  EXPECT_EQ(whole->ringLeft, pieces->ringLeft);
  EXPECT_EQ(whole->writeIndex, pieces->writeIndex);
  EXPECT_EQ(whole->hopCounter, pieces->hopCounter);
}

TEST(SpectrumAnalysis, PinkNoiseReadsFlat) {
  SpectrumAnalysis a;
  a.Prepare(48000.0);
  const std::vector<float> l = PinkNoise(48000 * 12, 18, 0.1);
  const std::vector<float> r = PinkNoise(48000 * 12, 19, 0.1);
  a.Feed(l.data(), r.data(), l.size());
  const Curve flat{};
  // The 3 s smoother: after 12 s the first hop's share is below 2 %.
  const Curve levelled = SpectrumAnalysis::LevelMatchedCurve(a, a.mainSmoothed, flat);
  const auto readouts = SpectrumAnalysis::ComputeReadouts(a, levelled, kDefaultSplits, {1.0, 1.0, 1.0, 1.0});
  EXPECT_NEAR(readouts.tilt, 0.0, 0.1);
  for (int b = 0; b < 4; ++b) {
    EXPECT_NEAR(readouts.bandOffset[b], 0.0, 0.5) << b;
    EXPECT_EQ(readouts.bandWeight[b], 1.0);
  }
  for (int i = 0; i < kGridPoints; ++i) {
    if (FrequencyGrid::InLevelRange(a.frequency[i])) {
      EXPECT_NEAR(levelled[i], 0.0, 1.5) << a.frequency[i];
    }
  }
}

TEST(SpectrumAnalysis, ResetKeepsPreparationAndCallback) {
  SpectrumAnalysis a;
  a.Prepare(44100.0);
  a.mainTau = 1.0;
  a.SetSplitFrequencies(300.0, 600.0, 1200.0);
  HopLog log;
  Attach(a, log);
  FeedMono(a, WhiteNoise(10000, 20));
  a.Reset();
  EXPECT_EQ(a.sampleRate, 44100.0);
  EXPECT_EQ(a.mainTau, 1.0);
  EXPECT_EQ(a.splits[1], 600.0);
  EXPECT_EQ(a.filled, 0u);
  EXPECT_FALSE(a.primed);
  EXPECT_EQ(a.silenceSeconds, 1.0);
  FeedMono(a, WhiteNoise(8192, 21));
  EXPECT_EQ(log.calls, 2);
  a.SetCallback({});
  FeedMono(a, WhiteNoise(2048, 22));
  EXPECT_EQ(log.calls, 2);
}

}  // namespace
}  // namespace ondivale::dsp
