#pragma once
// The plug-in's 20 ms idle timer on the host's UI thread. On Linux it is registered with the
// host's run loop (Linux::IRunLoop) found on a host context object; on Windows it is a thread
// timer of the thread that starts it, served by that thread's message loop.

#include "framework/vst3/abi.h"

namespace iplug {
class IPluginBase;
}

namespace iplug::vst3 {

class IdleTimer {
 public:
  static constexpr uint64 kIntervalMs = 20;

  explicit IdleTimer(iplug::IPluginBase& plugin) : mPlugin(plugin) {}
  IdleTimer(const IdleTimer&) = delete;
  IdleTimer& operator=(const IdleTimer&) = delete;
  ~IdleTimer() { Stop(); }

  // Starts the timer through the first of the given objects that offers a run loop; does nothing
  // when it runs already. Returns true when the timer runs.
  bool Start(FUnknown* first, FUnknown* second = nullptr);
  void Stop();
  bool Running() const { return mHandler != nullptr || mTimerId != 0; }

 private:
  iplug::IPluginBase& mPlugin;
  FUnknown* mRunLoop = nullptr;  // the platform's run loop object, with one reference
  FUnknown* mHandler = nullptr;  // our timer handler object, with one reference
  uint64 mTimerId = 0;           // Windows: the thread timer's id, and its thread
  uint32 mThread = 0;
};

}  // namespace iplug::vst3
