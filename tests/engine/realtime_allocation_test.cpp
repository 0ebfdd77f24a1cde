// Every call that runs on the audio thread (and on the worker per hop) allocates nothing.
#include <gtest/gtest.h>

#include <vector>

#include "engine/audio_ring.h"
#include "engine/correction_engine.h"
#include "engine/correction_filters.h"
#include "engine/gain_fit.h"
#include "engine/output_guard.h"
#include "test_signals.h"
#include "tests/support/allocation_counter.h"

namespace ondivale::dsp {
namespace {

using ondivale::testing::AllocationsDuring;

TEST(RealtimeAllocation, CounterSeesAllocations) {
  EXPECT_EQ(AllocationsDuring([] { std::vector<int> v(10); }), 1u);
}

TEST(RealtimeAllocation, FilterBankRingAndGuard) {
  std::vector<double> left(512, 0.25), right(512, -0.25);
  double* channels[] = {left.data(), right.data()};
  const double* constChannels[] = {left.data(), right.data()};
  std::vector<float> l(4096), r(4096);

  BandFilterBank bank;
  bank.Prepare(48000.0);
  AudioRing ring;
  OutputGuard guard(true);
  guard.Resize(512, 2);

  bank.targetGain = {1.0, 2.0, 3.0, 4.0, 5.0};
  EXPECT_EQ(AllocationsDuring([&] { bank.Process(channels, 2, 512); }), 0u);
  EXPECT_EQ(AllocationsDuring([&] { ring.Push(constChannels, 2, 512); }), 0u);
  EXPECT_EQ(AllocationsDuring([&] { ring.Read(l.data(), r.data(), 4096); }), 0u);
  EXPECT_EQ(AllocationsDuring([&] { ring.Discard(); }), 0u);
  EXPECT_EQ(AllocationsDuring([&] { guard.Capture(constChannels, 2, 512); }), 0u);
  EXPECT_EQ(AllocationsDuring([&] { guard.Restore(channels, 2, 512); }), 0u);
  EXPECT_EQ(AllocationsDuring([&] { guard.Resize(512, 2); }), 0u);
}

TEST(RealtimeAllocation, AnalysisEngineFitAndLimit) {
  auto engine = std::make_unique<CorrectionEngine>();
  engine->Prepare(48000.0);
  engine->ApplySettings(CorrectionSettings{});
  const auto left = ondivale::testing::WhiteNoise(48000, 50);
  const auto right = ondivale::testing::PinkNoise(48000, 51);
  // Feed runs AnalyseHop and, through the callback, UpdateHop with its fit and limit.
  EXPECT_EQ(AllocationsDuring([&] { engine->analysis.Feed(left.data(), right.data(), left.size()); }), 0u);
  EXPECT_EQ(AllocationsDuring([&] { engine->analysis.AnalyseHop(); }), 0u);
  EXPECT_EQ(AllocationsDuring([&] { engine->UpdateHop(0.01, 2048.0 / 48000.0); }), 0u);
  EXPECT_EQ(AllocationsDuring([&] { engine->HoldAndRelease(9.0); }), 0u);
  // Once prepared, a change of rate allocates nothing either.
  EXPECT_EQ(AllocationsDuring([&] { engine->Prepare(96000.0); }), 0u);

  Curve desired{};
  desired.fill(3.0);
  CorrectionGains g{};
  EXPECT_EQ(AllocationsDuring([&] {
              g = FitCorrectionGains(desired, CorrectionSettings{}, 48000.0, ControlLocks{}, CorrectionGains{});
            }),
            0u);
  g.high = 12.0;
  EXPECT_EQ(AllocationsDuring([&] { LimitCorrectionGains(g, CorrectionSettings{}, 48000.0); }), 0u);
}

}  // namespace
}  // namespace ondivale::dsp
