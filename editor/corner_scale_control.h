// The grip in the bottom-right corner that scales the editor window by dragging and puts it back
// to its design size by a double-click.
#pragma once

#include "framework/graphics/icontrol.h"

class CornerScaleControl : public iplug::igraphics::IControl {
 public:
  CornerScaleControl(const iplug::igraphics::IRECT& bounds, float baseWidth, float minScale, float maxScale,
                     const iplug::igraphics::IColor& colour, const iplug::igraphics::IColor& hoverColour);

  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDblClick(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;
  void Draw(iplug::igraphics::IGraphics& g) override;

 private:
  void ResizeTo(float scale);

  float baseWidth;
  float minScale;
  float maxScale;
  iplug::igraphics::IColor colour;
  iplug::igraphics::IColor hoverColour;
  float dragStartWidth = 0.0f;
  float dragSum = 0.0f;
  bool cursorSet = false;
  iplug::igraphics::ECursor previousCursor = iplug::igraphics::ECursor::ARROW;
};
