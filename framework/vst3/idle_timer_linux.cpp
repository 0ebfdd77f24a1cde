// The idle timer through the host's Linux run loop.
#if !defined(_WIN32)

#include <atomic>

#include "framework/plugin/plugin_base.h"
#include "framework/vst3/idle_timer.h"

namespace vst3 {
namespace {

// Reference-counted on its own: the host may hold it a little longer than the plug-in. Once
// detached it no longer reaches the plug-in.
class TimerHandler final : public Linux::ITimerHandler {
 public:
  explicit TimerHandler(iplug::IPluginBase* plugin) : mPlugin(plugin) {}
  virtual ~TimerHandler() = default;

  tresult VST3_API queryInterface(const TUID requested, void** obj) override {
    if (!obj) return kInvalidArgument;
    if (FUnknown::iid.Matches(requested) || Linux::ITimerHandler::iid.Matches(requested)) {
      addRef();
      *obj = static_cast<Linux::ITimerHandler*>(this);
      return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 VST3_API addRef() override { return mRefs.fetch_add(1, std::memory_order_relaxed) + 1; }
  uint32 VST3_API release() override {
    const uint32 left = mRefs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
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
  std::atomic<uint32> mRefs{1};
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

}  // namespace vst3

#endif
