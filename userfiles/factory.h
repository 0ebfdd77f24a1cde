// The built-in preset and targets, stored as texts in the user-file formats and read with the same
// readers, so that a factory entry differs from a user one only in its origin (empty path; targets
// flagged `factory`).
#pragma once

#include <string>
#include <vector>

#include "userfiles/preset_format.h"
#include "userfiles/target_format.h"

namespace ondivale::userfiles {

// The built-in texts, each table ending with a null entry (generated; see generator/).
extern const char* const kFactoryPresetTexts[];
extern const char* const kFactoryTargetTexts[];

// The process-wide list of factory presets, built once on first use (thread-safe), sorted by name.
const std::vector<PresetEntry>& FactoryPresets();

// Builds that list: every built-in preset text that reads with a non-empty name.
std::vector<PresetEntry> BuildFactoryPresets();

// The factory preset names in list order.
std::vector<std::string> FactoryPresetNames();

// The factory targets (Dance, Metal, Pop, Rock, Schlager), `factory` set, sorted by name.
std::vector<TargetEntry> LoadFactoryTargets();

}  // namespace ondivale::userfiles
