// Renders the whole editor into PNG files (beside the test binary) in a few states, to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <sstream>

#include "editor_fixture.h"
#include "editor/settings_hooks.h"
#include "editor/spectrum_control.h"
#include "framework/graphics/cairo_canvas.h"
#include "tests/support/ondivale_probe.h"

namespace ondivale::editor_testing {
namespace {

// A plausible live view: a pink-ish input with a bass bump and a dip, a target with spread,
// the output close to the target, and a correction.
void FillView(dsp::SpectrumView& v, bool correcting) {
  const auto& f = dsp::kGridFrequencies;
  for (std::size_t i = 0; i < f.size(); ++i) {
    const double oct = std::log2(f[i] / 1000.0);
    v.active[i] = true;
    v.targetCurve[i] = -1.2 * oct;
    v.targetSpread[i] = 2.5 + 0.4 * std::fabs(oct);
    const double bump = 7.0 * std::exp(-std::pow(std::log2(f[i] / 80.0), 2.0));
    const double dip = -6.0 * std::exp(-std::pow(std::log2(f[i] / 3000.0) * 1.5, 2.0));
    const double wiggle = 1.5 * std::sin(static_cast<double>(i) * 0.7);
    v.inputCurve[i] = v.targetCurve[i] + bump + dip + 0.5 * wiggle;
    v.inputFastCurve[i] = v.inputCurve[i] + wiggle;
    v.outputCurve[i] = v.targetCurve[i] + 0.3 * (bump + dip);
    v.correctionCurve[i] = -0.7 * (bump + dip);
  }
  v.inputValid = true;
  v.outputValid = correcting;
  v.correcting = correcting;
  v.readouts.valid = true;
  v.readouts.tilt = 0.8;
  v.readouts.bandOffset = {5.2, -0.4, -3.6, 1.1};
  v.readouts.bandWeight = {1.0, 0.9, 0.4, 0.8};
  v.fadeShown = 1.0;
}

class Render : public EditorFixture {};

TEST_F(Render, WholeEditorInItsStates) {
  struct State {
    const char* name;
    bool correcting;
    bool live;
    float scale;
    bool bypassed;
  };
  for (const State& s :
       {State{"editor-idle", false, false, 1.0f, false}, State{"editor-live", false, true, 1.0f, false},
        State{"editor-correcting", true, true, 1.0f, false}, State{"editor-correcting-x2", true, true, 2.0f, false},
        State{"editor-bypassed", true, true, 1.0f, true}}) {
    SetParam(kCorrect, s.correcting ? 1.0 : 0.0);
    SetParam(kBypass, s.bypassed ? 1.0 : 0.0);
    IGraphics& g = OpenEditor();
    g.Resize(kEditorWidth, kEditorHeight, s.scale, false);
    plugin->OnIdle();
    // The idle call's refresh found no audio; a live view stands in for what it would build.
    if (s.live) {
      FillView(Probe(*plugin).view(), s.correcting);
      Probe(*plugin).meterReadings().shortTermLufs.store(-12.6f);
      Probe(*plugin).meterReadings().truePeakRecent.store(-0.4f);
    }
    Headless().RenderAll();
    EXPECT_TRUE(Headless().WritePNG(PngPath(s.name))) << s.name;
    EXPECT_EQ(Headless().SurfaceWidth(), static_cast<int>(640 * s.scale));
    auto px = [&](float x, float y) {
      return Headless().Pixel(static_cast<int>(x * s.scale), static_cast<int>(y * s.scale));
    };
    EXPECT_EQ(px(5, 200), IColor(255, 10, 10, 10)) << s.name << ": window background";
    EXPECT_EQ(px(5, 5), IColor(255, 17, 17, 17)) << s.name << ": preset bar";
    EXPECT_EQ(px(625, 365), IColor(255, 10, 10, 10)) << s.name;
    // The main panel; the bypass shade lies over it in its own colour, within rounding.
    EXPECT_NEAR(px(12, 200).R, 20, s.bypassed ? 1 : 0) << s.name;
    // The display's dark background at a spot no curve reaches (just under the top edge).
    const IColor display = px(470, 110);
    if (s.bypassed) {
      EXPECT_LT(display.R, 20) << s.name;
    } else {
      EXPECT_EQ(display, IColor(255, 15, 15, 15)) << s.name;
    }
    CloseEditor();
  }
}

}  // namespace
}  // namespace ondivale::editor_testing

