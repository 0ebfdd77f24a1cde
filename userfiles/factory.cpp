#include "userfiles/factory.h"

#include <algorithm>
#include <sstream>

namespace ondivale::userfiles {

#include "userfiles/factory_texts.inc"

const std::vector<PresetEntry>& FactoryPresets() {
  static const std::vector<PresetEntry> presets = BuildFactoryPresets();
  return presets;
}

std::vector<PresetEntry> BuildFactoryPresets() {
  std::vector<PresetEntry> presets;
  for (const char* const* text = kFactoryPresetTexts; *text != nullptr; ++text) {
    std::istringstream in{std::string(*text)};
    PresetEntry entry;
    std::string error;
    if (ParsePresetText(kPresetFormat, in, entry, error, "factory preset") && !entry.name.empty()) {
      presets.push_back(std::move(entry));
    }
  }
  std::sort(presets.begin(), presets.end(), [](const PresetEntry& a, const PresetEntry& b) { return a.name < b.name; });
  return presets;
}

std::vector<std::string> FactoryPresetNames() {
  std::vector<std::string> names;
  for (const PresetEntry& preset : FactoryPresets()) {
    names.push_back(preset.name);
  }
  return names;
}

std::vector<TargetEntry> LoadFactoryTargets() {
  std::vector<TargetEntry> targets;
  for (const char* const* text = kFactoryTargetTexts; *text != nullptr; ++text) {
    std::istringstream in{std::string(*text)};
    TargetEntry entry;
    std::string error;
    if (ParseTargetText(in, entry, error, "factory target")) {
      entry.factory = true;
      targets.push_back(std::move(entry));
    }
  }
  std::sort(targets.begin(), targets.end(), [](const TargetEntry& a, const TargetEntry& b) { return a.name < b.name; });
  return targets;
}

}  // namespace ondivale::userfiles
