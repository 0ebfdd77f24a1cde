// Full editor frames into a cairo image surface. The "fps" counter is frames per second of one
// core; the editor asks for 60.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "framework/graphics/cairo_canvas.h"
#include "framework/graphics/controls.h"
#include "framework/graphics/headless.h"
#include "module/editor_wiring.h"
#include "plugin/ondivale.h"
#include "resources/embedded_resources.h"

namespace {

using namespace iplug::igraphics;

// A curve of the spectrum display's kind: 180 points across the width.
class CurveControl : public IControl {
 public:
  CurveControl(const IRECT& r, IColor c, float startPhase) : IControl(r), colour(c), phase(startPhase) {}
  void Draw(IGraphics& g) override {
    g.FillRect(IColor(255, 20, 20, 20), mRECT);
    for (int k = 0; k < 9; ++k) {
      const float x = mRECT.L + mRECT.W() * static_cast<float>(k) / 8.0f;
      g.DrawLine(IColor(18, 250, 250, 250), x, mRECT.T, x, mRECT.B);
    }
    g.PathClear();
    for (int i = 0; i < 180; ++i) {
      const float x = mRECT.L + mRECT.W() * static_cast<float>(i) / 179.0f;
      const float y = mRECT.MH() + 0.3f * mRECT.H() * std::sin(0.07f * static_cast<float>(i) + phase);
      if (i == 0)
        g.PathMoveTo(x, y);
      else
        g.PathLineTo(x, y);
    }
    g.PathStroke(colour, 1.5f);
  }

