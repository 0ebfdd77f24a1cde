// The drawing surface behind IGraphics' primitives. Every coordinate is in design units;
// the canvas owns the transform to device pixels. CairoCanvas draws pixels; RecordingCanvas
// (tests) logs each call so that drawing logic can be checked without pixels.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/graphics/igraphics_types.h"

namespace iplug::igraphics {

class ISVG;

// Pixels copied from a drawing surface, to be put back later (a canvas's own kind).
class PixelCopy {
 public:
  virtual ~PixelCopy() = default;
};

// Measures text in design units. The font-backed measurer and the fake measurer of the
// tests implement it; measuring never needs a drawing pass.
class ITextMeasurer {
 public:
  virtual ~ITextMeasurer() = default;
  virtual float MeasureText(const IText& text, std::string_view utf8) = 0;
};

class Canvas {
 public:
  virtual ~Canvas() = default;

  // Replaces the clip with `r` (design units). An empty rectangle clips everything away.
  virtual void SetClip(const IRECT& r) = 0;

  virtual void FillRect(const IColor& c, const IRECT& r, float alpha) = 0;
  virtual void DrawRect(const IColor& c, const IRECT& r, float alpha, float thickness) = 0;
  virtual void FillRoundRect(const IColor& c, const IRECT& r, float radius, float alpha) = 0;
  virtual void DrawRoundRect(const IColor& c, const IRECT& r, float radius, float alpha, float thickness) = 0;
  virtual void FillEllipse(const IColor& c, const IRECT& r, float alpha) = 0;
  virtual void DrawEllipse(const IColor& c, const IRECT& r, float alpha, float thickness) = 0;
  virtual void FillTriangle(const IColor& c, float x1, float y1, float x2, float y2, float x3, float y3,
                            float alpha) = 0;
  virtual void DrawLine(const IColor& c, float x1, float y1, float x2, float y2, float alpha, float thickness) = 0;
  // Lines of one colour and width that recur together (the dots of a dotted line), as x1, y1,
  // x2, y2 per line; drawn as one DrawLine each unless the canvas keeps them.
  virtual void DrawLines(const IColor& c, const std::vector<float>& ends, float alpha, float thickness) {
    for (size_t i = 0; i + 3 < ends.size(); i += 4)
      DrawLine(c, ends[i], ends[i + 1], ends[i + 2], ends[i + 3], alpha, thickness);
  }
  // Angles in degrees, 0 at twelve o'clock, clockwise; drawn from a1 to a2.
  virtual void DrawArc(const IColor& c, float cx, float cy, float r, float a1, float a2, float alpha,
                       float thickness) = 0;
  virtual void FillArc(const IColor& c, float cx, float cy, float r, float a1, float a2, float alpha) = 0;

  virtual void PathClear() = 0;
  virtual void PathMoveTo(float x, float y) = 0;
  virtual void PathLineTo(float x, float y) = 0;
  virtual void PathClose() = 0;
  virtual void PathFill(const IColor& c, float alpha) = 0;
  virtual void PathStroke(const IColor& c, float thickness, float alpha) = 0;

  virtual void DrawText(const IText& text, std::string_view utf8, const IRECT& r) = 0;
  virtual void DrawSVG(const ISVG& svg, const IRECT& r, float alpha) = 0;

  // The surface's pixels in `r` as drawn so far, or null where the canvas keeps no pixels (a
  // recording) or `r` does not lie on whole device pixels.
  // `reuse`, a copy taken before that no one else holds, may be filled again instead of a new
  // one being made.
  virtual std::shared_ptr<PixelCopy> CopyPixels(const IRECT& r, std::shared_ptr<PixelCopy> reuse) {
    (void)r;
    (void)reuse;
    return nullptr;
  }
  // Puts a copy back exactly where it was taken, within the clip; false when it no longer fits
  // (another scale, another kind of surface).
  virtual bool PastePixels(const PixelCopy& copy) {
    (void)copy;
    return false;
  }
};

// Logs every call as one line of text with its coordinates, colours and strings, e.g.
// "FillRect (255,20,20,20) 10,74,630,360 a1". Numbers print with up to 3 decimals.
class RecordingCanvas final : public Canvas {
 public:
  std::vector<std::string> ops;

  void Clear() { ops.clear(); }
  // Lines that start with `prefix`.
  std::vector<std::string> Find(std::string_view prefix) const;

  void SetClip(const IRECT& r) override;
  void FillRect(const IColor& c, const IRECT& r, float alpha) override;
  void DrawRect(const IColor& c, const IRECT& r, float alpha, float thickness) override;
  void FillRoundRect(const IColor& c, const IRECT& r, float radius, float alpha) override;
  void DrawRoundRect(const IColor& c, const IRECT& r, float radius, float alpha, float thickness) override;
  void FillEllipse(const IColor& c, const IRECT& r, float alpha) override;
  void DrawEllipse(const IColor& c, const IRECT& r, float alpha, float thickness) override;
  void FillTriangle(const IColor& c, float x1, float y1, float x2, float y2, float x3, float y3, float alpha) override;
  void DrawLine(const IColor& c, float x1, float y1, float x2, float y2, float alpha, float thickness) override;
  void DrawArc(const IColor& c, float cx, float cy, float r, float a1, float a2, float alpha, float thickness) override;
  void FillArc(const IColor& c, float cx, float cy, float r, float a1, float a2, float alpha) override;
  void PathClear() override;
  void PathMoveTo(float x, float y) override;
  void PathLineTo(float x, float y) override;
  void PathClose() override;
  void PathFill(const IColor& c, float alpha) override;
  void PathStroke(const IColor& c, float thickness, float alpha) override;
  void DrawText(const IText& text, std::string_view utf8, const IRECT& r) override;
  void DrawSVG(const ISVG& svg, const IRECT& r, float alpha) override;
};

// A text measurer for tests: every UTF-8 character is 0.5 x size wide.
class FakeTextMeasurer final : public ITextMeasurer {
 public:
  float MeasureText(const IText& text, std::string_view utf8) override;
};

}  // namespace iplug::igraphics
