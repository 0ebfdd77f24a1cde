/*
 * Shows a two-state parameter as a pill with a dot and a label, and flips it on a click. Clicking
 * and drawing both split the control's value at 0.5, so they agree on which side it is.
 */
#include "editor/pill_toggle_control.h"

#include "framework/graphics/igraphics.h"

using namespace iplug::igraphics;

PillToggleControl::PillToggleControl(const IRECT& bounds, int paramIdx, std::string off, std::string on,
                                     const IText& style, float scale, const IColor& accent, bool lit)
    : IControl(bounds, paramIdx),
      dotLit(255, accent.R, accent.G, accent.B),
      offLabel(std::move(off)),
      onLabel(std::move(on)),
      textStyle(style),
      dotScale(scale),
      litWhenOff(lit) {}

void PillToggleControl::OnMouseDown(float, float, const IMouseMod&) {
  SetValue(GetValue() > 0.5 ? 0.0 : 1.0);
  // Passing true also sends the new value on to the parameter, beyond asking for a redraw.
  SetDirty(true);
}

void PillToggleControl::Draw(IGraphics& g) {
  const bool on = GetValue() > 0.5;
  // Only the light is inverted: with `litWhenOff` and value 0 the dot is lit, yet the text is
  // still `offLabel`.
  const bool lit = litWhenOff ? !on : on;
  const IRECT& b = mRECT;
  const float r = 0.5f * b.H();
  g.FillRoundRect(background, b, r, &mBlend);
  g.DrawRoundRect(lit ? borderLit : borderUnlit, b, r, &mBlend, 1.0f);
  const float diameter = 5.0f * dotScale;
  const float dotLeft = b.L + 0.6f * r;
  const float cy = b.MH();
  g.FillEllipse(lit ? dotLit : dotUnlit, IRECT(dotLeft, cy - 0.5f * diameter, dotLeft + diameter, cy + 0.5f * diameter),
                &mBlend);
  g.DrawText(textStyle, on ? onLabel : offLabel, IRECT(dotLeft + diameter, b.T, b.R - 0.6f * r, b.B), &mBlend);
}
