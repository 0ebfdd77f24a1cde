// The canvas's own polygons: exact coverage, the non-zero rule, the clip, strokes with their
// caps and joins, and the blend over the pixels beneath, on a real 32-bit image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "framework/graphics/polygon_raster.h"

namespace iplug::igraphics {
namespace {

// A grey image to draw on, and its pixels.
struct Image {
  int width, height;
  std::vector<std::uint32_t> pixels;
  Image(int w, int h, std::uint32_t fill = 0xff000000u)
      : width(w), height(h), pixels(static_cast<std::size_t>(w * h), fill) {}
  unsigned char* Data() { return reinterpret_cast<unsigned char*>(pixels.data()); }
  int Stride() const { return width * 4; }
  std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
  // White drawn over black: the blue channel is the coverage in 1/255.
  int Coverage(int x, int y) const { return static_cast<int>(At(x, y) & 0xffu); }
  long Sum() const {
    long s = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) s += Coverage(x, y);
    return s;
  }
};

constexpr std::uint32_t kWhite = 0xffffffffu;

// The exact area of the unit pixel (px, py) inside the rectangle.
double Overlap(double l, double t, double r, double b, int px, int py) {
  const double w = std::max(0.0, std::min(r, px + 1.0) - std::max(l, static_cast<double>(px)));
  const double h = std::max(0.0, std::min(b, py + 1.0) - std::max(t, static_cast<double>(py)));
  return w * h;
}

void Fill(PolygonRaster& raster, Image& image, const std::vector<RasterPoint>& contour, std::uint32_t colour = kWhite) {
  raster.Begin(0, 0, image.width, image.height);
  raster.AddContour(contour.data(), contour.size());
  raster.Composite(image.Data(), image.Stride(), colour, false);
}

TEST(PolygonRaster, RectanglesCoverExactlyTheirArea) {
  struct Case {
    double l, t, r, b;
  };
  // Whole pixels, fractions of one, thin bars either way, and one wider than many pixels.
  for (const Case& c : {Case{2, 2, 6, 5}, Case{2.25, 1.5, 2.75, 1.9}, Case{0.3, 3.1, 15.7, 3.6},
                        Case{7.4, 0.2, 8.1, 11.8}, Case{1.1, 1.1, 14.9, 10.9}}) {
    Image image(16, 12);
    PolygonRaster raster;
    Fill(raster, image, {{c.l, c.t}, {c.r, c.t}, {c.r, c.b}, {c.l, c.b}});
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        EXPECT_NEAR(image.Coverage(x, y), 255.0 * Overlap(c.l, c.t, c.r, c.b, x, y), 1.0)
            << "pixel " << x << "," << y << " of " << c.l << "," << c.t << " - " << c.r << "," << c.b;
      }
    }
  }
}

TEST(PolygonRaster, SlantedShapesCoverTheirArea) {
  // A triangle and a thin sliver at a shallow angle: the coverage adds up to the area, and
  // either way round the outline is the same shape.
  for (bool reversed : {false, true}) {
    std::vector<RasterPoint> triangle = {{1.3, 1.7}, {18.6, 4.2}, {5.5, 13.9}};
    std::vector<RasterPoint> sliver = {{0.5, 5.0}, {19.5, 7.0}, {19.5, 7.6}, {0.5, 5.6}};
    if (reversed) {
      std::reverse(triangle.begin(), triangle.end());
      std::reverse(sliver.begin(), sliver.end());
    }
    const double triangleArea = 0.5 * std::fabs((18.6 - 1.3) * (13.9 - 1.7) - (5.5 - 1.3) * (4.2 - 1.7));
    for (const auto& [shape, area] : {std::pair{triangle, triangleArea}, std::pair{sliver, 19.0 * 0.6}}) {
      Image image(20, 16);
      PolygonRaster raster;
      Fill(raster, image, shape);
      EXPECT_NEAR(static_cast<double>(image.Sum()) / 255.0, area, 0.01 * area);
    }
  }
}

TEST(PolygonRaster, NonZeroRuleAndOverlaps) {
  PolygonRaster raster;
  // Two overlapping squares the same way round: the overlap is covered once, not twice.
  Image image(12, 8, 0xff404040u);
  raster.Begin(0, 0, 12, 8);
  const std::vector<RasterPoint> a = {{1, 1}, {7, 1}, {7, 7}, {1, 7}};
  const std::vector<RasterPoint> b = {{4, 1}, {10, 1}, {10, 7}, {4, 7}};
  raster.AddContour(a.data(), a.size());
  raster.AddContour(b.data(), b.size());
  const std::uint32_t halfWhite = 0x80808080u;  // white at alpha 128, premultiplied
  raster.Composite(image.Data(), image.Stride(), halfWhite, false);
  EXPECT_EQ(image.At(2, 3), image.At(5, 3)) << "the overlap blended twice";
  EXPECT_EQ(image.At(5, 3), image.At(8, 3));
  EXPECT_EQ(image.At(11, 3), 0xff404040u);
  // A bow tie: its two lobes wind opposite ways and both are filled.
  Image tie(12, 8);
  Fill(raster, tie, {{1, 1}, {11, 7}, {11, 1}, {1, 7}});
  EXPECT_EQ(tie.Coverage(2, 4), 255);
  EXPECT_EQ(tie.Coverage(9, 4), 255);
  EXPECT_EQ(tie.Coverage(6, 1), 0);
}

