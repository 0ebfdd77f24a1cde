// Anti-aliased polygons with exact coverage, blended over 32-bit pixels: the canvas's paths of
// straight lines (the spectrum's curves and areas) are filled and stroked here instead of by
// cairo's sampling scan converter, whose cost grows with the sixteen sample rows it walks per
// pixel row for every edge. Here an edge adds the signed area it covers to the cells of each
// pixel row it crosses, and a row's running sum is then each pixel's coverage (non-zero rule:
// the magnitude, capped at 1). The work follows the edges and the cells they touch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace iplug::igraphics {

// A point in device pixels.
struct RasterPoint {
  double x = 0.0;
  double y = 0.0;
};

class PolygonRaster {
 public:
  // Starts a shape within the clip (device pixels, right and bottom exclusive). Nothing
  // outside it is touched.
  void Begin(int left, int top, int right, int bottom);
  // One closed contour: the last point joins the first.
  void AddContour(const RasterPoint* points, std::size_t count);
  // Blends `premultiplied` (0xAARRGGBB, colour times alpha) over the pixels of an image whose
  // rows are `stride` bytes apart, each pixel by its coverage, and leaves the cells clear for
  // the next shape. `opaque`: the image has no alpha (its pixels count as opaque).
  void Composite(unsigned char* data, int stride, std::uint32_t premultiplied, bool opaque);
  // The rows that Composite changed last, top and bottom exclusive (device pixels); empty
  // when it changed none.
  int ChangedTop() const { return mTop + mChangedTop; }
  int ChangedBottom() const { return mTop + mChangedBottom; }

 private:
  void AddEdge(double x0, double y0, double x1, double y1);
  // An edge within the clip's columns, y0 < y1, both within the clip's rows.
  void AddInsideEdge(double x0, double y0, double x1, double y1, float dir);
  void Touch(int row, int first, int last);

  int mLeft = 0;
  int mTop = 0;
  int mWidth = 0;
  int mHeight = 0;
  int mStride = 0;             // cells a row
  std::vector<float> mCells;   // coverage steps, row after row
  std::vector<int> mRowFirst;  // the first and last cell touched in each row
  std::vector<int> mRowLast;
  // Per row, a bit for every block of 32 cells that an edge touched: the sweep passes over the
  // others as runs of one coverage.
  static constexpr int kBlockShift = 5;
  std::vector<std::uint64_t> mBlocks;
  int mBlockWords = 1;  // words a row
  int mFirstRow = 0;    // the rows touched, last inclusive (first > last: none)
  int mLastRow = -1;
  int mChangedTop = 0;
  int mChangedBottom = 0;
};

// Blends `premultiplied` over `count` pixels whole, with the arithmetic of Composite.
void BlendColour(std::uint32_t* pixels, int count, std::uint32_t premultiplied, bool opaque);

// Blends `premultiplied` over `count` pixels, each by its byte of `coverage` (a row of a mask),
// with the arithmetic of Composite.
void BlendCoverage(std::uint32_t* pixels, const unsigned char* coverage, int count, std::uint32_t premultiplied,
                   bool opaque);

// Adds the outline of a line of `width` along the polyline: butt caps at the ends of an open
// one, joins mitred up to `miterLimit` (miter length over width) and bevelled beyond. A closed
// polyline goes on through its first point. Points that repeat are passed over; fewer than two
// distinct points draw nothing.
void AddStroke(PolygonRaster& raster, const RasterPoint* points, std::size_t count, bool closed, double width,
               double miterLimit);

}  // namespace iplug::igraphics
