// The audio thread's promises: no heap allocation and no lock inside ProcessBlock on the real-time
// road while the worker corrects beside it; on the offline road the target mutex once per block
// and nothing else.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "audio_fixture.h"
#include "realtime_hooks.h"
#include "tests/support/ondivale_probe.h"

namespace audiotest {
namespace {

using namespace ondivale;
using ondivale::testing::LockCountingAvailable;
using ondivale::testing::StartRealtimeCounting;
using ondivale::testing::StopRealtimeCounting;

constexpr int kBlock = 64;

struct Road {
  const char* name;
  bool offline;
  bool freeze;
  bool editorOpen;
};

class RealtimeTest : public AudioPathTest, public ::testing::WithParamInterface<Road> {};

TEST_P(RealtimeTest, ProcessBlockAllocatesNothingAndLocksOnlyOfflineForTheTarget) {
  const Road road = GetParam();
  Prepare(48000.0, kBlock, 2, road.offline);
  Probe(*plugin).meterReadings().editorOpen.store(road.editorOpen);
  Set(kCorrect, 1.0);
  if (road.freeze) {
    ondivale::StoreGains(Probe(*plugin).shownGains(), {1, 1, 1, 1, 1});
    Set(kFreeze, 1.0, iplug::kUI);
    plugin->CaptureFrozenGains();
  }
  const Planar in = Noise(2, 48000 * 3);
  Planar out = in;
  // Warm up outside the count (first redesigns, first hops), then three seconds of blocks while
  // the worker drains and publishes in parallel.
  double* ip[2];
  double* op[2];
  auto block = [&](int start) {
    for (int c = 0; c < 2; ++c) {
      ip[c] = const_cast<double*>(in[static_cast<std::size_t>(c)].data()) + start;
      op[c] = out[static_cast<std::size_t>(c)].data() + start;
    }
    plugin->ProcessBlock(ip, op, kBlock);
  };
  for (int start = 0; start < 48000; start += kBlock) block(start);
  std::size_t blocks = 0;
  ondivale::testing::RealtimeCounts counts;
  for (int start = 48000; start + kBlock <= 48000 * 3; start += kBlock) {
    StartRealtimeCounting();
    block(start);
    const auto c = StopRealtimeCounting();
    counts.allocations += c.allocations;
    counts.locks += c.locks;
    ++blocks;
    // Let the worker run between blocks now and then, as it does beside a real audio thread.
    if (blocks % 64 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  EXPECT_EQ(counts.allocations, 0u);
  if (LockCountingAvailable()) {
    const bool inlineEngineRuns = road.offline && !road.freeze;
    EXPECT_EQ(counts.locks, inlineEngineRuns ? blocks : 0u);
  }
  if (!road.offline && !road.freeze) {
    // The worker turns on its own 10 ms clock, and the blocks above may all have gone by before
    // its first turn (coarse sleeps, a busy machine): give it time to drain what they queued.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (Probe(*plugin).workerInputRing().ReadCount() == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GT(Probe(*plugin).workerInputRing().ReadCount(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, RealtimeTest,
                         ::testing::Values(Road{"RealTime", false, false, false},
                                           Road{"RealTimeShown", false, false, true},
                                           Road{"RealTimeFrozen", false, true, true},
                                           Road{"Offline", true, false, true},
                                           Road{"OfflineFrozen", true, true, false}),
                         [](const ::testing::TestParamInfo<Road>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace audiotest

namespace audiotest {
namespace {

// The worker's turns allocate nothing once its engine is prepared: it copies only the target
// curve, never the whole target with its strings. The worker runs here on a thread of the test's
// own, watched from its first allocation.
TEST_F(AudioPathTest, CorrectingWorkerTurnsAllocateNothing) {
  StopWorker();
  Probe(*plugin).stopWorker().store(false);
  Prepare(48000.0, kBlock, 2, false);
  Set(kCorrect, 1.0);
  std::thread worker([p = plugin.get()] {
    ondivale::testing::WatchThisThread();
    p->RunCorrectionWorker();
  });
  const Planar in = Noise(2, 48000 * 3);
  Planar out = in;
  auto feed = [&](int fromFrame, int toFrame) {
    for (int start = fromFrame; start + kBlock <= toFrame; start += kBlock) {
      double* ip[2] = {const_cast<double*>(in[0].data()) + start, const_cast<double*>(in[1].data()) + start};
      double* op[2] = {out[0].data() + start, out[1].data() + start};
      plugin->ProcessBlock(ip, op, kBlock);
      if ((start / kBlock) % 15 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));  // ~real time
    }
  };
  feed(0, 24000);  // the first turns prepare the engine
  const std::size_t settled = ondivale::testing::WatchedAllocations();
  feed(24000, 48000 * 3);
  {
    // A new target from the UI thread: the worker copies its curve at the next turn.
    ondivale::dsp::CurrentTarget t;
    t.name = "A target with a name longer than any short-string buffer";
    t.curve.fill(1.5);
    const std::lock_guard<std::mutex> lock(Probe(*plugin).targetMutex());
    Probe(*plugin).currentTarget() = std::move(t);
  }
  feed(0, 48000);
  EXPECT_EQ(ondivale::testing::WatchedAllocations(), settled);
  EXPECT_NE(Probe(*plugin).publishedGains()[0].load(), 0.0f);  // the worker did correct
  Probe(*plugin).stopWorker().store(true);
  worker.join();
}

}  // namespace
}  // namespace audiotest
