#include "realtime_hooks.h"

#include <atomic>
#include <cstdlib>
#ifdef _WIN32
#include <malloc.h>
#endif
#include <new>

#if defined(__linux__) && !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
#define ONDIVALE_COUNT_LOCKS 1
#include <dlfcn.h>
#include <pthread.h>
#endif

namespace {

thread_local bool tArmed = false;
thread_local std::size_t tAllocations = 0;
thread_local std::size_t tLocks = 0;
thread_local bool tWatched = false;
std::atomic<std::size_t> gWatchedAllocations{0};

void Count() noexcept {
    if (tArmed) ++tAllocations;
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

void StartRealtimeCounting() noexcept {
    tAllocations = 0;
    tLocks = 0;
    tArmed = true;
}

RealtimeCounts StopRealtimeCounting() noexcept {
    tArmed = false;
    return RealtimeCounts{tAllocations, tLocks};
}

void WatchThisThread() noexcept { tWatched = true; }

std::size_t WatchedAllocations() noexcept { return gWatchedAllocations.load(std::memory_order_relaxed); }

bool LockCountingAvailable() noexcept {
#ifdef ONDIVALE_COUNT_LOCKS
    return true;
#else
    return false;
#endif
}

}  // namespace ondivale::testing

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    Count();
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    Count();
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new(std::size_t size, std::align_val_t align) { return AllocateAligned(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return AllocateAligned(size, align); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { FreeAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { FreeAligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { FreeAligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { FreeAligned(p); }

#ifdef ONDIVALE_COUNT_LOCKS
// Every std::mutex, std::shared_mutex and condition-variable wait of libstdc++ ends in one of
// these; the executable's definitions take precedence over the C library's, which they forward
// to. The lookups are plain atomic stores, so no lock is needed to make them.
namespace {
template <class Fn>
Fn Next(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" {
int pthread_mutex_lock(pthread_mutex_t* m) {
    using Fn = int (*)(pthread_mutex_t*);
    static Fn real = Next<Fn>("pthread_mutex_lock");
    if (tArmed) ++tLocks;
    return real(m);
}
int pthread_mutex_trylock(pthread_mutex_t* m) {
    using Fn = int (*)(pthread_mutex_t*);
    static Fn real = Next<Fn>("pthread_mutex_trylock");
    if (tArmed) ++tLocks;
    return real(m);
}
int pthread_rwlock_rdlock(pthread_rwlock_t* l) {
    using Fn = int (*)(pthread_rwlock_t*);
    static Fn real = Next<Fn>("pthread_rwlock_rdlock");
    if (tArmed) ++tLocks;
    return real(l);
}
int pthread_rwlock_wrlock(pthread_rwlock_t* l) {
    using Fn = int (*)(pthread_rwlock_t*);
    static Fn real = Next<Fn>("pthread_rwlock_wrlock");
    if (tArmed) ++tLocks;
    return real(l);
}
}
#endif
