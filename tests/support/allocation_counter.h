// Counts heap allocations, through a replacement of the global operator new and delete. A test
// program that uses these links tests/support/allocation_counter.cpp into its executable.
#pragma once

#include <cstddef>

namespace ondivale::testing {

// Allocations made by this thread since the program started.
std::size_t ThreadAllocationCount() noexcept;

// Allocations made by `f` on this thread.
template <typename F>
std::size_t AllocationsDuring(F&& f) {
  const std::size_t before = ThreadAllocationCount();
  f();
  return ThreadAllocationCount() - before;
}

// Marks the calling thread as watched for the rest of its life: its heap allocations are added to
// a process-wide count that any thread may read.
void WatchThisThread() noexcept;
std::size_t WatchedAllocations() noexcept;

}  // namespace ondivale::testing
