// Counts heap allocations made on the calling thread, through a replacement of the global
// operator new in this test executable.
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

}  // namespace ondivale::testing
