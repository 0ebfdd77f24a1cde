// Costs of the signal engine's real-time and per-hop work, as real-time factors at 48 kHz
// stereo (audio seconds handled per second of CPU; above 1 is faster than real time), and our
// 8192-point real FFT beside FFTW's in the same run.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "engine/correction_engine.h"
#include "engine/correction_filters.h"
#include "engine/fft.h"
#include "engine/float_mode.h"
#include "engine/gain_fit.h"
#include "engine/spectrum_analysis.h"

namespace {

using namespace ondivale::dsp;

// Fixed rate of the cases without a rate argument; the per-hop cases take theirs from
// state.range(0).
constexpr double kRate = 48000.0;

std::vector<float> Noise(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-0.25f, 0.25f);
  std::vector<float> x(n);
  for (float& v : x) v = d(rng);
  return x;
}

void ReportAudio(benchmark::State& state, double framesPerIteration, double rate) {
  const double frames = framesPerIteration * static_cast<double>(state.iterations());
  state.counters["rtf"] = benchmark::Counter(frames / rate, benchmark::Counter::kIsRate);
  state.counters["time_per_frame"] =
      benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The audio path's use: blocks of 512 stereo frames in runs of 64, FTZ/DAZ on.
void BM_FilterBankSteady(benchmark::State& state) {
  FloatModeScope mode;
  BandFilterBank bank;
  bank.Prepare(kRate);
  bank.targetGain = {2.0, -3.0, 1.5, -1.0, 2.5};
  std::vector<double> left(512), right(512);
  const auto noise = Noise(1024, 1);
  for (int i = 0; i < 512; ++i) {
    left[i] = noise[i];
    right[i] = noise[512 + i];
  }
  for (auto _ : state) {
    for (int start = 0; start < 512; start += 64) {
      double* ch[] = {left.data() + start, right.data() + start};
      bank.Process(ch, 2, 64);
    }
    benchmark::DoNotOptimize(left.data());
    benchmark::ClobberMemory();
  }
  ReportAudio(state, 512, kRate);
}
BENCHMARK(BM_FilterBankSteady);

// Worst case: the targets move every check, so the bank redesigns every 32 samples.
void BM_FilterBankRedesignEvery32(benchmark::State& state) {
  FloatModeScope mode;
  BandFilterBank bank;
  bank.Prepare(kRate);
  std::vector<double> left(512), right(512);
  const auto noise = Noise(1024, 2);
  for (int i = 0; i < 512; ++i) {
    left[i] = noise[i];
    right[i] = noise[512 + i];
  }
  double wobble = 0.0;
  for (auto _ : state) {
    for (int start = 0; start < 512; start += 32) {
      wobble = wobble > 0.0 ? -0.001 : 0.001;
      bank.targetGain = {2.0 + wobble, -3.0, 1.5, -1.0 - wobble, 2.5};
      double* ch[] = {left.data() + start, right.data() + start};
      bank.Process(ch, 2, 32);
    }
    benchmark::DoNotOptimize(left.data());
    benchmark::ClobberMemory();
  }
  ReportAudio(state, 512, kRate);
}
BENCHMARK(BM_FilterBankRedesignEvery32);

void ReportHop(benchmark::State& state, double rate) {
  // rtf: hop periods of audio per second of CPU; budget share is its inverse.
  const double hopSeconds = 2048.0 / rate;
  state.counters["rtf"] =
      benchmark::Counter(hopSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["hop_period_ms"] = hopSeconds * 1e3;
}

// range(1) = 1: mono material in both channels (one transform).
void BM_AnalyseHop(benchmark::State& state) {
  const double rate = static_cast<double>(state.range(0));
  auto analysis = std::make_unique<SpectrumAnalysis>();
  analysis->Prepare(rate);
  const auto l = Noise(8192, 3), r = state.range(1) != 0 ? l : Noise(8192, 4);
  analysis->Feed(l.data(), r.data(), l.size());
  for (auto _ : state) {
    analysis->AnalyseHop();
    benchmark::DoNotOptimize(analysis->mainSmoothed.data());
  }
  ReportHop(state, rate);
}
BENCHMARK(BM_AnalyseHop)
    ->Args({48000, 0})
    ->Args({192000, 0})
    ->Args({48000, 1})
    ->ArgNames({"rate", "mono"})
    ->Unit(benchmark::kMicrosecond);

// One refit and glide: readouts, the five-control fit and the limit.
void BM_UpdateHop(benchmark::State& state) {
  const double rate = static_cast<double>(state.range(0));
  auto engine = std::make_unique<CorrectionEngine>();
  engine->Prepare(rate);
  engine->ApplySettings(CorrectionSettings{});
  const auto l = Noise(16384, 5), r = Noise(16384, 6);
  engine->analysis.Feed(l.data(), r.data(), l.size());
  const double hopSeconds = 2048.0 / rate;
  for (auto _ : state) {
    engine->levelPeak = -20.0;  // every hop within the refit window
    engine->UpdateHop(0.01, hopSeconds);
    benchmark::DoNotOptimize(engine->gains);
  }
  ReportHop(state, rate);
}
BENCHMARK(BM_UpdateHop)->Arg(48000)->Arg(192000)->Unit(benchmark::kMicrosecond);

// The worker's whole job at 48 kHz: Feed (copy, hops, refits) per second of stereo audio.
void BM_EngineFeed(benchmark::State& state) {
  auto engine = std::make_unique<CorrectionEngine>();
  engine->Prepare(kRate);
  engine->ApplySettings(CorrectionSettings{});
  const auto l = Noise(48000, 7), r = Noise(48000, 8);
  for (auto _ : state) {
    engine->analysis.Feed(l.data(), r.data(), l.size());
    benchmark::DoNotOptimize(engine->gains);
  }
  ReportAudio(state, 48000, kRate);
}
BENCHMARK(BM_EngineFeed)->Unit(benchmark::kMillisecond);

void BM_FitCorrectionGains(benchmark::State& state) {
  Curve desired{};
  for (int i = 0; i < kGridPoints; ++i) desired[i] = 3.0 * std::sin(i * 0.05);
  for (auto _ : state) {
    benchmark::DoNotOptimize(FitCorrectionGains(desired, CorrectionSettings{}, kRate, ControlLocks{}, {}));
  }
}
BENCHMARK(BM_FitCorrectionGains)->Unit(benchmark::kMicrosecond);

struct FftwReal8192 {
  FftwReal8192() {
    in = fftwf_alloc_real(kFftSize);
    out = fftwf_alloc_complex(kFftBins);
    plan = fftwf_plan_dft_r2c_1d(kFftSize, in, out, FFTW_MEASURE);
  }
  ~FftwReal8192() {
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
  }
  FftwReal8192(const FftwReal8192&) = delete;
  FftwReal8192& operator=(const FftwReal8192&) = delete;
  float* in;
  fftwf_complex* out;
  fftwf_plan plan;
};

void BM_RealFft8192(benchmark::State& state) {
  auto tables = std::make_unique<FftTables>();
  const auto x = Noise(kFftSize, 9);
  std::vector<float> re(kFftBins), im(kFftBins);
  for (auto _ : state) {
    RealFft8192(*tables, x.data(), re.data(), im.data());
    benchmark::DoNotOptimize(re.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RealFft8192)->Unit(benchmark::kMicrosecond);

// The analysis's use: the bins' powers taken with the split, the spectrum not stored.
void BM_RealFft8192Power(benchmark::State& state) {
  auto tables = std::make_unique<FftTables>();
  const auto x = Noise(kFftSize, 9);
  std::vector<double> power(kFftBins);
  for (auto _ : state) {
    RealFft8192Power(*tables, x.data(), power.data(), BinPower::kStore);
    benchmark::DoNotOptimize(power.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RealFft8192Power)->Unit(benchmark::kMicrosecond);

void BM_FftwReal8192(benchmark::State& state) {
  FftwReal8192 fftw;
  const auto x = Noise(kFftSize, 9);
  for (auto _ : state) {
    std::copy(x.begin(), x.end(), fftw.in);  // ours reads its input too
    fftwf_execute(fftw.plan);
    benchmark::DoNotOptimize(fftw.out);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FftwReal8192)->Unit(benchmark::kMicrosecond);

// Both transforms interleaved in one loop, so that clock and cache conditions are shared;
// reports ours / FFTW's time.
void BM_FftRatioOursOverFftw(benchmark::State& state) {
  auto tables = std::make_unique<FftTables>();
  FftwReal8192 fftw;
  const auto x = Noise(kFftSize, 10);
  std::vector<float> re(kFftBins), im(kFftBins);
  using Clock = std::chrono::steady_clock;
  Clock::duration ours{}, theirs{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    RealFft8192(*tables, x.data(), re.data(), im.data());
    benchmark::DoNotOptimize(re.data());
    benchmark::ClobberMemory();
    const auto t1 = Clock::now();
    std::copy(x.begin(), x.end(), fftw.in);
    fftwf_execute(fftw.plan);
    benchmark::DoNotOptimize(fftw.out);
    benchmark::ClobberMemory();
    const auto t2 = Clock::now();
    ours += t1 - t0;
    theirs += t2 - t1;
  }
  state.counters["ours_over_fftw"] =
      std::chrono::duration<double>(ours).count() / std::chrono::duration<double>(theirs).count();
}
BENCHMARK(BM_FftRatioOursOverFftw)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
