#include "editor/ring_knob_control.h"

#include "framework/graphics/igraphics.h"

using namespace iplug::igraphics;

// Sweep -135 to +135 degrees from twelve o'clock, anchored at the start; vertical drag, gearing 4,
// a 2-pixel track; no label and no value text.
RingKnobControl::RingKnobControl(const IRECT& bounds, int paramIdx, const IVStyle& style, const IColor& ring)
    : IVKnobControl(bounds, paramIdx, "", style, false, false, -135.0f, 135.0f, -135.0f, EDirection::Vertical, 4.0,
                    2.0f),
      ringColour(ring) {}

void RingKnobControl::DrawIndicatorTrack(IGraphics& g, float angle, float cx, float cy, float radius) {
  if (mTrackSize > 0.0f) g.DrawArc(ringColour, cx, cy, radius, mAngle1, mAngle2, &mBlend, mTrackSize);
  IVKnobControl::DrawIndicatorTrack(g, angle, cx, cy, radius);
}
