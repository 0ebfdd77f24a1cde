// Target texts: the reader never fails in an unsafe way; an accepted target has finite curves and
// a non-empty name, and its written text is a fixed point of writing and reading.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "userfiles/target_format.h"

using namespace ondivale::userfiles;

namespace {

bool ReadBack(const std::string& text, TargetEntry& entry) {
  std::istringstream in(text);
  std::string error;
  return ParseTargetText(in, entry, error, "fuzz");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TargetEntry entry;
  if (!ReadBack(std::string(reinterpret_cast<const char*>(data), size), entry)) {
    return 0;
  }
  if (entry.name.empty()) {
    std::abort();
  }
  for (std::size_t i = 0; i < kTargetPoints; ++i) {
    if (!std::isfinite(entry.curve[i]) || !std::isfinite(entry.spread[i])) {
      std::abort();
    }
  }
  const std::string first = FormatTargetText(entry.name, entry.source, entry.curve, entry.spread);
  TargetEntry back;
  if (!ReadBack(first, back)) {
    std::abort();
  }
  if (FormatTargetText(back.name, back.source, back.curve, back.spread) != first) {
    std::abort();
  }
  return 0;
}
