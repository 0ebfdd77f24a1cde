// The stock controls the editor uses as they are: a filled panel, a text label, an SVG
// image and the vector knob.
#pragma once

#include <string>
#include <string_view>

#include "framework/graphics/icontrol.h"
#include "framework/graphics/isvg.h"

namespace iplug::igraphics {

// Fills its rectangle; ignores the mouse.
class IPanelControl : public IControl {
 public:
  IPanelControl(const IRECT& bounds, const IColor& colour, bool drawFrame = false);
  void Draw(IGraphics& g) override;

 private:
  IColor mColour;
  bool mDrawFrame;
};

// Fills its background and draws its text; ignores the mouse.
class ITextControl : public IControl {
 public:
  ITextControl(const IRECT& bounds, std::string_view str = "", const IText& text = IText(),
               const IColor& background = COLOR_TRANSPARENT);
  void Draw(IGraphics& g) override;
  // Marks dirty only when the text changed.
  virtual void SetStr(std::string_view str);
  const std::string& GetStr() const { return mStr; }

 protected:
  std::string mStr;
  IColor mBackground;
};

// Draws an SVG scaled to fit its rectangle.
class ISVGControl : public IControl {
 public:
  ISVGControl(const IRECT& bounds, const ISVG& svg, bool useLayer = false);
  void Draw(IGraphics& g) override;

 private:
  ISVG mSVG;
};

// A vector knob bound to one parameter. The widget is the rectangle scaled about its centre
// by the style's widget fraction and is also the hit area. Value angle = a1 + (a2 - a1) v
// degrees (0 at twelve o'clock, clockwise); vertical drags change the value by
// dY / (-half widget width) / gearing (gearing x10 with Ctrl or Shift); the wheel moves it
// 0.01 per notch (0.001 with Ctrl or Shift); a double-click returns it to the default.
class IVKnobControl : public IControl {
 public:
  IVKnobControl(const IRECT& bounds, int paramIdx, std::string_view label = "", const IVStyle& style = DefaultStyle(),
                bool valueIsEditable = false, bool valueInWidget = false, float a1 = -135.0f, float a2 = 135.0f,
                float aAnchor = -135.0f, EDirection direction = EDirection::Vertical, double gearing = 4.0,
                float trackSize = 2.0f);

  void Draw(IGraphics& g) override;
  bool IsHit(float x, float y) const override;
  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) override;
  void OnMouseDblClick(float x, float y, const IMouseMod& mod) override;
  void OnMouseWheel(float x, float y, const IMouseMod& mod, float d) override;
  void OnResize() override;

  // The value arc from the anchor to the value angle.
  virtual void DrawIndicatorTrack(IGraphics& g, float angle, float cx, float cy, float radius);
  virtual void DrawWidget(IGraphics& g);

 protected:
  IVStyle mStyle;
  std::string mLabelStr;
  IRECT mWidgetBounds;
  float mAngle1;
  float mAngle2;
  float mAnchorAngle;
  EDirection mDirection;
  double mGearing;
  float mTrackSize;
  bool mMouseDown = false;
};

}  // namespace iplug::igraphics
