// Linux module entry points. The host calls ModuleEntry after dlopen and ModuleExit before
// dlclose; nested loads in one process keep a count.
#if !defined(_WIN32)

#include <atomic>

#include "framework/vst3/module.h"

namespace {
std::atomic<int> gModuleCount{0};
}

VST3_EXPORT bool ModuleEntry(void* sharedLibraryHandle) {
  (void)sharedLibraryHandle;
  gModuleCount.fetch_add(1, std::memory_order_acq_rel);
  return true;
}

VST3_EXPORT bool ModuleExit() {
  int n = gModuleCount.load(std::memory_order_acquire);
  while (n > 0 && !gModuleCount.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel)) {}
  return n > 0;
}

#endif
