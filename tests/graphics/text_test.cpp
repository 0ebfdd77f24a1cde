#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <cmath>
#include <filesystem>

#include "fake_delegate.h"
#include "framework/graphics/controls.h"
#include "framework/graphics/headless.h"
#include "resources/embedded_resources.h"

namespace gtest_graphics {
namespace {

const IResource* Find(std::string_view name) {
  for (const IResource& r : ondivale::EmbeddedResources())
    if (r.name == name) return &r;
  return nullptr;
}

// Width of `text` from FreeType's unhinted advances at the em size `em`.
double FreeTypeWidth(const IResource& font, std::string_view text, double em) {
  FT_Library lib;
  FT_Init_FreeType(&lib);
  FT_Face face;
  FT_New_Memory_Face(lib, font.data, static_cast<FT_Long>(font.size), 0, &face);
  double units = 0.0;
  // Each byte is taken as one character and no kerning is added, so this suits ASCII text only.
  for (char ch : text) {
    FT_Fixed adv = 0;
    // FT_LOAD_NO_SCALE returns the advance in font units, so the face needs no size set
    // beforehand.
    FT_Get_Advance(face, FT_Get_Char_Index(face, static_cast<FT_ULong>(ch)), FT_LOAD_NO_SCALE, &adv);
    units += static_cast<double>(adv);
  }
  // Read before FT_Done_Face, which frees the face.
  const double upem = face->units_per_EM;
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return units * em / upem;
}

TEST(Text, MeasuredWidthMatchesFreeTypeAdvancesAtTheEmSizeOfTheSizeRule) {
  IGraphics g(nullptr, 640, 400, 60, 1.0f, ondivale::EmbeddedResources());
  ASSERT_TRUE(g.LoadFont("Roboto-Regular", "Roboto-Regular.ttf"));
  ASSERT_TRUE(g.LoadFont("RobotoCondensed-Bold", "RobotoCondensed-Bold.ttf"));
  ASSERT_TRUE(g.LoadFont("Roboto-Regular", "Roboto-Regular.ttf"));  // twice is harmless
  for (const char* font : {"Roboto-Regular", "RobotoCondensed-Bold"}) {
    const IResource* res = Find(std::string(font) + ".ttf");
    ASSERT_NE(res, nullptr);
    const IText style(12.0f, COLOR_WHITE, font, EAlign::Near);
    IRECT r(0, 0, 300, 20);
    // MeasureText also shrinks the rectangle to the text. With Near alignment and a left edge at
    // 0, its right edge then equals the width.
    const float w = g.MeasureText(style, "Speed 15 s -14.0 LUFS", r);
    // Size is the ascender-to-descender height: em = 12 x 2048 / 2400.
    EXPECT_NEAR(w, FreeTypeWidth(*res, "Speed 15 s -14.0 LUFS", 12.0 * 2048.0 / 2400.0), 1e-3) << font;
    EXPECT_FLOAT_EQ(r.R, w);
    // The same at every draw scale.
    g.Resize(640, 400, 1.5f, false);
    IRECT r2(0, 0, 300, 20);
    EXPECT_FLOAT_EQ(g.MeasureText(style, "Speed 15 s -14.0 LUFS", r2), w);
    g.Resize(640, 400, 1.0f, false);
  }
  IRECT empty(10, 0, 20, 10);
  EXPECT_EQ(g.MeasureText(IText(12.0f), "", empty), 0.0f);
  // With centred text the rectangle shrinks around its middle: 0 to 100 becomes the text's width,
  // still centred on 50.
  IRECT centred(0, 0, 100, 10);
  const float w = g.MeasureText(IText(12.0f, COLOR_WHITE, "Roboto-Regular", EAlign::Center), "ABC", centred);
  EXPECT_FLOAT_EQ(centred.MW(), 50.0f);
  EXPECT_FLOAT_EQ(centred.W(), w);
}

TEST(Text, RendersTheEditorsNonAsciiGlyphsAndSurvivesInvalidUtf8) {
  IGraphics g(nullptr, 320, 120, 60, 1.0f, ondivale::EmbeddedResources());
  ASSERT_TRUE(g.LoadFont("Roboto-Regular", "Roboto-Regular.ttf"));
  g.AttachPanelBackground(COLOR_BLACK);
  const IText style(20.0f, COLOR_WHITE, "Roboto-Regular", EAlign::Near);
  // U+2212, U+00B7, U+2013, U+2026, U+201C, U+201D, each alone in its own box.
  const char* glyphs[] = {"\xE2\x88\x92", "\xC2\xB7", "\xE2\x80\x93", "\xE2\x80\xA6", "\xE2\x80\x9C", "\xE2\x80\x9D"};
  for (int i = 0; i < 6; ++i) {
    g.AttachControl(new ITextControl(
        IRECT(10.0f + 40.0f * static_cast<float>(i), 10, 40.0f + 40.0f * static_cast<float>(i), 40), glyphs[i], style));
    IRECT r;
    EXPECT_GT(g.MeasureText(style, glyphs[i], r), 1.0f) << i;
  }
  // Truncated sequences, a stray continuation byte, an overlong form, a missing glyph.
  g.AttachControl(new ITextControl(IRECT(10, 60, 310, 100), "Vox \xE2\x88 \x80 \xC0\xAF \xF0\x9F\x8E\xB8 end", style));
  HeadlessPlatform* h = g.GetHeadless();
  h->RenderAll();
  cairo_t* cr = cairo_create(h->Surface());
  EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
  cairo_destroy(cr);
  for (int i = 0; i < 6; ++i) {
    int lit = 0;
    for (int y = 10; y < 40; ++y)
      for (int x = 10 + 40 * i; x < 40 + 40 * i; ++x) lit += h->Pixel(x, y).R > 128 ? 1 : 0;
    EXPECT_GT(lit, 2) << "glyph " << i << " drew nothing";
  }
  int lit = 0;
  for (int y = 60; y < 100; ++y)
    for (int x = 120; x < 310; ++x) lit += h->Pixel(x, y).R > 128 ? 1 : 0;
  EXPECT_GT(lit, 10);  // text after the bad bytes still draws
  const char* out = std::getenv("ONDIVALE_SHOT_DIR");
  if (out) h->WritePNG(std::string(out) + "/glyphs.png");
}

TEST(Text, MiddleAlignedBaselineFollowsTheSizeRule) {
  IGraphics g(nullptr, 200, 100, 60, 1.0f, ondivale::EmbeddedResources());
  ASSERT_TRUE(g.LoadFont("Roboto-Regular", "Roboto-Regular.ttf"));
  g.AttachPanelBackground(COLOR_BLACK);
  // "_" sits on the baseline: its lowest lit row is just below middle + 0.2917 x size.
  g.AttachControl(new ITextControl(IRECT(0, 0, 200, 100), "H", IText(48.0f, COLOR_WHITE, "Roboto-Regular")));
  HeadlessPlatform* h = g.GetHeadless();
  h->RenderAll();
  // Both start values lie outside rows 0 to 99, so a surface with no bright pixel fails the checks
  // below.
  int lowest = -1;
  int highest = 1000;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x)
      if (h->Pixel(x, y).R > 128) {
        lowest = std::max(lowest, y);
        highest = std::min(highest, y);
      }
  // 50 is the middle of the box, and 0.2917 x 48 adds 14, giving a baseline near 64. The lowest
  // row gets + 1 because its bottom edge is what touches the baseline. The top of the "H" is
  // expected 1456 / 2400 x 48 = 29.12 higher, near 34.9.
  const double baseline = 50.0 + 0.2917 * 48.0;
  EXPECT_NEAR(lowest + 1, baseline, 1.0);
  // Cap height of Roboto is 1456 units.
  EXPECT_NEAR(highest, baseline - 1456.0 / 2400.0 * 48.0, 1.0);
}

}  // namespace
}  // namespace gtest_graphics
