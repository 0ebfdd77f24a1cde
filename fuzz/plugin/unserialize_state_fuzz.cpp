// Host projects and preset files hand the plug-in arbitrary state bytes. Whatever they hold, the
// reader returns -1 or a position inside the chunk, leaves every parameter inside its range and a
// complete, finite current target, and the state it leaves writes out again.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "plugin/ondivale.h"
#include "tests/support/ondivale_probe.h"

namespace {

ondivale::Ondivale& Plugin() {
  static ondivale::Ondivale* plugin = new ondivale::Ondivale(iplug::InstanceInfo{});
  return *plugin;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ondivale::Ondivale& plugin = Plugin();
  iplug::IByteChunk chunk;
  chunk.PutBytes(data, static_cast<int>(size));
  ondivale::Probe(plugin).loadingFactoryPreset() = size > 0 && (data[0] & 1) != 0;
  const int end = plugin.UnserializeState(chunk, 0);
  if (end < -1 || end > chunk.Size()) std::abort();
  for (int i = 0; i < plugin.NParams(); ++i) {
    const iplug::IParam* p = plugin.GetParam(i);
    if (p == nullptr || !(p->Value() >= p->GetMin() && p->Value() <= p->GetMax())) std::abort();
  }
  const ondivale::dsp::CurrentTarget t = plugin.CopyCurrentTarget();
  if (t.kind < 0 || t.kind > 3) std::abort();
  for (std::size_t i = 0; i < t.curve.size(); ++i) {
    if (!std::isfinite(t.curve[i]) || !std::isfinite(t.spread[i])) std::abort();
  }
  const int mode = plugin.AccentColourMode();
  if (mode < 0 || mode > 5 || plugin.Resolution() < 0 || plugin.Resolution() > 2) std::abort();
  iplug::IByteChunk out;
  if (!plugin.SerializeState(out)) std::abort();
  return 0;
}
