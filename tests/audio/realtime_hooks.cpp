#include "realtime_hooks.h"

#if defined(__linux__) && !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
#define ONDIVALE_COUNT_LOCKS 1
#include <dlfcn.h>
#include <pthread.h>
#endif

namespace {

thread_local bool tArmed = false;
thread_local std::size_t tAllocationsAtStart = 0;
thread_local std::size_t tLocks = 0;

}  // namespace

namespace ondivale::testing {

void StartRealtimeCounting() noexcept {
  tAllocationsAtStart = ThreadAllocationCount();
  tLocks = 0;
  tArmed = true;
}

RealtimeCounts StopRealtimeCounting() noexcept {
  tArmed = false;
  return RealtimeCounts{ThreadAllocationCount() - tAllocationsAtStart, tLocks};
}

bool LockCountingAvailable() noexcept {
#ifdef ONDIVALE_COUNT_LOCKS
  return true;
#else
  return false;
#endif
}

}  // namespace ondivale::testing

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
