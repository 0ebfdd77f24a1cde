#include "engine/correction_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <type_traits>

#include "engine/current_target.h"
#include "engine/gain_fit.h"
#include "test_signals.h"

namespace ondivale::dsp {
namespace {

// Because the engine can be neither copied nor moved, PreparedEngine could not return a named
// local by value and hands out a unique_ptr.
static_assert(!std::is_copy_constructible_v<CorrectionEngine>);
static_assert(!std::is_move_constructible_v<CorrectionEngine>);
static_assert(!std::is_copy_assignable_v<CorrectionEngine>);
static_assert(!std::is_move_assignable_v<CorrectionEngine>);
static_assert(!std::is_copy_constructible_v<SpectrumAnalysis>);
static_assert(std::is_copy_constructible_v<CurrentTarget> && std::is_move_constructible_v<CurrentTarget>);

// Duration of a hop of 2048 samples at 48 kHz, about 42.7 ms.
constexpr double kHop = 2048.0 / 48000.0;

std::unique_ptr<CorrectionEngine> PreparedEngine(double rate = 48000.0) {
  auto engine = std::make_unique<CorrectionEngine>();
  engine->Prepare(rate);
  return engine;
}

TEST(CorrectionEngine, PrepareAndReset) {
  auto engine = std::make_unique<CorrectionEngine>();
  EXPECT_FALSE(engine->analysis.IsPrepared());
  engine->Prepare(std::numeric_limits<double>::quiet_NaN());
  EXPECT_TRUE(engine->analysis.IsPrepared());
  EXPECT_EQ(engine->sampleRate, 48000.0);
  engine->Prepare(44100.0);
  engine->Prepare(-1.0);
  engine->Prepare(std::numeric_limits<double>::infinity());
  EXPECT_EQ(engine->sampleRate, 44100.0);
  EXPECT_EQ(engine->analysis.sampleRate, 44100.0);
  EXPECT_EQ(engine->analysis.mainTau, 1.0);

  engine->quiet = true;
  engine->heldGains.low = 2.0;
  engine->gains.low = 3.0;
  engine->confidence[2] = 0.1;
  engine->levelPeak = -3.0;
  engine->tiltValid = false;
  engine->Reset();
  EXPECT_EQ(engine->gains.low, 0.0);
  EXPECT_EQ(engine->confidence[2], 1.0);
  EXPECT_EQ(engine->levelPeak, -200.0);
  EXPECT_TRUE(engine->tiltValid);
  EXPECT_TRUE(engine->quiet);
  EXPECT_EQ(engine->heldGains.low, 2.0);
}

TEST(CorrectionEngine, ApplySettingsNormalisesAnalysisSplits) {
  auto engine = PreparedEngine();
  CorrectionSettings s;
  s.lowCrossover = 300.0;
  s.midCrossover = 400.0;
  s.highCrossover = 1000.0;
  engine->ApplySettings(s);
  EXPECT_EQ(engine->analysis.splits, (SplitFrequencies{300.0, 600.0, 1200.0}));
  EXPECT_EQ(engine->settings.midCrossover, 400.0);
}

TEST(CorrectionEngine, HoldAndReleaseSequence) {
  auto engine = PreparedEngine();
  const CorrectionGains g{1.0, 2.0, -2.0, 4.0, -4.0};
  engine->gains = g;
  engine->HoldAndRelease(7.9);
  EXPECT_FALSE(engine->releasing);
  EXPECT_EQ(engine->gains.hiMid, 4.0);

  engine->HoldAndRelease(8.0);
  EXPECT_TRUE(engine->releasing);
  EXPECT_EQ(engine->releaseStart, 8.0);
  EXPECT_EQ(engine->gains.hiMid, 4.0);
  // Hops are ignored while releasing.
  engine->UpdateHop(0.1, kHop);
  EXPECT_EQ(engine->gains.hiMid, 4.0);

  engine->HoldAndRelease(9.0);
  EXPECT_DOUBLE_EQ(engine->gains.hiMid, 2.0);
  EXPECT_DOUBLE_EQ(engine->targetGains.high, -2.0);
  EXPECT_DOUBLE_EQ(engine->gains.tilt, 0.5);

  engine->HoldAndRelease(10.0);
  EXPECT_TRUE(engine->released);
  EXPECT_TRUE(engine->releasing);
  EXPECT_EQ(engine->gains.hiMid, 0.0);
  EXPECT_EQ(engine->levelPeak, -200.0);
  engine->HoldAndRelease(12.0);
  EXPECT_TRUE(engine->released);

  engine->HoldAndRelease(7.9);
  EXPECT_FALSE(engine->releasing);
  EXPECT_FALSE(engine->released);
}

TEST(CorrectionEngine, InterruptedReleaseResumesFromHalf) {
  auto engine = PreparedEngine();
  engine->gains = {0.0, 4.0, 0.0, 0.0, 0.0};
  engine->HoldAndRelease(8.0);
  engine->HoldAndRelease(9.0);
  engine->HoldAndRelease(0.5);
  EXPECT_FALSE(engine->releasing);
  EXPECT_DOUBLE_EQ(engine->gains.low, 2.0);
  EXPECT_DOUBLE_EQ(engine->targetGains.low, 2.0);
}

TEST(CorrectionEngine, GlideStepFollowsConfidence) {
  auto engine = PreparedEngine();
  engine->settings.speedSeconds = 15.0;
  // A hop more than 20 dB below the peak glides without refitting.
  engine->levelPeak = 0.0;
  engine->targetGains = {1.0, 1.0, 1.0, 1.0, 1.0};
  engine->confidence = {1.0, 0.0, 0.5, 1.0};
  engine->UpdateHop(1e-4, kHop);  // -40 dB
  EXPECT_NEAR(engine->levelPeak, -kHop, 1e-12);
  const double step = 1.0 - std::exp(-kHop / 3.75);
  EXPECT_NEAR(step, 0.011314, 1e-6);
  EXPECT_DOUBLE_EQ(engine->gains.tilt, step);
  EXPECT_DOUBLE_EQ(engine->gains.low, step);
  EXPECT_EQ(engine->gains.loMid, 0.0);
  EXPECT_DOUBLE_EQ(engine->gains.hiMid, step * 0.5);
  EXPECT_EQ(engine->targetGains.low, 1.0);

  engine->tiltValid = false;
  engine->UpdateHop(1e-4, kHop);
  EXPECT_DOUBLE_EQ(engine->gains.tilt, step);

  // The glide's time constant never drops below 0.25 s.
  engine->settings.speedSeconds = 0.1;
  engine->gains = {};
  engine->UpdateHop(1e-4, kHop);
  EXPECT_DOUBLE_EQ(engine->gains.low, 1.0 - std::exp(-kHop / 0.25));

  engine->quiet = true;
  const double before = engine->gains.low;
  engine->UpdateHop(1e-4, kHop);
  EXPECT_EQ(engine->gains.low, before);
}

// An engine whose analysis has seen one hop of pink noise: against the flat target every band
// then has weight 1 and the fit asks for next to nothing.
std::unique_ptr<CorrectionEngine> PinkPrimedEngine() {
  auto engine = PreparedEngine();
  engine->ApplySettings(CorrectionSettings{});
  const auto left = ondivale::testing::PinkNoise(8192, 41, 0.1);
  const auto right = ondivale::testing::PinkNoise(8192, 42, 0.1);
  engine->analysis.Feed(left.data(), right.data(), left.size());
  return engine;
}

// A refit shows in the confidences, which each refit raises by the hop's length.
TEST(CorrectionEngine, RefitsOnlyWithin20DbOfThePeakAndTrustGrowsByOnePerSecond) {
  auto engine = PinkPrimedEngine();
  engine->levelPeak = 0.0;
  engine->confidence = {0.0, 0.0, 0.0, 0.0};
  engine->UpdateHop(std::pow(10.0, -2.006), kHop);  // -20.06 dB, the peak now at -0.043 dB
  for (int b = 0; b < 4; ++b) EXPECT_EQ(engine->confidence[b], 0.0) << b;
  engine->UpdateHop(std::pow(10.0, -2.007), kHop);  // -20.07 dB, within 20 dB of -0.085 dB
  for (int b = 0; b < 4; ++b) EXPECT_DOUBLE_EQ(engine->confidence[b], kHop) << b;
  // 23 hops are 0.98 s: not yet fully trusted; the 24th reaches the weight.
  for (int hop = 2; hop <= 23; ++hop) engine->UpdateHop(1e-2, kHop);
  for (int b = 0; b < 4; ++b) EXPECT_NEAR(engine->confidence[b], 23 * kHop, 1e-12) << b;
  engine->UpdateHop(1e-2, kHop);
  for (int b = 0; b < 4; ++b) EXPECT_EQ(engine->confidence[b], 1.0) << b;
}

// A band with a confidence of 0.5 or less keeps its gain; the tilt needs two bands above 0.5.
TEST(CorrectionEngine, BandsAtHalfConfidenceOrLessAreHeld) {
  auto engine = PinkPrimedEngine();
  const CorrectionGains held{0.5, 1.0, 1.0, 1.0, 1.0};
  engine->gains = held;
  engine->levelPeak = 0.0;
  engine->confidence = {0.45 - kHop, 0.55 - kHop, 0.5 - kHop, 0.45 - kHop};
  engine->UpdateHop(1e-2, kHop);
  ASSERT_NEAR(engine->confidence[1], 0.55, 1e-12);
  ASSERT_LE(PeakResponseDb(engine->targetGains, engine->settings, 48000.0), 6.0);
  EXPECT_FALSE(engine->tiltValid);
  EXPECT_EQ(engine->targetGains.tilt, held.tilt);
  EXPECT_EQ(engine->targetGains.low, held.low);
  EXPECT_EQ(engine->targetGains.hiMid, held.hiMid);
  EXPECT_EQ(engine->targetGains.high, held.high);
  EXPECT_LT(std::fabs(engine->targetGains.loMid), 0.5);  // fitted: pink noise asks for little

  engine->confidence = {0.55 - kHop, 0.55 - kHop, 0.5 - kHop, 0.45 - kHop};
  engine->gains = held;
  engine->UpdateHop(1e-2, kHop);
  EXPECT_TRUE(engine->tiltValid);
  EXPECT_EQ(engine->targetGains.hiMid, held.hiMid);
  EXPECT_NE(engine->targetGains.tilt, held.tilt);
}

void FeedEngine(CorrectionEngine& engine, const std::vector<float>& left, const std::vector<float>& right) {
  // The owner's turn, in 10 ms slices.
  constexpr std::size_t kSlice = 480;
  for (std::size_t done = 0; done < left.size(); done += kSlice) {
    const std::size_t n = std::min(kSlice, left.size() - done);
    engine.HoldAndRelease(0.0);
    engine.analysis.Feed(left.data() + done, right.data() + done, n);
    ASSERT_LE(PeakResponseDb(engine.gains, engine.settings, engine.sampleRate), 6.0 + 1e-6);
  }
}

TEST(CorrectionEngine, FirstLoudHopSetsThePeakAndRefits) {
  auto engine = PreparedEngine();
  const auto noise = ondivale::testing::WhiteNoise(8192, 40, 0.1f);
  engine->analysis.Feed(noise.data(), noise.data(), noise.size());
  double ms = 0.0;
  for (float v : noise) ms += static_cast<double>(v) * static_cast<double>(v);
  ms /= 8192.0;
  EXPECT_NEAR(engine->levelPeak, 10.0 * std::log10(ms), 1e-9);
  // White noise against a flat target: the fit asks for a cut towards the highs.
  EXPECT_LT(engine->targetGains.tilt, 0.0);
  for (int b = 0; b < 4; ++b) EXPECT_LE(engine->confidence[b], 1.0);
}

TEST(CorrectionEngine, PinkNoiseAgainstBalancedSettlesNearZero) {
  auto engine = PreparedEngine();
  engine->ApplySettings(CorrectionSettings{});
  engine->targetCurve = CurrentTarget{}.curve;
  const auto left = ondivale::testing::PinkNoise(48000 * 30, 41, 0.1);
  const auto right = ondivale::testing::PinkNoise(48000 * 30, 42, 0.1);
  FeedEngine(*engine, left, right);
  for (int k = 0; k < 5; ++k) EXPECT_NEAR(GainAt(engine->gains, k), 0.0, 0.5) << k;
}

TEST(CorrectionEngine, WhiteNoiseGivesNegativeTilt) {
  auto engine = PreparedEngine();
  engine->ApplySettings(CorrectionSettings{});
  const auto left = ondivale::testing::WhiteNoise(48000 * 20, 43, 0.1f);
  const auto right = ondivale::testing::WhiteNoise(48000 * 20, 44, 0.1f);
  FeedEngine(*engine, left, right);
  EXPECT_LT(engine->gains.tilt, -0.5);
  EXPECT_TRUE(engine->tiltValid);
  // The low band lies more than 15 dB below the high band here, so its weight is reduced;
  // the upper bands are trusted.
  for (int b = 1; b < 4; ++b) EXPECT_GT(engine->confidence[b], 0.5) << b;
}

TEST(CurrentTarget, Defaults) {
  const CurrentTarget t;
  EXPECT_EQ(t.kind, static_cast<std::int32_t>(TargetKind::Balanced));
  EXPECT_EQ(t.name, "Balanced");
  EXPECT_TRUE(t.source.empty());
  for (double v : t.curve) EXPECT_EQ(v, 0.0);
  EXPECT_EQ(static_cast<int>(TargetKind::Learned), 3);
}

}  // namespace
}  // namespace ondivale::dsp