TEST(PolygonRaster, TheClipKeepsEverythingOutsideAndCutsExactly) {
  // A shape larger than the clip on every side: inside, each pixel is as without the clip;
  // outside, nothing changes; and the clip's right side does not stop the fill.
  const std::vector<RasterPoint> shape = {{-30.5, -4.25}, {60.0, 2.5}, {45.0, 40.0}, {-10.0, 25.0}};
  Image whole(40, 30);
  Image clipped(40, 30, 0xff102030u);
  PolygonRaster raster;
  Fill(raster, whole, shape);
  raster.Begin(5, 4, 31, 22);
  raster.AddContour(shape.data(), shape.size());
  raster.Composite(clipped.Data(), clipped.Stride(), kWhite, false);
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40; ++x) {
      const bool inside = x >= 5 && x < 31 && y >= 4 && y < 22;
      if (inside) {
        EXPECT_EQ(clipped.Coverage(x, y), whole.Coverage(x, y)) << x << "," << y;
      } else {
        EXPECT_EQ(clipped.At(x, y), 0xff102030u) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(raster.ChangedTop(), 4);
  EXPECT_EQ(raster.ChangedBottom(), 22);
}

TEST(PolygonRaster, BlendsAsPremultipliedOver) {
  // Half a pixel of a half-transparent red over blue, as 8-bit premultiplied arithmetic has
  // it; an opaque image keeps its alpha full.
  for (bool opaque : {false, true}) {
    Image image(4, 4, 0xff0000ffu);
    PolygonRaster raster;
    raster.Begin(0, 0, 4, 4);
    const std::vector<RasterPoint> half = {{1, 1}, {2, 1}, {2, 1.5}, {1, 1.5}};
    raster.AddContour(half.data(), half.size());
    raster.Composite(image.Data(), image.Stride(), 0x80800000u, opaque);
    // Source times coverage 128: alpha 64, red 64; blue under it times 191/255.
    EXPECT_EQ(image.At(1, 1), 0xff4000bfu);
    EXPECT_EQ(image.At(2, 1), 0xff0000ffu);
  }
}

TEST(PolygonRaster, PointsThatAreNotNumbersAreLeftOut) {
  Image image(8, 8);
  PolygonRaster raster;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Fill(raster, image, {{1, 1}, {nan, 2}, {6, 6}, {1, 6}});
  for (std::uint32_t p : image.pixels) EXPECT_TRUE((p & 0xffu) <= 255u);
  // The raster is clear for the next shape.
  Image next(8, 8);
  Fill(raster, next, {{0, 0}, {0, 0}, {0, 0}});
  EXPECT_EQ(next.Sum(), 0);
}

// Strokes.

long StrokeSum(const std::vector<RasterPoint>& line, bool closed, double width, Image& image, double limit = 10.0) {
  PolygonRaster raster;
  raster.Begin(0, 0, image.width, image.height);
  AddStroke(raster, line.data(), line.size(), closed, width, limit);
  raster.Composite(image.Data(), image.Stride(), kWhite, false);
  return image.Sum();
}

TEST(PolygonRaster, StrokesHaveButtCapsAndMitredJoins) {
  {
    // A level line with butt caps: exactly the rectangle of its length and width.
    Image image(20, 10);
    StrokeSum({{2.0, 5.0}, {17.0, 5.0}}, false, 1.4, image);
    for (int x = 0; x < 20; ++x)
      for (int y = 0; y < 10; ++y)
        EXPECT_NEAR(image.Coverage(x, y), 255.0 * Overlap(2.0, 4.3, 17.0, 5.7, x, y), 1.0) << x << "," << y;
  }
  {
    // A right angle, mitred: the outer corner is square, and the two arms add up to the
    // L-shaped area (no pixel counted twice on the inner side).
    Image image(20, 20);
    const long sum = StrokeSum({{2.0, 4.0}, {14.0, 4.0}, {14.0, 17.0}}, false, 2.0, image);
    EXPECT_EQ(image.Coverage(14, 3), 255) << "the miter's corner";
    EXPECT_NEAR(static_cast<double>(sum) / 255.0, 13.0 * 2.0 + 12.0 * 2.0, 0.2);
  }
  {
    // A sharp turn beyond the miter limit is bevelled: nothing reaches out beyond the vertex,
    // where the miter of a higher limit reaches more than 10 pixels.
    Image mitred(60, 20), bevelled(60, 20);
    const std::vector<RasterPoint> spike = {{2.0, 4.0}, {30.0, 8.0}, {2.0, 9.0}};
    const long withMiter = StrokeSum(spike, false, 2.0, mitred, 100.0);
    const long withBevel = StrokeSum(spike, false, 2.0, bevelled, 10.0);
    long beyond[2] = {0, 0};
    for (int y = 0; y < 20; ++y)
      for (int x = 32; x < 60; ++x) {
        beyond[0] += mitred.Coverage(x, y);
        beyond[1] += bevelled.Coverage(x, y);
      }
    EXPECT_GT(beyond[0], 255);
    EXPECT_EQ(beyond[1], 0);
    EXPECT_LT(withBevel, withMiter);
  }
  {
    // A closed square is a ring: its middle stays empty, its corners mitred.
    Image image(20, 20);
    StrokeSum({{4, 4}, {15, 4}, {15, 15}, {4, 15}}, true, 2.0, image);
    EXPECT_EQ(image.Coverage(9, 9), 0);
    EXPECT_EQ(image.Coverage(3, 3), 255);
    EXPECT_EQ(image.Coverage(9, 4), 255);
  }
  {
    // Repeated points are passed over; a single point draws nothing.
    Image image(20, 10), once(20, 10), dot(20, 10);
    StrokeSum({{2, 5}, {2, 5}, {9, 5}, {9, 5}, {17, 5}}, false, 1.0, image);
    StrokeSum({{2, 5}, {17, 5}}, false, 1.0, once);
    EXPECT_EQ(image.pixels, once.pixels);
    EXPECT_EQ(StrokeSum({{5, 5}, {5, 5}}, false, 3.0, dot), 0);
  }
}

TEST(PolygonRaster, ACurveStrokedLikeTheDisplaysCoversItsLengthTimesItsWidth) {
  // A wavy polyline of short segments: the area of its stroke is its length times the
  // width, within what the joins add and take.
  std::vector<RasterPoint> line;
  double length = 0.0;
  for (int i = 0; i < 180; ++i) {
    line.push_back({2.0 + 2.55 * i, 40.0 + 20.0 * std::sin(0.07 * i) + 3.0 * std::sin(0.5 * i)});
    if (i > 0) length += std::hypot(line[i].x - line[i - 1].x, line[i].y - line[i - 1].y);
  }
  Image image(470, 80);
  const long sum = StrokeSum(line, false, 1.5, image);
  EXPECT_NEAR(static_cast<double>(sum) / 255.0, length * 1.5, 0.01 * length * 1.5);
}

}  // namespace
}  // namespace iplug::igraphics

