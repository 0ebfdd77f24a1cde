// The hooks of the settings menu and of the update notice.
#pragma once

#include "editor/settings_menu_control.h"
#include "editor/update_pill_control.h"

namespace ondivale {
class EditorPort;
}

namespace ondivale::editor {

int GetResolutionHook(const EditorPort& plugin);
// Clamped to 0..2; the next display refresh applies it, and it is saved with the state.
void SetResolutionHook(EditorPort& plugin, int index);
// "Check for updates", checked while checks are enabled, and a separator.
void UpdateMenuSectionHook(const tessivar::controls::UpdatePillControl& pill, iplug::igraphics::IPopupMenu& menu);
// Item 0 switches update checks on or off.
void UpdateMenuSelectHook(tessivar::controls::UpdatePillControl& pill, int index);
// Keeps the title (tag 0) clear of the pill: its right edge is the pill's left edge less 10,
// or `pillRight` less 30 without a pill.
void UpdatePillMovedHook(EditorPort& plugin, float pillRight, float titleLeft, const iplug::igraphics::IRECT& pillRect);
void OpenSettingsMenuHook(SettingsMenuControl& menu, const iplug::igraphics::IRECT& at);
// The menu's hooks over the plug-in and the pill.
SettingsMenuCallbacks MakeSettingsMenuCallbacks(EditorPort& plugin, tessivar::controls::UpdatePillControl* pill);

}  // namespace ondivale::editor
