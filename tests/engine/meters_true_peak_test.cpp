#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "engine/true_peak_meter.h"
#include "meters_signals.h"

namespace ondivale::dsp {
namespace {

using meters_test::Planar;

// The meter's per-sample definition, written as plainly as possible: a 16-slot ring per channel
// walked backwards from the newest sample. The real meter must agree with it to 1e-12.
struct PlainTruePeak {
  double coeff[4][16];
  double history[2][16] = {};
  int pos = 0;
  int firWarmup = 16;
  double blockMax[30] = {};
  int blockIndex = 0;
  int blockLength = 4800;
  int sampleCount = 0;
  double currentBlockMax = 0.0;
  double maxOverRing = 0.0;
  double peakHold = 0.0;
  int holdWarmup = 0;

  explicit PlainTruePeak(int length) : blockLength(length) { DesignTruePeakFilter(coeff); }

  void Process(const double* const* channels, int channelCount, int frames) {
    const int measured = std::min(channelCount, 2);
    for (int i = 0; i < frames; ++i) {
      pos = (pos + 1) % 16;
      for (int ch = 0; ch < measured; ++ch) {
        const double x = channels[ch][i];
        history[ch][pos] = x;
        double c = std::fabs(x);
        if (firWarmup == 0) {
          for (int p = 0; p < 4; ++p) {
            double y = 0.0;
            for (int t = 0; t < 16; ++t) {
              y += coeff[p][t] * history[ch][((pos - t) % 16 + 16) % 16];
            }
            c = std::max(c, std::fabs(y));
          }
        }
        currentBlockMax = std::max(currentBlockMax, c);
        peakHold = std::max(peakHold, holdWarmup > 0 ? std::fabs(x) : c);
      }
      if (holdWarmup > 0) --holdWarmup;
      if (firWarmup > 0) --firWarmup;
      if (++sampleCount == blockLength) {
        blockMax[blockIndex] = currentBlockMax;
        currentBlockMax = 0.0;
        sampleCount = 0;
        blockIndex = (blockIndex + 1) % 30;
        maxOverRing = *std::max_element(std::begin(blockMax), std::end(blockMax));
      }
    }
  }
};

void Feed(TruePeakMeter& m, const Planar& p, int offset, int frames) {
  const auto ptr = p.At(offset);
  m.Process(ptr.data(), p.Channels(), frames);
}

TEST(TruePeakFilter, PhasesAreNormalisedDelayedAndMirrored) {
  double c[4][16];
  DesignTruePeakFilter(c);
  for (const auto& phase : c) {
    double sum = 0.0;
    for (double v : phase) sum += v;
    EXPECT_NEAR(sum, 1.0, 1e-15);
  }
  // Phase 3 holds the centre tap: a pure delay of seven samples.
  for (int t = 0; t < 16; ++t) {
    EXPECT_NEAR(c[3][t], t == 7 ? 1.0 : 0.0, 1e-15) << t;
  }
  const double phase1[16] = {-0.000489, 0.002793,  -0.008797, 0.021452,  -0.045393, 0.090123,  -0.187751, 0.628063,
                             0.628063,  -0.187751, 0.090123,  -0.045393, 0.021452,  -0.008797, 0.002793,  -0.000489};
  for (int t = 0; t < 16; ++t) {
    EXPECT_NEAR(c[1][t], phase1[t], 5e-7) << t;
    EXPECT_NEAR(c[1][t], c[1][15 - t], 1e-15) << t;
    EXPECT_NEAR(c[0][t], c[2][15 - t], 1e-15) << t;
  }
}

TEST(TruePeakMeter, QuarterRateSineAt45DegreesReadsItsTruePeak) {
  // Samples at 45, 135, 225, ... degrees: every sample is +-0.7071, the waveform peaks between.
  const Planar p = meters_test::Sine(2, 48000, 48000.0, 12000.0, 0.0, std::numbers::pi / 4.0);
  TruePeakMeter m;
  m.Prepare(48000.0);
  Feed(m, p, 0, p.Frames());
  double samplePeak = 0.0;
  for (double v : p.samples[0]) samplePeak = std::max(samplePeak, std::fabs(v));
  EXPECT_NEAR(samplePeak, 0.70711, 1e-5);
  EXPECT_NEAR(m.peakHold, 1.000224, 2e-6);
  EXPECT_NEAR(m.maxOverRing, 1.000224, 2e-6);
  EXPECT_NEAR(TruePeakDb(m.maxOverRing), 0.002, 5e-4);
}

TEST(TruePeakMeter, ConstantAndSilence) {
  TruePeakMeter m;
  m.Prepare(48000.0);
  Planar constant(2, 9600);
  for (auto& ch : constant.samples) std::fill(ch.begin(), ch.end(), 0.5);
  Feed(m, constant, 0, constant.Frames());
  EXPECT_NEAR(m.maxOverRing, 0.5, 1e-15);
  EXPECT_NEAR(m.peakHold, 0.5, 1e-15);
  EXPECT_NEAR(TruePeakDb(m.peakHold), -6.0206, 1e-4);

  m.Prepare(48000.0);
  const Planar silence(2, 9600);
  Feed(m, silence, 0, silence.Frames());
  EXPECT_EQ(m.maxOverRing, 0.0);
  EXPECT_EQ(m.peakHold, 0.0);
  EXPECT_EQ(TruePeakDb(m.maxOverRing), -150.0);
  EXPECT_EQ(TruePeakDb(1e-9), -150.0);
  EXPECT_EQ(TruePeakDb(std::nan("")), -150.0);
}

TEST(TruePeakMeter, InterpolatedPointsWaitForTheWarmUps) {
  // Every sample is +-0.7071; every second pair of samples has a point of magnitude 1 between.
  const Planar p = meters_test::Sine(1, 64, 48000.0, 12000.0, 0.0, std::numbers::pi / 4.0);
  const auto samplePeak = [&](int from, int count) {
    double peak = 0.0;
    for (int i = from; i < from + count; ++i) peak = std::max(peak, std::fabs(p.samples[0][i]));
    return peak;
  };
  TruePeakMeter m;
  m.Prepare(48000.0);
  Feed(m, p, 0, 16);  // the history is full only now: sample peaks alone so far
  EXPECT_EQ(m.peakHold, samplePeak(0, 16));
  EXPECT_EQ(m.currentBlockMax, m.peakHold);
  Feed(m, p, 16, 2);
  EXPECT_NEAR(m.peakHold, 1.000224, 2e-6);

  // After a hold reset the hold takes sample peaks for 16 samples; the block maximum does not.
  m.ResetHold();
  EXPECT_EQ(m.peakHold, 0.0);
  Feed(m, p, 18, 16);
  EXPECT_EQ(m.peakHold, samplePeak(18, 16));
  EXPECT_NEAR(m.currentBlockMax, 1.000224, 2e-6);
  Feed(m, p, 34, 2);
  EXPECT_NEAR(m.peakHold, 1.000224, 2e-6);
}

TEST(TruePeakMeter, RecentValueFallsBackAfterThreeSecondsWhileTheHoldStays) {
  TruePeakMeter m;
  m.Prepare(48000.0);
  Planar block(1, 4800);
  block.samples[0][2000] = 0.9;  // an impulse whose ringing ends inside the block
  Feed(m, block, 0, 4800);
  EXPECT_NEAR(m.maxOverRing, 0.9, 1e-12);
  const Planar silence(1, 4800);
  for (int b = 1; b < 30; ++b) Feed(m, silence, 0, 4800);
  EXPECT_NEAR(m.maxOverRing, 0.9, 1e-12) << "the peak is still within the last 30 blocks";
  Feed(m, silence, 0, 4800);
  EXPECT_EQ(m.maxOverRing, 0.0);
  EXPECT_NEAR(m.peakHold, 0.9, 1e-12);
}

TEST(TruePeakMeter, MonoUsesOnlyTheFirstHistory) {
  const Planar p = meters_test::Sine(1, 500, 44100.0, 3000.0, -3.0);
  TruePeakMeter m;
  m.Prepare(44100.0);
  EXPECT_EQ(m.blockLength, 4410);
  Feed(m, p, 0, p.Frames());
  for (double v : m.history[1]) EXPECT_EQ(v, 0.0);
  EXPECT_GT(m.peakHold, 0.7);
}

TEST(TruePeakMeter, AbsentInputDoesNothing) {
  TruePeakMeter m;
  m.Prepare(48000.0);
  const double one = 1.0;
  const double* ch[1] = {&one};
  m.Process(nullptr, 1, 1);
  m.Process(ch, 1, 0);
  m.Process(ch, 1, -5);
  EXPECT_EQ(m.sampleCount, 0);
  EXPECT_EQ(m.pos, 0);
  EXPECT_EQ(m.peakHold, 0.0);
}

// Every interpolator kernel the processor runs against the plain per-frame form, over lengths
// that leave every possible tail, on noise with large values, infinities and NaNs mixed in.
TEST(TruePeakKernels, MatchThePlainForm) {
  double coeff[4][16];
  DesignTruePeakFilter(coeff);
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  std::vector<double> x(15 + 300);
  for (double& v : x) v = noise(rng);
  x[40] = 1e200;
  x[90] = -std::numeric_limits<double>::infinity();
  x[200] = std::nan("");
  std::vector<double> expected(300), actual(300);
  const TruePeakKernel kernels[] = {TruePeakKernel::kVector, TruePeakKernel::kAvx2};
  for (TruePeakKernel kernel : kernels) {
    if (!TruePeakKernelAvailable(kernel)) {
      continue;
    }
    for (int frames : {1, 3, 4, 7, 8, 9, 15, 16, 17, 63, 64, 65, 128, 300}) {
      for (int start : {0, 1, 5}) {
        const int n = std::min(frames, 300 - start);
        TruePeakFramePeaks(TruePeakKernel::kPlain, coeff, x.data() + 15 + start, n, expected.data());
        TruePeakFramePeaks(kernel, coeff, x.data() + 15 + start, n, actual.data());
        for (int i = 0; i < n; ++i) {
          if (!std::isfinite(expected[i])) {
            ASSERT_EQ(std::isnan(actual[i]), std::isnan(expected[i]));
            ASSERT_TRUE(std::isnan(actual[i]) || actual[i] == expected[i]);
          } else {
            ASSERT_NEAR(actual[i], expected[i], 1e-12 * std::max(1.0, expected[i]))
                << frames << " " << start << " " << i;
          }
        }
      }
    }
  }
}

// Random chunk sizes, hold resets and a switch between stereo and mono: the meter against the
// plain per-sample form, compared after every call.
TEST(TruePeakMeter, MatchesThePlainFormInAnyChunking) {
  const Planar p = meters_test::Programme(48000.0, 2, 7);
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> size(0, 700);
  TruePeakMeter m;
  m.Prepare(48000.0);
  PlainTruePeak plain(m.blockLength);
  int calls = 0;
  for (int offset = 0; offset < p.Frames();) {
    const int n = std::min(size(rng), p.Frames() - offset);
    const int channels = (calls / 50) % 3 == 2 ? 1 : 2;
    const auto ptr = p.At(offset);
    m.Process(ptr.data(), channels, n);
    plain.Process(ptr.data(), channels, n);
    if (++calls % 97 == 0) {
      m.ResetHold();
      plain.peakHold = 0.0;
      plain.holdWarmup = 16;
    }
    offset += n;
    ASSERT_NEAR(m.peakHold, plain.peakHold, 1e-12) << "at frame " << offset;
    ASSERT_NEAR(m.currentBlockMax, plain.currentBlockMax, 1e-12) << "at frame " << offset;
    ASSERT_NEAR(m.maxOverRing, plain.maxOverRing, 1e-12) << "at frame " << offset;
    ASSERT_EQ(m.sampleCount, plain.sampleCount);
  }
  EXPECT_GT(m.maxOverRing, 0.3);
}

TEST(TruePeakMeter, OneCallAndRandomChunksGiveIdenticalReadings) {
  const Planar p = meters_test::Programme(44100.0, 2, 3);
  TruePeakMeter whole;
  whole.Prepare(44100.0);
  Feed(whole, p, 0, p.Frames());

  TruePeakMeter chunked;
  chunked.Prepare(44100.0);
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> size(1, 1000);
  for (int offset = 0; offset < p.Frames();) {
    const int n = std::min(size(rng), p.Frames() - offset);
    Feed(chunked, p, offset, n);
    offset += n;
  }
  EXPECT_EQ(whole.maxOverRing, chunked.maxOverRing);
  EXPECT_EQ(whole.peakHold, chunked.peakHold);
  EXPECT_EQ(whole.currentBlockMax, chunked.currentBlockMax);
  EXPECT_EQ(whole.pos, chunked.pos);
  for (int b = 0; b < TruePeakMeter::kRingBlocks; ++b) {
    EXPECT_EQ(whole.blockMax[b], chunked.blockMax[b]) << b;
  }
  for (int t = 0; t < TruePeakMeter::kTaps; ++t) {
    EXPECT_EQ(whole.history[0][t], chunked.history[0][t]);
    EXPECT_EQ(whole.history[1][t], chunked.history[1][t]);
  }
}

// Frames whose interpolated points provably cannot exceed the threshold may be left out (peak 0);
// every other frame keeps its full peak. Held against the full interpolation on noise, on
// patterns whose signs follow a phase's coefficients (where the bound is tightest: the point
// reaches the sum of the coefficients' magnitudes), and on NaNs, infinities, huge and subnormal
// samples, with thresholds at, just below and just above the frames' own peaks.
TEST(TruePeakKernels, LeavingOutFramesBelowTheThresholdIsExact) {
  double coeff[4][16];
  DesignTruePeakFilter(coeff);
  std::mt19937 rng(23);
  std::normal_distribution<double> noise(0.0, 0.1);
  constexpr int kFrames = 200;
  std::vector<std::vector<double>> signals;
  std::vector<double> x(15 + kFrames);
  for (double& v : x) v = noise(rng);
  signals.push_back(x);
  for (int p = 0; p < 4; ++p) {
    // x[i - t] = sign(c_pt) around frame 100, so frame 100's point p has |y| = sum |c_pt|.
    std::vector<double> s(15 + kFrames);
    for (double& v : s) v = 0.05 * noise(rng);
    for (int t = 0; t < 16; ++t) s[15 + 100 - t] = coeff[p][t] < 0.0 ? -0.5 : 0.5;
    signals.push_back(s);
  }
  std::vector<double> odd = x;
  odd[30] = std::nan("");
  odd[60] = std::numeric_limits<double>::infinity();
  odd[61] = -std::numeric_limits<double>::infinity();
  odd[100] = 1e300;
  odd[101] = -1e300;
  odd[150] = std::numeric_limits<double>::denorm_min();
  for (int i = 160; i < 200; ++i) odd[i] = 1e-310 * (i % 2 == 0 ? 1 : -1);
  signals.push_back(odd);

  const TruePeakKernel kernels[] = {TruePeakKernel::kPlain, TruePeakKernel::kVector, TruePeakKernel::kAvx2};
  std::vector<double> full(kFrames), got(kFrames);
  int leftOut = 0;
  for (const auto& s : signals) {
    TruePeakFramePeaks(TruePeakKernel::kPlain, coeff, s.data() + 15, kFrames, full.data());
    std::vector<double> thresholds = {0.0, 1e-300, 0.2, 0.3, 0.5, 1.0, 1e301, std::numeric_limits<double>::infinity()};
    for (int i = 0; i < kFrames; i += 7) {
      if (!std::isfinite(full[i])) continue;
      thresholds.push_back(full[i]);
      thresholds.push_back(std::nextafter(full[i], 0.0));
      thresholds.push_back(std::nextafter(full[i], 2.0 * full[i] + 1.0));
    }
    for (TruePeakKernel kernel : kernels) {
      if (!TruePeakKernelAvailable(kernel)) continue;
      for (double threshold : thresholds) {
        for (int frames : {1, 4, 7, 64, kFrames}) {
          const int skipped = TruePeakFramePeaksBelow(kernel, coeff, threshold, s.data() + 15, frames, got.data());
          int zeros = 0;
          for (int i = 0; i < frames; ++i) {
            if (got[i] == 0.0 && full[i] != 0.0) {
              // Left out: the full peak could not have raised a maximum of at least threshold.
              ASSERT_FALSE(full[i] > threshold) << i << " " << threshold;
              ++zeros;
            } else if (std::isnan(full[i])) {
              ASSERT_TRUE(std::isnan(got[i]) || got[i] == 0.0) << i;
            } else {
              ASSERT_EQ(got[i], full[i]) << i << " " << threshold;
            }
          }
          ASSERT_LE(zeros, skipped);
          leftOut += skipped;
        }
      }
    }
  }
  EXPECT_GT(leftOut, 0);
}

// The meter leaves out the frames that cannot raise the block maximum or the hold; its readings
// stay exactly those of the full per-sample interpolation. The signal repeats a phase-matched
// pattern (the bound's worst case) at levels a hair above and below the first one, between
// stretches of noise, NaNs and infinities, in random chunks with hold resets.
TEST(TruePeakMeter, LeavingOutFramesKeepsEveryReadingBitForBit) {
  double coeff[4][16];
  DesignTruePeakFilter(coeff);
  std::mt19937 rng(29);
  std::normal_distribution<double> noise(0.0, 0.1);
  std::uniform_int_distribution<int> phase(0, 3);
  std::uniform_int_distribution<int> level(-3, 3);
  std::vector<double> left, right;
  for (int round = 0; left.size() < 60000; ++round) {
    for (int i = 0; i < 500; ++i) {
      left.push_back(noise(rng));
      right.push_back(0.5 * noise(rng));
    }
    const int p = phase(rng);
    double a = 0.4;
    for (int k = level(rng); k != 0; k += k < 0 ? 1 : -1) a = std::nextafter(a, k < 0 ? 0.0 : 1.0);
    for (int t = 15; t >= 0; --t) {
      left.push_back(coeff[p][t] < 0.0 ? -a : a);
      right.push_back(coeff[3 - p][t] < 0.0 ? -a : a);
    }
    if (round == 20 || round == 80) left.push_back(std::nan(""));
    if (round == 50) right.push_back(std::numeric_limits<double>::infinity());
    right.resize(left.size(), 0.0);
  }
  TruePeakMeter m;
  m.Prepare(48000.0);
  PlainTruePeak plain(m.blockLength);
  std::uniform_int_distribution<int> size(1, 300);
  const int frames = static_cast<int>(left.size());
  int calls = 0;
  for (int offset = 0; offset < frames;) {
    const int n = std::min(size(rng), frames - offset);
    const double* ch[2] = {left.data() + offset, right.data() + offset};
    m.Process(ch, 2, n);
    plain.Process(ch, 2, n);
    if (++calls % 61 == 0) {
      m.ResetHold();
      plain.peakHold = 0.0;
      plain.holdWarmup = 16;
    }
    offset += n;
    ASSERT_EQ(m.peakHold, plain.peakHold) << "at frame " << offset;
    ASSERT_EQ(m.currentBlockMax, plain.currentBlockMax) << "at frame " << offset;
    ASSERT_EQ(m.maxOverRing, plain.maxOverRing) << "at frame " << offset;
  }
  EXPECT_GT(m.peakHold, 0.4);
}

}  // namespace
}  // namespace ondivale::dsp
