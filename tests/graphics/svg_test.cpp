/*
 * Loads SVG images from a resource table through IGraphics and checks both the good and the
 * failing path. The logo is drawn into the headless surface and judged by counting pixels of its
 * two colours, while a missing name, cut-off markup, a zero width and a null buffer must each give
 * an ISVG that is not valid.
 */
#include <gtest/gtest.h>

#include "framework/graphics/controls.h"
#include "framework/graphics/headless.h"
#include "framework/graphics/svg_impl.h"
#include "resources/embedded_resources.h"

namespace gtest_graphics {
namespace {

using namespace iplug::igraphics;

TEST(Svg, LogoLoadsAndDrawsScaledToFit) {
  IGraphics g(nullptr, 160, 40, 60, 2.0f, ondivale::EmbeddedResources());
  ISVG logo = g.LoadSVG("ondivale-lockup.svg", "px", 72.0f);
  ASSERT_TRUE(logo.IsValid());
  EXPECT_FLOAT_EQ(logo.W(), 144.0f);
  EXPECT_FLOAT_EQ(logo.H(), 24.0f);
  g.AttachPanelBackground(IColor(255, 10, 10, 10));
  const float h = 18.0f;
  // The width follows the logo's proportions: 18 x 144 / 24 = 108, so the rectangle runs from x 10
  // to 118.
  g.AttachControl(new ISVGControl(IRECT(10, 11, 10 + h * logo.W() / logo.H(), 11 + h), logo));
  HeadlessPlatform* p = g.GetHeadless();
  p->RenderAll();
  // The mark's ring is green, the word light grey.
  int green = 0, grey = 0;
  for (int y = 0; y < p->SurfaceHeight(); ++y)
    for (int x = 0; x < p->SurfaceWidth(); ++x) {
      const IColor c = p->Pixel(x, y);
      if (c.G > 150 && c.R < 100) ++green;
      if (c.R > 150 && c.G > 150 && c.B > 150) ++grey;
    }
  EXPECT_GT(green, 50);
  EXPECT_GT(grey, 200);
  if (const char* out = std::getenv("ONDIVALE_SHOT_DIR")) p->WritePNG(std::string(out) + "/logo.png");
}

TEST(Svg, MissingEmptyOrBrokenIsNotLoaded) {
  static const unsigned char kBroken[] = "<svg xmlns='http://www.w3.org/2000/svg'><rect";
  static const unsigned char kZero[] = "<svg xmlns='http://www.w3.org/2000/svg' width='0' height='10'/>";
  // The size leaves out the literal's terminating zero byte, which is not part of the markup.
  const IResource table[] = {{"broken.svg", kBroken, sizeof kBroken - 1}, {"zero.svg", kZero, sizeof kZero - 1}};
  IGraphics g(nullptr, 100, 100, 60, 1.0f, table);
  EXPECT_FALSE(g.LoadSVG("missing.svg").IsValid());
  EXPECT_FALSE(g.LoadSVG("broken.svg").IsValid());
  EXPECT_FALSE(g.LoadSVG("zero.svg").IsValid());
  EXPECT_FALSE(LoadSVGFromMemory(nullptr, 0, "px", 72.0f).IsValid());
}

}  // namespace
}  // namespace gtest_graphics
