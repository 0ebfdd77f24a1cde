// The amount knob: the framework's vector knob with a faint ring over its whole sweep, so the
// travel left to the value stays visible.
#pragma once

#include "framework/graphics/controls.h"

class RingKnobControl : public iplug::igraphics::IVKnobControl {
 public:
  RingKnobControl(const iplug::igraphics::IRECT& bounds, int paramIdx, const iplug::igraphics::IVStyle& style,
                  const iplug::igraphics::IColor& ringColour);

  void DrawIndicatorTrack(iplug::igraphics::IGraphics& g, float angle, float cx, float cy, float radius) override;

 private:
  iplug::igraphics::IColor ringColour;
};
