// The colour set that the layout hands to the panel controls.
#pragma once

#include "framework/graphics/igraphics_types.h"

namespace ondivale_panel {

using iplug::igraphics::IColor;

// Nine colours, copied into every control that takes one. The accent and its complementary
// colour follow the accent colour mode; the layout computes them once per layout.
struct PanelPalette {
  IColor text{255, 250, 250, 250};
  IColor secondary{107, 250, 250, 250};
  IColor tertiary{77, 250, 250, 250};
  IColor grid{18, 250, 250, 250};
  IColor warning{255, 255, 157, 46};
  IColor alert{255, 255, 77, 94};
  IColor accent{255, 21, 232, 121};
  IColor dark{255, 15, 15, 15};
  IColor complementary{255, 255, 157, 46};
};

// `c` with its alpha replaced.
constexpr IColor WithAlpha(const IColor& c, int alpha) {
  return IColor(alpha, c.R, c.G, c.B);
}

}  // namespace ondivale_panel
