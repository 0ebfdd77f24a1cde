// The target in use: what the correction fits against and the display shows.
#pragma once

#include <cstdint>
#include <string>

#include "engine/frequency_grid.h"

namespace ondivale::dsp {

// Stored as a signed 32-bit integer (also in the state chunk, which accepts 0..3).
enum class TargetKind : std::int32_t {
  Balanced = 0,  // the built-in flat target "Balanced"
  Factory = 1,   // one of the factory targets
  Saved = 2,     // a target from the user's target folder
  Learned = 3,   // learned from the input or a reference file
};

// Guarded by the plug-in's target mutex: readers copy the whole record under the lock,
// writers replace it as a whole.
struct CurrentTarget {
  std::int32_t kind = static_cast<std::int32_t>(TargetKind::Balanced);
  std::string name = "Balanced";
  std::string source;  // where the curve came from (a reference file's path); empty by default
  Curve curve{};       // dB on the grid; flat is pink-noise balance
  Curve spread{};      // dB tolerance shown around the curve; not used by the correction
};

}  // namespace ondivale::dsp
