#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "engine/loudness_meter.h"
#include "engine/meter_block_length.h"
#include "engine/true_peak_meter.h"
#include "loudness_histogram.h"
#include "meters_signals.h"

namespace ondivale::dsp {
namespace {

using meters_test::Planar;

int Feed(LoudnessMeter& m, const Planar& p, int offset, int frames) {
  const auto ptr = p.At(offset);
  return m.Process(ptr.data(), p.Channels(), frames);
}

int FeedAll(LoudnessMeter& m, const Planar& p) {
  return Feed(m, p, 0, p.Frames());
}

// The integrated loudness recomputed from the meter's histogram exactly as defined: every
// non-empty bin's mean loudness against the relative gate, with its own logarithm.
double IntegratedFromHistogram(const LoudnessMeter& m) {
  const double gate = meters_test::RelativeGateLufs(m);
  double gatedEnergy = 0.0;
  double gatedCount = 0.0;
  for (int b = 0; b < LoudnessMeter::kHistogramBins; ++b) {
    if (m.histCount[b] > 0 && -0.691 + 10.0 * std::log10(m.histEnergy[b] / m.histCount[b]) >= gate) {
      gatedEnergy += m.histEnergy[b];
      gatedCount += m.histCount[b];
    }
  }
  return -0.691 + 10.0 * std::log10(gatedEnergy / gatedCount);
}

TEST(KWeighting, MatchesTheTableOfBs1770At48kHz) {
  const Biquad shelf = DesignKWeightingShelf(48000.0);
  EXPECT_NEAR(shelf.b0, 1.53512485958697, 1e-12);
  EXPECT_NEAR(shelf.b1, -2.69169618940638, 1e-12);
  EXPECT_NEAR(shelf.b2, 1.19839281085285, 1e-12);
  EXPECT_NEAR(shelf.a1, -1.69065929318241, 1e-12);
  EXPECT_NEAR(shelf.a2, 0.73248077421585, 1e-12);
  const Biquad highPass = DesignKWeightingHighPass(48000.0);
  EXPECT_EQ(highPass.b0, 1.0);
  EXPECT_EQ(highPass.b1, -2.0);
  EXPECT_EQ(highPass.b2, 1.0);
  EXPECT_NEAR(highPass.a1, -1.99004745483398, 1e-12);
  EXPECT_NEAR(highPass.a2, 0.99007225036621, 1e-12);

  LoudnessMeter m;
  m.Prepare(48000.0);
  for (const auto& channel : m.stage) {
    EXPECT_EQ(channel[0].b0, shelf.b0);
    EXPECT_EQ(channel[1].a2, highPass.a2);
  }
}

TEST(MeterBlockLength, IsATenthOfTheRateAndNeverBelowOne) {
  const struct {
    double rate;
    int32_t samples;
  } cases[] = {{48000.0, 4800},   {44100.0, 4410},
               {96000.0, 9600},   {22050.0, 2205},
               {11025.0, 1103},   {4.0, 1},
               {0.0, 1},          {-48000.0, 1},
               {std::nan(""), 1}, {1e30, std::numeric_limits<int32_t>::max()}};
  for (const auto& c : cases) {
    EXPECT_EQ(MeterBlockLength(c.rate), c.samples) << c.rate;
    LoudnessMeter loudness;
    loudness.Prepare(c.rate);
    TruePeakMeter peak;
    peak.Prepare(c.rate);
    EXPECT_EQ(loudness.blockLength, c.samples) << c.rate;
    EXPECT_EQ(peak.blockLength, c.samples) << c.rate;
  }
}

TEST(LoudnessMeter, SineAtMinus23DbfsReadsMinus23Lufs) {
  const struct {
    double rate;
    int channels;
    double expected;
  } cases[] = {
      {48000.0, 2, -23.0}, {44100.0, 2, -23.0}, {96000.0, 2, -23.0}, {48000.0, 1, -23.0 - 10.0 * std::log10(2.0)}};
  for (const auto& c : cases) {
    const Planar p = meters_test::Sine(c.channels, static_cast<int>(c.rate * 5), c.rate, 1000.0, -23.0);
    LoudnessMeter m;
    m.Prepare(c.rate);
    EXPECT_EQ(FeedAll(m, p), 50);
    EXPECT_NEAR(m.momentaryLufs, c.expected, 0.1) << c.rate << " " << c.channels;
    EXPECT_NEAR(m.shortTermLufs, c.expected, 0.1) << c.rate << " " << c.channels;
    EXPECT_NEAR(m.integratedLufs, c.expected, 0.1) << c.rate << " " << c.channels;
    EXPECT_EQ(m.gatingBlocks, 50);
    if (c.channels == 1) {
      // Only channel 0's sections run.
      EXPECT_EQ(m.stage[1][0].z1, 0.0);
      EXPECT_EQ(m.stage[1][1].z2, 0.0);
    }
  }
  // Mono reads exactly 3.01 dB below the same sine on both channels.
  LoudnessMeter stereo, mono;
  stereo.Prepare(48000.0);
  mono.Prepare(48000.0);
  FeedAll(stereo, meters_test::Sine(2, 96000, 48000.0, 1000.0, -23.0));
  FeedAll(mono, meters_test::Sine(1, 96000, 48000.0, 1000.0, -23.0));
  EXPECT_NEAR(stereo.momentaryLufs - mono.momentaryLufs, 10.0 * std::log10(2.0), 1e-9);
}

TEST(LoudnessMeter, ShortTermFillsOverThreeSecondsWhileMomentaryIsRightAtOnce) {
  const Planar p = meters_test::Sine(2, 48000 * 4, 48000.0, 1000.0, -20.0);
  LoudnessMeter m;
  m.Prepare(48000.0);
  EXPECT_EQ(Feed(m, p, 0, 4800), 1);
  const double steady = -20.0;
  EXPECT_NEAR(m.momentaryLufs, steady, 0.1);
  EXPECT_NEAR(m.shortTermLufs, m.momentaryLufs - 10.0 * std::log10(30.0), 1e-6);
  EXPECT_EQ(Feed(m, p, 4800, 28 * 4800), 28);
  EXPECT_LT(m.shortTermLufs, steady - 0.1);
  EXPECT_EQ(Feed(m, p, 29 * 4800, 4800), 1);
  EXPECT_NEAR(m.shortTermLufs, steady, 0.1);
}

TEST(LoudnessMeter, FirstHistogramEntryComesWithTheFourthGatedBlock) {
  const Planar p = meters_test::Sine(2, 48000 * 3, 48000.0, 1000.0, -20.0);
  LoudnessMeter m;
  m.Prepare(48000.0);
  Feed(m, p, 0, 3 * 4800);
  EXPECT_EQ(m.gatingBlocks, 3);
  EXPECT_EQ(m.integratedLufs, -150.0);
  Feed(m, p, 3 * 4800, 4800);
  EXPECT_EQ(m.gatingBlocks, 4);
  EXPECT_NEAR(m.integratedLufs, -20.0, 0.1);

  // A history reset in the middle of a block: that block is skipped, then four more count.
  Feed(m, p, 4 * 4800, 1000);
  m.ResetHistory();
  EXPECT_TRUE(m.skipNextBlock);
  EXPECT_EQ(m.integratedLufs, -150.0);
  EXPECT_NEAR(m.momentaryLufs, -20.0, 0.1) << "momentary and short-term carry on";
  Feed(m, p, 4 * 4800 + 1000, 3800);  // closes the skipped block
  EXPECT_EQ(m.gatingBlocks, 0);
  Feed(m, p, 5 * 4800, 3 * 4800);
  EXPECT_EQ(m.gatingBlocks, 3);
  EXPECT_EQ(m.integratedLufs, -150.0);
  Feed(m, p, 8 * 4800, 4800);
  EXPECT_NEAR(m.integratedLufs, -20.0, 0.1);

  // At a block boundary nothing is skipped.
  m.ResetHistory();
  EXPECT_FALSE(m.skipNextBlock);
}

TEST(LoudnessMeter, QuietPartUnderTheRelativeGateLeavesTheLoudPartsValue) {
  const double rate = 48000.0;
  const Planar p = meters_test::ProgrammeBuilder(rate, 2, 1).Noise(10.0, -20.0).Noise(10.0, -35.0).Build();
  LoudnessMeter loud, both;
  loud.Prepare(rate);
  both.Prepare(rate);
  Feed(loud, p, 0, static_cast<int>(rate * 10));
  FeedAll(both, p);
  EXPECT_NEAR(both.integratedLufs, loud.integratedLufs, 0.1);
  EXPECT_LT(both.shortTermLufs, loud.integratedLufs - 10.0);
  EXPECT_EQ(both.integratedLufs, IntegratedFromHistogram(both));
}

TEST(LoudnessMeter, GatingMatchesThePerBinDefinitionOnAProgramme) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    const Planar p = meters_test::Programme(44100.0, 2, seed);
    LoudnessMeter m;
    m.Prepare(44100.0);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> size(1, 9000);
    int calls = 0;
    for (int offset = 0; offset < p.Frames();) {
      const int n = std::min(size(rng), p.Frames() - offset);
      if (Feed(m, p, offset, n) > 0 && m.integratedLufs > -150.0) {
        ASSERT_EQ(m.integratedLufs, IntegratedFromHistogram(m)) << offset;
      }
      // History resets on the way: the integrated value starts again from an empty histogram.
      if (++calls % 60 == 0) m.ResetHistory();
      offset += n;
    }
  }
}

