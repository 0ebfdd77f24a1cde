#include "tools/hostlib/host.h"

namespace vst3host {

RunLoop::~RunLoop() {
  for (Timer& t : timers) t.handler->release();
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
  timers.push_back({handler, milliseconds, now + static_cast<double>(milliseconds)});
  return kResultOk;
}

tresult RunLoop::unregisterTimer(Linux::ITimerHandler* handler) {
  for (std::size_t i = 0; i < timers.size(); ++i) {
    if (timers[i].handler == handler) {
      handler->release();
      timers.erase(timers.begin() + static_cast<std::ptrdiff_t>(i));
      return kResultOk;
    }
  }
  return kInvalidArgument;
}

void RunLoop::Advance(double milliseconds) {
  const double end = now + milliseconds;
  for (;;) {
    // The earliest due timer within the window; handlers may unregister themselves or others.
    std::size_t next = timers.size();
    for (std::size_t i = 0; i < timers.size(); ++i)
      if (timers[i].due <= end && (next == timers.size() || timers[i].due < timers[next].due)) next = i;
    if (next == timers.size()) break;
    now = timers[next].due;
    timers[next].due += static_cast<double>(timers[next].interval);
    Linux::ITimerHandler* h = timers[next].handler;
    h->addRef();
    h->onTimer();
    h->release();
  }
  now = end;
}

}  // namespace vst3host
