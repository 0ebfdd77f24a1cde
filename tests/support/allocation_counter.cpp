#include "tests/support/allocation_counter.h"

#include <atomic>
#include <cstdlib>
#ifdef _WIN32
#include <malloc.h>
#endif
#include <new>

namespace {

thread_local std::size_t tAllocations = 0;
thread_local bool tWatched = false;
std::atomic<std::size_t> gWatchedAllocations{0};

void Count() noexcept {
  ++tAllocations;
  if (tWatched) gWatchedAllocations.fetch_add(1, std::memory_order_relaxed);
}

void* Allocate(std::size_t size) {
  Count();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void* AllocateAligned(std::size_t size, std::align_val_t align) {
  Count();
  const auto a = static_cast<std::size_t>(align);
  const std::size_t rounded = (size + a - 1) / a * a;
#ifdef _WIN32
  // The Windows C library has no aligned_alloc; its aligned blocks need _aligned_free.
  if (void* p = _aligned_malloc(rounded == 0 ? a : rounded, a)) return p;
#else
  if (void* p = std::aligned_alloc(a, rounded == 0 ? a : rounded)) return p;
#endif
  throw std::bad_alloc();
}

void FreeAligned(void* p) noexcept {
#ifdef _WIN32
  _aligned_free(p);
#else
  std::free(p);
#endif
}

}  // namespace

namespace ondivale::testing {

std::size_t ThreadAllocationCount() noexcept {
  return tAllocations;
}

void WatchThisThread() noexcept {
  tWatched = true;
}

std::size_t WatchedAllocations() noexcept {
  return gWatchedAllocations.load(std::memory_order_relaxed);
}

}  // namespace ondivale::testing

void* operator new(std::size_t size) {
  return Allocate(size);
}
void* operator new[](std::size_t size) {
  return Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  Count();
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  Count();
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new(std::size_t size, std::align_val_t align) {
  return AllocateAligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align) {
  return AllocateAligned(size, align);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  FreeAligned(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  FreeAligned(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  FreeAligned(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  FreeAligned(p);
}
