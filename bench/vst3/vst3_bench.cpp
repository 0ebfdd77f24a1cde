// Cost of one process() call per block size: the binding alone (a pass-through plug-in) and the
// built module as a host drives it. Reported in nanoseconds per stereo frame and as the
// real-time factor at 48 kHz.

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "framework/plugin/plug_vst3.h"
#include "framework/vst3/component.h"
#include "tools/hostlib/host.h"

namespace {

using namespace iplug::vst3;

constexpr double kRate = 48000.0;

// Overrides no processing, so Binding measures the wrapper around the plug-in. The channel string
// offers mono and stereo; the benchmark uses the stereo layout.
struct PassThrough : iplug::IPlugVST3 {
  static iplug::Config MakeTestConfig() {
    iplug::Config c;
    c.channelIOStr = "1-1 2-2";
    return c;
  }
  PassThrough() : IPlugVST3(iplug::InstanceInfo{}, MakeTestConfig()) {}
};

template <typename Sample>
struct Buffers {
  // The fixed seed gives the same noise in every run, so timings compare like with like. The
  // pointers refer to the vectors' storage: resizing a channel later, or copying the struct, would
  // leave them pointing at the wrong memory.
  explicit Buffers(int frames) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> d(-0.5, 0.5);
    for (auto& ch : data) {
      ch.resize(static_cast<std::size_t>(frames));
      for (auto& x : ch) x = static_cast<Sample>(d(rng));
    }
    ptrs[0] = data[0].data();
    ptrs[1] = data[1].data();
  }
  std::vector<Sample> data[2];
  Sample* ptrs[2];
};

// Both counters are rates, which the library divides by elapsed time. kInvert then flips the first
// into time per frame: 1,000,000 frames in 0.01 s give 0.001 / 0.01 = 0.1, inverted to 10 ns per
// frame. The same run gives about 20.8 s of audio in 0.01 s, or 2083 times real time.
void Report(benchmark::State& state, int frames) {
  const double samples = static_cast<double>(state.iterations()) * frames;
  state.SetItemsProcessed(static_cast<int64_t>(samples));
  state.counters["ns_per_frame"] =
      benchmark::Counter(samples * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  // Seconds of audio per second of processing: the real-time factor (its inverse is the share of
  // one core's real-time budget).
  state.counters["x_realtime"] = benchmark::Counter(samples / kRate, benchmark::Counter::kIsRate);
}

template <typename Sample>
void Binding(benchmark::State& state) {
  const int frames = static_cast<int>(state.range(0));
  FUnknown* unknown = MakeSingleComponent(std::make_unique<PassThrough>());
  void* obj = nullptr;
  unknown->queryInterface(IAudioProcessor::iid.data(), &obj);
  auto* processor = static_cast<IAudioProcessor*>(obj);
  const int32 size = sizeof(Sample) == 8 ? kSample64 : kSample32;
  // The announced maximum block equals the block each process call passes, and the sample size
  // here must agree with the one in ProcessData below.
  ProcessSetup setup{kRealtime, size, frames, kRate};
  processor->setupProcessing(setup);
  Buffers<Sample> in(frames), out(frames);
  AudioBusBuffers inBus{}, outBus{};
  inBus.numChannels = outBus.numChannels = 2;
  // The branch is chosen at compile time because the pointer types differ: a float** would not
  // compile as the 64-bit channel array, nor a double** as the 32-bit one.
  if constexpr (sizeof(Sample) == 8) {
    inBus.channelBuffers64 = in.ptrs;
    outBus.channelBuffers64 = out.ptrs;
  } else {
    inBus.channelBuffers32 = in.ptrs;
    outBus.channelBuffers32 = out.ptrs;
  }
  ProcessData data{};
  data.symbolicSampleSize = size;
  data.numSamples = frames;
  data.numInputs = data.numOutputs = 1;
  data.inputs = &inBus;
  data.outputs = &outBus;
  for (auto _ : state) {
    processor->process(data);
    benchmark::DoNotOptimize(out.data[0].data());
  }
  Report(state, frames);
  // The interface from queryInterface carries its own reference, so it is released as well as the
  // component.
  processor->release();
  unknown->release();
}
BENCHMARK(Binding<float>)->Name("Binding/Stereo32")->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(Binding<double>)->Name("Binding/Stereo64")->Arg(64)->Arg(512)->Arg(4096);

// The whole module at its defaults (correction off), loaded through its entry points.
void Module(benchmark::State& state) {
  const int frames = static_cast<int>(state.range(0));
  vst3host::Module module;
  std::string error;
  if (!module.Load(ONDIVALE_BUNDLE_PATH, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  auto* host = new vst3host::HostApplication();
  {
    // This scope destroys the plug-in before the host is released and before the module, declared
    // earlier, goes away at the end of the function.
    vst3host::Plugin plugin;
    // Prepare runs only if Create succeeded, and error then holds the message of the step that
    // failed.
    if (!plugin.Create(module, vst3host::ListClasses(module).at(0).cid, host, error) ||
        !plugin.Prepare(2, kRate, frames, kSample32, kRealtime, error)) {
      state.SkipWithError(error.c_str());
    } else {
      Buffers<float> in(frames), out(frames);
      for (auto _ : state) {
        plugin.Process32(in.ptrs, out.ptrs, 2, frames, nullptr);
        benchmark::DoNotOptimize(out.data[0].data());
      }
      Report(state, frames);
    }
  }
  host->release();
}
BENCHMARK(Module)->Name("Module/Stereo32Defaults")->Arg(64)->Arg(512)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
