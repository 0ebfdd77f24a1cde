// The hooks of the target chip and the loudness-target chip, and the target menu's actions.
#pragma once

#include <string>

#include "editor/chip_control.h"

namespace ondivale {

class Ondivale;

// "Learning 7 s" while learning from the input, "Analysing…" while a reference file is
// analysed, else the current target's name.
std::string TargetChipLabelHook(const Ondivale& plugin);
// Fills the target menu and plugin.menuActions, one action per item.
void BuildTargetMenu(Ondivale& plugin, iplug::igraphics::IPopupMenu& menu);
void TargetChipSelectHook(Ondivale& plugin, int index);
// Parks a typed target name for the next idle call, which saves it.
void TargetChipTextHook(Ondivale& plugin, const char* text);
// Opens the target name entry over the target chip.
void BeginTargetNameEntry(Ondivale& plugin);

std::string LoudnessChipLabelHook(const Ondivale& plugin);
void BuildLoudnessTargetMenu(const Ondivale& plugin, iplug::igraphics::IPopupMenu& menu);
void LoudnessChipSelectHook(Ondivale& plugin, ondivale_panel::ChipControl& chip, int index);
// A typed level: its magnitude as a negative level, to the nearest half unit, within -36 .. -6.
void LoudnessChipTextHook(Ondivale& plugin, const char* text);

}  // namespace ondivale
