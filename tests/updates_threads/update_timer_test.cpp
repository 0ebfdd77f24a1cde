#include "updates/update_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <random>
#include <thread>

#include "updates/update_check.h"

namespace tessivar::updates {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// With no first delay and 30 ms between runs, several runs fit easily into the limit of
// Eventually.
UpdateSchedule Fast() {
  UpdateSchedule schedule;
  schedule.firstDelay = 0ms;
  schedule.firstDelayJitter = 0ms;
  schedule.interval = 30ms;
  schedule.wake = 5ms;
  return schedule;
}

// Waits for `predicate`, at most a few seconds.
template <typename Predicate>
bool Eventually(Predicate predicate) {
  const auto deadline = Clock::now() + 10s;
  while (!predicate()) {
    // The clock is read only after the predicate has failed, so a condition that already holds
    // passes without a sleep.
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

TEST(UpdateTimer, StoppingDuringTheFirstDelayRunsNoCheck) {
  // Declared before the timer: locals are destroyed in reverse order, so the counter outlives the
  // timer whose task refers to it.
  std::atomic<int> runs{0};
  UpdateTimer timer;
  timer.Start([&](const std::atomic<bool>&) { ++runs; });  // the real 4 to 10 s schedule
  EXPECT_TRUE(timer.IsRunning());
  // Gives the new thread time to settle into its delay, so that Stop meets a waiting thread.
  std::this_thread::sleep_for(50ms);
  const auto start = Clock::now();
  timer.Stop();
  EXPECT_LT(Clock::now() - start, 1s);  // woken, not waiting out the delay
  EXPECT_FALSE(timer.IsRunning());
  EXPECT_EQ(runs.load(), 0);
  timer.Stop();  // a second stop is harmless
}

TEST(UpdateTimer, RunsAtOnceAfterTheFirstDelayThenOncePerInterval) {
  std::atomic<int> runs{0};
  UpdateSchedule schedule = Fast();
  // 100 ms of delay and two intervals of 200 ms make the 500 ms lower bound checked at the end.
  schedule.firstDelay = 100ms;
  schedule.interval = 200ms;
  schedule.wake = 10ms;
  UpdateTimer timer;
  const auto start = Clock::now();
  // If no run ever stored a time, the -1 would fail the check for at least 100 ms.
  std::atomic<long long> firstRunMs{-1};
  timer.Start(
      [&](const std::atomic<bool>&) {
        // The old value is 0 for the first run only, so later runs leave the recorded time alone.
        if (runs++ == 0) {
          firstRunMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        }
      },
      schedule);
  ASSERT_TRUE(Eventually([&] { return runs.load() >= 3; }));
  timer.Stop();
  EXPECT_GE(firstRunMs.load(), 100);
  // Three runs need at least two full intervals after the first one.
  EXPECT_GE(Clock::now() - start, 500ms);
}

TEST(UpdateTimer, ATaskThatThrowsDoesNotEndTheThread) {
  std::atomic<int> runs{0};
  UpdateTimer timer;
  timer.Start(
      [&](const std::atomic<bool>&) {
        // Counted before the throw: a count of three means that the thread survived at least two
        // exceptions.
        ++runs;
        throw std::runtime_error("out of memory, say");
      },
      Fast());
  ASSERT_TRUE(Eventually([&] { return runs.load() >= 3; }));
  EXPECT_TRUE(timer.IsRunning());
  timer.Stop();
}

TEST(UpdateTimer, StopTellsARunningTaskAndWaitsForIt) {
  std::atomic<bool> started{false};
  std::atomic<bool> sawStopping{false};
  UpdateTimer timer;
  timer.Start(
      [&](const std::atomic<bool>& stopping) {
        started = true;
        while (!stopping.load()) std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(20ms);  // finishing up still counts as running
        // Set as the task's last act, so a Stop that returned without waiting would find it still
        // false.
        sawStopping = true;
      },
      Fast());
  ASSERT_TRUE(Eventually([&] { return started.load(); }));
  timer.Stop();
  EXPECT_TRUE(sawStopping.load());
}

TEST(UpdateTimer, ReleasesTheTaskWhenStoppedAndCanStartAgain) {
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  std::atomic<int> runs{0};
  UpdateTimer timer;
  timer.Start([token, &runs](const std::atomic<bool>&) { ++runs; }, Fast());
  // From here only the timer's task keeps the token alive, so the weak pointer expires exactly
  // when that task is destroyed.
  token.reset();
  ASSERT_TRUE(Eventually([&] { return runs.load() >= 1; }));
  timer.Stop();
  EXPECT_TRUE(watch.expired());

  timer.Start([&](const std::atomic<bool>&) { runs += 100; }, Fast());
  ASSERT_TRUE(Eventually([&] { return runs.load() >= 100; }));
  timer.Stop();
}

// The timer's check, the UI thread switching checks on and off and the notice reading
// the published state, all at once.
TEST(UpdateCheckThreads, PublishedStateStaysConsistentAcrossThreads) {
  const auto folder =
      std::filesystem::temp_directory_path() / ("ondivale-updates-threads-" + std::to_string(std::random_device{}()));
  std::filesystem::remove_all(folder);
  std::atomic<std::int64_t> now{1'800'000'000};
  UpdateCheckConfig config;
  config.productKey = "ondivale";
  config.currentVersion = "0.4.17";
  config.stateFolder = folder;
  config.now = [&] { return now.fetch_add(600); };
  config.fetch = [](const std::string&, const std::atomic<bool>*) {
    return HttpResult{200, R"({"ondivale":{"version":"0.5.0","page":"/ondivale"}})", 0};
  };
  auto check = std::make_shared<UpdateCheck>(std::move(config));

  UpdateTimer timer;
  timer.Start(UpdateCheckTask{check}, Fast());
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done) {
      std::lock_guard<std::mutex> lock(check->mutex);
      // Never an update published while checks are off.
      EXPECT_FALSE(!check->enabled && check->available.available);
      EXPECT_EQ(check->available.available, !check->available.version.empty());
    }
  });
  for (int i = 0; i < 200; ++i) check->SetEnabled(i % 2 == 1);
  check->SetEnabled(true);
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard<std::mutex> lock(check->mutex);
    return check->available.available;
  }));
  done = true;
  reader.join();
  timer.Stop();
  EXPECT_EQ(check.use_count(), 1);  // the timer let go of its reference
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tessivar::updates
