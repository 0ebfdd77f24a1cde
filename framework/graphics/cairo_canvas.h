// The canvas that draws with cairo. Its user space is in design units: the constructor
// scales the context by the total scale. Fills use the non-zero rule; strokes are centred
// with butt caps and miter joins (limit 10); everything is anti-aliased.
#pragma once

#include <cairo.h>

#include <array>
#include <vector>

#include "framework/graphics/canvas.h"
#include "framework/graphics/fonts.h"
#include "framework/graphics/polygon_raster.h"

namespace iplug::igraphics {

class CairoCanvas final : public Canvas {
 public:
  // Draws on `cr` (not owned) with design units scaled by `scale`.
  CairoCanvas(cairo_t* cr, double scale, FontManager& fonts);
  ~CairoCanvas() override;
  CairoCanvas(const CairoCanvas&) = delete;
  CairoCanvas& operator=(const CairoCanvas&) = delete;

  void SetClip(const IRECT& r) override;
  void FillRect(const IColor& c, const IRECT& r, float alpha) override;
  void DrawRect(const IColor& c, const IRECT& r, float alpha, float thickness) override;
  void FillRoundRect(const IColor& c, const IRECT& r, float radius, float alpha) override;
  void DrawRoundRect(const IColor& c, const IRECT& r, float radius, float alpha, float thickness) override;
  void FillEllipse(const IColor& c, const IRECT& r, float alpha) override;
  void DrawEllipse(const IColor& c, const IRECT& r, float alpha, float thickness) override;
  void FillTriangle(const IColor& c, float x1, float y1, float x2, float y2, float x3, float y3, float alpha) override;
  void DrawLine(const IColor& c, float x1, float y1, float x2, float y2, float alpha, float thickness) override;
  void DrawLines(const IColor& c, const std::vector<float>& ends, float alpha, float thickness) override;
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
  std::shared_ptr<PixelCopy> CopyPixels(const IRECT& r, std::shared_ptr<PixelCopy> reuse) override;
  bool PastePixels(const PixelCopy& copy) override;

  // Paths of straight lines are filled and stroked by the canvas's own polygons (exact
  // coverage, see polygon_raster.h), and kept masks (texts, badges) are blended, by the canvas
  // itself where it can; off, cairo draws them all.
  void SetPathRaster(bool on) { mRasterPaths = on; }

 private:
  void Source(const IColor& c, float alpha);
  void FlushLines();
  // Whether what is drawn within (l, t)-(r, b) (design units, ink and anti-aliasing included)
  // lies wholly outside the clip, so that drawing it would change no pixel.
  bool OutsideClip(double l, double t, double r, double b) const;
  // Whether a mask put at device (left, top) lies on whole pixels of the clip.
  bool MaskInsideClip(double left, double top, cairo_surface_t* mask, const cairo_matrix_t& m) const;
  // Paints colour `c` through a coverage mask put at device (left, top), where it lies on whole
  // pixels of the clip; false (nothing drawn) where there is no mask or it does not.
  bool PutMask(cairo_surface_t* mask, double left, double top, const cairo_matrix_t& m, const IColor& c, float alpha);
  void Stroke(float thickness);
  void RoundRectPath(const IRECT& r, float radius);
  void ArcPath(float cx, float cy, float r, float a1, float a2);
  // Empties cairo's path and the recorded one.
  void NewPath();
  // The recorded path handed to cairo, where the canvas does not draw it itself.
  void PathToCairo();
  // Fills (`stroke` 0) or strokes the recorded path with the canvas's own polygons where the
  // target is an image, the user space a plain scale and move and the clip one rectangle of
  // whole pixels; false (nothing drawn) otherwise.
  bool RasterPath(const IColor& c, float alpha, float stroke);
  // Where the canvas may put pixels itself: an image target (no group), a plain scale and
  // move, and the clip SetClip set. Its pixels wholly inside the clip (device pixels, right
  // and bottom exclusive), and whether the clip lies on whole pixels.
  struct OwnDrawing {
    cairo_surface_t* target = nullptr;
    bool opaque = false;  // no alpha channel
    bool whole = false;
    cairo_matrix_t matrix{};
    int left = 0, top = 0, right = 0, bottom = 0;
  };
  bool OwnTarget(OwnDrawing& own) const;
  // A colour at an alpha as the premultiplied 8-bit pixel cairo makes of it.
  static std::uint32_t OwnPixel(const IColor& c, float alpha);

  cairo_t* mCr;
  FontManager& mFonts;
  FontManager::Layout mLayout;  // reused between text calls
  IRECT mClip;                  // the clip SetClip set (empty: none set)
  bool mClipSet = false;        // SetClip has run
  float mScale;                 // device pixels per design unit
  // The path that PathMoveTo, PathLineTo and PathClose built, in design units: its points and,
  // per subpath, where its points begin and whether it was closed.
  struct RecordedPath {
    struct SubPath {
      std::size_t begin;
      bool closed;
    };
    std::vector<RasterPoint> points;
    std::vector<SubPath> subpaths;
    bool afterClose = false;  // closed last: a line goes on from the subpath's first point
    void Clear() {
      points.clear();
      subpaths.clear();
      afterClose = false;
    }
  };
  RecordedPath mPath;
  bool mRasterPaths = true;
  // Lines waiting to be stroked together, and how: a few paths of lines that share no pixel.
  struct LineBatch {
    std::vector<IRECT> boxes;  // each line's reach
    std::vector<float> ends;   // x1, y1, x2, y2 per line
  };
  std::array<LineBatch, 3> mLineBatches;
  bool mLines = false;
  IColor mLineColour;
  float mLineAlpha = 1.0f;
  float mLineThickness = 1.0f;
};

}  // namespace iplug::igraphics
