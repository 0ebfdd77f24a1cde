// One audio block through the plug-in: the correction stage and its crossfade, bypass, mono, the
// offline road with and without Freeze, OnReset, and the output guard.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "audio_fixture.h"
#include "engine/correction_filters.h"
#include "tests/support/ondivale_probe.h"

namespace audiotest {
namespace {

using namespace ondivale;
using dsp::CorrectionGains;

// The tests drive one plug-in object through the fixture, then compare the rendered samples and
// the plug-in's own fields with expected values. A typical path is Prepare, which ends in OnReset,
// then Publish for known gains, Set for parameters and Run for audio in blocks. Tests that need
// published gains to last call StopWorker first, since the correction worker writes the same
// gains; the offline tests take them from the processing itself. Set(kCorrect) comes after Prepare
// because a reset while correcting starts the crossfade fully wet instead of at 0.
constexpr double kRate = 48000.0;

// The stage's crossfade, replayed: the position moves before each sample is mixed.
std::vector<double> FadeIn(int frames, double step) {
  std::vector<double> pos(static_cast<std::size_t>(frames));
  double p = 0.0;
  // Element i holds about (i + 1) * step, capped at 1: with a step of 1/960 the first sample is
  // already 1/960 wet and index 958 is at 959/960. The sum is accumulated, so rounding builds up
  // as it does in a running position.
  for (auto& x : pos) x = p = std::min(p + step, 1.0);
  return pos;
}

TEST_F(AudioPathTest, CorrectOffWithTheFadeAtZeroPassesTheInputExactly) {
  Prepare(kRate, 512, 2, false);
  Publish({3.0, 2.0, -2.0, 1.0, -1.0});  // ignored: the stage does not run
  const Planar in = Noise(2, 4096);
  const Planar out = Run(in, 512);
  EXPECT_EQ(out, in);
  EXPECT_FALSE(Probe(*plugin).stageActive());
  EXPECT_EQ(Probe(*plugin).crossfadePosition(), 0.0);
}

TEST_F(AudioPathTest, CorrectOnClearsTheFiltersAndFadesInOver960Samples) {
  StopWorker();
  Prepare(kRate, 512, 2, false);
  const CorrectionGains g{3.0, 2.0, -2.0, 1.0, -1.0};
  Publish(g);
  // Leftovers in the filter states must not reach the output: entering the stage clears them.
  Probe(*plugin).correctionFilters().stage[0][0].z1 = 0.5;
  Probe(*plugin).correctionFilters().stage[1][3].z2 = -0.5;
  Set(kCorrect, 1.0);

  const Planar in = Noise(2, 3000);
  const Planar out = Run(in, 100);

  dsp::BandFilterBank reference;
  reference.Prepare(kRate);
  reference.targetGain = g;
  reference.targetSplit = {200.0, 2000.0, 6000.0};
  Planar wet = in;
  double* w[2] = {wet[0].data(), wet[1].data()};
  reference.Process(w, 2, 3000);

  const std::vector<double> pos = FadeIn(3000, 1.0 / 960.0);
  EXPECT_LT(pos[958], 1.0);
  EXPECT_EQ(pos[960], 1.0);
  for (int c = 0; c < 2; ++c) {
    for (std::size_t i = 0; i < 3000; ++i) {
      const double dry = in[static_cast<std::size_t>(c)][i];
      const double expected = pos[i] >= 1.0 ? wet[static_cast<std::size_t>(c)][i]
                                            : dry + (wet[static_cast<std::size_t>(c)][i] - dry) * pos[i];
      ASSERT_NEAR(out[static_cast<std::size_t>(c)][i], expected, 1e-12) << "channel " << c << " sample " << i;
    }
  }
  EXPECT_NE(out, in);
}

// The input counts as quiet below -45 LUFS and loud again from -43 LUFS, so material hovering
// around one threshold does not make the correction pause and resume at every block.
TEST_F(AudioPathTest, TheInputGateEntersQuietBelowMinus45AndLeavesAtMinus43) {
  StopWorker();
  Prepare(kRate, 480, 2, false);
  Set(kCorrect, 1.0);
  auto sine = [](double amplitude, int frames) {
    Planar s(2, std::vector<double>(static_cast<std::size_t>(frames)));
    for (int i = 0; i < frames; ++i)
      s[0][static_cast<std::size_t>(i)] = s[1][static_cast<std::size_t>(i)] =
          amplitude * std::sin(2.0 * std::numbers::pi * 1000.0 * i / kRate);
    return s;
  };
  // The gate meter's reading of a 1 kHz sine at 0.1 sets the amplitude for each level.
  Run(sine(0.1, 24000), 480);
  const double reference = Probe(*plugin).inputGateMeter().momentaryLufs;
  ASSERT_GT(reference, -30.0);
  struct Step {
    double lufs;
    bool quiet;
  };
  for (const Step& step : {Step{-44.0, false}, Step{-46.0, true}, Step{-44.0, true}, Step{-43.5, true},
                           Step{-42.5, false}, Step{-44.9, false}, Step{-45.2, true}}) {
    Run(sine(0.1 * std::pow(10.0, (step.lufs - reference) / 20.0), 24000), 480);  // 0.5 s, past the 400 ms window
    EXPECT_NEAR(Probe(*plugin).inputGateMeter().momentaryLufs, step.lufs, 0.05);
    EXPECT_EQ(Probe(*plugin).gateQuiet(), step.quiet) << step.lufs;
    EXPECT_EQ(Probe(*plugin).inputQuiet().load(), step.quiet) << step.lufs;
  }
}

TEST_F(AudioPathTest, BypassWhileCorrectingFadesToDryAndStopsFeeding) {
  StopWorker();
  Prepare(kRate, 256, 2, false);
  Probe(*plugin).meterReadings().editorOpen.store(true);
  Publish({4.0, 0.0, 0.0, 0.0, 0.0});
  Set(kCorrect, 1.0);
  Run(Noise(2, 9600, 1), 256);
  ASSERT_EQ(Probe(*plugin).crossfadePosition(), 1.0);
  ASSERT_TRUE(Probe(*plugin).gateRunning());

  const auto displayIn = Probe(*plugin).displayInputRing().WriteCount();
  const auto displayOut = Probe(*plugin).displayOutputRing().WriteCount();
  const auto worker = Probe(*plugin).workerInputRing().WriteCount();
  const float shortTerm = Probe(*plugin).meterReadings().shortTermLufs.load();
  const float peak = Probe(*plugin).meterReadings().truePeakRecent.load();
  ASSERT_GT(shortTerm, -150.0f);

  Set(kBypass, 1.0);
  const Planar in = Noise(2, 9600, 2);
  const Planar out = Run(in, 256);
  // Still mixing during the first 20 ms, dry from 960 samples on.
  EXPECT_NE(out[0][100], in[0][100]);
  for (int c = 0; c < 2; ++c)
    for (std::size_t i = 960; i < 9600; ++i)
      ASSERT_EQ(out[static_cast<std::size_t>(c)][i], in[static_cast<std::size_t>(c)][i]);
  EXPECT_FALSE(Probe(*plugin).stageActive());
  EXPECT_FALSE(Probe(*plugin).gateRunning());
  EXPECT_EQ(Probe(*plugin).displayInputRing().WriteCount(), displayIn);
  EXPECT_EQ(Probe(*plugin).displayOutputRing().WriteCount(), displayOut);
  EXPECT_EQ(Probe(*plugin).workerInputRing().WriteCount(), worker);
  EXPECT_EQ(Probe(*plugin).meterReadings().shortTermLufs.load(), shortTerm);
  EXPECT_EQ(Probe(*plugin).meterReadings().truePeakRecent.load(), peak);
}

TEST_F(AudioPathTest, EditorOpenFeedsBothDisplayRingsOnlyWhileTheStageRuns) {
  StopWorker();
  Prepare(kRate, 512, 2, false);
  Probe(*plugin).meterReadings().editorOpen.store(true);
  Run(Noise(2, 1024), 512);
  EXPECT_EQ(Probe(*plugin).displayInputRing().WriteCount(), 1024u);
  EXPECT_EQ(Probe(*plugin).displayOutputRing().WriteCount(), 0u);
  EXPECT_EQ(Probe(*plugin).workerInputRing().WriteCount(), 0u);
  EXPECT_TRUE(Probe(*plugin).gateRunning());  // shown, so the gate runs
  Set(kCorrect, 1.0);
  Run(Noise(2, 1024), 512);
  EXPECT_EQ(Probe(*plugin).displayInputRing().WriteCount(), 2048u);
  EXPECT_EQ(Probe(*plugin).displayOutputRing().WriteCount(), 1024u);
  EXPECT_EQ(Probe(*plugin).workerInputRing().WriteCount(), 1024u);
}

TEST_F(AudioPathTest, MonoFillsBothRingSidesAndFiltersOneChannel) {
  StopWorker();
  Prepare(kRate, 512, 1, false);
  Publish({2.0, 1.0, 0.0, 0.0, 0.0});
  Set(kCorrect, 1.0);
  const Planar in = Noise(1, 2048);
  const Planar out = Run(in, 512);
  float left[2048], right[2048];
  ASSERT_EQ(Probe(*plugin).workerInputRing().Read(left, right, 2048), 2048);
  for (std::size_t i = 0; i < 2048; ++i) {
    ASSERT_EQ(left[i], right[i]);
    ASSERT_EQ(left[i], static_cast<float>(in[0][i]));  // the ring carries the dry input
  }
  EXPECT_NE(out, in);
  for (const auto& s : Probe(*plugin).correctionFilters().stage[1]) {
    EXPECT_EQ(s.z1, 0.0);
    EXPECT_EQ(s.z2, 0.0);
  }
  EXPECT_GT(Probe(*plugin).meterReadings().truePeakHold.load(), -150.0f);
}

TEST_F(AudioPathTest, OfflineWithFreezeOffTakesTheGainsFromTheInlineEngineInTheSameBlock) {
  Prepare(kRate, 1024, 2, true);
  Set(kCorrect, 1.0);
  const Planar in = Noise(2, 1024 * 240);  // 5 s of white noise: +3 dB per octave against "Balanced"
  Planar block(2, std::vector<double>(1024));
  for (int b = 0; b < 240; ++b) {
    for (int c = 0; c < 2; ++c)
      std::copy_n(in[static_cast<std::size_t>(c)].begin() + b * 1024, 1024, block[static_cast<std::size_t>(c)].begin());
    Run(block, 1024);
    const CorrectionGains published = LoadGains(Probe(*plugin).publishedGains());
    ASSERT_EQ(published.tilt, static_cast<double>(static_cast<float>(Probe(*plugin).inlineEngine().gains.tilt)));
    ASSERT_EQ(published.high, static_cast<double>(static_cast<float>(Probe(*plugin).inlineEngine().gains.high)));
  }
  EXPECT_TRUE(Probe(*plugin).offlineRendering().load());
  EXPECT_EQ(Probe(*plugin).workerInputRing().WriteCount(), 0u);
  EXPECT_LT(Probe(*plugin).publishedGains()[0].load(), 0.0f);  // highs are turned down
  EXPECT_EQ(Probe(*plugin).shownGains()[0].load(), Probe(*plugin).publishedGains()[0].load());
}

TEST_F(AudioPathTest, OfflineWithFreezeAppliesTheFrozenGainsOnceReadyAndContinuesFromThem) {
  Prepare(kRate, 512, 2, true);
  Set(kCorrect, 1.0);
  Run(Noise(2, 512), 512);
  const CorrectionGains before = LoadGains(Probe(*plugin).publishedGains());

  Set(kFreeze, 1.0, iplug::kUI);
  ASSERT_TRUE(Probe(*plugin).capturePending().load());
  Run(Noise(2, 512, 3), 512);  // capture pending: the last published gains stay
  EXPECT_EQ(LoadGains(Probe(*plugin).publishedGains()).tilt, before.tilt);

  StoreGains(Probe(*plugin).shownGains(), {2.0, 1.0, -1.0, 0.5, -0.5});
  plugin->CaptureFrozenGains();
  ASSERT_TRUE(plugin->IsFreezeReady());
  Run(Noise(2, 512, 4), 512);
  const CorrectionGains frozen = plugin->FrozenGains();
  const CorrectionGains applied = LoadGains(Probe(*plugin).publishedGains());
  EXPECT_FLOAT_EQ(static_cast<float>(applied.tilt), static_cast<float>(frozen.tilt));
  EXPECT_FLOAT_EQ(static_cast<float>(applied.low), static_cast<float>(frozen.low));
  EXPECT_FLOAT_EQ(static_cast<float>(applied.high), static_cast<float>(frozen.high));
  EXPECT_NEAR(frozen.tilt, 2.0, 1e-9);  // 4 dB frozen at 50 %

  Set(kFreeze, 0.0, iplug::kUI);
  Run(Noise(2, 512, 5), 512);  // engine reset and seeded; no hop yet, so the gains stay put
  EXPECT_FLOAT_EQ(static_cast<float>(Probe(*plugin).inlineEngine().gains.tilt), applied.tilt);
  EXPECT_FLOAT_EQ(static_cast<float>(Probe(*plugin).inlineEngine().targetGains.hiMid), applied.hiMid);
  EXPECT_FLOAT_EQ(Probe(*plugin).publishedGains()[1].load(), static_cast<float>(applied.low));
}

TEST_F(AudioPathTest, OnResetAtTheSameRateKeepsReadingsAndAtANewRatePreparesAfresh) {
  StopWorker();
  Prepare(kRate, 512, 2, false);
  Publish({2.0, 0.0, 0.0, 0.0, 0.0});
  Set(kCorrect, 1.0);
  Run(Noise(2, 24000), 512);
  Probe(*plugin).inputQuiet().store(true);
  Probe(*plugin).gateQuiet() = true;
  const float shortTerm = Probe(*plugin).meterReadings().shortTermLufs.load();
  const double z1 = Probe(*plugin).correctionFilters().stage[0][0].z1;
  ASSERT_GT(shortTerm, -150.0f);
  ASSERT_NE(z1, 0.0);

  Prepare(kRate, 512, 2, false);
  EXPECT_EQ(Probe(*plugin).meterReadings().shortTermLufs.load(), shortTerm);
  EXPECT_EQ(Probe(*plugin).correctionFilters().stage[0][0].z1, z1);
  EXPECT_EQ(Probe(*plugin).crossfadePosition(), 1.0);
  EXPECT_FALSE(Probe(*plugin).inputQuiet().load());
  EXPECT_FALSE(Probe(*plugin).gateQuiet());
  EXPECT_EQ(Probe(*plugin).outputMeter().quietBlocks, 0);
  EXPECT_EQ(Probe(*plugin).meterReadings().quietSeconds.load(), 0.0f);

  Prepare(44100.0, 512, 2, false);
  EXPECT_EQ(Probe(*plugin).meterReadings().preparedRate, 44100.0);
  EXPECT_EQ(Probe(*plugin).hostSampleRate().load(), 44100.0);
  EXPECT_EQ(Probe(*plugin).meterReadings().shortTermLufs.load(), -150.0f);
  EXPECT_EQ(Probe(*plugin).meterReadings().truePeakHold.load(), -150.0f);
  EXPECT_EQ(Probe(*plugin).correctionFilters().stage[0][0].z1, 0.0);
  EXPECT_EQ(Probe(*plugin).outputMeter().blockLength, 4410);
  EXPECT_DOUBLE_EQ(Probe(*plugin).crossfadeStep(), 1.0 / 882.0);
  EXPECT_EQ(Probe(*plugin).crossfadePosition(), 1.0);  // correcting: starts fully wet
  EXPECT_TRUE(Probe(*plugin).stageActive());
}

TEST_F(AudioPathTest, AHostRateThatIsNotFiniteAndPositivePreparesNothing) {
  Prepare(44100.0, 512, 2, false);
  for (double bad :
       {std::numeric_limits<double>::quiet_NaN(), 0.0, -48000.0, std::numeric_limits<double>::infinity()}) {
    Probe(*plugin).inputQuiet().store(true);
    Prepare(bad, 512, 2, false);
    EXPECT_EQ(Probe(*plugin).meterReadings().preparedRate, 44100.0) << bad;
    EXPECT_EQ(Probe(*plugin).hostSampleRate().load(), 44100.0) << bad;
    EXPECT_DOUBLE_EQ(Probe(*plugin).crossfadeStep(), 1.0 / 882.0) << bad;
    EXPECT_FALSE(Probe(*plugin).inputQuiet().load()) << bad;  // the quiet states are still cleared
  }
  const Planar in = Noise(2, 1024);
  EXPECT_EQ(Run(in, 512), in);
}

// A sample that is not finite, or beyond the largest 32-bit float, anywhere in the block: every
// connected output gets the dry input (such samples as 0) and the trip is counted once.
TEST_F(AudioPathTest, ABadSampleTripsTheGuardOncePerBlock) {
  StopWorker();
  Prepare(kRate, 512, 2, false);
  Publish({2.0, 0.0, 0.0, 0.0, 0.0});
  Set(kCorrect, 1.0);
  Run(Noise(2, 4800), 512);
  const int trips = Probe(*plugin).guardTripCount().load();
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e39}) {
    Planar in = Noise(2, 512, 9);
    in[1][300] = bad;
    in[0][301] = bad;
    const Planar out = Run(in, 512);
    for (int c = 0; c < 2; ++c)
      for (std::size_t i = 0; i < 512; ++i) {
        const double x = in[static_cast<std::size_t>(c)][i];
        ASSERT_EQ(out[static_cast<std::size_t>(c)][i], std::fabs(x) <= 3.4028234663852886e38 ? x : 0.0) << bad;
      }
    for (const auto& s : Probe(*plugin).correctionFilters().stage[0]) EXPECT_EQ(s.z1, 0.0);
    EXPECT_EQ(Probe(*plugin).inputGateMeter().momentaryBlocks, 0);
  }
  EXPECT_EQ(Probe(*plugin).guardTripCount().load(), trips + 3);
}

