// The idle timer through the host's Linux run loop.
#if !defined(_WIN32)

#include "framework/plugin/plugin_base.h"
#include "framework/vst3/idle_timer.h"
#include "framework/vst3/ref_counted.h"

namespace iplug::vst3 {
namespace {

// Reference-counted on its own: the host may hold it a little longer than the plug-in. Once
// detached it no longer reaches the plug-in.
class TimerHandler final : public RefCounted<Linux::ITimerHandler> {
 public:
  explicit TimerHandler(iplug::IPluginBase* plugin) : mPlugin(plugin) {}

  tresult VST3_API queryInterface(const TUID requested, void** obj) override {
    return Answer<Linux::ITimerHandler>(requested, obj);
  }
  void VST3_API onTimer() override {
    if (mPlugin) {
      try {
        mPlugin->OnIdle();
      } catch (...) {
        // Nothing may escape into the host's run loop.
      }
    }
  }
  void Detach() { mPlugin = nullptr; }

 private:
  iplug::IPluginBase* mPlugin;
};

}  // namespace

bool IdleTimer::Start(FUnknown* first, FUnknown* second) {
  if (mHandler) return true;
  for (FUnknown* source : {first, second}) {
    if (!source) continue;
    void* obj = nullptr;
    if (source->queryInterface(Linux::IRunLoop::iid.data(), &obj) != kResultOk || !obj) continue;
    auto* loop = static_cast<Linux::IRunLoop*>(obj);
    auto* handler = new TimerHandler(&mPlugin);
    if (loop->registerTimer(handler, kIntervalMs) != kResultOk) {
      handler->release();
      loop->release();
      continue;
    }
    mRunLoop = loop;
    mHandler = handler;
    return true;
  }
  return false;
}

void IdleTimer::Stop() {
  if (!mHandler) return;
  auto* handler = static_cast<TimerHandler*>(static_cast<Linux::ITimerHandler*>(mHandler));
  auto* loop = static_cast<Linux::IRunLoop*>(mRunLoop);
  loop->unregisterTimer(handler);
  handler->Detach();
  handler->release();
  loop->release();
  mHandler = nullptr;
  mRunLoop = nullptr;
}

}  // namespace iplug::vst3

#endif
