#include "engine/correction_filters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <numbers>
#include <random>
#include <vector>

namespace ondivale::dsp {
namespace {

constexpr double kRate = 48000.0;

double ResponseAt(const CorrectionGains& gains, double frequency, const SplitFrequencies& splits = kDefaultSplits,
                  double rate = kRate) {
  return CascadeResponseDb(DesignCorrectionFilters(gains, splits, rate), frequency, rate);
}

TEST(CorrectionFilters, CascadeResponseAtReferencePoints) {
  struct Case {
    CorrectionGains gains;
    double frequency;
    double expectedDb;
    double tolerance;
  };
  const Case cases[] = {
      {{0, 0, 0, 0, 6}, 6000.0, 3.000, 1e-3},  {{0, 6, 0, 0, 0}, 200.0, 3.000, 1e-3},
      {{0, 0, 4, 0, 0}, 632.456, 4.000, 1e-3}, {{0, 0, 0, -5, 0}, 3464.1, -5.000, 1e-3},
      {{3, 0, 0, 0, 0}, 20.0, -2.993, 1e-3},   {{3, 0, 0, 0, 0}, 1000.0, 0.0, 1e-9},
      {{3, 0, 0, 0, 0}, 20000.0, 2.994, 1e-3},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(ResponseAt(c.gains, c.frequency), c.expectedDb, c.tolerance) << "at " << c.frequency << " Hz";
  }
}

TEST(CorrectionFilters, ZeroGainsAreIdentity) {
  for (const Biquad& s : DesignCorrectionFilters({}, kDefaultSplits, kRate)) {
    EXPECT_NEAR(s.b0, 1.0, 1e-15);
    EXPECT_NEAR(s.b1, s.a1, 1e-15);
    EXPECT_NEAR(s.b2, s.a2, 1e-15);
  }
  for (double f : {20.0, 440.0, 1000.0, 15000.0, 23999.0}) EXPECT_NEAR(ResponseAt({}, f), 0.0, 1e-12);
}

void ExpectSameSection(const Biquad& a, const Biquad& b) {
  EXPECT_NEAR(a.b0, b.b0, 1e-12);
  EXPECT_NEAR(a.b1, b.b1, 1e-12);
  EXPECT_NEAR(a.b2, b.b2, 1e-12);
  EXPECT_NEAR(a.a1, b.a1, 1e-12);
  EXPECT_NEAR(a.a2, b.a2, 1e-12);
}

TEST(CorrectionFilters, SplitsAreNormalisedToOctaveBands) {
  // (300, 400, 1000) becomes (300, 600, 1200): both peaks one octave wide (Q = sqrt 2).
  const auto sections = DesignCorrectionFilters({0, 0, 3, 3, 0}, {300.0, 400.0, 1000.0}, kRate);
  ExpectSameSection(sections[3], DesignPeaking(424.26406871192853, std::sqrt(2.0), 3.0, kRate));
  ExpectSameSection(sections[4], DesignPeaking(848.52813742385706, std::sqrt(2.0), 3.0, kRate));
  EXPECT_NEAR(sections[5].b1, sections[5].a1, 1e-12);  // 0 dB: numerator equals denominator
  // A peaking section reaches its full gain at its centre.
  EXPECT_NEAR(CascadeResponseDb(sections, 424.26406871192853, kRate),
              3.0 + CascadeResponseDb({Biquad{}, {}, {}, {}, sections[4], {}}, 424.26406871192853, kRate), 1e-9);
  // With the default splits: lo-mid at 632.46 Hz, Q 0.3514; hi-mid at 3464.1 Hz, Q 0.8660.
  const auto defaults = DesignCorrectionFilters({0, 0, 3, 3, 0}, kDefaultSplits, kRate);
  ExpectSameSection(defaults[3], DesignPeaking(std::sqrt(200.0 * 2000.0), std::sqrt(10.0) / 9.0, 3.0, kRate));
  ExpectSameSection(defaults[4], DesignPeaking(std::sqrt(2000.0 * 6000.0), std::sqrt(3.0) / 2.0, 3.0, kRate));
  EXPECT_NEAR(std::sqrt(10.0) / 9.0, 0.3514, 1e-4);
}

TEST(CorrectionFilters, ShelfFrequencyIsClampedBelowNyquist) {
  const double rate = 22050.0;
  const auto sections = DesignCorrectionFilters({0, 0, 0, 0, 6}, {200.0, 2000.0, 16000.0}, rate);
  const auto clamped = DesignHighShelf(0.49 * rate, 0.6, 6.0, rate);
  EXPECT_DOUBLE_EQ(sections[5].b0, clamped.b0);
  EXPECT_DOUBLE_EQ(sections[5].a1, clamped.a1);
  EXPECT_NEAR(0.49 * rate, 10804.5, 1e-9);
  EXPECT_NEAR(CascadeResponseDb(sections, 10804.5, rate), 3.0, 1e-9);
}

double SteadyStateGainDb(BandFilterBank& bank, double frequency) {
  const int length = 48000;
  std::vector<double> left(length), right(length);
  for (int n = 0; n < length; ++n) left[n] = right[n] = std::sin(2.0 * std::numbers::pi * frequency * n / kRate);
  for (int start = 0; start < length; start += 64) {
    double* channels[] = {left.data() + start, right.data() + start};
    bank.Process(channels, 2, std::min(64, length - start));
  }
  // Compare the RMS over the last whole number of periods-ish (the second half).
  double in = 0.0, out = 0.0;
  for (int n = length / 2; n < length; ++n) {
    const double x = std::sin(2.0 * std::numbers::pi * frequency * n / kRate);
    in += x * x;
    out += left[n] * left[n];
    EXPECT_EQ(left[n], right[n]);
  }
  return 10.0 * std::log10(out / in);
}

TEST(BandFilterBank, SteadyStateGainMatchesCascadeResponse) {
  const CorrectionGains gains{2.0, -4.0, 3.0, -2.5, 5.0};
  for (double f : {50.0, 200.0, 632.0, 1000.0, 3000.0, 9000.0, 15000.0}) {
    BandFilterBank bank;
    bank.Prepare(kRate);
    bank.targetGain = gains;
    EXPECT_NEAR(SteadyStateGainDb(bank, f), ResponseAt(gains, f), 0.01) << f << " Hz";
  }
}

TEST(BandFilterBank, RedesignCountsAcrossCallsAndHonoursThreshold) {
  BandFilterBank bank;
  bank.Prepare(kRate);
  std::vector<double> buffer(64, 0.5);
  double* channels[] = {buffer.data()};

  // Differences of 1e-4 or less cause no redesign.
  bank.targetGain = {1e-4, -1e-4, 0.0, 0.0, 0.0};
  bank.targetSplit = {200.0 + 0.5e-4, 2000.0, 6000.0};
  bank.Process(channels, 1, 12);
  EXPECT_EQ(bank.appliedGain.tilt, 0.0);
  EXPECT_EQ(bank.appliedSplit[0], 200.0);
  EXPECT_EQ(bank.redesignCountdown, 20);

  // One value beyond the threshold: all eight are taken over at the next check point,
  // which comes after the 20 samples left of the current run.
  bank.targetGain.high = 0.00011;
  bank.Process(channels, 1, 19);
  EXPECT_EQ(bank.appliedGain.high, 0.0);
  bank.Process(channels, 1, 1);
  EXPECT_EQ(bank.redesignCountdown, 0);
  bank.Process(channels, 1, 1);
  EXPECT_EQ(bank.appliedGain.high, 0.00011);
  EXPECT_EQ(bank.appliedGain.tilt, 1e-4);
  EXPECT_EQ(bank.appliedSplit[0], 200.0 + 0.5e-4);
  EXPECT_EQ(bank.redesignCountdown, 31);
  // A 64-sample call with 31 left runs 31, 32 and 1.
  bank.Process(channels, 1, 64);
  EXPECT_EQ(bank.redesignCountdown, 31);
}

TEST(BandFilterBank, ResetStateRedesignsBeforeTheFirstSample) {
  BandFilterBank bank;
  bank.Prepare(kRate);
  std::vector<double> buffer(64, 0.0);
  double* channels[] = {buffer.data()};
  bank.Process(channels, 1, 10);
  bank.targetGain.low = 6.0;
  bank.ResetState();
  buffer[0] = 1.0;
  bank.Process(channels, 1, 64);
  EXPECT_EQ(bank.appliedGain.low, 6.0);
  EXPECT_EQ(bank.redesignCountdown, 0);
  // The impulse already went through the new low shelf: b0 of the redesigned section.
  BandFilterBank fresh;
  fresh.Prepare(kRate);
  fresh.targetGain.low = 6.0;
  std::vector<double> reference(64, 0.0);
  reference[0] = 1.0;
  double* refChannels[] = {reference.data()};
  fresh.Process(refChannels, 1, 64);
  EXPECT_EQ(buffer, reference);
}

TEST(BandFilterBank, ChannelsBeyondTheFirstTwoAndMonoStates) {
  BandFilterBank bank;
  bank.Prepare(kRate);
  bank.targetGain = {3.0, 3.0, 3.0, 3.0, 3.0};
  std::vector<double> a(64, 1.0), b(64, 1.0), c(64, 1.0);
  double* mono[] = {a.data()};
  bank.Process(mono, 1, 64);
  for (const BiquadStage& s : bank.stage[1]) {
    EXPECT_EQ(s.z1, 0.0);
    EXPECT_EQ(s.z2, 0.0);
  }
  double* three[] = {a.data(), b.data(), c.data()};
  bank.Process(three, 3, 64);
  EXPECT_NE(b[10], 1.0);
  for (double x : c) EXPECT_EQ(x, 1.0);
  bank.Process(three, 2, 0);
  bank.Process(three, 2, -5);
}

TEST(BandFilterBank, StereoEqualsEachChannelAlone) {
  // The two channels run side by side; each must come out as if filtered on its own, in calls
  // of every length from one frame up (runs shorter than the six sections included).
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<double> left(3000), right(3000);
  for (int i = 0; i < 3000; ++i) {
    left[i] = dist(rng);
    right[i] = 0.1 * dist(rng);
  }
  auto filtered = [&](std::vector<double> a, std::vector<double>* b) {
    BandFilterBank bank;
    bank.Prepare(kRate);
    bank.targetGain = {2.0, -4.0, 3.0, -2.5, 5.0};
    const int lengths[] = {1, 2, 3, 4, 5, 6, 7, 11, 31, 32, 33, 64, 100, 257};
    for (int start = 0, k = 0; start < 3000; ++k) {
      const int n = std::min(lengths[k % std::size(lengths)], 3000 - start);
      double* ch[] = {a.data() + start, b ? b->data() + start : nullptr};
      bank.Process(ch, b ? 2 : 1, n);
      start += n;
    }
    return a;
  };
  std::vector<double> rightStereo = right;
  const std::vector<double> leftStereo = filtered(left, &rightStereo);
  EXPECT_EQ(leftStereo, filtered(left, nullptr));
  EXPECT_EQ(rightStereo, filtered(right, nullptr));
}

TEST(BandFilterBank, ZeroGainsPassSignalUnchanged) {
  BandFilterBank bank;
  bank.Prepare(44100.0);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<double> x(1000);
  for (double& v : x) v = dist(rng);
  std::vector<double> y = x;
  double* channels[] = {y.data()};
  bank.Process(channels, 1, 1000);
  for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(y[i], x[i], 1e-12);
}

TEST(BandFilterBank, ChunkingIsBitIdentical) {
  const int length = 20000;
  std::mt19937 rng(42);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<double> left(length), right(length);
  for (int i = 0; i < length; ++i) {
    left[i] = dist(rng);
    right[i] = dist(rng);
  }
  // The owner moves the targets every 1000 samples; the calls in between may be cut anyhow.
  auto run = [&](auto nextChunk) {
    BandFilterBank bank;
    bank.Prepare(kRate);
    std::vector<double> l = left, r = right;
    int done = 0;
    while (done < length) {
      if (done % 1000 == 0) {
        const double t = done * 1e-3;
        bank.targetGain = {std::sin(t), 2.0 + t * 0.1, -1.0, std::cos(t), 1.0};
        bank.targetSplit = {200.0 + t, 2000.0, 6000.0 - t};
      }
      const int toBoundary = 1000 - done % 1000;
      const int n = std::min(nextChunk(), toBoundary);
      double* ch[] = {l.data() + done, r.data() + done};
      bank.Process(ch, 2, n);
      done += n;
    }
    return std::make_pair(l, r);
  };
  std::mt19937 chunkRng(3);
  std::uniform_int_distribution<int> chunkSize(1, 300);
  const auto whole = run([] { return 1000; });
  const auto pieces = run([&] { return chunkSize(chunkRng); });
  EXPECT_EQ(whole.first, pieces.first);
  EXPECT_EQ(whole.second, pieces.second);
  EXPECT_NE(whole.first, left);
}

TEST(BandFilterBank, InvalidRateKeepsLastPreparation) {
  BandFilterBank bank;
  bank.Prepare(44100.0);
  bank.targetGain.tilt = 2.0;
  for (double rate : {0.0, -48000.0, std::nan(""), HUGE_VAL}) {
    bank.Prepare(rate);
    EXPECT_EQ(bank.sampleRate, 44100.0);
    EXPECT_EQ(bank.targetGain.tilt, 2.0);
  }
}

}  // namespace
}  // namespace ondivale::dsp
