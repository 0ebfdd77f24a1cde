// A pill-shaped chip with a one-line label and a small arrow that opens a popup menu. What the
// menu holds and what its items and typed text do comes from the hooks.
#pragma once

#include <functional>
#include <string>

#include "editor/panel_palette.h"
#include "framework/graphics/icontrol.h"
#include "framework/graphics/ipopupmenu.h"

namespace ondivale_panel {

using iplug::igraphics::IControl;
using iplug::igraphics::IGraphics;
using iplug::igraphics::IMouseMod;
using iplug::igraphics::IPopupMenu;
using iplug::igraphics::IRECT;
using iplug::igraphics::IText;

class ChipControl : public IControl {
 public:
  ChipControl(const IRECT& bounds, const IText& labelText, const PanelPalette& palette,
              std::function<std::string()> getLabel, std::function<void(IPopupMenu&)> buildMenu,
              std::function<void(ChipControl&, int)> onSelect, std::function<void(const char*)> onText);

  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void OnPopupMenuSelection(IPopupMenu* chosenMenu, int valIdx) override;
  void OnTextEntryCompletion(const char* str, int valIdx) override;
  void Draw(IGraphics& g) override;
  // Redrawn every frame; its pixels change only with its label and the hover.
  bool NeedsRedraw() override;

  const IText& LabelText() const { return labelText; }
  // The label shortened by whole UTF-8 characters, ending in "…", to fit `maxWidth`; kept while
  // the label and the width stay.
  const std::string& FitLabel(IGraphics& g, std::string label, float maxWidth);
  bool HasTextHook() const { return static_cast<bool>(onText); }

 private:
  std::string Label() const;  // what getLabel gives, or empty without it
  std::string drawnLabel;
  bool drawnHover = false;
  IText labelText;
  PanelPalette palette;
  std::function<std::string()> getLabel;
  std::function<void(IPopupMenu&)> buildMenu;
  std::function<void(ChipControl&, int)> onSelect;
  std::function<void(const char*)> onText;
  IPopupMenu menu;
  std::string fitLabel;
  std::string fitResult;
  float fitWidth = -1.0f;
};

}  // namespace ondivale_panel
