// One editor frame as the host's UI thread runs it: the idle call (which marks the live controls
// dirty) and the frame timer's redraw of what is dirty, into a cairo image surface. The view is a
// live one while correcting: every curve, excess area, dashed line and badge is drawn. "fps" is
// frames per second of one core; the editor asks for 60 (16.7 ms a frame).
//
// BM_OpenEditorWithLiveAudio is the editor as a user keeps it open: an audio thread plays a
// music-like signal through the plug-in in real time while the UI thread runs the idle call and
// the frame at 60 ticks a second, sleeping in between. It reports the frames that drew something
// per second and the UI thread's CPU time per second of wall time, in % of one core; the
// headless variant draws into an image, the X11 variant also puts the frames on a window of a
// private Xvfb (skipped when none starts).
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "framework/graphics/headless.h"
#include "framework/graphics/igraphics.h"
#include "module/editor_wiring.h"
#include "plugin/ondivale.h"
#include "tests/support/ondivale_probe.h"
#if !defined(_WIN32)
#include "tests/support/xvfb.h"
// After the project's headers: Xlib's macros (None, Bool, Status) clash with their names.
#include <X11/Xlib.h>

#include "framework/graphics/x11_platform.h"
#endif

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

// The whole window redrawn, every control in it: with the pixels and masks the frames keep
// (caches:1, a window the server lost), or from scratch as when it opens, is re-themed or
// resized (caches:0).
void BM_FullEditorFrame(benchmark::State& state) {
  Editor e(static_cast<float>(state.range(0)));
  LiveView(Probe(*e.plugin).view(), 0.0);
  e.ui->SetDrawCaches(state.range(1) != 0);
  for (auto _ : state) {
    e.ui->SetRegionDirty(e.ui->GetBounds());
    e.ui->OnFrame();
    benchmark::DoNotOptimize(e.ui->GetHeadless()->Surface());
  }
  Report(state);
}
BENCHMARK(BM_FullEditorFrame)
    ->ArgNames({"scale", "caches"})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Unit(benchmark::kMillisecond);

// The spectrum display alone, the costliest control, with new measured curves every frame.
void BM_SpectrumDisplay(benchmark::State& state) {
  Editor e(static_cast<float>(state.range(0)));
  IControl* spectrum = e.ui->GetControlWithTag(2);
  double phase = 0.0;
  for (auto _ : state) {
    LiveView(Probe(*e.plugin).view(), phase += 0.05);
    spectrum->SetDirty(false);
    e.ui->OnFrame();
    benchmark::DoNotOptimize(e.ui->GetHeadless()->Surface());
  }
  Report(state);
}
BENCHMARK(BM_SpectrumDisplay)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// Plays a pink-ish noise with a slowly moving level and tone through the plug-in in real time,
// block by block, until stopped.
class LiveAudio {
 public:
  static constexpr double kRate = 48000.0;
  static constexpr int kBlock = 512;

