#pragma once

#include <cstdint>

namespace tessivar::updates {

// One value of the system's random device; when there is none, a value from the
// steady clock, which still separates concurrent users well enough for temporary
// names and timer jitter.
std::uint32_t RandomDeviceValue();

}  // namespace tessivar::updates
