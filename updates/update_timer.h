// The plug-in's update timer thread: runs its task 4 s plus a random 0 to 6 s after
// it starts, then wakes every 5 s and runs it again once 600 s have passed since the
// last run ended.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tessivar::updates {

struct UpdateSchedule {
  std::chrono::milliseconds firstDelay{4000};
  std::chrono::milliseconds firstDelayJitter{6000};  // uniform, inclusive
  std::chrono::milliseconds interval{600'000};
  std::chrono::milliseconds wake{5000};
};

class UpdateTimer {
 public:
  // The task gets the timer's stopping flag, which Stop sets before it joins, so a
  // task under way (an HTTP transfer in particular) can give up early.
  using Task = std::function<void(const std::atomic<bool>& stopping)>;

  using Schedule = UpdateSchedule;

  UpdateTimer() = default;
  ~UpdateTimer();
  UpdateTimer(const UpdateTimer&) = delete;
  UpdateTimer& operator=(const UpdateTimer&) = delete;

  // Starts the thread (stopping a running one first). Throws std::system_error when
  // the thread cannot be started.
  void Start(Task task, Schedule schedule = Schedule{});
  // Sets the stop flag under the mutex, sets the stopping flag for a task under way,
  // wakes the thread and joins it; then releases the task. Safe to call repeatedly.
  void Stop();
  bool IsRunning() const { return thread.joinable(); }

 private:
  void ThreadMain();
  void RunTask();
  // Waits until stopped or `delay` has passed; true when stopped.
  bool WaitForStop(std::chrono::milliseconds delay);

  std::thread thread;
  std::mutex mutex;
  std::condition_variable wakeUp;
  bool stop = false;  // guarded by mutex
  std::atomic<bool> stopping{false};
  Task task;
  Schedule schedule;
};

}  // namespace tessivar::updates
