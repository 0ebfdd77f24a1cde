// The preset bar across the top of the editor: previous and next arrows, the current preset's
// name (a click opens the preset menu), "Save", "Save as", "Delete" (two clicks) and the menu
// button. It sees presets only as names with a factory flag, through its hooks.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "framework/graphics/icontrol.h"
#include "framework/graphics/ipopupmenu.h"

namespace tessivar::controls {

using iplug::igraphics::IColor;
using iplug::igraphics::IControl;
using iplug::igraphics::IGraphics;
using iplug::igraphics::IMouseMod;
using iplug::igraphics::IPopupMenu;
using iplug::igraphics::IRECT;
using iplug::igraphics::IText;

struct PresetBarStyle {
  IColor fieldFill;
  IColor fieldBorder;
  IColor textColour;
  IColor dimColour;
  IColor hoverFill;
  IColor warningColour;
  IText textStyle;
  float uiScale = 1.0f;
  std::string title;
  IColor background;
  IColor bottomLine;
  float leftPad = 20.0f;
  float rightPad = 20.0f;
};

// Every hook may be empty; a missing hook makes its action do nothing.
struct PresetBarCallbacks {
  std::function<std::vector<std::string>()> userPresetNames;
  std::function<std::string()> currentPresetName;
  std::function<void(const std::string&)> loadUserPreset;
  std::function<void(const std::string&)> savePresetAs;
  std::function<void(const std::string&)> deleteUserPreset;
  std::function<bool()> isModified;
  std::function<std::vector<std::string>()> factoryPresetNames;
  std::function<void(const std::string&)> loadFactoryPreset;
  std::function<bool()> isFactoryPreset;
};

struct PresetBarEntry {
  std::string name;
  bool factory = false;
};

enum class PresetBarZone { None = 0, Previous, Name, Next, Save, SaveAs, Delete, Menu };

struct PresetBarRects {
  IRECT previous;
  IRECT name;
  IRECT next;
  IRECT save;
  IRECT saveAs;
  IRECT remove;
  IRECT menu;  // empty without a menu hook
};

class PresetBarControl : public IControl {
 public:
  PresetBarControl(const IRECT& bounds, PresetBarStyle style, PresetBarCallbacks callbacks,
                   std::function<void(const IRECT&)> onMenuZone);

  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const IMouseMod& mod) override;
  void OnMouseOut() override;
  void OnPopupMenuSelection(IPopupMenu* chosenMenu, int valIdx) override;
  void OnTextEntryCompletion(const char* str, int valIdx) override;
  void Draw(IGraphics& g) override;

  PresetBarRects Layout(const IRECT& bounds) const;
  PresetBarZone HitZone(float x, float y) const;
  // The name shortened by whole UTF-8 characters, ending in "…", to fit `maxWidth`.
  std::string FitName(IGraphics& g, const IText& text, const std::string& name, float maxWidth);

  const std::vector<PresetBarEntry>& Entries() const { return entries; }
  const std::string& PendingDelete() const { return pendingDelete; }

 private:
  struct Current {
    std::string name;
    bool factory = false;
  };
  void RebuildEntries();
  Current CurrentPresetState() const;
  std::string CurrentName() const;
  bool Editable(const std::string& name) const;
  void StepPreset(int direction);
  void ShowPresetMenu();
  IPopupMenu::Item* MakeListMenuItem(IPopupMenu& menu, int index, const Current& current) const;
  void Load(const PresetBarEntry& entry);
  void BeginNameEntry();
  void DrawArrow(IGraphics& g, const IRECT& r, bool left, bool hovered, bool enabled);
  void DrawButton(IGraphics& g, const IRECT& r, const char* text, bool hovered, bool enabled, bool warning);
  void DrawMenuDots(IGraphics& g, const IRECT& r, bool hovered);

  PresetBarStyle style;
  PresetBarCallbacks callbacks;
  std::function<void(const IRECT&)> onMenuZone;
  IPopupMenu presetMenu;
  std::vector<PresetBarEntry> menuEntries;
  std::string pendingDelete;
  std::vector<PresetBarEntry> entries;
  bool hasEntries = false;
  bool entriesBuilt = false;
  std::string fitCacheName;
  std::string fitCacheResult;
  float fitCacheWidth = -1.0f;
  PresetBarZone hoverZone = PresetBarZone::None;
};

}  // namespace tessivar::controls
