#include "updates/update_timer.h"

#include <random>

#include "updates/random_value.h"

namespace tessivar::updates {

UpdateTimer::~UpdateTimer() {
  Stop();
}

void UpdateTimer::Start(Task newTask, Schedule newSchedule) {
  Stop();
  {
    std::lock_guard<std::mutex> lock(mutex);
    stop = false;
  }
  stopping.store(false);
  task = std::move(newTask);
  schedule = newSchedule;
  try {
    thread = std::thread(&UpdateTimer::ThreadMain, this);
  } catch (...) {
    task = nullptr;
    throw;
  }
}

void UpdateTimer::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    stop = true;
  }
  stopping.store(true);
  wakeUp.notify_all();
  if (thread.joinable()) thread.join();
  task = nullptr;
}

bool UpdateTimer::WaitForStop(std::chrono::milliseconds delay) {
  std::unique_lock<std::mutex> lock(mutex);
  return wakeUp.wait_for(lock, delay, [this] { return stop; });
}

void UpdateTimer::RunTask() {
  // Nothing may leave a thread body: an escaping exception would end the host.
  try {
    if (task) task(stopping);
  } catch (...) {}
}

void UpdateTimer::ThreadMain() {
  using Clock = std::chrono::steady_clock;
  try {
    std::mt19937 generator(RandomDeviceValue());
    std::uniform_int_distribution<long long> jitter(0, schedule.firstDelayJitter.count());
    const std::chrono::milliseconds firstDelay = schedule.firstDelay + std::chrono::milliseconds(jitter(generator));
    if (WaitForStop(firstDelay)) return;

    // Far enough in the past that the first turn runs the task at once.
    Clock::time_point last = Clock::now() - schedule.interval - std::chrono::hours(1);
    for (;;) {
      if (Clock::now() - last >= schedule.interval) {
        RunTask();
        last = Clock::now();
      }
      if (WaitForStop(schedule.wake)) return;
    }
  } catch (...) {
    // Only a failing lock can get here; the timer then just ends.
  }
}

}  // namespace tessivar::updates
