// One editor frame as the host's UI thread runs it: the idle call (which marks the live controls
// dirty) and the frame timer's redraw of what is dirty, into a cairo image surface. The view is a
// live one while correcting: every curve, excess area, dashed line and badge is drawn. "fps" is
// frames per second of one core; the editor asks for 60 (16.7 ms a frame).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "framework/graphics/headless.h"
#include "framework/graphics/igraphics.h"
#include "module/editor_wiring.h"
#include "plugin/ondivale.h"
#include "tests/support/ondivale_probe.h"

namespace {

using namespace iplug::igraphics;

// A music-like spectrum that leaves the target band above and below, and its correction.
void LiveView(ondivale::dsp::SpectrumView& v, double phase) {
  const auto& f = ondivale::dsp::kGridFrequencies;
  for (std::size_t i = 0; i < f.size(); ++i) {
    const double octaves = std::log2(f[i] / 1000.0);
    const double shape = 6.0 * std::sin(0.9 * octaves + phase) + 1.5 * std::sin(0.37 * static_cast<double>(i));
    v.active[i] = true;
    v.targetCurve[i] = -1.5 * octaves;
    v.targetSpread[i] = 3.0;
    v.inputCurve[i] = v.targetCurve[i] + shape;
    v.inputFastCurve[i] = v.inputCurve[i] + std::sin(static_cast<double>(i) + 3.0 * phase);
    v.outputCurve[i] = v.targetCurve[i] + 0.3 * shape;
    v.correctionCurve[i] = -0.6 * shape;
  }
  v.inputValid = v.outputValid = v.correcting = true;
  v.readouts.valid = true;
  v.readouts.tilt = 0.4;
  v.readouts.bandOffset = {4.0, -1.0, 2.5, -3.5};
  v.readouts.bandWeight = {1.0, 1.0, 0.4, 1.0};
  v.fadeShown = 1.0;
}

struct Editor {
  explicit Editor(float scale) {
    plugin->GetParam(ondivale::kCorrect)->Set(1.0);
    ui.reset(plugin->mMakeGraphicsFunc());
    ui->Resize(ondivale::kEditorWidth, ondivale::kEditorHeight, scale, false);
    plugin->SetUI(ui.get());
    plugin->OnUIOpen();
    plugin->mLayoutFunc(ui.get());
    plugin->SendCurrentParamValuesFromDelegate();
    Probe(*plugin).meterReadings().shortTermLufs.store(-13.2f);
    Probe(*plugin).meterReadings().truePeakRecent.store(-1.4f);
    ui->GetHeadless()->RenderAll();
  }
  ~Editor() {
    plugin->OnUIClose();
    ui->CloseWindow();
    plugin->SetUI(nullptr);
  }
  std::unique_ptr<ondivale::Ondivale> plugin =
      std::make_unique<ondivale::Ondivale>(iplug::InstanceInfo{}, ondivale::kEditorHooks);
  std::unique_ptr<IGraphics> ui;
};

void Report(benchmark::State& state) {
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["x60fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()) / 60.0, benchmark::Counter::kIsRate);
}

// Idle call plus the redraw of what it marked: the spectrum, legend, readouts, loudness panel
// and whatever lies over them.
void BM_LiveEditorFrame(benchmark::State& state) {
  Editor e(static_cast<float>(state.range(0)));
  double phase = 0.0;
  for (auto _ : state) {
    e.plugin->OnIdle();
    // The refresh found no audio; a live view stands in for what it would have built.
    LiveView(Probe(*e.plugin).view(), phase += 0.05);
    e.ui->OnFrame();
    benchmark::DoNotOptimize(e.ui->GetHeadless()->Surface());
  }
  Report(state);
}
BENCHMARK(BM_LiveEditorFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The whole window redrawn (opening, re-theming, resizing).
void BM_FullEditorFrame(benchmark::State& state) {
  Editor e(static_cast<float>(state.range(0)));
  LiveView(Probe(*e.plugin).view(), 0.0);
  for (auto _ : state) {
    e.ui->SetAllControlsDirty();
    e.ui->OnFrame();
    benchmark::DoNotOptimize(e.ui->GetHeadless()->Surface());
  }
  Report(state);
}
BENCHMARK(BM_FullEditorFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The spectrum display alone, the costliest control.
void BM_SpectrumDisplay(benchmark::State& state) {
  Editor e(static_cast<float>(state.range(0)));
  LiveView(Probe(*e.plugin).view(), 0.0);
  IControl* spectrum = e.ui->GetControlWithTag(2);
  for (auto _ : state) {
    spectrum->SetDirty(false);
    e.ui->OnFrame();
    benchmark::DoNotOptimize(e.ui->GetHeadless()->Surface());
  }
  Report(state);
}
BENCHMARK(BM_SpectrumDisplay)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