namespace ondivale::editor_testing {
namespace {

// Music-like noise through the real audio path with the editor open: the display rings, the
// idle refresh and the meters feed the window as they do in a host.
TEST_F(Render, RealAudioThroughTheAudioPath) {
  plugin->SetSampleRate(48000.0);
  plugin->SetBlockSize(960);
  plugin->SetChannelConnections(2, 2);
  plugin->SetRenderingOffline(false);
  plugin->OnReset();
  SetParam(kCorrect, 1.0);
  IGraphics& g = OpenEditor();

  // White noise through a gentle low-pass (a falling spectrum) with a boosted low end.
  std::uint32_t seed = 12345;
  auto noise = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
  };
  double lp = 0.0, bass = 0.0;
  std::vector<double> left(960), right(960), outL(960), outR(960);
  for (int block = 0; block < 400; ++block) {  // 8 s, one idle call per 20 ms block
    for (int i = 0; i < 960; ++i) {
      const double x = noise();
      lp += 0.15 * (x - lp);
      bass += 0.01 * (x - bass);
      left[static_cast<std::size_t>(i)] = 0.25 * (lp + 6.0 * bass);
      right[static_cast<std::size_t>(i)] = 0.9 * left[static_cast<std::size_t>(i)] + 0.02 * x;
    }
    double* in[2] = {left.data(), right.data()};
    double* out[2] = {outL.data(), outR.data()};
    plugin->ProcessBlock(in, out, 960);
    plugin->OnIdle();
  }
  EXPECT_TRUE(Probe(*plugin).view().inputValid);
  EXPECT_TRUE(Probe(*plugin).view().correcting);
  EXPECT_TRUE(Probe(*plugin).view().readouts.valid);
  EXPECT_GT(Probe(*plugin).meterReadings().shortTermLufs.load(), -60.0f);
  Headless().RenderAll();
  EXPECT_TRUE(Headless().WritePNG(PngPath("editor-real-audio")));
  // The short-term value is drawn where the panel shows it: bright pixels in the value row.
  int bright = 0;
  for (int y = 100; y < 140; ++y)
    for (int x = 510; x < 610; ++x) bright += Headless().Pixel(x, y).R > 200 ? 1 : 0;
  EXPECT_GT(bright, 50);
  (void)g;
}

}  // namespace
}  // namespace ondivale::editor_testing

namespace ondivale::editor_testing {
namespace {

// The largest difference of any colour channel between two renders of the same size, and the
// number of pixels that differ at all.
struct PixelDiff {
  int maxChannel = 0;
  long pixels = 0;
  IRECT where;  // the pixels that differ, in physical pixels
};
std::ostream& operator<<(std::ostream& os, const PixelDiff& d) {
  return os << d.pixels << " pixels differ, by up to " << d.maxChannel << ", within (" << d.where.L << ", " << d.where.T
            << ", " << d.where.R << ", " << d.where.B << ")";
}
PixelDiff Compare(cairo_surface_t* a, cairo_surface_t* b, int* over8 = nullptr) {
  PixelDiff d;
  cairo_surface_flush(a);
  cairo_surface_flush(b);
  const int w = cairo_image_surface_get_width(a);
  const int h = cairo_image_surface_get_height(a);
  if (w != cairo_image_surface_get_width(b) || h != cairo_image_surface_get_height(b)) return {255, -1, IRECT()};
  const unsigned char* pa = cairo_image_surface_get_data(a);
  const unsigned char* pb = cairo_image_surface_get_data(b);
  const int sa = cairo_image_surface_get_stride(a);
  const int sb = cairo_image_surface_get_stride(b);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int m = 0;
      for (int c = 0; c < 4; ++c) m = std::max(m, std::abs(pa[y * sa + 4 * x + c] - pb[y * sb + 4 * x + c]));
      d.maxChannel = std::max(d.maxChannel, m);
      if (over8 && m > 8) ++*over8;
      if (m > 0) {
        const IRECT px(static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + 1),
                       static_cast<float>(y + 1));
        d.where = d.pixels == 0 ? px : d.where.Union(px);
        ++d.pixels;
      }
    }
  }
  return d;
}

}  // namespace
}  // namespace ondivale::editor_testing

