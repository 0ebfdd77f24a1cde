// The legend of the spectrum display: a swatch and a name for each curve, right-aligned.
#pragma once

#include <functional>

#include "framework/graphics/icontrol.h"

namespace ondivale_panel {

using iplug::igraphics::IColor;
using iplug::igraphics::IControl;
using iplug::igraphics::IGraphics;
using iplug::igraphics::IRECT;
using iplug::igraphics::IText;

class LegendControl : public IControl {
 public:
  // INPUT and TARGET always; OUTPUT and CORRECTION while `showCorrection` returns true.
  // Ignores the mouse.
  LegendControl(const IRECT& bounds, const IText& textStyle, const IColor& accent,
                std::function<bool()> showCorrection);

  void Draw(IGraphics& g) override;
  // Redrawn every frame; its pixels change only with the number of entries.
  bool NeedsRedraw() override;

 private:
  int drawnEntries = 0;  // 0 before the first draw
  IText textStyle;
  IColor accent;
  std::function<bool()> showCorrection;
};

}  // namespace ondivale_panel
