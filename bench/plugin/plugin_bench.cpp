// ProcessBlock per sample at 48 kHz stereo in 64-frame blocks: correction off,
// correcting in real time (the worker analyses beside it on its own thread),
// and correcting offline (the inline engine analyses on the calling thread).
//
// CreateInstance builds and destroys one plug-in object as a host does when it scans or opens a
// project; its counter minor_faults_per_instance is the number of memory pages the process had
// to provide for it (pages allocated but never touched cost nothing).
//
// Counters: ns_per_frame (one stereo frame through ProcessBlock) and
// realtime_factor (seconds of audio processed per second of the calling
// thread's time; 200 means 0.5 % of one core).
#include <benchmark/benchmark.h>

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include <memory>
#include <random>
#include <vector>

#include "plugin/ondivale.h"
#include "tests/support/ondivale_probe.h"

namespace {

using ondivale::Ondivale;

constexpr double kRate = 48000.0;
constexpr int kBlock = 64;
constexpr int kSignalFrames = 48000 * 4;

enum class Mode { kOff, kRealTime, kOffline, kOfflineFrozen };

void ProcessBlockBench(benchmark::State& state, Mode mode) {
  auto plugin = std::make_unique<Ondivale>(iplug::InstanceInfo{});
  plugin->SetSampleRate(kRate);
  plugin->SetBlockSize(kBlock);
  plugin->SetChannelConnections(2, 2);
  plugin->SetRenderingOffline(mode == Mode::kOffline || mode == Mode::kOfflineFrozen);
  plugin->OnReset();
  plugin->GetParam(ondivale::kCorrect)->Set(mode == Mode::kOff ? 0.0 : 1.0);
  if (mode == Mode::kOfflineFrozen) {
    ondivale::StoreGains(Probe(*plugin).shownGains(), {2.0, 1.0, -1.0, 0.5, -0.5});
    plugin->GetParam(ondivale::kFreeze)->Set(1.0);
    plugin->OnParamChange(ondivale::kFreeze, iplug::kUI);
    plugin->CaptureFrozenGains();
  }

  std::mt19937 rng(3);
  std::normal_distribution<double> noise(0.0, 0.1);
  std::vector<double> in[2], out[2];
  for (int c = 0; c < 2; ++c) {
    in[c].resize(kSignalFrames);
    out[c].resize(kBlock);
    for (double& x : in[c]) x = noise(rng);
  }
  double* op[2] = {out[0].data(), out[1].data()};
  int pos = 0;
  auto block = [&] {
    double* ip[2] = {in[0].data() + pos, in[1].data() + pos};
    plugin->ProcessBlock(ip, op, kBlock);
    pos += kBlock;
    if (pos + kBlock > kSignalFrames) pos = 0;
  };
  // Past the first analysis window and the fade-in, so that the steady state is
  // measured.
  for (int i = 0; i < 48000 / kBlock; ++i) block();

  for (auto _ : state) {
    block();
    benchmark::DoNotOptimize(out[0].data());
    benchmark::ClobberMemory();
  }
  const double frames = static_cast<double>(kBlock);
  state.SetItemsProcessed(state.iterations() * kBlock);
  state.counters["ns_per_frame"] =
      benchmark::Counter(frames * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["realtime_factor"] = benchmark::Counter(frames / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK_CAPTURE(ProcessBlockBench, CorrectionOff, Mode::kOff)->MinTime(1.0);
BENCHMARK_CAPTURE(ProcessBlockBench, CorrectingRealTime, Mode::kRealTime)->MinTime(1.0);
BENCHMARK_CAPTURE(ProcessBlockBench, CorrectingOffline, Mode::kOffline)->MinTime(1.0);
BENCHMARK_CAPTURE(ProcessBlockBench, FrozenOffline, Mode::kOfflineFrozen)->MinTime(1.0);

long MinorFaults() {
#if !defined(_WIN32)
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
#else
  return 0;
#endif
}

void CreateInstance(benchmark::State& state) {
  long faults = 0;
  for (auto _ : state) {
    const long before = MinorFaults();
    auto plugin = std::make_unique<Ondivale>(iplug::InstanceInfo{});
    benchmark::DoNotOptimize(plugin.get());
    plugin.reset();
    faults += MinorFaults() - before;
  }
  state.counters["minor_faults_per_instance"] =
      benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
}

BENCHMARK(CreateInstance)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
