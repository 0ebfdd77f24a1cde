// One reference analysis at a time, none while learning from the input, and a destructor that
// cancels a running one at the next block and joins it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "plugin/learning.h"
#include "plugin/ondivale.h"
#include "tests/support/ondivale_probe.h"

namespace ondivale {
namespace {

struct SourceLog {
  std::atomic<int> opens{0};
  std::atomic<int> reads{0};
  std::atomic<bool> closed{false};
  std::atomic<bool> released{true};  // reads wait while false
  int blocks = 1 << 30;              // blocks of 4096 frames before the end of the stream
};

// A noise source of `blocks` blocks; each read waits until the log is released.
class EndlessReader final : public dsp::AudioFileReader {
 public:
  explicit EndlessReader(std::shared_ptr<SourceLog> sourceLog) : log(std::move(sourceLog)) {}
  ~EndlessReader() override { Close(); }
  double SampleRate() const noexcept override { return 48000.0; }
  int Channels() const noexcept override { return 2; }
  std::size_t ReadFrames(float* out, std::size_t frames) noexcept override {
    while (!log->released.load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (log->reads.load() >= log->blocks) return 0;
    for (std::size_t k = 0; k < 2 * frames; ++k) {
      seed = seed * 1103515245u + 12345u;
      out[k] = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    }
    log->reads.fetch_add(1);
    return frames;
  }
  void Close() noexcept override { log->closed.store(true); }

 private:
  std::shared_ptr<SourceLog> log;
  std::uint32_t seed = 7;
};

dsp::AudioFileOpener EndlessOpener(const std::shared_ptr<SourceLog>& log) {
  return [log](const std::string&) -> std::unique_ptr<dsp::AudioFileReader> {
    log->opens.fetch_add(1);
    return std::make_unique<EndlessReader>(log);
  };
}

template <class Condition>
bool WaitFor(Condition condition) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(ReferenceThread, ASecondStartWhileOneRunsDoesNothing) {
  auto plugin = std::make_unique<Ondivale>(iplug::InstanceInfo{});
  auto log = std::make_shared<SourceLog>();
  log->released.store(false);
  log->blocks = 40;  // 3.4 s
  Probe(*plugin).referenceOpener() = EndlessOpener(log);
  StartReferenceAnalysis(*plugin, "/music/First take.wav");
  ASSERT_TRUE(WaitFor([&] { return log->opens.load() == 1; }));
  EXPECT_TRUE(Probe(*plugin).referenceBusy().load());
  StartReferenceAnalysis(*plugin, "/music/second.wav");
  EXPECT_FALSE(plugin->StartLearningFromInput());
  EXPECT_FALSE(Probe(*plugin).learningFromInput());
  log->released.store(true);
  ASSERT_TRUE(WaitFor([&] { return !Probe(*plugin).referenceBusy().load(); }));
  EXPECT_EQ(log->opens.load(), 1);
  EXPECT_TRUE(log->closed.load());
  EXPECT_EQ(log->reads.load(), 40);
  plugin->OnIdle();
  EXPECT_EQ(plugin->CopyCurrentTarget().name, "First take");
  // Afterwards a new analysis starts (joining the finished thread first).
  StartReferenceAnalysis(*plugin, "/music/second.wav");
  ASSERT_TRUE(WaitFor([&] { return !Probe(*plugin).referenceBusy().load(); }));
  EXPECT_EQ(log->opens.load(), 2);
  plugin->OnIdle();
  EXPECT_EQ(plugin->CopyCurrentTarget().name, "First take");  // the second file ended at once: a failure
}

TEST(ReferenceThread, DestroyingThePluginCancelsAtTheNextBlockAndJoins) {
  auto plugin = std::make_unique<Ondivale>(iplug::InstanceInfo{});
  auto log = std::make_shared<SourceLog>();
  Probe(*plugin).referenceOpener() = EndlessOpener(log);
  StartReferenceAnalysis(*plugin, "/music/endless.wav");
  ASSERT_TRUE(WaitFor([&] { return log->reads.load() >= 3; }));
  plugin.reset();
  // Joined: nothing reads any more, and the reader was closed.
  EXPECT_TRUE(log->closed.load());
  const int reads = log->reads.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(log->reads.load(), reads);
  EXPECT_LT(reads, static_cast<int>(900.0 * 48000.0 / 4096.0));
}

// A decoder call that does not return (a file on a network drive that stopped answering) must
// not hold the host: the destructor waits a bounded time for the cancelled analysis and then
// leaves its thread behind. When the call returns at last, the thread ends on its own without
// touching the destroyed plug-in and closes its reader.
TEST(ReferenceThread, ADecoderCallThatNeverReturnsDoesNotHoldTheDestructor) {
  auto plugin = std::make_unique<Ondivale>(iplug::InstanceInfo{});
  auto log = std::make_shared<SourceLog>();
  Probe(*plugin).referenceOpener() = EndlessOpener(log);
  StartReferenceAnalysis(*plugin, "/net/stalled/take.wav");
  ASSERT_TRUE(WaitFor([&] { return log->reads.load() >= 2; }));
  log->released.store(false);  // the next read hangs, deaf to the cancel flag
  const std::weak_ptr<ReferenceShared> shared = Probe(*plugin).reference();
  std::atomic<bool> destroyed{false};
  std::thread host([&] {
    plugin.reset();
    destroyed.store(true);
  });
  // Not a speed: a destructor that waits for the read would never get here.
  const bool returned = WaitFor([&] { return destroyed.load(); });
  EXPECT_TRUE(returned) << "the destructor waits for the decoder";
  EXPECT_FALSE(log->closed.load());
  log->released.store(true);
  host.join();
  EXPECT_TRUE(WaitFor([&] { return log->closed.load(); }));
  // The thread frees what it shared with the plug-in as its last step.
  EXPECT_TRUE(WaitFor([&] { return shared.expired(); }));
}

}  // namespace
}  // namespace ondivale