namespace ondivale::editor_testing {
namespace {

// The window as the frames left it, next to the whole window drawn afresh without any cache.
PixelDiff FramesAgainstFreshDraw(IGraphics& g) {
  HeadlessPlatform& h = *g.GetHeadless();
  cairo_surface_t* fresh = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, h.SurfaceWidth(), h.SurfaceHeight());
  cairo_t* cr = cairo_create(fresh);
  g.SetDrawCaches(false);
  {
    CairoCanvas canvas(cr, static_cast<double>(g.GetTotalScale()), g.GetFonts());
    g.DrawRegion(canvas, g.GetBounds());
  }
  g.SetDrawCaches(true);
  cairo_destroy(cr);
  const PixelDiff d = Compare(h.Surface(), fresh);
  if (d.maxChannel > 0) {
    // Both, to look at.
    cairo_surface_write_to_png(fresh, PngPath("mismatch-fresh").c_str());
    h.WritePNG(PngPath("mismatch-frames"));
  }
  cairo_surface_destroy(fresh);
  return d;
}

// The measured curves of a live view over the target the idle refresh smoothed.
void FillLiveCurves(dsp::SpectrumView& v, double phase) {
  const auto& f = dsp::kGridFrequencies;
  for (std::size_t i = 0; i < f.size(); ++i) {
    const double oct = std::log2(f[i] / 1000.0);
    const double shape = 6.0 * std::sin(0.9 * oct + phase) + 1.5 * std::sin(0.37 * static_cast<double>(i));
    v.inputCurve[i] = v.targetCurve[i] + shape;
    v.inputFastCurve[i] = v.inputCurve[i] + std::sin(static_cast<double>(i) + 3.0 * phase);
    v.outputCurve[i] = v.targetCurve[i] + 0.3 * shape;
    v.correctionCurve[i] = -0.6 * shape;
  }
  v.inputValid = v.outputValid = true;
  v.readouts.valid = true;
  v.readouts.tilt = 0.1 * phase;
  v.readouts.bandOffset = {4.0, -1.0, 2.5, -3.5};
  v.fadeShown = 1.0;
}

// Frame after frame, each drawing only what changed with the caches the frames keep, the window
// shows what a fresh draw of the whole window without any cache shows: through new curves, a new
// output curve over an unchanged input, a change of accent colour, resolution, target, window
// scale, a hovered handle, a bypass and frames where nothing changed.
TEST_F(Render, FramesDrawWhatAFreshDrawDraws) {
  SetParam(kCorrect, 1.0);
  IGraphics& g = OpenEditor();
  double phase = 0.0;
  double outputShift = 0.0;
  bool live = true;
  auto frame = [&] {
    plugin->OnIdle();
    if (live) {
      FillLiveCurves(Probe(*plugin).view(), phase);
      for (double& level : Probe(*plugin).view().outputCurve) level += outputShift;
    }
    Probe(*plugin).meterReadings().shortTermLufs.store(static_cast<float>(-14.0 + phase));
    return g.OnFrame();
  };
  struct Step {
    const char* what;
    std::function<void()> change;
  };
  const std::vector<Step> steps = {
      {"the first frames", [] {}},
      {"new curves", [&] { phase += 0.3; }},
      {"a new output curve over the same input", [&] { outputShift += 1.5; }},
      {"an accent colour", [&] { SetAccentColourHook(*plugin, 3); }},
      {"a resolution", [&] { SetResolutionHook(*plugin, 0); }},
      {"a target",
       [&] {
         std::lock_guard<std::mutex> lock(Probe(*plugin).targetMutex());
         for (std::size_t i = 0; i < dsp::kGridPoints; ++i) {
           Probe(*plugin).currentTarget().curve[i] = 3.0 * std::sin(0.05 * static_cast<double>(i));
           Probe(*plugin).currentTarget().spread[i] = 4.0;
         }
       }},
      {"window scale 1.5", [&] { g.Resize(kEditorWidth, kEditorHeight, 1.5f, false); }},
      {"new curves at 1.5", [&] { phase += 0.3; }},
      {"a new output curve at 1.5", [&] { outputShift -= 2.5; }},
      {"window scale 2", [&] { g.Resize(kEditorWidth, kEditorHeight, 2.0f, false); }},
      {"a hovered handle",
       [&] {
         auto* spectrum = dynamic_cast<ondivale_panel::SpectrumControl*>(g.GetControlWithTag(2));
         ASSERT_NE(spectrum, nullptr);
         Move(spectrum->XOfFrequency(2000.0), 150.0f, false);
         EXPECT_EQ(spectrum->HoverHandle(), 1);
       }},
      {"the pointer gone", [&] { g.OnMouseLeave(); }},
      {"bypassed", [&] { SetParam(kBypass, 1.0); }},
      {"active again, no signal",
       [&] {
         SetParam(kBypass, 0.0);
         live = false;
       }},
  };
  g.GetHeadless()->RenderAll();
  for (const Step& step : steps) {
    step.change();
    frame();
    frame();
    // A text drawn from its mask and one filled as outlines may round a level apart (measured:
    // never more than 1, in a few pixels); a stale picture differs by far more.
    const PixelDiff d = FramesAgainstFreshDraw(g);
    EXPECT_LE(d.maxChannel, 1) << "after " << step.what << ": " << d;
  }
  // Nothing changed: the frame draws nothing, and the window is still right.
  frame();
  EXPECT_FALSE(frame()) << "an unchanged frame draws nothing";
  EXPECT_LE(FramesAgainstFreshDraw(g).maxChannel, 1);
}

}  // namespace
}  // namespace ondivale::editor_testing