TEST(LoudnessMeter, SilenceAndSignalsBelowTheAbsoluteGate) {
  LoudnessMeter m;
  m.Prepare(48000.0);
  const Planar silence(2, 48000);
  EXPECT_EQ(FeedAll(m, silence), 10);
  EXPECT_EQ(m.momentaryLufs, -150.0);
  EXPECT_EQ(m.shortTermLufs, -150.0);
  EXPECT_EQ(m.integratedLufs, -150.0);
  EXPECT_EQ(m.quietBlocks, 10);
  EXPECT_EQ(FeedAll(m, silence), 10);
  EXPECT_EQ(m.quietBlocks, 20);

  // The threshold is strict: a block exactly at it is not quiet.
  m.quietThreshold = -150.0;
  FeedAll(m, silence);
  EXPECT_EQ(m.quietBlocks, 0);

  m.quietThreshold = -40.0;
  m.Reset();
  FeedAll(m, meters_test::Sine(2, 48000 * 2, 48000.0, 1000.0, -80.0));
  EXPECT_NEAR(m.momentaryLufs, -80.0, 0.1);
  EXPECT_EQ(m.integratedLufs, -150.0);
  EXPECT_EQ(m.gatingBlocks, 20);
  EXPECT_GE(m.quietBlocks, 20);
}

