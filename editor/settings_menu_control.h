// The settings menu: spectrum resolution, accent colour, window size, update checks and the
// product's version. An invisible control that owns the menu; the preset bar's menu button opens
// it.
#pragma once

#include <functional>

#include "framework/graphics/icontrol.h"
#include "framework/graphics/ipopupmenu.h"

struct SettingsMenuCallbacks {
  std::function<float()> windowScale;
  std::function<void(float)> setWindowScale;
  std::function<int()> accentColour;
  std::function<void(int)> setAccentColour;
  std::function<int()> resolution;
  std::function<void(int)> setResolution;
  // Appends the update items (an item and a separator).
  std::function<void(iplug::igraphics::IPopupMenu&)> updateSection;
  // The index of the chosen item within the update items.
  std::function<void(int)> onUpdateSectionItem;
};

class SettingsMenuControl : public iplug::igraphics::IControl {
 public:
  SettingsMenuControl(SettingsMenuCallbacks callbacks, const char* versionText);

  // Fills the menu with the current choices checked and opens it at `anchor`.
  void ShowMenu(const iplug::igraphics::IRECT& anchor);

  void OnPopupMenuSelection(iplug::igraphics::IPopupMenu* chosenMenu, int valIdx) override;
  void Draw(iplug::igraphics::IGraphics&) override {}

 private:
  SettingsMenuCallbacks callbacks;
  const char* versionText;
  iplug::igraphics::IPopupMenu menu;
};