namespace ondivale::editor_testing {
namespace {

// The spectrum's curves and areas, filled and stroked by the canvas's own polygons, look as
// cairo draws them: the whole live window drawn both ways at each window scale differs only
// along the anti-aliased edges, mostly by a few levels. (Cairo counts coverage on 15 sample
// rows a pixel, so an edge that runs nearly level through a pixel comes out up to 1/30 of it
// off, about 8 levels an edge; the own polygons' coverage is exact.) A curve off by a pixel, a
// missing join or a cap the wrong way round would differ by far more, in many pixels.
TEST_F(Render, OwnPolygonsDrawWhatCairoDraws) {
  SetParam(kCorrect, 1.0);
  IGraphics& g = OpenEditor();
  for (float scale : {1.0f, 1.5f, 2.0f}) {
    g.Resize(kEditorWidth, kEditorHeight, scale, false);
    plugin->OnIdle();
    FillLiveCurves(Probe(*plugin).view(), 0.7);
    g.SetDrawCaches(false);
    cairo_surface_t* both[2] = {};
    for (int own = 0; own < 2; ++own) {
      HeadlessPlatform& h = *g.GetHeadless();
      both[own] = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, h.SurfaceWidth(), h.SurfaceHeight());
      cairo_t* cr = cairo_create(both[own]);
      {
        CairoCanvas canvas(cr, static_cast<double>(g.GetTotalScale()), g.GetFonts());
        canvas.SetPathRaster(own != 0);
        g.DrawRegion(canvas, g.GetBounds());
      }
      cairo_destroy(cr);
    }
    g.SetDrawCaches(true);
    int over8 = 0;
    const PixelDiff d = Compare(both[0], both[1], &over8);
    cairo_surface_write_to_png(both[0], PngPath("polygons-cairo").c_str());
    cairo_surface_write_to_png(both[1], PngPath("polygons-own").c_str());
    // The spectrum display's pixels, for the share that differs.
    const double s = static_cast<double>(scale);
    const double display = 456.0 * 144.0 * s * s;
    std::printf("scale %.1f: %s (%.1f %% of the display), %d by more than 8\n", s,
                (std::ostringstream() << d).str().c_str(), 100.0 * static_cast<double>(d.pixels) / display, over8);
    EXPECT_GT(d.pixels, 0) << "both drawn by cairo?";
    EXPECT_LE(d.maxChannel, 24) << "at scale " << scale << ": " << d;
    EXPECT_LT(static_cast<double>(d.pixels), 0.05 * display) << "at scale " << scale << ": " << d;
    EXPECT_LE(over8, 20) << "at scale " << scale << ": " << d;
    cairo_surface_destroy(both[0]);
    cairo_surface_destroy(both[1]);
  }
}

}  // namespace
}  // namespace ondivale::editor_testing

namespace ondivale::editor_testing {
namespace {

// New readouts draw the readouts' columns, not the two switches that their bounds reach under
// at the left; the window still shows what a fresh draw shows.
TEST_F(Render, NewReadoutsLeaveTheSwitchesBesideThemBe) {
  SetParam(kCorrect, 1.0);
  IGraphics& g = OpenEditor();
  FillLiveCurves(Probe(*plugin).view(), 0.2);
  g.GetHeadless()->RenderAll();
  for (double tilt : {0.4, -2.5, 5.0}) {
    Probe(*plugin).view().readouts.tilt = tilt;
    g.GetControlWithTag(4)->SetDirty(false);
    g.GetHeadless()->renderedRegions.clear();
    ASSERT_TRUE(g.OnFrame());
    for (const IRECT& r : g.GetHeadless()->renderedRegions) {
      EXPECT_FALSE(r.Intersects(IRECT(20, 256, 112, 278).GetPadded(0.75f))) << "the Correct switch drawn";
      EXPECT_FALSE(r.Intersects(IRECT(20, 282, 112, 304).GetPadded(0.75f))) << "the Freeze switch drawn";
    }
    EXPECT_LE(FramesAgainstFreshDraw(g).maxChannel, 1) << "tilt " << tilt;
  }
}

}  // namespace
}  // namespace ondivale::editor_testing