 private:
  IColor colour;
  float phase;
};

// The primitives of the editor's design: a panel, four 180-point curves, six knobs with
// captions, readouts, pills, the title, the status line and the logo.
void SyntheticLayout(IGraphics& g) {
  g.LoadFont("Roboto-Regular", "Roboto-Regular.ttf");
  g.LoadFont("RobotoCondensed-Bold", "RobotoCondensed-Bold.ttf");
  g.AttachPanelBackground(IColor(255, 10, 10, 10));
  g.AttachControl(new IPanelControl(IRECT(10, 74, 630, 360), IColor(255, 20, 20, 20)));
  for (int c = 0; c < 4; ++c)
    g.AttachControl(
        new CurveControl(IRECT(22, 108, 478, 252), IColor(255, 21 + 50 * c, 232 - 40 * c, 121), static_cast<float>(c)));
  const IText caption(10.0f, IColor(107, 250, 250, 250), "Roboto-Regular", EAlign::Center);
  const IVStyle knobStyle = DefaultStyle().WithColor(kX1, IColor(255, 21, 232, 121)).WithWidgetFrac(0.92f);
  for (float x : {66.0f, 149.0f, 223.0f, 297.0f, 371.0f, 445.0f}) {
    g.AttachControl(new IVKnobControl(IRECT(x - 16, 310, x + 16, 342), -1, "", knobStyle));
    g.AttachControl(new ITextControl(IRECT(x - 37, 344, x + 37, 358),
                                     "50 % \xC2\xB7 \xE2\x88\x92"
                                     "1.2 dB",
                                     caption));
  }
  const IText readout(15.0f, IColor(255, 250, 250, 250), "Roboto-Regular", EAlign::Center);
  for (float x : {149.0f, 223.0f, 297.0f, 371.0f, 445.0f})
    g.AttachControl(new ITextControl(IRECT(x - 36, 260, x + 36, 306), "+0.7", readout));
  g.AttachControl(new ITextControl(IRECT(498, 150, 620, 200),
                                   "\xE2\x88\x92"
                                   "14.2",
                                   IText(40.0f, IColor(255, 250, 250, 250), "RobotoCondensed-Bold", EAlign::Center)));
  g.AttachControl(new ITextControl(IRECT(20, 41, 504, 69), "#3: Vox",
                                   IText(21.0f, IColor(255, 250, 250, 250), "RobotoCondensed-Bold", EAlign::Near)));
  g.AttachControl(new ITextControl(IRECT(300, 373, 620, 387), "Ondivale 0.4.17 \xC2\xB7 0 samples latency",
                                   IText(12.0f, IColor(77, 250, 250, 250), "Roboto-Regular", EAlign::Far)));
  ISVG logo = g.LoadSVG("ondivale-lockup.svg");
  if (logo.IsValid()) g.AttachControl(new ISVGControl(IRECT(20, 371, 20 + 18 * logo.W() / logo.H(), 389), logo));
}

void Frames(benchmark::State& state, IGraphics& g) {
  HeadlessPlatform* h = g.GetHeadless();
  for (auto _ : state) {
    // OnFrame redraws only what is dirty, so without this call later iterations would have little
    // or nothing to draw.
    g.SetAllControlsDirty();
    g.OnFrame();
    benchmark::DoNotOptimize(h->Surface());
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SyntheticEditorFrame(benchmark::State& state) {
  // The argument is the drawing scale: 2 gives 1280 by 800 pixels, four times as many as 1.
  IGraphics g(nullptr, 640, 400, 60, static_cast<float>(state.range(0)), ondivale::EmbeddedResources());
  SyntheticLayout(g);
  Frames(state, g);
}
BENCHMARK(BM_SyntheticEditorFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The plug-in's own editor: its make-graphics and layout hooks on a real plug-in object.
void BM_PluginEditorFrame(benchmark::State& state) {
  auto plugin = std::make_unique<ondivale::Ondivale>(iplug::InstanceInfo{}, ondivale::kEditorHooks);
  std::unique_ptr<IGraphics> g(plugin->mMakeGraphicsFunc());
  g->Resize(640, 400, static_cast<float>(state.range(0)), false);
  plugin->SetUI(g.get());
  g->SetLayoutFunc(plugin->mLayoutFunc);
  g->RunLayout();
  Frames(state, *g);
  plugin->SetUI(nullptr);
  g.reset();
}
BENCHMARK(BM_PluginEditorFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The spectrum display's curves drawn by the canvas's own polygons (own:1) or by cairo (own:0),
// side by side: a 1.5-unit stroke of 180 points, the same curve dashed (4 on, 3 off, one path
// of short subpaths) and the area under it filled translucent, in a display of 456 x 144 units.
enum class CurveShape { kStroke, kDashed, kArea };
void DrawCurve(CairoCanvas& canvas, CurveShape shape, float phase) {
  const float L = 22.0f, T = 108.0f, W = 456.0f, H = 144.0f;
  std::vector<float> x(180), y(180);
  for (int i = 0; i < 180; ++i) {
    x[static_cast<size_t>(i)] = L + W * static_cast<float>(i) / 179.0f;
    y[static_cast<size_t>(i)] = T + 0.5f * H + 0.3f * H * std::sin(0.07f * static_cast<float>(i) + phase) +
                                4.0f * std::sin(0.9f * static_cast<float>(i));
  }
  canvas.PathClear();
  if (shape == CurveShape::kDashed) {
    bool on = true;
    float left = 4.0f;
    for (size_t i = 0; i + 1 < x.size(); ++i) {
      const float len = std::hypot(x[i + 1] - x[i], y[i + 1] - y[i]);
      for (float pos = 0.0f; pos < len;) {
        const float step = std::min(left, len - pos);
        if (on) {
          if (left == 4.0f)
            canvas.PathMoveTo(x[i] + (x[i + 1] - x[i]) * pos / len, y[i] + (y[i + 1] - y[i]) * pos / len);
          canvas.PathLineTo(x[i] + (x[i + 1] - x[i]) * (pos + step) / len,
                            y[i] + (y[i + 1] - y[i]) * (pos + step) / len);
        }
        pos += step;
        left -= step;
        if (left <= 0.001f) {
          on = !on;
          left = on ? 4.0f : 3.0f;
        }
      }
    }
    canvas.PathStroke(IColor(190, 250, 250, 250), 1.4f, 1.0f);
    return;
  }
  if (shape == CurveShape::kArea) canvas.PathMoveTo(L, T + H);
  for (size_t i = 0; i < x.size(); ++i) {
    if (i == 0 && shape == CurveShape::kStroke)
      canvas.PathMoveTo(x[i], y[i]);
    else
      canvas.PathLineTo(x[i], y[i]);
  }
  if (shape == CurveShape::kArea) {
    canvas.PathLineTo(L + W, T + H);
    canvas.PathClose();
    canvas.PathFill(IColor(46, 250, 250, 250), 1.0f);
  } else {
    canvas.PathStroke(IColor(235, 250, 250, 250), 1.5f, 1.0f);
  }
}

void BM_SpectrumCurve(benchmark::State& state) {
  const auto shape = static_cast<CurveShape>(state.range(0));
  const double scale = static_cast<double>(state.range(1));
  const bool own = state.range(2) != 0;
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(640 * scale), static_cast<int>(400 * scale));
  cairo_t* cr = cairo_create(surface);
  FontManager fonts;
  float phase = 0.0f;
  for (auto _ : state) {
    CairoCanvas canvas(cr, scale, fonts);
    canvas.SetPathRaster(own);
    canvas.SetClip(IRECT(22, 108, 478, 252));
    DrawCurve(canvas, shape, phase += 0.05f);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_SpectrumCurve)
    ->ArgNames({"shape", "scale", "own"})
    ->ArgsProduct({{0, 1, 2}, {1, 2}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
