#include "framework/graphics/controls.h"

#include <algorithm>

#include "framework/graphics/igraphics.h"

namespace iplug::igraphics {

IPanelControl::IPanelControl(const IRECT& bounds, const IColor& colour, bool drawFrame)
    : IControl(bounds), mColour(colour), mDrawFrame(drawFrame) {
  mIgnoreMouse = true;
}

void IPanelControl::Draw(IGraphics& g) {
  g.FillRect(mColour, mRECT, &mBlend);
  // The frame follows the fill, which would otherwise paint over it.
  if (mDrawFrame) g.DrawRect(COLOR_BLACK, mRECT, &mBlend);
}

ITextControl::ITextControl(const IRECT& bounds, std::string_view str, const IText& text, const IColor& background)
    : IControl(bounds), mStr(str), mBackground(background) {
  mText = text;
  mIgnoreMouse = true;
}

void ITextControl::Draw(IGraphics& g) {
  // The default background is transparent, so a plain label skips the fill.
  if (mBackground.A > 0) g.FillRect(mBackground, mRECT, &mBlend);
  if (!mStr.empty()) g.DrawText(mText, mStr, mRECT, &mBlend);
}

void ITextControl::SetStr(std::string_view str) {
  if (str == mStr) return;
  mStr = str;
  SetDirty(false);
}

ISVGControl::ISVGControl(const IRECT& bounds, const ISVG& svg, bool) : IControl(bounds), mSVG(svg) {
  mIgnoreMouse = true;
}

void ISVGControl::Draw(IGraphics& g) {
  g.DrawSVG(mSVG, mRECT, &mBlend);
}

IVKnobControl::IVKnobControl(const IRECT& bounds, int paramIdx, std::string_view label, const IVStyle& style, bool,
                             bool, float a1, float a2, float aAnchor, EDirection direction, double gearing,
                             float trackSize)
    : IControl(bounds, paramIdx),
      mStyle(style),
      mLabelStr(label),
      mAngle1(a1),
      mAngle2(a2),
      mAnchorAngle(aAnchor),
      mDirection(direction),
      mGearing(gearing),
      mTrackSize(trackSize) {
  OnResize();
}

void IVKnobControl::OnResize() {
  mWidgetBounds = mRECT.GetScaledAboutCentre(mStyle.widgetFrac);
  SetDirty(false);
}

bool IVKnobControl::IsHit(float x, float y) const {
  return mWidgetBounds.Contains(x, y);
}

void IVKnobControl::Draw(IGraphics& g) {
  if (mStyle.showLabel && !mLabelStr.empty()) {
    // The label gets the strip between the control's top and the widget's top, so a widget
    // fraction of 1 leaves it no height.
    g.DrawText(mStyle.labelText, mLabelStr, IRECT(mRECT.L, mRECT.T, mRECT.R, mWidgetBounds.T), &mBlend);
  }
  DrawWidget(g);
}

void IVKnobControl::DrawWidget(IGraphics& g) {
  const float cx = mWidgetBounds.MW();
  const float cy = mWidgetBounds.MH();
  // Half the track size comes off because the stroke is centred on its radius: a 60 wide widget
  // with track 2 gives radius 29, and the stroke spans 28 to 30.
  const float radius = 0.5f * mWidgetBounds.W() - 0.5f * mTrackSize;
  const auto v = static_cast<float>(GetValue());
  // With the default angles, a value of 0.5 gives -135 + 270 * 0.5 = 0, straight up.
  const float angle = mAngle1 + (mAngle2 - mAngle1) * v;
  DrawIndicatorTrack(g, angle, cx, cy, radius);
  // The body shrinks with the widget. At width 10 and track 2 the radius is 4, the body radius is
  // 0, and only the track is drawn.
  const float bodyRadius = radius - 4.0f;
  if (bodyRadius > 0.0f) {
    g.FillCircle(mStyle.GetColor(mMouseDown ? kPR : kFG), cx, cy, bodyRadius, &mBlend);
    if (mMouseIsOver) g.FillCircle(mStyle.GetColor(kHL), cx, cy, bodyRadius, &mBlend);
    g.DrawRadialLine(mStyle.GetColor(kFR), cx, cy, angle, 0.1f * bodyRadius, bodyRadius, &mBlend, 2.5f);
  }
}

void IVKnobControl::DrawIndicatorTrack(IGraphics& g, float angle, float cx, float cy, float radius) {
  if (mTrackSize > 0.0f) {
    // The value may lie on either side of the anchor, so the angles are sorted: anchor 0 and value
    // angle -67.5 draw from -67.5 to 0.
    g.DrawArc(mStyle.GetColor(kX1), cx, cy, radius, std::min(mAnchorAngle, angle), std::max(mAnchorAngle, angle),
              &mBlend, mTrackSize);
  }
}

void IVKnobControl::OnMouseDown(float, float, const IMouseMod&) {
  mMouseDown = true;
  SetDirty(false);
}

void IVKnobControl::OnMouseUp(float, float, const IMouseMod&) {
  mMouseDown = false;
  SetDirty(true);
}

void IVKnobControl::OnMouseDrag(float, float, float dX, float dY, const IMouseMod& mod) {
  double gearing = mGearing;
  if (mod.C || mod.S) gearing *= 10.0;
  const double half = 0.5 * static_cast<double>(mWidgetBounds.W());
  // Written as negated comparisons so that NaN is refused along with zero and negative divisors.
  if (!(half > 0.0) || !(gearing > 0.0)) return;
  double delta;
  if (mDirection == EDirection::Vertical) {
    // Upward movement has negative dY, and the minus sign makes it raise the value. With a 60 wide
    // widget and gearing 4, moving up 12 adds -12 / -30 / 4 = 0.1, or 0.01 with Ctrl or Shift.
    delta = static_cast<double>(dY) / -half / gearing;
  } else {
    delta = static_cast<double>(dX) / half / gearing;
  }
  // Movement past either end is dropped, not stored, so reversing the drag takes effect at once.
  SetValue(std::clamp(GetValue() + delta, 0.0, 1.0));
  SetDirty(true);
}

void IVKnobControl::OnMouseDblClick(float, float, const IMouseMod&) {
  SetValueToDefault(0);
}

void IVKnobControl::OnMouseWheel(float, float, const IMouseMod& mod, float d) {
  // The wheel step does not depend on the knob's gearing or size.
  const double step = (mod.C || mod.S) ? 0.001 : 0.01;
  SetValue(std::clamp(GetValue() + step * static_cast<double>(d), 0.0, 1.0));
  SetDirty(true);
}

}  // namespace iplug::igraphics
