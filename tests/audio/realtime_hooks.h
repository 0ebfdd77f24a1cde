// Counters that prove a code path real-time safe: heap allocations and mutex locks taken by the
// calling thread while counting is armed.
#pragma once

#include <cstddef>

namespace ondivale::testing {

struct RealtimeCounts {
  std::size_t allocations = 0;
  std::size_t locks = 0;
};

// Starts counting on the calling thread from zero.
void StartRealtimeCounting() noexcept;

// Stops counting on the calling thread and returns what was counted since the start.
RealtimeCounts StopRealtimeCounting() noexcept;

// Marks the calling thread as watched for the rest of its life: its heap allocations are added to
// a process-wide count that any thread may read.
void WatchThisThread() noexcept;
std::size_t WatchedAllocations() noexcept;

// Locks are counted by interposing the POSIX mutex and read-write lock entry points; that is not
// possible beside a sanitizer runtime that intercepts them itself, nor on Windows.
bool LockCountingAvailable() noexcept;

}  // namespace ondivale::testing
