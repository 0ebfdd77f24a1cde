// The idle timer on Windows: a thread timer (SetTimer without a window) on the thread that
// initialises the plug-in, which is the host's UI thread. Its message loop dispatches WM_TIMER
// to the callback below, so OnIdle runs on that thread every 20 ms whether or not an editor is
// open, as it does through the run loop on Linux.
#if defined(_WIN32)

#include <windows.h>

#include <map>
#include <mutex>
#include <utility>

#include "framework/plugin/plugin_base.h"
#include "framework/vst3/idle_timer.h"

namespace iplug::vst3 {
namespace {

// Thread timers carry no user data: the callback finds its plug-in here. A timer stopped from
// another thread (KillTimer only works on the owning thread) is removed here at once, and its
// next tick, finding nothing, kills it on its own thread.
using TimerKey = std::pair<DWORD, UINT_PTR>;  // thread, timer id

std::mutex& TimersMutex() {
  static std::mutex m;
  return m;
}

std::map<TimerKey, iplug::IPluginBase*>& Timers() {
  static std::map<TimerKey, iplug::IPluginBase*> timers;
  return timers;
}

void CALLBACK OnTimer(HWND, UINT, UINT_PTR id, DWORD) {
  iplug::IPluginBase* plugin = nullptr;
  {
    std::lock_guard lock(TimersMutex());
    const auto it = Timers().find({GetCurrentThreadId(), id});
    if (it != Timers().end()) plugin = it->second;
  }
  if (!plugin) {
    KillTimer(nullptr, id);
    return;
  }
  // Stop runs on this same thread (the host's UI thread) in every normal life cycle, so the
  // plug-in cannot go away while OnIdle runs.
  try {
    plugin->OnIdle();
  } catch (...) {
    // Nothing may escape into the host's message loop.
  }
}

}  // namespace

bool IdleTimer::Start(FUnknown* first, FUnknown* second) {
  (void)first;
  (void)second;
  if (mTimerId != 0) return true;
  const UINT_PTR id = SetTimer(nullptr, 0, static_cast<UINT>(kIntervalMs), &OnTimer);
  if (id == 0) return false;
  try {
    std::lock_guard lock(TimersMutex());
    Timers()[{GetCurrentThreadId(), id}] = &mPlugin;
  } catch (...) {
    KillTimer(nullptr, id);
    return false;
  }
  mThread = GetCurrentThreadId();
  mTimerId = id;
  return true;
}

void IdleTimer::Stop() {
  if (mTimerId == 0) return;
  {
    std::lock_guard lock(TimersMutex());
    Timers().erase({static_cast<DWORD>(mThread), static_cast<UINT_PTR>(mTimerId)});
  }
  if (GetCurrentThreadId() == mThread) KillTimer(nullptr, static_cast<UINT_PTR>(mTimerId));
  mTimerId = 0;
  mThread = 0;
}

}  // namespace iplug::vst3

#endif
