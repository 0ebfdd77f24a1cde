#include "engine/gain_fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <set>

#include "engine/correction_filters.h"

namespace ondivale::dsp {
namespace {

constexpr double kRate = 48000.0;
constexpr ControlLocks kNoLocks{};

Curve ResponseCurve(const CorrectionGains& gains, const CorrectionSettings& settings, double rate) {
  const auto cascade =
      DesignCorrectionFilters(gains, {settings.lowCrossover, settings.midCrossover, settings.highCrossover}, rate);
  Curve c{};
  for (int i = 0; i < kGridPoints; ++i) c[i] = CascadeResponseDb(cascade, FrequencyGrid::Frequency(i), rate);
  return c;
}

bool IsFitPoint(int i, double rate) {
  const double f = FrequencyGrid::Frequency(i);
  return f >= 40.0 && f <= 16000.0 && f < 0.45 * rate;
}

TEST(LimitCorrectionGains, HighShelfOfTwelveDecibels) {
  const CorrectionSettings settings;
  CorrectionGains gains{0, 0, 0, 0, 12};
  EXPECT_NEAR(PeakResponseDb(gains, settings, kRate), 11.93616, 1e-5);
  const CorrectionGains result = LimitCorrectionGains(gains, settings, kRate);
  EXPECT_EQ(result.high, gains.high);
  EXPECT_NEAR(gains.high, 6.030, 1e-3);
  EXPECT_EQ(gains.tilt, 0.0);
  EXPECT_NEAR(PeakResponseDb(gains, settings, kRate), 5.9999994, 1e-7);
}

// Shelves and peaks are not proportional to their gains in dB, so one scaling can land a little
// above the limit; these gains need all four scalings (after three the peak is 6.00003 dB).
TEST(LimitCorrectionGains, UsesUpToFourScalings) {
  const CorrectionSettings settings;
  CorrectionGains gains{12.6, 13.0, -9.5, 13.1, -16.7};
  LimitCorrectionGains(gains, settings, kRate);
  EXPECT_LE(PeakResponseDb(gains, settings, kRate), 6.0);
  EXPECT_GT(PeakResponseDb(gains, settings, kRate), 5.99999);
}

// The peak against the measurement written point by point (the power ratio of each usable grid
// point, a logarithm of the largest and the smallest, points whose ratio is not safely
// representable in dB directly), bit for bit, at rates whose usable points come in every
// remainder of four, for ordinary and extreme gains (the latter take the direct measurement).
TEST(PeakResponseDb, EqualsThePointByPointMeasurementExactly) {
  auto plain = [](const CorrectionGains& g, const CorrectionSettings& s, double rate) {
    CorrectionCascade shaping;
    const int sections =
        ShapingSections(DesignCorrectionFilters(g, {s.lowCrossover, s.midCrossover, s.highCrossover}, rate), shaping);
    if (sections == 0) return 0.0;
    double peak = 0.0, highest = 1.0, lowest = 1.0;
    for (int i = 0; i < kGridPoints && FrequencyGrid::Frequency(i) < 0.45 * rate; ++i) {
      const ResponsePoint point = ResponsePointAt(FrequencyGrid::Frequency(i), rate);
      double ratio = 1.0;
      if (SectionsPowerRatio(shaping.data(), sections, point, ratio)) {
        highest = std::max(highest, ratio);
        lowest = std::min(lowest, ratio);
      } else {
        peak = std::max(peak, std::fabs(SectionsResponseDb(shaping.data(), sections, point)));
      }
    }
    return std::max({peak, std::fabs(10.0 * std::log10(highest)), std::fabs(10.0 * std::log10(lowest))});
  };
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> gain(-15.0, 15.0);
  std::set<int> remainders;
  for (double rate : {8000.0, 11025.0, 12000.0, 16000.0, 22050.0, 24000.0, 32000.0, 44100.0, 48000.0, 64000.0, 88200.0,
                      96000.0, 176400.0, 192000.0}) {
    int usable = 0;
    while (usable < kGridPoints && FrequencyGrid::Frequency(usable) < 0.45 * rate) ++usable;
    remainders.insert(usable % 4);
    for (int k = 0; k < 20; ++k) {
      CorrectionSettings s;
      s.lowCrossover = 100.0 + 40.0 * k;
      const double scale = k >= 17 ? 100.0 : 1.0;  // a thousand dB and more: products beyond 1e150
      const CorrectionGains g{gain(rng) * scale, gain(rng) * scale, gain(rng), gain(rng), gain(rng) * scale};
      ASSERT_EQ(PeakResponseDb(g, s, rate), plain(g, s, rate)) << rate << " " << k;
    }
  }
  EXPECT_EQ(remainders.size(), 4u);
}

TEST(LimitCorrectionGains, SmallGainsUnchanged) {
  const CorrectionSettings settings;
  for (CorrectionGains g : {CorrectionGains{}, CorrectionGains{1.0, -2.0, 1.5, -1.0, 2.0}}) {
    const CorrectionGains before = g;
    LimitCorrectionGains(g, settings, kRate);
    EXPECT_EQ(g.tilt, before.tilt);
    EXPECT_EQ(g.low, before.low);
    EXPECT_EQ(g.high, before.high);
  }
}

TEST(LimitCorrectionGains, KeepsEveryCombinationWithinTheLimit) {
  const CorrectionSettings settings;
  for (double rate : {44100.0, 48000.0, 96000.0}) {
    for (int pattern = 0; pattern < 32; ++pattern) {
      CorrectionGains g;
      for (int k = 0; k < 5; ++k) GainAt(g, k) = (pattern >> k & 1 ? 1.0 : -1.0) * (6.0 + 2.0 * k);
      LimitCorrectionGains(g, settings, rate);
      EXPECT_LE(PeakResponseDb(g, settings, rate), 6.0 + 1e-3) << pattern << " at " << rate;
    }
  }
}

TEST(FitCorrectionGains, ZeroDesireGivesZeroGains) {
  const CorrectionGains g = FitCorrectionGains(Curve{}, CorrectionSettings{}, kRate, kNoLocks, {});
  for (int k = 0; k < 5; ++k) EXPECT_EQ(GainAt(g, k), 0.0);
}

TEST(FitCorrectionGains, RoundTripOnTheResponse) {
  for (double rate : {44100.0, 48000.0, 32000.0}) {
    for (const CorrectionSettings& settings :
         {CorrectionSettings{}, CorrectionSettings{0.5, 0.5, 0.5, 0.5, 0.5, 15, 300, 400, 1000}}) {
      const CorrectionGains wanted{1.0, -2.0, 1.5, -1.0, 2.0};
      const Curve desired = ResponseCurve(wanted, settings, rate);
      const CorrectionGains got = FitCorrectionGains(desired, settings, rate, kNoLocks, {});
      const Curve response = ResponseCurve(got, settings, rate);
      double sum = 0.0;
      int n = 0;
      for (int i = 0; i < kGridPoints; ++i) {
        if (!IsFitPoint(i, rate)) continue;
        sum += (response[i] - desired[i]) * (response[i] - desired[i]);
        ++n;
      }
      EXPECT_LT(std::sqrt(sum / n), 0.1) << rate;
      EXPECT_LE(PeakResponseDb(got, settings, rate), 6.0 + 1e-6);
    }
  }
}

// Each gain against the least-squares solution written out here: normal equations over the fit
// points from the five unit-gain responses, a ridge of 0.1 % of their mean diagonal, solved by
// Gauss-Jordan in long double. A curve the five controls cannot follow exactly (a real cascade
// response at close splits, plus a ripple) leans on the ridge, which trades gains that cancel
// each other for the response's error.
TEST(FitCorrectionGains, EachGainIsTheRidgedLeastSquaresSolution) {
  for (const CorrectionSettings& settings :
       {CorrectionSettings{}, CorrectionSettings{0.5, 0.5, 0.5, 0.5, 0.5, 15, 300, 400, 1000}}) {
    Curve desired = ResponseCurve({1.0, -2.0, 1.5, -1.0, 2.0}, settings, kRate);
    for (int i = 0; i < kGridPoints; ++i) desired[i] += 0.75 * std::sin(i * 0.7);
    std::array<Curve, 5> basis{};
    for (int k = 0; k < 5; ++k) {
      CorrectionGains unit{};
      GainAt(unit, k) = 1.0;
      basis[k] = ResponseCurve(unit, settings, kRate);
    }
    long double m[5][6] = {};
    for (int i = 0; i < kGridPoints; ++i) {
      if (!IsFitPoint(i, kRate)) continue;
      for (int j = 0; j < 5; ++j) {
        for (int k = 0; k < 5; ++k) m[j][k] += basis[j][i] * basis[k][i];
        m[j][5] += basis[j][i] * desired[i];
      }
    }
    long double trace = 0;
    for (int k = 0; k < 5; ++k) trace += m[k][k];
    for (int k = 0; k < 5; ++k) m[k][k] += trace * 0.001L / 5 + 1e-12L;
    for (int c = 0; c < 5; ++c) {
      for (int r = 0; r < 5; ++r) {
        if (r == c) continue;
        const long double f = m[r][c] / m[c][c];
        for (int k = 0; k < 6; ++k) m[r][k] -= f * m[c][k];
      }
    }
    const CorrectionGains got = FitCorrectionGains(desired, settings, kRate, kNoLocks, {});
    ASSERT_LE(PeakResponseDb(got, settings, kRate), 6.0);  // the limit left them alone
    for (int k = 0; k < 5; ++k) {
      EXPECT_NEAR(GainAt(got, k), static_cast<double>(m[k][5] / m[k][k]), 1e-9) << k << ", " << settings.midCrossover;
    }
  }
}

TEST(FitCorrectionGains, LocksKeepTheirValues) {
  const CorrectionSettings settings;
  const CorrectionGains lockValue{0.5, -1.5, 0.25, 0.75, -0.5};
  const ControlLocks all{true, true, true, true, true};
  const Curve desired = ResponseCurve({2, 2, 2, 2, 2}, settings, kRate);
  const CorrectionGains g = FitCorrectionGains(desired, settings, kRate, all, lockValue);
  for (int k = 0; k < 5; ++k) EXPECT_DOUBLE_EQ(GainAt(g, k), GainAt(lockValue, k));
}

TEST(FitCorrectionGains, LockedLowBandIgnoresItsPoints) {
  const CorrectionSettings settings;
  const ControlLocks lowLocked{false, true, false, false, false};
  const CorrectionGains lockValue{9.0, -1.0, 9.0, 9.0, 9.0};
  Curve desired = ResponseCurve({0.5, 0.0, 1.0, -1.0, 1.0}, settings, kRate);
  const CorrectionGains reference = FitCorrectionGains(desired, settings, kRate, lowLocked, lockValue);
  // Wild wishes below the low crossover change nothing while the low band is locked.
  for (int i = 0; i < kGridPoints; ++i) {
    if (FrequencyGrid::Frequency(i) < settings.lowCrossover) desired[i] = 40.0;
  }
  const CorrectionGains g = FitCorrectionGains(desired, settings, kRate, lowLocked, lockValue);
  EXPECT_EQ(g.low, -1.0);
  for (int k = 0; k < 5; ++k) EXPECT_DOUBLE_EQ(GainAt(g, k), GainAt(reference, k));
}

// A kept basis follows changes of rate and splits: every fit equals the pure one bit for bit,
// also right after a change and when coming back to earlier settings.
TEST(FitCorrectionGains, KeptBasisGivesThePureResultAcrossChanges) {
  struct Case {
    double rate;
    double low, mid, high;
  };
  const Case cases[] = {{48000.0, 200.0, 2000.0, 6000.0},  {48000.0, 200.0, 2000.0, 6000.0},
                        {48000.0, 300.0, 400.0, 1000.0},   {44100.0, 300.0, 400.0, 1000.0},
                        {22050.0, 150.0, 1500.0, 16000.0}, {48000.0, 200.0, 2000.0, 6000.0}};
  const CorrectionGains lockValue{0.0, 1.5, 0.0, 0.0, 0.0};
  const ControlLocks locks{false, true, false, false, false};
  FitBasis basis;
  for (const Case& c : cases) {
    CorrectionSettings settings;
    settings.lowCrossover = c.low;
    settings.midCrossover = c.mid;
    settings.highCrossover = c.high;
    const Curve desired = ResponseCurve({1.0, 0.0, -2.0, 1.5, 3.0}, settings, c.rate);
    for (const ControlLocks& l : {kNoLocks, locks}) {
      const CorrectionGains pure = FitCorrectionGains(desired, settings, c.rate, l, lockValue);
      const CorrectionGains kept = FitCorrectionGains(desired, settings, c.rate, l, lockValue, basis);
      for (int k = 0; k < 5; ++k) EXPECT_EQ(GainAt(kept, k), GainAt(pure, k)) << c.rate << " Hz, " << c.low;
    }
  }
}

TEST(FitCorrectionGains, PointsOutsideTheFitRangeDoNotPull) {
  const CorrectionSettings settings;
  Curve desired{};
  for (int i = 0; i < kGridPoints; ++i) {
    if (!IsFitPoint(i, 32000.0)) desired[i] = 20.0;  // below 40 Hz and above 14.4 kHz
  }
  const CorrectionGains g = FitCorrectionGains(desired, settings, 32000.0, kNoLocks, {});
  for (int k = 0; k < 5; ++k) EXPECT_EQ(GainAt(g, k), 0.0);
  int used = 0;
  for (int i = 0; i < kGridPoints; ++i) used += IsFitPoint(i, 32000.0);
  EXPECT_EQ(used, 153);
}

}  // namespace
}  // namespace ondivale::dsp
