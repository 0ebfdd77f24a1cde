// The output meters on 48 kHz stereo in 64-frame host blocks, beside libebur128 measuring the
// same set (momentary, short-term and integrated loudness, true peak) in the same run. Every
// iteration measures the whole programme from a freshly prepared meter and reads every value
// once per 100 ms, as the plug-in's audio path does.
//
// Counters: ns_per_frame (one stereo frame) and realtime_pct (share of one core's real-time
// budget, in percent); Google Benchmark marks both inverted rates with a trailing "s".
#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <algorithm>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "engine/loudness_meter.h"
#include "engine/true_peak_meter.h"
#include "tests/engine/meters_signals.h"

namespace {

using ondivale::dsp::LoudnessMeter;
using ondivale::dsp::TruePeakMeter;

constexpr double kRate = 48000.0;
constexpr int kHostBlock = 64;
constexpr int kReadEvery = 4800;  // 100 ms

// Flush-to-zero and denormals-are-zero, as the plug-in's audio callback runs: both meters get
// the same floating-point mode.
class FlushDenormals {
 public:
#if defined(__SSE2__)
  FlushDenormals() : saved(_mm_getcsr()) {
    _mm_setcsr(saved | 0x8040);
  }
  ~FlushDenormals() {
    _mm_setcsr(saved);
  }

 private:
  unsigned saved;
#endif
};

struct Material {
  meters_test::Planar planar = meters_test::Programme(kRate, 2, 1);
  std::vector<double> interleaved = planar.Interleaved(0, planar.Frames());
};

const Material& Programme() {
  static const Material m;
  return m;
}

void Count(benchmark::State& state, int frames) {
  state.SetItemsProcessed(state.iterations() * frames);
  state.counters["ns_per_frame"] =
      benchmark::Counter(frames * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["realtime_pct"] = benchmark::Counter(
      frames / kRate / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

enum Measure : int { kLoudness = 1, kTruePeak = 2, kAll = 3 };

void Ours(benchmark::State& state) {
  const FlushDenormals ftz;
  const Material& m = Programme();
  const int measure = static_cast<int>(state.range(0));
  const int frames = m.planar.Frames() / kHostBlock * kHostBlock;
  LoudnessMeter loudness;
  TruePeakMeter truePeak;
  for (auto _ : state) {
    loudness.Prepare(kRate);
    truePeak.Prepare(kRate);
    double sink = 0.0;
    int sinceRead = 0;
    for (int offset = 0; offset < frames; offset += kHostBlock) {
      const double* ch[2] = {m.planar.samples[0].data() + offset, m.planar.samples[1].data() + offset};
      if (measure & kLoudness) {
        if (loudness.Process(ch, 2, kHostBlock) > 0) {
          sink += loudness.momentaryLufs + loudness.shortTermLufs + loudness.integratedLufs;
        }
      }
      if (measure & kTruePeak) {
        truePeak.Process(ch, 2, kHostBlock);
      }
      if ((sinceRead += kHostBlock) >= kReadEvery) {
        sinceRead -= kReadEvery;
        sink += truePeak.maxOverRing + truePeak.peakHold;
      }
    }
    benchmark::DoNotOptimize(sink);
  }
  Count(state, frames);
}

void Libebur128(benchmark::State& state) {
  const FlushDenormals ftz;
  const Material& m = Programme();
  const int measure = static_cast<int>(state.range(0));
  const bool histogram = state.range(1) != 0;
  const int frames = m.planar.Frames() / kHostBlock * kHostBlock;
  int mode = 0;
  if (measure & kLoudness) mode |= EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I;
  if (measure & kTruePeak) mode |= EBUR128_MODE_TRUE_PEAK;
  if (histogram) mode |= EBUR128_MODE_HISTOGRAM;
  for (auto _ : state) {
    ebur128_state* st = ebur128_init(2, static_cast<unsigned long>(kRate), mode);
    double sink = 0.0;
    int sinceRead = 0;
    for (int offset = 0; offset < frames; offset += kHostBlock) {
      ebur128_add_frames_double(st, m.interleaved.data() + 2 * offset, kHostBlock);
      if ((sinceRead += kHostBlock) >= kReadEvery) {
        sinceRead -= kReadEvery;
        double v = 0.0;
        if (measure & kLoudness) {
          ebur128_loudness_momentary(st, &v);
          sink += v;
          ebur128_loudness_shortterm(st, &v);
          sink += v;
          ebur128_loudness_global(st, &v);
          sink += v;
        }
        if (measure & kTruePeak) {
          ebur128_true_peak(st, 0, &v);
          sink += v;
          ebur128_true_peak(st, 1, &v);
          sink += v;
        }
      }
    }
    ebur128_destroy(&st);
    benchmark::DoNotOptimize(sink);
  }
  Count(state, frames);
}

// The interpolator alone on one channel, per kernel (0 plain, 1 two-double vectors, 2 AVX2):
// ns_per_frame here is per channel sample.
void TruePeakKernel(benchmark::State& state) {
  const auto kernel = static_cast<ondivale::dsp::TruePeakKernel>(state.range(0));
  if (!ondivale::dsp::TruePeakKernelAvailable(kernel)) {
    state.SkipWithError("kernel not available on this processor");
    return;
  }
  const Material& m = Programme();
  double coeff[4][16];
  ondivale::dsp::DesignTruePeakFilter(coeff);
  constexpr int kFrames = 4096;
  std::vector<double> peaks(kFrames);
  const double* x = m.planar.samples[0].data() + 48000;
  for (auto _ : state) {
    ondivale::dsp::TruePeakFramePeaks(kernel, coeff, x, kFrames, peaks.data());
    benchmark::DoNotOptimize(peaks.data());
    benchmark::ClobberMemory();
  }
  Count(state, kFrames);
}

BENCHMARK(TruePeakKernel)->ArgName("kernel")->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(Ours)->ArgName("measure")->Arg(kLoudness)->Arg(kTruePeak)->Arg(kAll);
BENCHMARK(Libebur128)
    ->ArgNames({"measure", "histogram"})
    ->Args({kLoudness, 0})
    ->Args({kLoudness, 1})
    ->Args({kTruePeak, 0})
    ->Args({kAll, 0})
    ->Args({kAll, 1});

}  // namespace

BENCHMARK_MAIN();
