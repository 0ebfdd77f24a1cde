#include "editor/corner_scale_control.h"

#include <algorithm>

#include "framework/graphics/igraphics.h"

using namespace iplug::igraphics;

CornerScaleControl::CornerScaleControl(const IRECT& bounds, float base, float minimum, float maximum,
                                       const IColor& normal, const IColor& hover)
    : IControl(bounds), baseWidth(base), minScale(minimum), maxScale(maximum), colour(normal), hoverColour(hover) {}

void CornerScaleControl::OnMouseDown(float, float, const IMouseMod&) {
  IGraphics* g = GetUI();
  if (!g) return;
  dragStartWidth = static_cast<float>(static_cast<int>(static_cast<float>(g->Width()) * g->GetDrawScale()));
  dragSum = 0.0f;
}

void CornerScaleControl::OnMouseDrag(float, float, float dX, float dY, const IMouseMod&) {
  IGraphics* g = GetUI();
  if (!g) return;
  // The larger movement counts: right or down grows the window, up and left shrinks it. Summing
  // screen pixels keeps the result independent of how the movement is split into events.
  dragSum += std::max(dX, dY) * g->GetDrawScale();
  // With a base of 640, a press at 800 pixels and a sum of 80 give 880 / 640 = 1.375. The sum is
  // not limited, so movement past a limit has to be taken back first.
  float scale = (dragStartWidth + dragSum) / baseWidth;
  if (minScale > scale) scale = minScale;
  if (scale > maxScale) scale = maxScale;
  ResizeTo(scale);
}

void CornerScaleControl::OnMouseDblClick(float, float, const IMouseMod&) {
  ResizeTo(1.0f);
}

void CornerScaleControl::ResizeTo(float scale) {
  IGraphics* g = GetUI();
  if (!g || scale == g->GetDrawScale()) return;
  g->Resize(g->Width(), g->Height(), scale, true);
}

void CornerScaleControl::OnMouseOver(float x, float y, const IMouseMod& mod) {
  // Saves the cursor once per hover; a second save would store the resize cursor itself and
  // OnMouseOut would restore that.
  if (!cursorSet) {
    if (IGraphics* g = GetUI()) previousCursor = g->SetMouseCursor(ECursor::SIZENWSE);
    cursorSet = true;
  }
  IControl::OnMouseOver(x, y, mod);
}

void CornerScaleControl::OnMouseOut() {
  if (cursorSet) {
    if (IGraphics* g = GetUI()) g->SetMouseCursor(previousCursor);
    cursorSet = false;
  }
  IControl::OnMouseOut();
}

void CornerScaleControl::Draw(IGraphics& g) {
  const IRECT& b = mRECT;
  g.FillTriangle(mMouseIsOver ? hoverColour : colour, b.L, b.B, b.R, b.T, b.R, b.B, &mBlend);
}