// The correction's release counts the output's quiet time against the meter's own threshold.
TEST(LoudnessMeter, QuietMeansMomentaryLoudnessBelowMinus40Lufs) {
  for (const auto& [level, quiet] : {std::pair{-39.8, 0}, std::pair{-40.2, 10}}) {
    LoudnessMeter m;
    m.Prepare(48000.0);
    FeedAll(m, meters_test::Sine(2, 48000, 48000.0, 1000.0, level));
    EXPECT_NEAR(m.momentaryLufs, level, 0.05);
    EXPECT_EQ(m.quietBlocks, quiet) << level;
  }
}

TEST(LoudnessMeter, RestartMomentaryReadsLikeAFreshMeter) {
  // A meter that measured a loud programme and then stood still (its filters settled on a block of
  // silence) is restarted; from then on its momentary reading and quiet count follow a fresh
  // meter's block by block, while short-term and integrated loudness carry the loud past.
  LoudnessMeter restarted;
  restarted.Prepare(48000.0);
  FeedAll(restarted, meters_test::Sine(2, 48000 * 2, 48000.0, 1000.0, -10.0));
  FeedAll(restarted, Planar(2, 4800));
  const double integratedBefore = restarted.integratedLufs;
  restarted.RestartMomentary();
  EXPECT_EQ(restarted.momentaryLufs, -150.0);
  EXPECT_EQ(restarted.momentaryBlocks, 0);
  EXPECT_EQ(restarted.quietBlocks, 0);
  EXPECT_EQ(restarted.integratedLufs, integratedBefore);

  LoudnessMeter fresh;
  fresh.Prepare(48000.0);
  Planar p = meters_test::Sine(2, 48000, 48000.0, 1000.0, -50.0);
  const Planar loud = meters_test::Sine(2, 48000, 48000.0, 440.0, -20.0);
  for (int c = 0; c < 2; ++c) p.samples[c].insert(p.samples[c].end(), loud.samples[c].begin(), loud.samples[c].end());
  int mostQuiet = 0;
  for (int offset = 0; offset < p.Frames(); offset += 4800) {
    ASSERT_EQ(Feed(restarted, p, offset, 4800), 1);
    ASSERT_EQ(Feed(fresh, p, offset, 4800), 1);
    EXPECT_NEAR(restarted.momentaryLufs, fresh.momentaryLufs, 1e-6) << offset;
    EXPECT_EQ(restarted.momentaryBlocks, fresh.momentaryBlocks) << offset;
    EXPECT_EQ(restarted.quietBlocks, fresh.quietBlocks) << offset;
    mostQuiet = std::max(mostQuiet, fresh.quietBlocks);
  }
  EXPECT_EQ(mostQuiet, 10) << "the quiet second is counted from the restart";
  EXPECT_GT(restarted.shortTermLufs, fresh.shortTermLufs + 3.0) << "short-term keeps the loud blocks";
  EXPECT_GT(restarted.integratedLufs, fresh.integratedLufs + 3.0) << "the integrated history carries on";
}

