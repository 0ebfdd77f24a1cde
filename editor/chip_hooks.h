// The hooks of the target chip and the loudness-target chip, and the target menu's actions.
#pragma once

#include <string>

#include "editor/chip_control.h"

namespace ondivale {
class EditorPort;
}

namespace ondivale::editor {

// "Learning 7 s" while learning from the input, "Analysing…" while a reference file is
// analysed, else the current target's name.
std::string TargetChipLabelHook(const EditorPort& plugin);
// Fills the target menu and plugin.menuActions, one action per item.
void BuildTargetMenu(EditorPort& plugin, iplug::igraphics::IPopupMenu& menu);
void TargetChipSelectHook(EditorPort& plugin, int index);
// Parks a typed target name for the next idle call, which saves it.
void TargetChipTextHook(EditorPort& plugin, const char* text);
// Opens the target name entry over the target chip.
void BeginTargetNameEntry(EditorPort& plugin);

std::string LoudnessChipLabelHook(const EditorPort& plugin);
void BuildLoudnessTargetMenu(const EditorPort& plugin, iplug::igraphics::IPopupMenu& menu);
void LoudnessChipSelectHook(EditorPort& plugin, ondivale_panel::ChipControl& chip, int index);
// A typed level: its magnitude as a negative level, to the nearest half unit, within -36 .. -6.
void LoudnessChipTextHook(EditorPort& plugin, const char* text);

}  // namespace ondivale::editor