// The guard's scan sees one bad sample wherever it sits in blocks of any length, and lets the
// largest finite float through.
TEST_F(AudioPathTest, TheGuardScanFindsABadSampleAnywhereInAnyBlockLength) {
  StopWorker();
  Prepare(kRate, 512, 2, false);
  int trips = Probe(*plugin).guardTripCount().load();
  for (int n : {1, 2, 7, 64, 65, 511}) {
    for (int at : {0, n / 2, n - 1}) {
      for (double bad : {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity(), -1e39,
                         3.4028234663852890e38, 3.4028234663852886e38}) {
        Planar in = Noise(2, n, 13);
        in[static_cast<std::size_t>(at % 2)][static_cast<std::size_t>(at)] = bad;
        const Planar out = Run(in, n);
        const bool tripsHere = !(std::fabs(bad) <= 3.4028234663852886e38);
        if (tripsHere) ++trips;
        ASSERT_EQ(Probe(*plugin).guardTripCount().load(), trips) << n << " " << at << " " << bad;
        const double expected = tripsHere ? 0.0 : bad;
        ASSERT_EQ(out[static_cast<std::size_t>(at % 2)][static_cast<std::size_t>(at)], expected) << n << " " << at;
      }
    }
  }
}

// The filter blows up (its coefficients are spoiled here by hand): each run falls back to its dry
// input with cleared states, so the block stays finite and the guard does not trip.
TEST_F(AudioPathTest, ARunWhoseFilteredEndIsNotFiniteFallsBackToDry) {
  StopWorker();
  Prepare(kRate, 512, 2, false);
  Publish({2.0, 0.0, 0.0, 0.0, 0.0});
  Set(kCorrect, 1.0);
  Run(Noise(2, 4800), 512);
  for (auto& channel : Probe(*plugin).correctionFilters().stage)
    channel[2].b0 = std::numeric_limits<double>::infinity();
  const Planar in = Noise(2, 512, 11);
  const Planar out = Run(in, 512);
  EXPECT_EQ(out, in);
  EXPECT_EQ(Probe(*plugin).guardTripCount().load(), 0);

  // With the guard off the bad numbers go through.
  Probe(*plugin).outputGuard().enabled = false;
  const Planar unguarded = Run(in, 512);
  EXPECT_FALSE(std::isfinite(unguarded[1][511]));
  EXPECT_EQ(Probe(*plugin).guardTripCount().load(), 0);
}

