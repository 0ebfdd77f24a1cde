#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "fake_delegate.h"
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

TEST(Drawing, EachControlIsClippedToItsRectanglePlusThreeQuarterPixel) {
  FakeDelegate d;
  IGraphics g(&d, 640, 400);
  g.AttachPanelBackground(IColor(255, 10, 10, 10));
  g.AttachControl(new Overdraw(IRECT(100, 100, 200, 150), IColor(255, 250, 0, 0)));
  RecordingCanvas rec;
  g.DrawRegion(rec, g.GetBounds());
  const std::vector<std::string> clips = rec.Find("SetClip");
  ASSERT_EQ(clips.size(), 2u);
  EXPECT_EQ(clips[0], "SetClip 0,0,640,400");
  EXPECT_EQ(clips[1], "SetClip 99.25,99.25,200.75,150.75");

  for (float scale : {1.0f, 1.5f}) {
    g.Resize(640, 400, scale, false);
    HeadlessPlatform* h = g.GetHeadless();
    h->RenderAll();
    auto px = [&](float x, float y) {
      return h->Pixel(static_cast<int>(std::floor(x * scale)), static_cast<int>(std::floor(y * scale)));
    };
    EXPECT_EQ(px(150, 125), IColor(255, 250, 0, 0)) << scale;
    EXPECT_EQ(px(98, 125), IColor(255, 10, 10, 10)) << scale;  // beyond the 0.75 px pad
    EXPECT_EQ(px(150, 152), IColor(255, 10, 10, 10)) << scale;
    // The pixel holding the clip's right edge (200.75 design units) is a blend.
    const IColor edge = px(200.75f, 125);
    EXPECT_GT(edge.R, 10) << scale;
    EXPECT_LT(edge.R, 250) << scale;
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
  const std::vector<std::string> clips = {"SetClip 0,0,100.75,100.75", "SetClip 50,50,100.75,100.75", "SetClip 0,0,0,0",
                                          "SetClip 0,0,100.75,100.75"};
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