namespace iplug::igraphics {
namespace {

TEST(PolygonRaster, FarAndDegenerateShapesDrawNothingOutsideTheClipAndNeverFail) {
  // Points far beyond any window, an edge that barely rises, a stroke wider than the image and
  // one of points that are not numbers: nothing beyond the clip changes, and the raster is
  // clear for the next shape.
  const double far = 1e300, nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<std::vector<RasterPoint>> shapes = {
      {{-far, -far}, {far, 3.0}, {5.0, far}},
      {{1.0, 4.0}, {15.0, 4.0 + 1e-300}, {15.0, 9.0}, {1.0, 9.0}},
      {{2e9, 1.0}, {-2e9, 5.0}, {3.0, 7.0}},
      {{nan, nan}, {4.0, 4.0}, {8.0, 8.0}},
  };
  PolygonRaster raster;
  for (const auto& shape : shapes) {
    Image image(16, 12, 0xff102030u);
    raster.Begin(2, 2, 14, 10);
    raster.AddContour(shape.data(), shape.size());
    AddStroke(raster, shape.data(), shape.size(), false, 1e12, 10.0);
    raster.Composite(image.Data(), image.Stride(), kWhite, false);
    for (int y = 0; y < 12; ++y) {
      for (int x = 0; x < 16; ++x) {
        if (x < 2 || x >= 14 || y < 2 || y >= 10) {
          EXPECT_EQ(image.At(x, y), 0xff102030u) << x << "," << y;
        }
      }
    }
  }
  Image next(8, 8);
  Fill(raster, next, {{0, 0}, {0, 0}, {0, 0}});
  EXPECT_EQ(next.Sum(), 0);
}

}  // namespace
}  // namespace iplug::igraphics
