// The idle handler's part in saved targets and in the current preset's modified mark.
#include <algorithm>
#include <cmath>

#include "plugin/ondivale.h"

#include "framework/graphics/igraphics.h"

namespace ondivale {

void Ondivale::RunPendingTargetSave() {
  if (!pendingTargetSave) return;
  const std::string name = std::move(*pendingTargetSave);
  pendingTargetSave.reset();
  SaveTarget(name);
}

void Ondivale::UpdatePresetBaseline() {
  // A state load (on whatever thread the host used) only asks; the baseline is the UI thread's.
  if (presetBaselinePending.exchange(false)) {
    presetBaseline = ParameterValues();
    presetModified.store(presetModifiedRestored.exchange(false));
    // The preset's name or mark may have changed with it (a save after its question, a restored
    // host state): the preset bar shows them.
    if (iplug::igraphics::IGraphics* ui = GetUI()) ui->SetAllControlsDirty();
    return;
  }
  if (presetModified.load()) return;
  {
    std::lock_guard<std::mutex> lock(presetMutex);
    if (presetName.empty()) return;
  }
  const std::vector<double> values = ParameterValues();
  if (presetBaseline.empty() || presetBaseline.size() != values.size()) return;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // A relative tolerance of one part in a million (absolute below 1), so that the round trip of
    // a value through the host's normalised form does not count as an edit.
    if (std::fabs(values[i] - presetBaseline[i]) > std::max(std::fabs(values[i]), 1.0) * 0.000001) {
      presetModified.store(true);
      if (iplug::igraphics::IGraphics* ui = GetUI()) ui->SetAllControlsDirty();
      return;
    }
  }
}

}  // namespace ondivale