TEST(LoudnessMeter, WithGatingOffOnlyIntegratedStops) {
  const Planar p = meters_test::Sine(2, 48000 * 2, 48000.0, 1000.0, -50.0);
  LoudnessMeter m;
  m.Prepare(48000.0);
  m.gatingEnabled = false;
  m.Prepare(48000.0);
  EXPECT_FALSE(m.gatingEnabled) << "Prepare keeps the owner's choice";
  FeedAll(m, p);
  EXPECT_NEAR(m.momentaryLufs, -50.0, 0.1);
  EXPECT_GT(m.shortTermLufs, -57.0);
  EXPECT_EQ(m.quietBlocks, 20);
  EXPECT_EQ(m.integratedLufs, -150.0);
  EXPECT_EQ(m.gatingBlocks, 0);
}

TEST(LoudnessMeter, InfiniteEnergyReadsInfiniteWithoutLeavingTheHistogram) {
  // A block whose squares overflow: the loudness is +inf and lands in the top bin.
  Planar p(2, 4 * 4800);
  for (auto& ch : p.samples) {
    for (size_t i = 0; i < ch.size(); ++i) ch[i] = (i % 2 ? 1.0 : -1.0) * 1e300;
  }
  LoudnessMeter m;
  m.Prepare(48000.0);
  FeedAll(m, p);
  EXPECT_EQ(m.histCount[LoudnessMeter::kHistogramBins - 1], 1);
  EXPECT_EQ(m.integratedLufs, std::numeric_limits<double>::infinity());
  m.Reset();
  EXPECT_EQ(m.integratedLufs, -150.0);
  EXPECT_EQ(m.histCount[LoudnessMeter::kHistogramBins - 1], 0);
}

TEST(LoudnessMeter, RecoversFromNonFiniteSamples) {
  Planar p = meters_test::Sine(2, 48000 * 2, 48000.0, 1000.0, -23.0);
  p.samples[0][1000] = std::nan("");
  p.samples[1][2000] = std::numeric_limits<double>::infinity();
  LoudnessMeter m;
  m.Prepare(48000.0);
  Feed(m, p, 0, 4800);
  EXPECT_EQ(m.momentaryLufs, -150.0) << "the spoiled block gives no reading";
  Feed(m, p, 4800, 4800 * 4);
  EXPECT_NEAR(m.momentaryLufs, -23.0, 0.1);
  Feed(m, p, 4800 * 5, p.Frames() - 4800 * 5);
  EXPECT_NEAR(m.integratedLufs, -23.0, 0.1);
}

