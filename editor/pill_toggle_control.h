// The pill-shaped on/off switch of "Correct", "Freeze" and the active/bypassed switch.
#pragma once

#include <string>

#include "framework/graphics/icontrol.h"

class PillToggleControl : public iplug::igraphics::IControl {
 public:
  // With `litWhenOff` the pill is lit while its parameter is off (the Bypass switch reads
  // "ACTIVE" lit).
  PillToggleControl(const iplug::igraphics::IRECT& bounds, int paramIdx, std::string offLabel, std::string onLabel,
                    const iplug::igraphics::IText& textStyle, float dotScale, const iplug::igraphics::IColor& accent,
                    bool litWhenOff);

  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void Draw(iplug::igraphics::IGraphics& g) override;

 private:
  iplug::igraphics::IColor background{255, 20, 20, 20};
  iplug::igraphics::IColor borderUnlit{56, 250, 250, 250};
  iplug::igraphics::IColor borderLit{107, 250, 250, 250};
  iplug::igraphics::IColor dotLit;
  iplug::igraphics::IColor dotUnlit{56, 250, 250, 250};
  std::string offLabel;
  std::string onLabel;
  iplug::igraphics::IText textStyle;
  float dotScale;
  bool litWhenOff;
};
