// The learner: records of about a second, the loudness gate, ten-second segments and the texts.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/learner.h"
#include "engine/spectrum_analysis.h"

namespace ondivale::dsp {
namespace {

constexpr double kHop48k = 2048.0 / 48000.0;

Curve Powers(double scale, double slopePerPoint = 0.0) {
  Curve p{};
  for (int i = 0; i < kGridPoints; ++i) p[i] = scale * std::pow(10.0, slopePerPoint * i / 10.0);
  return p;
}

void AddHops(Learner& learner, int hops, const Curve& powers, double meanSquare) {
  for (int h = 0; h < hops; ++h) Learner::Add(learner, powers, meanSquare, kHop48k);
}

TEST(Learner, RecordsCloseAfterOneSecondOfHops) {
  Learner learner;
  AddHops(learner, 360, Powers(1.0), 0.1);
  ASSERT_EQ(learner.records.size(), 15u);
  EXPECT_NEAR(learner.records[0].seconds, 1.024, 1e-12);
  EXPECT_NEAR(learner.records[0].meanSquare, 0.1, 1e-15);  // hop-weighted mean once closed
  EXPECT_NEAR(learner.records[0].powerSum[7], 24.0, 1e-12);
  EXPECT_EQ(learner.current.seconds, 0.0);
  EXPECT_NEAR(learner.totalSeconds, 15.36, 1e-9);

  LearnResult result;
  std::string error;
  ASSERT_TRUE(Learner::Finish(learner, result, error, 15.0)) << error;
  EXPECT_NEAR(result.loudSeconds, 15.36, 1e-9);
  for (int i = 0; i < kGridPoints; ++i) EXPECT_NEAR(result.curve[i], 0.0, 1e-9);
}

TEST(Learner, TooFewLoudSecondsGivesTheMinimumText) {
  // 349 hops: 14 records and a partial one of 0.55 s, 14.9 s in all, both shown as 15.
  Learner learner;
  AddHops(learner, 349, Powers(1.0), 0.1);
  LearnResult result;
  result.loudSeconds = -1.0;
  std::string error;
  EXPECT_FALSE(Learner::Finish(learner, result, error, 15.0));
  EXPECT_EQ(error, "only 15 s was loud enough to learn from, at least 15 s is needed");
  EXPECT_EQ(result.loudSeconds, -1.0);  // untouched on failure
  // The learner is only read: more hops make the same learner finish.
  AddHops(learner, 11, Powers(1.0), 0.1);
  EXPECT_TRUE(Learner::Finish(learner, result, error, 15.0));
}

TEST(Learner, TwoSegmentsGiveTheSpreadAboutTheOverallCurve) {
  // 585 hops: 24 records (24.576 s) and an open rest of 9 hops (0.384 s, dropped). Segments
  // close after 10 records; the last 4 records (4.096 s) make no segment but count in the curve.
  Learner learner;
  AddHops(learner, 240, Powers(1.0, 0.05), 0.1);
  AddHops(learner, 240, Powers(1.0, -0.05), 0.1);
  AddHops(learner, 105, Powers(1.0, 0.2), 0.1);
  ASSERT_EQ(learner.records.size(), 24u);
  LearnResult result;
  std::string error;
  ASSERT_TRUE(Learner::Finish(learner, result, error, 15.0)) << error;
  EXPECT_NEAR(result.loudSeconds, 24.576, 1e-9);

  Curve whole{}, first{}, second{};
  for (int r = 0; r < 24; ++r) {
    for (int i = 0; i < kGridPoints; ++i) whole[i] += learner.records[r].powerSum[i];
    Curve& seg = r < 10 ? first : second;
    if (r < 20)
      for (int i = 0; i < kGridPoints; ++i) seg[i] += learner.records[r].powerSum[i];
  }
  Curve curve{}, c1{}, c2{};
  ASSERT_TRUE(NormalisedCurveFromPowers(whole, curve));
  ASSERT_TRUE(NormalisedCurveFromPowers(first, c1));
  ASSERT_TRUE(NormalisedCurveFromPowers(second, c2));
  double largest = 0.0;
  for (int i = 0; i < kGridPoints; ++i) {
    EXPECT_NEAR(result.curve[i], curve[i], 1e-9);
    const double d1 = c1[i] - curve[i], d2 = c2[i] - curve[i];
    EXPECT_NEAR(result.spread[i], std::sqrt((d1 * d1 + d2 * d2) / 2.0), 1e-9) << i;
    largest = std::max(largest, result.spread[i]);
  }
  EXPECT_GT(largest, 1.0);
}

TEST(Learner, OneSegmentGivesNoSpread) {
  // 9 loud seconds: no segment closes in the walk, the rest of at least 5 s makes one.
  Learner learner;
  AddHops(learner, 120, Powers(1.0, 0.05), 0.1);
  AddHops(learner, 96, Powers(1.0, -0.05), 0.1);
  LearnResult result;
  std::string error;
  ASSERT_TRUE(Learner::Finish(learner, result, error, 2.0)) << error;
  for (double s : result.spread) EXPECT_EQ(s, 0.0);
}

TEST(Learner, AQuietIntroDoesNotShapeTheCurve) {
  // Ten records 40 dB down with a very different spectrum, then thirty loud ones: the intro
  // falls under the gate (20 dB below the 90th-percentile level).
  Learner withIntro, loudOnly;
  AddHops(withIntro, 240, Powers(1e-4, 0.3), 1e-4);
  AddHops(withIntro, 720, Powers(1.0, -0.02), 1.0);
  AddHops(loudOnly, 720, Powers(1.0, -0.02), 1.0);
  LearnResult a, b;
  std::string error;
  ASSERT_TRUE(Learner::Finish(withIntro, a, error, 15.0)) << error;
  ASSERT_TRUE(Learner::Finish(loudOnly, b, error, 15.0)) << error;
  EXPECT_EQ(a.curve, b.curve);
  EXPECT_EQ(a.spread, b.spread);
  EXPECT_EQ(a.loudSeconds, b.loudSeconds);
  EXPECT_NEAR(a.loudSeconds, 30.72, 1e-9);
}

// The gate stands 20 dB below the 90th-percentile record, not below a typical one: of twenty
// records, the three loudest (25 dB up) set it, so only they are learned from.
TEST(Learner, TheGateFollowsTheNinetiethPercentileRecord) {
  Learner learner;
  AddHops(learner, 17 * 24, Powers(1.0), 1e-2);
  AddHops(learner, 3 * 24, Powers(1.0, 0.1), std::pow(10.0, 0.5));
  ASSERT_EQ(learner.records.size(), 20u);
  LearnResult result;
  std::string error;
  ASSERT_TRUE(Learner::Finish(learner, result, error, 2.0)) << error;
  EXPECT_NEAR(result.loudSeconds, 3 * 24 * kHop48k, 1e-9);
}

TEST(Learner, NonFiniteHopsChangeNothing) {
  Learner learner;
  AddHops(learner, 30, Powers(1.0), 0.1);
  const Learner before = learner;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  Curve bad = Powers(1.0);
  bad[90] = nan;
  Learner::Add(learner, bad, 0.1, kHop48k);
  bad[90] = inf;
  Learner::Add(learner, bad, 0.1, kHop48k);
  Learner::Add(learner, Powers(1.0), nan, kHop48k);
  Learner::Add(learner, Powers(1.0), 0.1, inf);
  EXPECT_EQ(learner.records.size(), before.records.size());
  EXPECT_EQ(learner.current.powerSum, before.current.powerSum);
  EXPECT_EQ(learner.current.seconds, before.current.seconds);
  EXPECT_EQ(learner.totalSeconds, before.totalSeconds);
}

TEST(Learner, ErrorTextsOfTheFailureTable) {
  LearnResult result;
  std::string error;
  Learner empty;
  EXPECT_FALSE(Learner::Finish(empty, result, error, 2.0));
  EXPECT_EQ(error, "there was nothing loud enough to learn from");

  Learner shortRest;  // 11 hops = 0.47 s: the open record is too short to count
  AddHops(shortRest, 11, Powers(1.0), 0.1);
  EXPECT_FALSE(Learner::Finish(shortRest, result, error, 0.0));
  EXPECT_EQ(error, "there was nothing loud enough to learn from");

  Learner silentBands;  // loud by its mean square, but no band power
  AddHops(silentBands, 120, Curve{}, 0.1);
  EXPECT_FALSE(Learner::Finish(silentBands, result, error, 2.0));
  EXPECT_EQ(error, "there was nothing to measure");

  Learner cleared;
  AddHops(cleared, 100, Powers(1.0), 0.1);
  cleared.Clear();
  EXPECT_TRUE(cleared.records.empty());
  EXPECT_EQ(cleared.current.seconds, 0.0);
  EXPECT_EQ(cleared.totalSeconds, 0.0);
}

}  // namespace
}  // namespace ondivale::dsp
