// State chunks from host projects and preset files: the reader never fails in an unsafe way, its
// position stays inside the chunk, and what it accepts writes back to a chunk that reads the same.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "userfiles/state_chunk.h"

using namespace ondivale::userfiles;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const ParsedStateChunk p = ParseStateChunk(bytes, 0);
  if (p.position < -1 || p.position > static_cast<long long>(size) || p.parameters.size() > kStateParameterCount) {
    std::abort();
  }
  if (p.plainForm || !p.parametersComplete || !p.targetAccepted || p.parameters.size() != kStateParameterCount) {
    return 0;
  }
  for (std::size_t i = 0; i < kTargetPoints; ++i) {
    if (!std::isfinite(p.target.curve[i]) || !std::isfinite(p.target.spread[i])) {
      std::abort();
    }
  }
  StateChunkFields f;
  f.accentColourMode = p.accentColourMode;
  f.editorWidth = p.editorWidth;
  f.editorHeight = p.editorHeight;
  f.presetName = p.presetName;
  f.modified = p.modified;
  std::copy(p.parameters.begin(), p.parameters.end(), f.parameters.begin());
  f.target = p.target;
  f.resolution = p.resolution;
  f.integratedView = p.integratedView;
  f.factoryPreset = p.factoryPreset;
  std::string again;
  AppendStateChunk(again, f);
  const ParsedStateChunk q = ParseStateChunk(again, 0);
  if (q.position != static_cast<int>(again.size()) - 4 || q.presetName != p.presetName ||
      q.target.name != p.target.name || q.target.kind != p.target.kind || q.resolution != p.resolution ||
      q.integratedView != p.integratedView || q.factoryPreset != p.factoryPreset) {
    std::abort();
  }
  return 0;
}
