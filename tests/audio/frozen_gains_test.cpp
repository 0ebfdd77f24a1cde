// Freezing the correction: the capture into the five Frozen parameters, its arming and
// cancelling, the frozen gains and the worker's cache of them.
#include "plugin/frozen_gains.h"

#include <gtest/gtest.h>

#include "audio_fixture.h"
#include "engine/gain_fit.h"
#include "tests/support/ondivale_probe.h"

namespace audiotest {
namespace {

using namespace ondivale;
using dsp::CorrectionGains;

double Value(const Ondivale& p, int idx) {
  return p.GetParam(idx)->Value();
}

struct CaptureCase {
  const char* name;
  std::array<double, 5> amountsPercent;  // band order
  CorrectionGains shown;
  std::array<double, 5> frozen;  // expected, band order
};

TEST_F(AudioPathTest, CaptureDividesByTheAmountsAndClampsToTheRange) {
  const CaptureCase cases[] = {
      {"amount 0 gives 0", {0, 0, 0, 0, 0}, {5, 4, 3, 2, 1}, {0, 0, 0, 0, 0}},
      {"6 dB at 25 % gives 24 dB", {25, 50, 50, 50, 50}, {6, 1, -1, 2, -2}, {24, 2, -2, 4, -4}},
      {"7 dB at 25 % is clamped to 24 dB", {25, 100, 10, 50, 50}, {7, -3, -3, 0.25, 0}, {24, -3, -24, 0.5, 0}},
  };
  for (const CaptureCase& c : cases) {
    SCOPED_TRACE(c.name);
    Set(kFreeze, 0.0, iplug::kUI);
    for (int k = 0; k < 5; ++k)
      Set(kAmountParams[static_cast<std::size_t>(k)], c.amountsPercent[static_cast<std::size_t>(k)], iplug::kUI);
    StoreGains(Probe(*plugin).shownGains(), c.shown);
    Set(kFreeze, 1.0, iplug::kUI);
    ASSERT_TRUE(Probe(*plugin).capturePending().load());
    EXPECT_FALSE(plugin->IsFreezeReady());
    plugin->CaptureFrozenGains();  // no editor: works all the same
    EXPECT_FALSE(Probe(*plugin).capturePending().load());
    EXPECT_FALSE(Probe(*plugin).settingFrozen().load());
    EXPECT_TRUE(plugin->IsFreezeReady());
    for (int k = 0; k < 5; ++k)
      EXPECT_NEAR(Value(*plugin, kFrozenParams[static_cast<std::size_t>(k)]), c.frozen[static_cast<std::size_t>(k)],
                  1e-9)
          << "control " << k;
  }
}

TEST_F(AudioPathTest, OnlyAUsersRisingFreezeEdgeArmsACaptureAndAHandEditCancelsIt) {
  // A preset recall (or a reset) that switches Freeze on brings its own Frozen values.
  Set(kFreeze, 1.0, iplug::kPresetRecall);
  EXPECT_FALSE(Probe(*plugin).capturePending().load());
  EXPECT_TRUE(Probe(*plugin).freezeSeen().load());
  EXPECT_TRUE(plugin->IsFreezeReady());
  Set(kFreeze, 1.0, iplug::kHost);  // not a rising edge
  EXPECT_FALSE(Probe(*plugin).capturePending().load());

  Set(kFreeze, 0.0, iplug::kHost);
  EXPECT_FALSE(plugin->IsFreezeReady());
  Set(kFreeze, 1.0, iplug::kHost);
  EXPECT_TRUE(Probe(*plugin).capturePending().load());
  Set(kFreeze, 0.0, iplug::kHost);  // Freeze off cancels
  EXPECT_FALSE(Probe(*plugin).capturePending().load());

  Set(kFreeze, 1.0, iplug::kUI);
  ASSERT_TRUE(Probe(*plugin).capturePending().load());
  StoreGains(Probe(*plugin).shownGains(), {3, 3, 3, 3, 3});
  plugin->SendParameterValueFromUI(kFrozenHiMid, plugin->GetParam(kFrozenHiMid)->ToNormalized(-5.0));
  EXPECT_FALSE(Probe(*plugin).capturePending().load());
  plugin->CaptureFrozenGains();  // nothing left to capture: the hand-set value stays
  EXPECT_DOUBLE_EQ(Value(*plugin, kFrozenHiMid), -5.0);
  EXPECT_DOUBLE_EQ(Value(*plugin, kFrozenTilt), 0.0);
  EXPECT_TRUE(plugin->IsFreezeReady());
}

TEST_F(AudioPathTest, FrozenGainsApplyTheAmountsAndTheResponseLimit) {
  Set(kFrozenTilt, 2.0);
  Set(kFrozenLow, 4.0);
  Set(kFrozenHigh, -6.0);
  Set(kCorrectLow, 25.0);
  CorrectionGains g = plugin->FrozenGains();
  EXPECT_NEAR(g.tilt, 1.0, 1e-9);
  EXPECT_NEAR(g.low, 1.0, 1e-9);
  EXPECT_NEAR(g.high, -3.0, 1e-9);
  // Large frozen values are scaled back to the 6 dB limit, as the live correction is.
  Set(kFrozenTilt, 24.0);
  Set(kCorrectTilt, 100.0);
  g = plugin->FrozenGains();
  EXPECT_LT(g.tilt, 24.0);
  dsp::CorrectionSettings s = plugin->ReadCorrectionSettings();
  EXPECT_LE(dsp::PeakResponseDb(g, s, 48000.0), 6.01);
}

TEST_F(AudioPathTest, TheCacheRecomputesOnlyWhenOneOfItsInputsChanges) {
  FrozenGainsCache cache(plugin.get());
  Set(kFrozenLow, 6.0);
  const CorrectionGains first = cache.Get();
  EXPECT_EQ(cache.computations, 1u);
  EXPECT_NEAR(first.low, plugin->FrozenGains().low, 1e-12);
  cache.Get();
  cache.Get();
  EXPECT_EQ(cache.computations, 1u);

  Set(kHighCrossover, 9000.0);
  cache.Get();
  EXPECT_EQ(cache.computations, 2u);
  Probe(*plugin).hostSampleRate().store(96000.0);
  cache.Get();
  EXPECT_EQ(cache.computations, 3u);
  Set(kCorrectHiMid, 10.0);
  Set(kFrozenHiMid, 1.0);
  const CorrectionGains last = cache.Get();
  EXPECT_EQ(cache.computations, 4u);
  EXPECT_NEAR(last.hiMid, 0.1, 1e-9);
}

}  // namespace
}  // namespace audiotest
