// Windows has no host run loop: the idle timer is driven by the editor's window timer there, so
// the run-loop timer never starts.
#if defined(_WIN32)

#include "framework/vst3/idle_timer.h"

namespace vst3 {

bool IdleTimer::Start(FUnknown* first, FUnknown* second) {
  (void)first;
  (void)second;
  return false;
}

void IdleTimer::Stop() {}

}  // namespace vst3

#endif
