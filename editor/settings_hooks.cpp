#include "editor/settings_hooks.h"

#include <algorithm>

#include "editor/layout.h"
#include "framework/graphics/igraphics.h"
#include "plugin/editor_port.h"
#include "updates/update_check.h"

namespace ondivale::editor {

using iplug::igraphics::IGraphics;
using iplug::igraphics::IRECT;
using tessivar::controls::UpdatePillControl;

int GetResolutionHook(const EditorPort& plugin) {
  return plugin.Resolution();
}

void SetResolutionHook(EditorPort& plugin, int index) {
  plugin.SetResolution(index);
}

void UpdateMenuSectionHook(const UpdatePillControl& pill, iplug::igraphics::IPopupMenu& menu) {
  const bool on = pill.Check() && pill.Check()->IsEnabled();
  menu.AddItem("Check for updates", on ? iplug::igraphics::IPopupMenu::Item::kChecked : 0, -1);
  menu.AddSeparator();
}

void UpdateMenuSelectHook(UpdatePillControl& pill, int index) {
  if (index != 0 || !pill.Check()) return;
  pill.Check()->SetEnabled(!pill.Check()->IsEnabled());
  pill.SetDirty(false);
}

void UpdatePillMovedHook(EditorPort& plugin, float pillRight, float titleLeft, const IRECT& pillRect) {
  IGraphics* g = plugin.EditorGraphics();
  if (!g) return;
  iplug::igraphics::IControl* title = g->GetControlWithTag(0);
  if (!title) return;
  const float right = pillRect.Empty() ? pillRight - 30.0f : pillRect.L - 10.0f;
  title->SetTargetAndDrawRECTs(IRECT(titleLeft, 41, right, 69));
  title->OnMouseOut();
  title->OnResize();
  g->SetAllControlsDirty();
}

void OpenSettingsMenuHook(SettingsMenuControl& menu, const IRECT& at) {
  menu.ShowMenu(at);
}

SettingsMenuCallbacks MakeSettingsMenuCallbacks(EditorPort& plugin, UpdatePillControl* pill) {
  EditorPort* p = &plugin;
  SettingsMenuCallbacks c;
  c.windowScale = [p] { return GetWindowScaleHook(*p); };
  c.setWindowScale = [p](float scale) { SetWindowScaleHook(*p, scale); };
  c.accentColour = [p] { return GetAccentColourHook(*p); };
  c.setAccentColour = [p](int mode) { SetAccentColourHook(*p, mode); };
  c.resolution = [p] { return GetResolutionHook(*p); };
  c.setResolution = [p](int index) { SetResolutionHook(*p, index); };
  if (pill) {
    c.updateSection = [pill](iplug::igraphics::IPopupMenu& menu) { UpdateMenuSectionHook(*pill, menu); };
    c.onUpdateSectionItem = [pill](int index) { UpdateMenuSelectHook(*pill, index); };
  }
  return c;
}

}  // namespace ondivale::editor
