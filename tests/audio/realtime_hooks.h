// Counters that prove a code path real-time safe: heap allocations and mutex locks taken by the
// calling thread while counting is armed. The allocations are counted by the replaced operator new
// of tests/support/allocation_counter.cpp, which this executable links.
#pragma once

#include <cstddef>

#include "tests/support/allocation_counter.h"

namespace ondivale::testing {

struct RealtimeCounts {
  std::size_t allocations = 0;
  std::size_t locks = 0;
};

// Starts counting on the calling thread from zero.
void StartRealtimeCounting() noexcept;

// Stops counting on the calling thread and returns what was counted since the start.
RealtimeCounts StopRealtimeCounting() noexcept;

// Locks are counted by interposing the POSIX mutex and read-write lock entry points; that is not
// possible beside a sanitizer runtime that intercepts them itself, nor on Windows.
bool LockCountingAvailable() noexcept;

}  // namespace ondivale::testing
