#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "fake_delegate.h"
#include "framework/graphics/cairo_canvas.h"
#include "framework/graphics/controls.h"
#include "framework/graphics/headless.h"
#include "resources/embedded_resources.h"

namespace gtest_graphics {
namespace {

// Draws a filled rectangle far larger than its own control rectangle.
class Overdraw : public IControl {
 public:
  Overdraw(const IRECT& r, IColor c) : IControl(r), colour(c) {}
  void Draw(IGraphics& g) override { g.FillRect(colour, mRECT.GetPadded(30.0f)); }

 private:
  IColor colour;
};

TEST(Drawing, EachControlIsClippedToItsRectanglePlusThreeQuarterPixelOnWholePixels) {
  FakeDelegate d;
  IGraphics g(&d, 640, 400);
  g.AttachPanelBackground(IColor(255, 10, 10, 10));
  g.AttachControl(new Overdraw(IRECT(100, 100, 200, 150), IColor(255, 250, 0, 0)));
  RecordingCanvas rec;
  g.DrawRegion(rec, g.GetBounds());
  const std::vector<std::string> clips = rec.Find("SetClip");
  ASSERT_EQ(clips.size(), 2u);
  EXPECT_EQ(clips[0], "SetClip 0,0,640,400");
  EXPECT_EQ(clips[1], "SetClip 99,99,201,151");

  for (float scale : {1.0f, 1.5f}) {
    g.Resize(640, 400, scale, false);
    HeadlessPlatform* h = g.GetHeadless();
    h->RenderAll();
    auto px = [&](float x, float y) {
      return h->Pixel(static_cast<int>(std::floor(x * scale)), static_cast<int>(std::floor(y * scale)));
    };
    EXPECT_EQ(px(150, 125), IColor(255, 250, 0, 0)) << scale;
    EXPECT_EQ(px(98, 125), IColor(255, 10, 10, 10)) << scale;  // beyond the 0.75 pad
    EXPECT_EQ(px(150, 152), IColor(255, 10, 10, 10)) << scale;
    // The pixel holding the pad's right edge (200.75 design units) is drawn whole, not blended
    // by its share of the clip; the next one is not drawn.
    const int edge = static_cast<int>(std::floor(200.75f * scale));
    EXPECT_EQ(h->Pixel(edge, static_cast<int>(125 * scale)), IColor(255, 250, 0, 0)) << scale;
    EXPECT_EQ(h->Pixel(edge + 1, static_cast<int>(125 * scale)), IColor(255, 10, 10, 10)) << scale;
  }
}

TEST(Drawing, AlphaBlendsOverWhatIsBelow) {
  IGraphics g(nullptr, 64, 64);
  g.AttachPanelBackground(IColor(255, 0, 0, 200));
  g.AttachControl(new IPanelControl(IRECT(0, 0, 64, 64), IColor(128, 255, 255, 255)));
  g.GetHeadless()->RenderAll();
  const IColor c = g.GetHeadless()->Pixel(32, 32);
  EXPECT_EQ(c.A, 255);
  EXPECT_NEAR(c.R, 128, 1);
  EXPECT_NEAR(c.B, 228, 1);
}

TEST(Drawing, DottedLineAlternatesEqualDashesStartingWithADash) {
  class Dotted : public IControl {
   public:
    Dotted() : IControl(IRECT(0, 0, 100, 100)) {}
    void Draw(IGraphics& g) override { g.DrawDottedLine(COLOR_WHITE, 0, 10, 10, 10, nullptr, 1.0f, 2.0f); }
  };
  IGraphics g(nullptr, 100, 100);
  g.AttachControl(new Dotted());
  RecordingCanvas rec;
  g.DrawRegion(rec, g.GetBounds());
  const std::vector<std::string> expected = {"DrawLine (255,255,255,255) 0,10 2,10 a1 t1",
                                             "DrawLine (255,255,255,255) 4,10 6,10 a1 t1",
                                             "DrawLine (255,255,255,255) 8,10 10,10 a1 t1"};
  EXPECT_EQ(rec.Find("DrawLine"), expected);
}

TEST(Drawing, RadialLineAndPathClipRegion) {
  class Radial : public IControl {
   public:
    Radial() : IControl(IRECT(0, 0, 100, 100)) {}
    void Draw(IGraphics& g) override {
      g.DrawRadialLine(COLOR_WHITE, 50, 50, 90.0f, 10, 20);  // three o'clock
      g.PathClipRegion(IRECT(50, 50, 500, 500));
      g.PathClipRegion(IRECT(200, 200, 300, 300));  // outside: nothing is drawn
      g.PathClipRegion();
    }
  };
  IGraphics g(nullptr, 640, 400);
  g.AttachControl(new Radial());
  RecordingCanvas rec;
  g.DrawRegion(rec, g.GetBounds());
  EXPECT_EQ(rec.Find("DrawLine")[0], "DrawLine (255,255,255,255) 60,50 70,50 a1 t1");
  const std::vector<std::string> clips = {"SetClip 0,0,101,101", "SetClip 50,50,101,101", "SetClip 0,0,0,0",
                                          "SetClip 0,0,101,101"};
  EXPECT_EQ(rec.Find("SetClip"), clips);
}

TEST(Drawing, RedrawsTheWholeRegionOfADirtyControl) {
  IGraphics g(nullptr, 640, 400);
  g.AttachPanelBackground(COLOR_BLACK);
  IControl* panel = g.AttachControl(new IPanelControl(IRECT(100, 100, 300, 300), COLOR_GRAY));
  IControl* chip = g.AttachControl(new IPanelControl(IRECT(150, 150, 200, 170), COLOR_WHITE));
  g.AttachControl(new IPanelControl(IRECT(400, 100, 500, 200), COLOR_WHITE));
  IRECT region;
  ASSERT_TRUE(g.IsDirty(region));  // everything starts dirty
  EXPECT_FALSE(g.IsDirty(region));
  chip->SetDirty(false);
  ASSERT_TRUE(g.IsDirty(region));
  RecordingCanvas rec;
  g.DrawRegion(rec, region);
  // The background, the panel under the chip and the chip; not the far panel.
  EXPECT_EQ(rec.Find("FillRect").size(), 3u);
  (void)panel;
}

TEST(Drawing, AControlThatMovesRedrawsWhereItWas) {
  IGraphics g(nullptr, 640, 400);
  g.AttachPanelBackground(COLOR_BLACK);
  IControl* title = g.AttachControl(new IPanelControl(IRECT(20, 41, 504, 69), COLOR_WHITE));
  g.GetHeadless()->RenderAll();
  EXPECT_EQ(g.GetHeadless()->Pixel(450, 55), COLOR_WHITE);
  title->SetTargetAndDrawRECTs(IRECT(20, 41, 354, 69));  // the right edge moves left
  EXPECT_TRUE(g.OnFrame());
  EXPECT_EQ(g.GetHeadless()->Pixel(450, 55), COLOR_BLACK);
  EXPECT_EQ(g.GetHeadless()->Pixel(300, 55), COLOR_WHITE);
}

// A panel that can tell the frame its pixels would come out unchanged.
class SteadyPanel : public IPanelControl {
 public:
  using IPanelControl::IPanelControl;
  bool NeedsRedraw() override { return changed; }
  bool changed = true;
};

TEST(Drawing, AFrameWithOneChangedControlPutsOnlyItsRegion) {
  for (float scale : {1.0f, 1.5f, 2.0f}) {
    IGraphics g(nullptr, 640, 400);
    g.Resize(640, 400, scale, false);
    g.AttachPanelBackground(COLOR_BLACK);
    g.AttachControl(new IPanelControl(IRECT(10, 74, 630, 360), COLOR_GRAY));
    IControl* meter = g.AttachControl(new IPanelControl(IRECT(498.3f, 82, 620, 354), COLOR_WHITE));
    IControl* spectrum = g.AttachControl(new IPanelControl(IRECT(22, 108, 478, 252), COLOR_WHITE));
    IControl* knob = g.AttachControl(new IPanelControl(IRECT(50, 310, 82, 342), COLOR_WHITE));
    auto* steady = new SteadyPanel(IRECT(200, 300, 260, 340), COLOR_WHITE);
    g.AttachControl(steady);
    HeadlessPlatform& h = *g.GetHeadless();
    h.RenderAll();
    auto frame = [&] {
      h.renderedRegions.clear();
      const bool drew = g.OnFrame();
      EXPECT_EQ(drew, !h.renderedRegions.empty());
      return h.renderedRegions;
    };
    EXPECT_TRUE(frame().empty()) << "nothing changed";

    meter->SetDirty(false);
    std::vector<IRECT> put = frame();
    ASSERT_EQ(put.size(), 1u) << scale;
    // The control's clip (its rectangle + 0.75), out to whole device pixels.
    const IRECT r = put[0];
    const IRECT want = meter->GetRECT().GetPadded(0.75f);
    EXPECT_LE(r.L, want.L);
    EXPECT_GT(r.L, want.L - 1.0f / scale);
    EXPECT_LE(r.T, want.T);
    EXPECT_GE(r.R, std::min(want.R, 640.0f));
    EXPECT_GE(r.B, want.B);
    EXPECT_LT(r.B, want.B + 1.0f / scale);
    for (float edge : {r.L, r.T, r.R, r.B})
      EXPECT_FLOAT_EQ(edge * scale, std::round(edge * scale)) << "a whole device pixel at scale " << scale;
    EXPECT_FALSE(r.Intersects(spectrum->GetRECT()));
    EXPECT_FALSE(r.Intersects(knob->GetRECT()));

    // Two controls apart: two regions, each drawn once; the knob beside neither stays.
    meter->SetDirty(false);
    spectrum->SetDirty(false);
    put = frame();
    ASSERT_EQ(put.size(), 2u);
    EXPECT_FALSE(put[0].Intersects(put[1]));
    for (const IRECT& p : put) EXPECT_FALSE(p.Intersects(knob->GetRECT()));

    // Overlapping regions are merged: nothing is drawn twice.
    knob->SetDirty(false);
    steady->SetDirty(false);
    g.SetRegionDirty(IRECT(70, 330, 210, 335));
    put = frame();
    ASSERT_EQ(put.size(), 1u);
    EXPECT_TRUE(put[0].Contains(knob->GetRECT()));

    // A dirty control whose pixels would not change puts nothing.
    steady->changed = false;
    steady->SetDirty(false);
    EXPECT_TRUE(frame().empty());
    EXPECT_FALSE(steady->IsDirty()) << "it was polled and is clean";
    steady->changed = true;
    steady->SetDirty(false);
    EXPECT_EQ(frame().size(), 1u);
  }
}

TEST(Drawing, ARowOfTouchingSteadyControlsSettlesAfterOneChanges) {
  // Captions side by side, their padded clips overlapping, marked dirty every frame: when one
  // changes, its region draws its neighbours in part, and they still stand since they would
  // draw what they drew.
  IGraphics g(nullptr, 640, 400);
  g.AttachPanelBackground(COLOR_BLACK);
  std::vector<SteadyPanel*> row;
  for (int i = 0; i < 5; ++i) {
    row.push_back(new SteadyPanel(
        IRECT(112.0f + 74.0f * static_cast<float>(i), 344, 186.0f + 74.0f * static_cast<float>(i), 358), COLOR_GRAY));
    g.AttachControl(row.back());
  }
  HeadlessPlatform& h = *g.GetHeadless();
  h.RenderAll();
  for (SteadyPanel* c : row) c->changed = false;
  auto frame = [&] {
    for (SteadyPanel* c : row) c->SetDirty(false);
    h.renderedRegions.clear();
    g.OnFrame();
    for (SteadyPanel* c : row) c->changed = false;  // drawn: what it shows is current
    return h.renderedRegions;
  };
  EXPECT_TRUE(frame().empty());
  row[2]->changed = true;
  const std::vector<IRECT> put = frame();
  ASSERT_EQ(put.size(), 1u);
  EXPECT_TRUE(put[0].Intersects(row[1]->GetRECT()));  // the neighbours are drawn in part
  EXPECT_TRUE(put[0].Intersects(row[3]->GetRECT()));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(frame().empty()) << "frame " << i << " after the change";
}

}  // namespace
}  // namespace gtest_graphics

