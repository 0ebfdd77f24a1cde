#include <gtest/gtest.h>

#include <cmath>

#include "engine/spectrum_analysis.h"
#include "test_signals.h"

namespace ondivale::dsp {
namespace {

constexpr std::array<double, 4> kFullActivity{1.0, 1.0, 1.0, 1.0};

class ReadoutsTest : public ::testing::Test {
 protected:
  void SetUp() override { analysis.Prepare(48000.0); }

  template <typename F>
  Curve CurveOf(F f) const {
    Curve c{};
    for (int i = 0; i < kGridPoints; ++i) c[i] = f(analysis.frequency[i]);
    return c;
  }

  SpectrumAnalysis::Readouts Readouts(const Curve& deviation, const SplitFrequencies& splits = kDefaultSplits,
                                      const std::array<double, 4>& activity = kFullActivity) const {
    return SpectrumAnalysis::ComputeReadouts(analysis, deviation, splits, activity);
  }

  SpectrumAnalysis analysis;
};

TEST_F(ReadoutsTest, TargetPlusConstantGivesZeros) {
  const Curve target = CurveOf([](double f) { return 3.0 * std::sin(std::log2(f)); });
  Curve powers{};
  for (int i = 0; i < kGridPoints; ++i) powers[i] = std::pow(10.0, (target[i] - 42.0) / 10.0);
  const Curve levelled = SpectrumAnalysis::LevelMatchedCurve(analysis, powers, target);
  Curve deviation{};
  for (int i = 0; i < kGridPoints; ++i) {
    deviation[i] = levelled[i] - target[i];
    EXPECT_NEAR(deviation[i], 0.0, 1e-9);
  }
  const auto r = Readouts(deviation);
  EXPECT_NEAR(r.tilt, 0.0, 1e-9);
  for (int b = 0; b < 4; ++b) {
    EXPECT_NEAR(r.bandOffset[b], 0.0, 1e-9);
    EXPECT_EQ(r.bandWeight[b], 1.0);
  }
  EXPECT_FALSE(r.valid);
}

TEST_F(ReadoutsTest, OneDecibelPerOctaveLine) {
  const auto r = Readouts(CurveOf([](double f) { return std::log2(f / 1000.0); }));
  EXPECT_NEAR(r.tilt, 1.0, 1e-9);
  for (int b = 0; b < 4; ++b) EXPECT_NEAR(r.bandOffset[b], 0.0, 1e-9);
}

TEST_F(ReadoutsTest, HighShelfDeviation) {
  const auto r = Readouts(CurveOf([](double f) { return f >= 6000.0 ? 6.0 : 0.0; }));
  EXPECT_NEAR(r.tilt, 0.0, 1e-9);
  EXPECT_NEAR(r.bandOffset[0], -0.2079, 1e-4);
  EXPECT_NEAR(r.bandOffset[1], -0.2079, 1e-4);
  EXPECT_NEAR(r.bandOffset[2], -0.2079, 1e-4);
  EXPECT_NEAR(r.bandOffset[3], 5.7921, 1e-4);
  for (int b = 0; b < 4; ++b) EXPECT_EQ(r.bandWeight[b], 1.0);
}

// Three flat bands and a high band rising by 1 dB per octave: the tilt starts at the mean slope
// of 0.25 and the eight Cauchy steps at 0.4 dB per octave pull it to 0.0483 (at 0.5 dB per
// octave it would end at 0.0710), so one band bending away hardly tilts the rest.
TEST_F(ReadoutsTest, OneBandsSlopeCountsLittleInTheTilt) {
  const auto r = Readouts(CurveOf([](double f) { return f >= 6000.0 ? std::log2(f / 6000.0) : 0.0; }));
  EXPECT_NEAR(r.tilt, 0.0483226, 1e-6);
  for (int b = 0; b < 4; ++b) EXPECT_EQ(r.bandWeight[b], 1.0) << b;
}

TEST_F(ReadoutsTest, DeepLowBandLosesItsWeight) {
  const auto r = Readouts(CurveOf([](double f) { return f < 200.0 ? -30.0 : 0.0; }));
  EXPECT_NEAR(r.tilt, 0.0, 1e-9);
  const std::array<double, 4> offsets{-30.0, 0.0, 0.0, 0.0};
  const std::array<double, 4> weights{0.0, 1.0, 1.0, 1.0};
  for (int b = 0; b < 4; ++b) {
    EXPECT_NEAR(r.bandOffset[b], offsets[b], 1e-9) << b;
    EXPECT_EQ(r.bandWeight[b], weights[b]) << b;
  }
}

// The two weights of a band, each where the other lets it show: the prior from the band's mean
// against the loudest band's (full within 15 dB, none from 25 dB), and the one from its offset
// after the tilt is taken out (full from -15 dB, none from -25 dB).
TEST_F(ReadoutsTest, ABandsWeightFollowsItsDistanceFromTheTopAndFromTheCentre) {
  // Low 22 dB below the high band's mean, 12 dB below the centre: the prior decides, 0.3.
  const auto top = Readouts(CurveOf([](double f) { return f < 200.0 ? -12.0 : f >= 6000.0 ? 10.0 : 0.0; }));
  EXPECT_NEAR(top.bandWeight[0], 0.3, 1e-9);
  for (int b = 1; b < 4; ++b) EXPECT_EQ(top.bandWeight[b], 1.0) << b;
  // Falling by 2 dB per octave with the low band 18 dB further down: its mean lies within 15 dB
  // of the top, but its offset from the tilt line is about -18 dB, so its weight is about 0.7.
  const auto centre =
      Readouts(CurveOf([](double f) { return -2.0 * std::log2(f / 1000.0) + (f < 200.0 ? -18.0 : 0.0); }));
  EXPECT_NEAR(centre.tilt, -2.0, 1e-9);
  EXPECT_NEAR(centre.bandWeight[0], 0.7, 0.02);
  EXPECT_NEAR(centre.bandWeight[0], (centre.bandOffset[0] + 25.0) / 10.0, 1e-9);
  for (int b = 1; b < 4; ++b) EXPECT_EQ(centre.bandWeight[b], 1.0) << b;
}

TEST_F(ReadoutsTest, SplitsAtOrBelowFortyHertzLeaveOnlyTheHighBand) {
  const auto r = Readouts(CurveOf([](double f) { return 0.5 * std::log2(f / 1000.0); }), {20.0, 30.0, 40.0});
  for (int b = 0; b < 3; ++b) EXPECT_EQ(r.bandWeight[b], 0.0);
  EXPECT_EQ(r.bandWeight[3], 1.0);
  EXPECT_NEAR(r.tilt, 0.5, 1e-9);
}

TEST_F(ReadoutsTest, ActivityScalesPriorWeights) {
  const Curve flat{};
  const auto r = Readouts(flat, kDefaultSplits, {0.0, 0.5, 2.0, -1.0});
  EXPECT_EQ(r.bandWeight[0], 0.0);
  EXPECT_EQ(r.bandWeight[1], 0.5);
  EXPECT_EQ(r.bandWeight[2], 1.0);  // clamped
  EXPECT_EQ(r.bandWeight[3], 0.0);  // clamped
}

TEST_F(ReadoutsTest, BandActivityFollowsDistanceFromPeak) {
  EXPECT_EQ(SpectrumAnalysis::BandActivity(analysis), kFullActivity);  // no levels yet
  analysis.bandPeak = {0.0, 0.0, 0.0, 0.0};
  analysis.bandLevel = {-5.0, -15.0, -20.0, -30.0};
  const auto activity = SpectrumAnalysis::BandActivity(analysis);
  EXPECT_EQ(activity[0], 1.0);
  EXPECT_DOUBLE_EQ(activity[1], 0.5);
  EXPECT_EQ(activity[2], 0.0);
  EXPECT_EQ(activity[3], 0.0);
}

TEST_F(ReadoutsTest, DisplayReadoutsNeutralUntilLoudAndAfterSilence) {
  const Curve flat{};
  auto r = SpectrumAnalysis::DisplayReadouts(analysis, flat, kDefaultSplits, kFullActivity);
  EXPECT_FALSE(r.valid);
  EXPECT_EQ(r.tilt, 0.0);
  EXPECT_EQ(r.bandWeight, kFullActivity);

  const auto noise = ondivale::testing::WhiteNoise(8192, 30);
  analysis.Feed(noise.data(), noise.data(), noise.size());
  r = SpectrumAnalysis::DisplayReadouts(analysis, flat, kDefaultSplits, kFullActivity);
  EXPECT_TRUE(r.valid);
  EXPECT_GT(r.tilt, 2.0);  // white noise rises 3 dB per octave against a pink target

  // 1 s of silent hops (24 hops of 42.7 ms) returns to neutral.
  const std::vector<float> silence(2048 * 27, 0.0f);
  analysis.Feed(silence.data(), silence.data(), silence.size());
  EXPECT_GE(analysis.silenceSeconds, 1.0);
  r = SpectrumAnalysis::DisplayReadouts(analysis, flat, kDefaultSplits, kFullActivity);
  EXPECT_FALSE(r.valid);
}

TEST(NormalisedCurveFromPowers, Cases) {
  Curve powers{};
  Curve curve{};
  EXPECT_FALSE(NormalisedCurveFromPowers(powers, curve));
  for (double v : curve) EXPECT_EQ(v, 0.0);

  for (int i = 0; i < kGridPoints; ++i) powers[i] = FrequencyGrid::Frequency(i) < 30.0 ? 0.0 : 1.0;
  ASSERT_TRUE(NormalisedCurveFromPowers(powers, curve));
  for (double v : curve) EXPECT_NEAR(v, 0.0, 1e-12);

  // Gaps take the last positive point's value; the curve's mean power over 40 Hz .. 16 kHz is 0 dB.
  for (int i = 0; i < kGridPoints; ++i) powers[i] = (i % 3 == 0) ? std::pow(10.0, i / 50.0) : -1.0;
  ASSERT_TRUE(NormalisedCurveFromPowers(powers, curve));
  EXPECT_EQ(curve[1], curve[0]);
  EXPECT_EQ(curve[2], curve[0]);
  EXPECT_NEAR(curve[3] - curve[0], 10.0 * 3 / 50.0, 1e-12);
  double mean = 0.0;
  int count = 0;
  for (int i = 0; i < kGridPoints; ++i) {
    if (!FrequencyGrid::InLevelRange(FrequencyGrid::Frequency(i))) continue;
    mean += std::pow(10.0, curve[i] / 10.0);
    ++count;
  }
  EXPECT_NEAR(mean / count, 1.0, 1e-12);
}

}  // namespace
}  // namespace ondivale::dsp