  // With `realTime` a thread of its own plays the signal; without, Play hands it over block by
  // block on the caller's thread.
  explicit LiveAudio(ondivale::Ondivale& p, bool realTime = true, bool silent = false) : plugin(p) {
    plugin.SetSampleRate(kRate);
    plugin.SetBlockSize(kBlock);
    plugin.SetChannelConnections(2, 2);
    plugin.OnReset();
    const int frames = static_cast<int>(kRate) * 8;
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 1.0);
    for (int c = 0; c < 2; ++c) signal[c].resize(static_cast<std::size_t>(frames));
    double b0 = 0, b1 = 0, b2 = 0;
    for (int i = 0; i < frames; ++i) {
      // Three leaky integrators of white noise: roughly -3 dB per octave over the audio band.
      const double w = noise(rng);
      b0 = 0.99765 * b0 + w * 0.0990460;
      b1 = 0.96300 * b1 + w * 0.2965164;
      b2 = 0.57000 * b2 + w * 1.0526913;
      const double t = i / kRate;
      const double level = 0.05 * (1.0 + 0.5 * std::sin(2.0 * 3.14159265 * 0.3 * t));
      const double tone = 0.02 * std::sin(2.0 * 3.14159265 * (110.0 + 40.0 * std::sin(0.5 * t)) * t);
      signal[0][static_cast<std::size_t>(i)] = silent ? 0.0 : level * (b0 + b1 + b2 + w * 0.1848) + tone;
      signal[1][static_cast<std::size_t>(i)] = silent ? 0.0 : 0.9 * signal[0][static_cast<std::size_t>(i)] + 0.01 * w;
    }
    if (realTime) thread = std::thread([this] { Run(); });
  }
  ~LiveAudio() {
    stop.store(true);
    if (thread.joinable()) thread.join();
  }

  // The next `frames` of the signal through the plug-in, in blocks.
  void Play(int frames) {
    std::vector<double> out[2] = {std::vector<double>(kBlock), std::vector<double>(kBlock)};
    double* op[2] = {out[0].data(), out[1].data()};
    for (int done = 0; done < frames; done += kBlock) {
      if (position + kBlock > signal[0].size()) position = 0;
      double* ip[2] = {signal[0].data() + position, signal[1].data() + position};
      plugin.ProcessBlock(ip, op, kBlock);
      position += kBlock;
    }
  }

 private:
  void Run() {
    std::vector<double> out[2] = {std::vector<double>(kBlock), std::vector<double>(kBlock)};
    double* op[2] = {out[0].data(), out[1].data()};
    std::size_t pos = 0;
    const auto start = std::chrono::steady_clock::now();
    for (long k = 1; !stop.load(); ++k) {
      if (pos + kBlock > signal[0].size()) pos = 0;
      double* ip[2] = {signal[0].data() + pos, signal[1].data() + pos};
      plugin.ProcessBlock(ip, op, kBlock);
      pos += kBlock;
      std::this_thread::sleep_until(start + std::chrono::nanoseconds(static_cast<long long>(k * kBlock * 1e9 / kRate)));
    }
  }

  ondivale::Ondivale& plugin;
  std::vector<double> signal[2];
  std::size_t position = 0;
  std::atomic<bool> stop{false};
  std::thread thread;
};

#if defined(_WIN32)
// No X server here: the variants on a window are skipped.
struct X11Platform {
  void ProcessEvents() {}
  unsigned long SharedMemoryWaits() const { return 0; }
  bool PresentsThroughSharedMemory() const { return false; }
};
#else
// A top-level window of a private X server for the editor's child window.
struct XHost {
  test_support::Xvfb xvfb;
  Display* display = nullptr;
  Window parent = 0;
  XHost() {
    if (!xvfb.Ok()) return;
    for (int i = 0; i < 100 && !display; ++i) {
      display = XOpenDisplay(nullptr);
      if (!display) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!display) return;
    parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1300, 820, 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);
  }
  ~XHost() {
    if (display) XCloseDisplay(display);
  }
};
#endif