namespace gtest_graphics {
namespace {

// A pill with a dot and a label, and a dotted line through it, as live controls are drawn.
class PillWithDots : public IControl {
 public:
  explicit PillWithDots(const IRECT& r) : IControl(r) {}
  void Draw(IGraphics& g) override {
    const IRECT pill(mRECT.L + 10.0f, mRECT.T + 25.0f, mRECT.L + 102.3f, mRECT.T + 47.0f);
    const float rad = 0.5f * pill.H();
    g.FillRoundRect(IColor(255, 40, 40, 40), pill, rad);
    g.DrawRoundRect(IColor(255, 200, 120, 30), pill, rad, nullptr, 1.0f);
    g.FillEllipse(COLOR_WHITE, IRECT(pill.L + 6.0f, pill.MH() - 2.5f, pill.L + 11.0f, pill.MH() + 2.5f));
    g.DrawText(IText(11.0f, IColor(255, 230, 230, 230)), "Bypass", pill);
    g.DrawDottedLine(IColor(179, 255, 255, 255), pill.L + 30.5f, mRECT.T + 4.0f, pill.L + 30.5f, mRECT.B - 4.0f,
                     nullptr, 1.0f, 2.5f);
  }
};

class DiagonalDots : public IControl {
 public:
  explicit DiagonalDots(const IRECT& r) : IControl(r) {}
  void Draw(IGraphics& g) override {
    g.DrawDottedLine(IColor(120, 255, 255, 255), mRECT.L + 3.3f, mRECT.B - 3.0f, mRECT.R - 4.0f, mRECT.T + 3.7f,
                     nullptr, 1.4f, 2.0f);
  }
};

long DifferingChannels(cairo_surface_t* a, cairo_surface_t* b, int& largest) {
  cairo_surface_flush(a);
  cairo_surface_flush(b);
  const unsigned char* pa = cairo_image_surface_get_data(a);
  const unsigned char* pb = cairo_image_surface_get_data(b);
  long n = 0;
  largest = 0;
  for (int y = 0; y < cairo_image_surface_get_height(a); ++y) {
    for (int x = 0; x < 4 * cairo_image_surface_get_width(a); ++x) {
      const int d =
          std::abs(pa[y * cairo_image_surface_get_stride(a) + x] - pb[y * cairo_image_surface_get_stride(b) + x]);

      largest = std::max(largest, d);
      n += d > 0;
    }
  }
  return n;
}

// Shapes that come from masks kept between frames, and the parts of a control left out beside
// a narrow region, leave the pixels as shapes drawn afresh do.
TEST(Drawing, KeptMasksAndShapesBesideTheClipLeaveThePixelsOfAFreshDraw) {
  for (float scale : {1.0f, 1.5f, 2.0f}) {
    IGraphics g(nullptr, 240, 120, 60, 1.0f, ondivale::EmbeddedResources());
    ASSERT_TRUE(g.LoadFont("Roboto-Regular", "Roboto-Regular.ttf"));
    g.Resize(240, 120, scale, false);
    g.AttachPanelBackground(IColor(255, 10, 10, 10));
    g.AttachControl(new PillWithDots(IRECT(30.3f, 15, 160.6f, 87)));
    g.AttachControl(new DiagonalDots(IRECT(170.2f, 10, 235, 110)));
    HeadlessPlatform& h = *g.GetHeadless();
    const int w = h.SurfaceWidth();
    const int ht = h.SurfaceHeight();
    cairo_surface_t* fresh = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, ht);
    {
      g.GetFonts().SetTextMaskCache(false);
      cairo_t* cr = cairo_create(fresh);
      {
        CairoCanvas canvas(cr, static_cast<double>(scale), g.GetFonts());
        g.DrawRegion(canvas, g.GetBounds());
      }
      cairo_destroy(cr);
      g.GetFonts().SetTextMaskCache(true);
    }
    int largest = 0;
    // The first draw makes no masks, the second makes them, the third uses them.
    for (int pass = 0; pass < 3; ++pass) {
      h.RenderAll();
      const long n = DifferingChannels(h.Surface(), fresh, largest);
      EXPECT_LE(largest, 1) << "pass " << pass << " at scale " << scale << ": " << n << " channels differ";
    }
    // Regions that cut through the pill: its right end beside a neighbour, a strip through the
    // label, one through the dots. (Not through the diagonal: where a clip cuts a slanted
    // translucent stroke, cairo blends its pixels a few levels otherwise.)
    for (const IRECT& strip : {IRECT(150, 10, 165, 100), IRECT(60, 30, 62, 70), IRECT(68, 5, 73, 100)}) {
      g.SetRegionDirty(strip);
      EXPECT_TRUE(g.OnFrame());
      DifferingChannels(h.Surface(), fresh, largest);
      EXPECT_LE(largest, 1) << "strip at " << strip.L << " at scale " << scale;
    }
    cairo_surface_destroy(fresh);
  }
}

// A redraw covers whole pixels of the screen: a pixel that the region covered in part would be
// the old frame blended with the new one, and frames of the same look would drift apart.
TEST(Drawing, RedrawingTheSameLookLeavesEveryPixelAsAFullRedrawDoes) {
  for (float scale : {1.0f, 1.5f}) {
    IGraphics g(nullptr, 200, 120, 60, scale);
    g.AttachPanelBackground(IColor(255, 10, 10, 10));
    // Translucent layers over the background, so that edge pixels are blends.
    g.AttachControl(new IPanelControl(IRECT(0, 0, 200, 120), IColor(90, 200, 160, 40)));
    g.AttachControl(new IPanelControl(IRECT(10.3f, 10.6f, 150.2f, 90.7f), IColor(70, 30, 90, 250)));
    IControl* chip = g.AttachControl(new IPanelControl(IRECT(40, 30, 80, 50), IColor(255, 240, 240, 240)));
    HeadlessPlatform* h = g.GetHeadless();
    h->RenderAll();
    std::vector<IColor> full;
    for (int y = 0; y < g.WindowHeight(); ++y)
      for (int x = 0; x < g.WindowWidth(); ++x) full.push_back(h->Pixel(x, y));
    for (int i = 0; i < 40; ++i) {
      chip->SetDirty(false);
      ASSERT_TRUE(g.OnFrame());
    }
    int differing = 0;
    for (int y = 0; y < g.WindowHeight(); ++y)
      for (int x = 0; x < g.WindowWidth(); ++x)
        differing += !(h->Pixel(x, y) == full[static_cast<size_t>(y * g.WindowWidth() + x)]);
    EXPECT_EQ(differing, 0) << scale;
  }
}

}  // namespace
}  // namespace gtest_graphics

