#include "tools/hostlib/host.h"

namespace vst3host {

RunLoop::~RunLoop() {
  for (Timer& t : mTimers) t.handler->release();
}

tresult RunLoop::queryInterface(const TUID queried, void** obj) {
  return Answer<Linux::IRunLoop>(queried, obj);
}

tresult RunLoop::registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) {
  (void)handler;
  (void)fd;
  return kNotImplemented;
}

tresult RunLoop::unregisterEventHandler(Linux::IEventHandler* handler) {
  (void)handler;
  return kNotImplemented;
}

tresult RunLoop::registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) {
  if (!handler || milliseconds == 0) return kInvalidArgument;
  handler->addRef();
  mTimers.push_back({handler, milliseconds, mNow + static_cast<double>(milliseconds)});
  return kResultOk;
}

tresult RunLoop::unregisterTimer(Linux::ITimerHandler* handler) {
  for (std::size_t i = 0; i < mTimers.size(); ++i) {
    if (mTimers[i].handler == handler) {
      handler->release();
      mTimers.erase(mTimers.begin() + static_cast<std::ptrdiff_t>(i));
      return kResultOk;
    }
  }
  return kInvalidArgument;
}

void RunLoop::Advance(double milliseconds) {
  const double end = mNow + milliseconds;
  for (;;) {
    // The earliest due timer within the window; handlers may unregister themselves or others.
    std::size_t next = mTimers.size();
    for (std::size_t i = 0; i < mTimers.size(); ++i)
      if (mTimers[i].due <= end && (next == mTimers.size() || mTimers[i].due < mTimers[next].due)) next = i;
    if (next == mTimers.size()) break;
    mNow = mTimers[next].due;
    mTimers[next].due += static_cast<double>(mTimers[next].interval);
    Linux::ITimerHandler* h = mTimers[next].handler;
    h->addRef();
    h->onTimer();
    h->release();
  }
  mNow = end;
}

}  // namespace vst3host