TEST(LoudnessMeter, OneCallAndRandomChunksGiveIdenticalReadings) {
  const Planar p = meters_test::Programme(48000.0, 2, 9);
  LoudnessMeter whole;
  whole.Prepare(48000.0);
  const int blocks = FeedAll(whole, p);

  LoudnessMeter chunked;
  chunked.Prepare(48000.0);
  std::mt19937 rng(21);
  std::uniform_int_distribution<int> size(0, 7000);
  int closed = 0;
  for (int offset = 0; offset < p.Frames();) {
    const int n = std::min(size(rng), p.Frames() - offset);
    closed += Feed(chunked, p, offset, n);
    offset += n;
  }
  EXPECT_EQ(blocks, closed);
  EXPECT_EQ(whole.momentaryLufs, chunked.momentaryLufs);
  EXPECT_EQ(whole.shortTermLufs, chunked.shortTermLufs);
  EXPECT_EQ(whole.integratedLufs, chunked.integratedLufs);
  EXPECT_EQ(whole.quietBlocks, chunked.quietBlocks);
  EXPECT_EQ(whole.gatingBlocks, chunked.gatingBlocks);
  EXPECT_EQ(whole.blockSum, chunked.blockSum);
  for (int b = 0; b < LoudnessMeter::kHistogramBins; ++b) {
    ASSERT_EQ(whole.histEnergy[b], chunked.histEnergy[b]) << b;
  }
}

// The block energies against the definition written sample by sample (each channel through its
// two sections, channel 0's square added before channel 1's), bit for bit, in stereo and mono
// and in chunks of every size up to a few blocks.
TEST(LoudnessMeter, BlockEnergiesMatchThePerSampleDefinitionExactly) {
  const Planar p = meters_test::Programme(48000.0, 2, 4);
  for (int channels : {2, 1}) {
    LoudnessMeter m;
    m.Prepare(48000.0);
    BiquadStage plain[2][2];
    for (int c = 0; c < 2; ++c)
      for (int k = 0; k < 2; ++k) plain[c][k] = m.stage[c][k];
    double sum = 0.0;
    int count = 0;
    std::vector<double> energies;
    std::mt19937 rng(static_cast<unsigned>(channels));
    std::uniform_int_distribution<int> size(1, 7000);
    const int frames = std::min(p.Frames(), 48000 * 4);
    for (int offset = 0; offset < frames;) {
      const int n = std::min(size(rng), frames - offset);
      const auto ptr = p.At(offset);
      m.Process(ptr.data(), channels, n);
      for (int i = offset; i < offset + n; ++i) {
        for (int c = 0; c < channels; ++c) {
          const double y = plain[c][1].Process(plain[c][0].Process(p.samples[c][i]));
          sum += y * y;
        }
        if (++count == m.blockLength) {
          energies.push_back(sum / count);
          sum = 0.0;
          count = 0;
        }
      }
      offset += n;
    }
    ASSERT_GE(energies.size(), 30u);
    for (std::size_t k = energies.size() - 30; k < energies.size(); ++k) {
      ASSERT_EQ(m.blockEnergy[k % LoudnessMeter::kRingBlocks], energies[k]) << channels << " " << k;
    }
    ASSERT_EQ(m.blockSum, sum);
  }
}

TEST(LoudnessMeter, AbsentInputClosesNothing) {
  LoudnessMeter m;
  m.Prepare(48000.0);
  const double one = 1.0;
  const double* ch[1] = {&one};
  EXPECT_EQ(m.Process(nullptr, 2, 4800), 0);
  EXPECT_EQ(m.Process(ch, 1, 0), 0);
  EXPECT_EQ(m.Process(ch, 1, -1), 0);
  EXPECT_EQ(m.sampleCount, 0);
}

}  // namespace
}  // namespace ondivale::dsp
