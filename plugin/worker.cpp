#include <chrono>

#include "plugin/ondivale.h"

namespace ondivale {

// The correction worker's loop. Until the correction engine drives it, it only turns every 50 ms
// so that destruction joins it within one turn.
void Ondivale::RunCorrectionWorker() {
  while (!stopWorker.load(std::memory_order_relaxed)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

}  // namespace ondivale
