#include "editor/settings_menu_control.h"

#include <array>
#include <cmath>
#include <string>

#include "framework/graphics/igraphics.h"
#include "plugin/accent_colour.h"

using namespace iplug::igraphics;
using Item = IPopupMenu::Item;

namespace {

constexpr std::array<const char*, 3> SpectrumResolutionTable{
    "Resolution: fine (1/3 octave)", "Resolution: medium (1/2 octave)", "Resolution: smooth (1 octave)"};

struct WindowScaleRow {
  const char* label;
  float scale;
};
constexpr std::array<WindowScaleRow, 5> WindowScaleTable{{{"Window 0.75x", 0.75f},
                                                          {"Window 1x", 1.0f},
                                                          {"Window 1.25x", 1.25f},
                                                          {"Window 1.5x", 1.5f},
                                                          {"Window 2x", 2.0f}}};

// Menu positions of the sections.
constexpr int kFirstColour = 4;
// Three resolutions and a separator take 0 to 3, six colours 4 to 9 and a separator 10, so the
// scales start at 11. A colour table of another size would shift them.
constexpr int kFirstScale = 11;
constexpr int kFirstUpdateItem = 17;

int Checked(bool on) {
  return on ? Item::kChecked : Item::kNoFlags;
}

}  // namespace

// Only the pointer to the version text is kept, so the string must outlive the control.
SettingsMenuControl::SettingsMenuControl(SettingsMenuCallbacks hooks, const char* version)
    : IControl(IRECT()), callbacks(std::move(hooks)), versionText(version ? version : "") {
  SetIgnoreMouse(true);
  mHide = true;
}

void SettingsMenuControl::ShowMenu(const IRECT& anchor) {
  menu.Clear();
  const int resolution = callbacks.resolution ? callbacks.resolution() : 0;
  for (int i = 0; i < 3; ++i)
    menu.AddItem(SpectrumResolutionTable[static_cast<std::size_t>(i)], Checked(resolution == i), -1);
  menu.AddSeparator();
  const int colour = callbacks.accentColour ? callbacks.accentColour() : 0;
  for (int i = 0; i < static_cast<int>(ondivale::AccentColourTable.size()); ++i) {
    menu.AddItem(ondivale::AccentColourTable[static_cast<std::size_t>(i)].name, Checked(colour == i), -1);
  }
  menu.AddSeparator();
  const float scale = callbacks.windowScale ? callbacks.windowScale() : 1.0f;
  for (const WindowScaleRow& row : WindowScaleTable)
    menu.AddItem(row.label, Checked(std::fabs(scale - row.scale) < 0.02f), -1);
  menu.AddSeparator();
  if (callbacks.updateSection) callbacks.updateSection(menu);
  menu.AddItem(std::string("Ondivale ") + versionText, Item::kDisabled, -1);
  if (IGraphics* g = GetUI()) g->CreatePopupMenu(*this, menu, anchor, 0);
}

void SettingsMenuControl::OnPopupMenuSelection(IPopupMenu* chosen, int) {
  if (!chosen) return;
  const int c = chosen->GetChosenItemIdx();
  if (c >= 0 && c <= 2) {
    if (callbacks.setResolution) callbacks.setResolution(c);
  } else if (c >= kFirstColour && c < kFirstColour + 6) {
    if (callbacks.setAccentColour) callbacks.setAccentColour(c - kFirstColour);
  } else if (c >= kFirstScale && c < kFirstScale + 5) {
    if (callbacks.setWindowScale)
      callbacks.setWindowScale(WindowScaleTable[static_cast<std::size_t>(c - kFirstScale)].scale);
  } else if (c == kFirstUpdateItem || c == kFirstUpdateItem + 1) {
    if (callbacks.onUpdateSectionItem) callbacks.onUpdateSectionItem(c - kFirstUpdateItem);
  }
}
