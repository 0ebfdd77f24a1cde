// Preset texts: the reader never fails in an unsafe way, and whatever it accepts writes back to a
// text that reads to the same preset.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "userfiles/preset_format.h"

using namespace ondivale::userfiles;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  PresetEntry entry;
  std::string error;
  if (!ParsePresetText(kPresetFormat, in, entry, error, "fuzz")) {
    if (error.empty()) {
      std::abort();
    }
    return 0;
  }
  if (entry.state.empty()) {
    std::abort();
  }
  std::istringstream again(FormatPresetText(kPresetFormat, entry.name, entry.state));
  PresetEntry back;
  if (!ParsePresetText(kPresetFormat, again, back, error, "fuzz") || back.state != entry.state ||
      back.name != ToSingleLine(entry.name)) {
    std::abort();
  }
  return 0;
}