namespace gtest_graphics {
namespace {

// A panel whose middle is opaque, as the spectrum display's background is.
class OpaquePanel : public IPanelControl {
 public:
  OpaquePanel(const IRECT& r, IColor c, bool opaque) : IPanelControl(r, c), declare(opaque) {}
  IRECT GetOpaqueRECT() const override { return declare ? GetRECT().GetPadded(-2.0f) : IRECT(); }
  bool declare;
};

TEST(Drawing, WhatAnOpaqueControlCoversBeneathIsNotDrawn) {
  for (float scale : {1.0f, 1.5f}) {
    cairo_surface_t* both[2] = {};
    for (int declare = 0; declare < 2; ++declare) {
      IGraphics g(nullptr, 200, 120);
      g.Resize(200, 120, scale, false);
      g.AttachPanelBackground(IColor(255, 10, 10, 10));
      g.AttachControl(new IPanelControl(IRECT(5, 5, 195, 115), IColor(255, 40, 40, 40)));
      g.AttachControl(new OpaquePanel(IRECT(20.3f, 20, 150, 90), IColor(255, 200, 100, 0), declare != 0));
      // Above it, a translucent one that is drawn whole.
      g.AttachControl(new IPanelControl(IRECT(60, 50, 170, 100), IColor(128, 0, 0, 255)));
      RecordingCanvas rec;
      g.DrawRegion(rec, g.GetBounds());
      const std::vector<std::string> fills = rec.Find("FillRect");
      // Background and panel in up to four strips each around the opaque middle, or whole.
      EXPECT_EQ(fills.size(), declare ? 10u : 4u) << scale;
      g.GetHeadless()->RenderAll();
      both[declare] = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, g.GetHeadless()->SurfaceWidth(),
                                                 g.GetHeadless()->SurfaceHeight());
      cairo_t* cr = cairo_create(both[declare]);
      cairo_set_source_surface(cr, g.GetHeadless()->Surface(), 0, 0);
      cairo_paint(cr);
      cairo_destroy(cr);
    }
    // The same pixels either way.
    cairo_surface_flush(both[0]);
    cairo_surface_flush(both[1]);
    const int bytes = cairo_image_surface_get_stride(both[0]) * cairo_image_surface_get_height(both[0]);
    EXPECT_EQ(std::memcmp(cairo_image_surface_get_data(both[0]), cairo_image_surface_get_data(both[1]),
                          static_cast<std::size_t>(bytes)),
              0)
        << scale;
    cairo_surface_destroy(both[0]);
    cairo_surface_destroy(both[1]);
  }
}

}  // namespace
}  // namespace gtest_graphics
