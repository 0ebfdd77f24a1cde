/*
 * Draws one 32-bit number from the random device, or folds the steady clock's tick count when the
 * device throws.
 */
#include "updates/random_value.h"

#include <chrono>
#include <random>

namespace tessivar::updates {

std::uint32_t RandomDeviceValue() {
  try {
    std::random_device device;
    return static_cast<std::uint32_t>(device());
  } catch (...) {
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    return static_cast<std::uint32_t>(ticks ^ (ticks >> 32));
  }
}

}  // namespace tessivar::updates