TEST_F(AudioPathTest, TheMeterResetRequestRestartsTheIntegratedReadingOnly) {
  Prepare(kRate, 512, 2, false);
  Run(Noise(2, 48000), 512);
  ASSERT_GT(Probe(*plugin).meterReadings().integratedLufs.load(), -150.0f);
  const float hold = Probe(*plugin).meterReadings().truePeakHold.load();
  ASSERT_GT(hold, -150.0f);
  Probe(*plugin).meterReadings().resetRequest.store(true);
  Run(Noise(2, 512, 3), 512);
  EXPECT_FALSE(Probe(*plugin).meterReadings().resetRequest.load());
  EXPECT_EQ(Probe(*plugin).meterReadings().integratedLufs.load(), -150.0f);
  EXPECT_LT(Probe(*plugin).meterReadings().integratedSeconds.load(), 0.2f);
  EXPECT_GT(Probe(*plugin).meterReadings().shortTermLufs.load(), -150.0f);
}

// The input gate measures the dry input and the output meter the output exactly as meters fed
// those blocks directly, whatever the block lengths (blocks that close a 100 ms block and blocks
// that do not), in both roads, fading in and fully wet, across a run that falls back to dry and
// across guard trips (which restart the gate).
TEST_F(AudioPathTest, TheGateAndTheOutputMeterReadTheirBlocksExactly) {
  using ondivale::dsp::LoudnessMeter;
  for (const bool offline : {false, true}) {
    SetUp();
    StopWorker();
    Prepare(kRate, 700, 2, offline);
    Publish({1.5, -2.0, 1.0, 0.5, -1.0});
    Set(kCorrect, 1.0);
    LoudnessMeter gate, output;
    gate.Prepare(kRate);
    gate.gatingEnabled = false;
    output.Prepare(kRate);
    std::mt19937 rng(offline ? 4 : 5);
    std::uniform_int_distribution<int> length(1, 700);
    for (int b = 0; b < 400; ++b) {
      const int n = length(rng);
      Planar in = Noise(2, n, static_cast<unsigned>(b));
      // A NaN makes the filtered run end non-finite (it falls back to dry); a sample beyond the
      // float range leaves it finite, and only the guard's scan of the block catches it.
      const bool bad = b == 150 || b == 250;
      if (bad) in[0][static_cast<std::size_t>(n / 2)] = b == 150 ? std::numeric_limits<double>::quiet_NaN() : 1e39;
      const Planar out = Run(in, n);
      const double* dry[2] = {in[0].data(), in[1].data()};
      const double* wet[2] = {out[0].data(), out[1].data()};
      gate.Process(dry, 2, n);
      if (bad) gate.Reset();
      output.Process(wet, 2, n);
      const LoudnessMeter& g = Probe(*plugin).inputGateMeter();
      const LoudnessMeter& o = Probe(*plugin).outputMeter();
      const std::pair<const LoudnessMeter*, const LoudnessMeter*> pairs[] = {{&g, &gate}, {&o, &output}};
      for (const auto& [gotMeter, wantMeter] : pairs) {
        const LoudnessMeter& got = *gotMeter;
        const LoudnessMeter& want = *wantMeter;
        ASSERT_EQ(got.sampleCount, want.sampleCount) << offline << " " << b;
        ASSERT_EQ(got.blockSum, want.blockSum) << offline << " " << b;
        ASSERT_EQ(got.momentaryLufs, want.momentaryLufs) << offline << " " << b;
        ASSERT_EQ(got.shortTermLufs, want.shortTermLufs) << offline << " " << b;
        ASSERT_EQ(got.integratedLufs, want.integratedLufs) << offline << " " << b;
        for (int c = 0; c < 2; ++c)
          for (int k = 0; k < 2; ++k) {
            ASSERT_EQ(got.stage[c][k].z1, want.stage[c][k].z1) << offline << " " << b;
            ASSERT_EQ(got.stage[c][k].z2, want.stage[c][k].z2) << offline << " " << b;
          }
      }
    }
    EXPECT_EQ(Probe(*plugin).guardTripCount().load(), 2);
    TearDown();
  }
}

}  // namespace
}  // namespace audiotest