// Args: draw scale; 0 for the headless platform or 1 for a window on a private Xvfb; and what
// plays: 0 music while correcting, 1 the same with the plug-in bypassed, 2 silence.
void BM_OpenEditorWithLiveAudio(benchmark::State& state) {
  const auto scale = static_cast<float>(state.range(0));
  const bool x11 = state.range(1) != 0;
  const int playing = static_cast<int>(state.range(2));
#if defined(_WIN32)
  if (x11) {
    state.SkipWithError("no X11 on this system");
    return;
  }
  Editor e(scale);
  X11Platform* window = nullptr;
#else
  std::unique_ptr<XHost> host;
  if (x11) {
    host = std::make_unique<XHost>();
    if (!host->parent) {
      state.SkipWithError("no Xvfb");
      return;
    }
  }
  Editor e(scale);
  X11Platform* window = nullptr;
  if (x11) {
    auto platform = std::make_unique<X11Platform>(host->parent);
    if (!platform->IsOpen()) {
      state.SkipWithError("no X11 window");
      return;
    }
    window = platform.get();
    e.ui->SetPlatform(std::move(platform));
    e.ui->Resize(ondivale::kEditorWidth, ondivale::kEditorHeight, scale, false);
  }
#endif
  if (playing == 1) e.plugin->GetParam(ondivale::kBypass)->Set(1.0);
  LiveAudio audio(*e.plugin, true, playing == 2);
  // timers 0: one tick 60 times a second runs the idle call and the frame; 1: as the module
  // times them, the idle call every 20 ms and the frame (events, then what is dirty) every 16 ms.
  const bool moduleTimers = state.range(3) != 0;
  using Clock = std::chrono::steady_clock;
  const auto kTick = moduleTimers ? std::chrono::nanoseconds(16000000) : std::chrono::nanoseconds(1000000000LL / 60);
  constexpr auto kIdle = std::chrono::nanoseconds(20000000);
  // Runs the timers for `ticks` frame ticks from now; returns the frames that drew something.
  auto run = [&](int ticks) {
    long frames = 0;
    const auto start = Clock::now();
    auto nextFrame = start;
    auto nextIdle = start;
    for (int i = 0; i < ticks;) {
      const auto now = Clock::now();
      if (moduleTimers && now >= nextIdle) {
        e.plugin->OnIdle();
        nextIdle += kIdle;
      }
      if (now >= nextFrame) {
        if (window) window->ProcessEvents();
        if (!moduleTimers) e.plugin->OnIdle();
        if (e.ui->OnFrame()) ++frames;
        nextFrame += kTick;
        ++i;
      }
      std::this_thread::sleep_until(moduleTimers ? std::min(nextFrame, nextIdle) : nextFrame);
    }
    return frames;
  };
  for (auto _ : state) {
    // The analysis primes and the display fades in before the measurement.
    run(90);
    const int kTicks = moduleTimers ? 250 : 240;  // 4 s
    const double cpu0 = ThreadCpuSeconds();
    const unsigned long waits0 = window ? window->SharedMemoryWaits() : 0;
    const auto wall0 = std::chrono::steady_clock::now();
    const long frames = run(kTicks);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double cpu = ThreadCpuSeconds() - cpu0;
    state.SetIterationTime(wall);
    state.counters["frames_per_s"] = static_cast<double>(frames) / wall;
    state.counters["ui_cpu_pct"] = 100.0 * cpu / wall;
    state.counters["ms_per_tick"] = 1000.0 * cpu / kTicks;
    // 1 when the display showed the measured input and the correction, as it should.
    const auto& view = Probe(*e.plugin).view();
    if (playing == 0) state.counters["live"] = view.inputValid && view.outputValid && view.correcting ? 1.0 : 0.0;
    if (window) state.counters["shm"] = window->PresentsThroughSharedMemory() ? 1.0 : 0.0;
    // Frames that had to wait for the server to read the previous one's pixels.
    if (window) state.counters["shm_waits"] = static_cast<double>(window->SharedMemoryWaits() - waits0);
  }
}
BENCHMARK(BM_OpenEditorWithLiveAudio)
    ->ArgNames({"scale", "x11", "playing", "timers"})
    ->Args({1, 0, 0, 0})
    ->Args({2, 0, 0, 0})
    ->Args({1, 1, 0, 0})
    ->Args({2, 1, 0, 0})
    ->Args({1, 1, 1, 0})
    ->Args({1, 1, 2, 0})
    ->Args({1, 0, 0, 1})
    ->Args({2, 0, 0, 1})
    ->Args({1, 1, 0, 1})
    ->Args({2, 1, 0, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// The same editor and signal without real time: each iteration hands the plug-in the audio of one
// sixtieth of a second on this thread, then runs the idle call and the frame; only the latter two
// are timed. The same work every run, for comparing changes on a busy machine (also under
// callgrind: collect OnIdle and OnFrame). ui_cpu_pct is the UI's share of a core at 60 ticks a
// second; frames_pct the ticks that drew something.
void BM_LiveEditorTicks(benchmark::State& state) {
  Editor e(static_cast<float>(state.range(0)));
  LiveAudio audio(*e.plugin, false);
  for (int i = 0; i < 90; ++i) {
    audio.Play(800);
    e.plugin->OnIdle();
    e.ui->OnFrame();
  }
  long frames = 0;
  double ui = 0.0;
  for (auto _ : state) {
    audio.Play(800);
    const double t0 = ThreadCpuSeconds();
    e.plugin->OnIdle();
    if (e.ui->OnFrame()) ++frames;
    ui += ThreadCpuSeconds() - t0;
  }
  const double ticks = static_cast<double>(state.iterations());
  state.counters["ms_per_tick"] = 1000.0 * ui / ticks;
  state.counters["ui_cpu_pct"] = 100.0 * 60.0 * ui / ticks;
  state.counters["frames_pct"] = 100.0 * static_cast<double>(frames) / ticks;
}
BENCHMARK(BM_LiveEditorTicks)->ArgName("scale")->Arg(1)->Arg(2)->Iterations(600)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
