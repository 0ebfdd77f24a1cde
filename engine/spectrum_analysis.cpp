#include "engine/spectrum_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "engine/sample_rate.h"

namespace ondivale::dsp {
namespace {

constexpr double kSilentMeanSquare = 1e-10;  // -100 dBFS: below it a hop counts as silence
// No audio signal has a sample 40 dB above full scale: converters and fixed-point files clip at
// full scale, and even a floating-point mix bus run very hot stays tens of dB below this. Such a
// sample is a fault upstream (a corrupt value, a filter blowing up), and a single one would lift
// the level holds by up to several hundred dB, which then fall back at 1 and 0.25 dB per second
// and keep the correction from adapting for minutes. A hop holding one is treated like a hop
// holding a NaN.
constexpr float kLargestAudioSample = 100.0f;
constexpr double kSlowTau = 10.0;
constexpr double kFastTau = 0.3;
constexpr double kBandTau = 0.15;
constexpr double kPeakFallDbPerSecond = 0.25;

// Converts a non-negative bin position to an index no larger than `limit`, also for values far
// beyond the integer range (extreme sample rates).
std::uint64_t ClampedBin(double position, std::uint64_t limit) noexcept {
  if (!(position > 0.0)) return 0;
  if (position >= static_cast<double>(limit)) return limit;
  return static_cast<std::uint64_t>(position);
}

double SmootherCoefficient(double hopSeconds, double tau) noexcept {
  return 1.0 - std::exp(-hopSeconds / tau);
}

}  // namespace

SpectrumAnalysis::SpectrumAnalysis() : frequency(FrequencyGrid::Frequencies()) {}

void SpectrumAnalysis::Prepare(double rate) {
  if (!IsUsableSampleRate(rate)) {
    if (IsPrepared()) return;
    rate = kDefaultSampleRate;
  }
  // The sizes never change, so only the first Prepare allocates. Everything is allocated
  // before anything is replaced: a failure (bad_alloc reaches the owner) leaves the analysis
  // as it was, unprepared.
  if (!IsPrepared()) {
    auto tables = std::make_unique<FftTables>();
    std::vector<float> newRingLeft(kFrameSize, 0.0f), newRingRight(kFrameSize, 0.0f), newFrame(kFrameSize, 0.0f);
    std::vector<float> newRe(kBins, 0.0f), newIm(kBins, 0.0f), newWindow(kFrameSize, 0.0f);
    std::vector<double> newPower(kBins, 0.0);
    ringLeft.swap(newRingLeft);
    ringRight.swap(newRingRight);
    frame.swap(newFrame);
    fftRe.swap(newRe);
    fftIm.swap(newIm);
    window.swap(newWindow);
    power.swap(newPower);
    fftTables = std::move(tables);
    // Periodic Hann window: w[0] = 0 and the last sample is not 0, so overlapping frames at
    // 75 % sum to a constant. It does not depend on the rate.
    for (int n = 0; n < kFrameSize; ++n) {
      window[n] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / kFrameSize));
    }
  }
  sampleRate = rate;
  MapGrid();
  Reset();
}

void SpectrumAnalysis::MapGrid() noexcept {
  const double binWidth = sampleRate / kFrameSize;
  constexpr std::uint64_t kLastBin = kBins - 1;
  for (int i = 0; i < kGridPoints; ++i) {
    const double f = frequency[i];
    const double lower = FrequencyGrid::LowerEdge(f);
    const double upper = FrequencyGrid::UpperEdge(f);
    const double width = upper - lower;
    GridBand& band = bands[i];
    active[i] = sampleRate / 2.0 > upper;
    if (width < 2.0 * binWidth) {
      // Narrower than two bins: read one bin interpolated at the point's frequency and
      // scale it by the band's width in bins.
      band.interpolate = true;
      band.binPosition = f / binWidth;
      band.scale = width / binWidth;
      band.firstBin = 0;
      band.lastBin = 0;
    } else {
      band.interpolate = false;
      band.binPosition = 0.0;
      band.firstBin = ClampedBin(std::ceil(lower / binWidth), kLastBin + 1);
      band.lastBin = std::min(ClampedBin(std::floor(upper / binWidth), kLastBin + 1), kLastBin);
      // Mean bin power times the band's width in bins: the same measure as interpolation.
      const double bins = static_cast<double>(band.lastBin + 1) - static_cast<double>(band.firstBin);
      band.scale = bins > 0.0 ? width / (bins * binWidth) : 0.0;
    }
  }
}

void SpectrumAnalysis::Reset() noexcept {
  std::fill(ringLeft.begin(), ringLeft.end(), 0.0f);
  std::fill(ringRight.begin(), ringRight.end(), 0.0f);
  writeIndex = 0;
  hopCounter = 0;
  filled = 0;
  mainSmoothed.fill(0.0);
  slowSmoothed.fill(0.0);
  fastSmoothed.fill(0.0);
  bandSmoothed.fill(0.0);
  bandLevel.fill(kNoValueDb);
  bandPeak.fill(kNoValueDb);
  silenceSeconds = 1.0;
  primed = false;
}

void SpectrumAnalysis::Feed(const float* left, const float* right, std::size_t count) noexcept {
  if (!IsPrepared() || left == nullptr || right == nullptr) return;
  // Works in stretches up to the next hop boundary; the result is the same as running the
  // per-sample steps (store, advance, count, analyse at the boundary) one by one.
  std::size_t done = 0;
  while (done < count) {
    const std::size_t toHop = static_cast<std::size_t>(kHopSize - hopCounter);
    const std::size_t n = std::min(count - done, toHop);
    std::size_t copied = 0;
    while (copied < n) {
      const std::size_t run = std::min(n - copied, static_cast<std::size_t>(kFrameSize - writeIndex));
      std::memcpy(ringLeft.data() + writeIndex, left + done + copied, run * sizeof(float));
      std::memcpy(ringRight.data() + writeIndex, right + done + copied, run * sizeof(float));
      writeIndex = (writeIndex + run) % kFrameSize;
      copied += run;
    }
    filled = std::min<std::uint64_t>(filled + n, kFrameSize);
    hopCounter += n;
    done += n;
    if (hopCounter == kHopSize) {
      hopCounter = 0;
      if (filled == kFrameSize) AnalyseHop();
    }
  }
}

namespace {

// frame[n] = ring[n] x window[n] over one contiguous stretch, returning the sum of the raw
// squares. Four partial sums break the chain of dependent additions, so the loop runs at the
// speed of the multiplies instead of the adder's latency.
[[gnu::always_inline]] inline double WindowStretchBody(const float* __restrict src, const float* __restrict win,
                                                       float* __restrict out, std::size_t count) noexcept {
  double partial[4] = {0.0, 0.0, 0.0, 0.0};
  std::size_t n = 0;
  for (; n + 4 <= count; n += 4) {
    for (std::size_t q = 0; q < 4; ++q) {
      const float s = src[n + q];
      out[n + q] = s * win[n + q];
      partial[q] += static_cast<double>(s) * static_cast<double>(s);
    }
  }
  for (; n < count; ++n) {
    const float s = src[n];
    out[n] = s * win[n];
    partial[0] += static_cast<double>(s) * static_cast<double>(s);
  }
  return (partial[0] + partial[1]) + (partial[2] + partial[3]);
}

// power[k] += re[k]^2 + im[k]^2 in double; the first channel stores instead, which gives the
// same bits as adding to a zeroed array (0 + x is x for the non-negative or NaN x here).
[[gnu::always_inline]] inline void AddPowerBody(double* __restrict power, const float* __restrict re,
                                                const float* __restrict im, int count, bool first) noexcept {
  if (first) {
    for (int k = 0; k < count; ++k) {
      const double r = re[k];
      const double m = im[k];
      power[k] = r * r + m * m;
    }
    return;
  }
  for (int k = 0; k < count; ++k) {
    const double r = re[k];
    const double m = im[k];
    power[k] += r * r + m * m;
  }
}

// Both loops also compiled for AVX2, whose wider vectors do the same IEEE operations in the
// same order per element (no FMA in either target), so the results are identical bits.
double WindowStretchBaseline(const float* src, const float* win, float* out, std::size_t count) noexcept {
  return WindowStretchBody(src, win, out, count);
}
void AddPowerBaseline(double* power, const float* re, const float* im, int count, bool first) noexcept {
  AddPowerBody(power, re, im, count, first);
}

#if defined(__x86_64__) || defined(__i386__)
#define ONDIVALE_ANALYSIS_AVX2 1
[[gnu::target("avx2")]] double WindowStretchAvx2(const float* src, const float* win, float* out,
                                                 std::size_t count) noexcept {
  return WindowStretchBody(src, win, out, count);
}
[[gnu::target("avx2")]] void AddPowerAvx2(double* power, const float* re, const float* im, int count,
                                          bool first) noexcept {
  AddPowerBody(power, re, im, count, first);
}
bool HasAvx2() noexcept {
  static const bool has = __builtin_cpu_supports("avx2") != 0;
  return has;
}
#endif

double WindowStretch(const float* src, const float* win, float* out, std::size_t count) noexcept {
#if defined(ONDIVALE_ANALYSIS_AVX2)
  if (HasAvx2()) return WindowStretchAvx2(src, win, out, count);
#endif
  return WindowStretchBaseline(src, win, out, count);
}

void AddPower(double* power, const float* re, const float* im, int count, bool first) noexcept {
#if defined(ONDIVALE_ANALYSIS_AVX2)
  if (HasAvx2()) {
    AddPowerAvx2(power, re, im, count, first);
    return;
  }
#endif
  AddPowerBaseline(power, re, im, count, first);
}

}  // namespace

double SpectrumAnalysis::WindowAndSum(const std::vector<float>& ring) noexcept {
  // Oldest sample first: the ring from writeIndex to its end, then from its start.
  const auto split = static_cast<std::size_t>(writeIndex);
  const std::size_t tail = kFrameSize - split;
  return WindowStretch(ring.data() + split, window.data(), frame.data(), tail) +
         WindowStretch(ring.data(), window.data() + tail, frame.data() + tail, split);
}

bool SpectrumAnalysis::HoldsImpossibleSample(double sumOfSquares) const noexcept {
  // A sample beyond the limit makes the sum at least the limit squared, so ordinary audio never
  // pays for the scan.
  constexpr double limit = kLargestAudioSample;
  if (!(sumOfSquares > limit * limit)) return false;
  const auto beyond = [](float s) { return std::fabs(s) > kLargestAudioSample; };
  return std::any_of(ringLeft.begin(), ringLeft.end(), beyond) ||
         std::any_of(ringRight.begin(), ringRight.end(), beyond);
}

void SpectrumAnalysis::AnalyseHop() noexcept {
  if (!IsPrepared()) return;
  double* pw = power.data();
  double sum = 0.0;
  for (const std::vector<float>* ring : {&ringLeft, &ringRight}) {
    sum += WindowAndSum(*ring);
    RealFft8192(*fftTables, frame.data(), fftRe.data(), fftIm.data());
    AddPower(pw, fftRe.data(), fftIm.data(), kBins, ring == &ringLeft);
  }
  const double meanSquare = sum / (2.0 * kFrameSize);
  const double hopSeconds = kHopSize / sampleRate;

  if (!(meanSquare > kSilentMeanSquare) || !std::isfinite(meanSquare) || HoldsImpossibleSample(sum)) {
    silenceSeconds += hopSeconds;
    return;
  }
  silenceSeconds = 0.0;

  Curve p{};
  for (int i = 0; i < kGridPoints; ++i) {
    if (!active[i]) continue;
    const GridBand& band = bands[i];
    if (band.interpolate) {
      const double b = band.binPosition;
      const std::uint64_t k = ClampedBin(b, kBins - 1);
      const double t = b - static_cast<double>(k);
      const std::uint64_t k1 = std::min<std::uint64_t>(k + 1, kBins - 1);
      p[i] = ((1.0 - t) * pw[k] + t * pw[k1]) * band.scale;
    } else if (band.lastBin >= band.firstBin) {
      double s = 0.0;
      for (std::uint64_t k = band.firstBin; k <= band.lastBin; ++k) s += pw[k];
      p[i] = s * band.scale;
    }
  }

  // A coefficient of 1 (first loud hop after a Reset, or levels cleared by a split change)
  // sets a smoother to the hop's powers exactly, without the rounding of x + (P - x).
  if (primed) {
    const double cMain = SmootherCoefficient(hopSeconds, mainTau);
    const double cSlow = SmootherCoefficient(hopSeconds, kSlowTau);
    const double cFast = SmootherCoefficient(hopSeconds, kFastTau);
    for (int i = 0; i < kGridPoints; ++i) {
      mainSmoothed[i] += (p[i] - mainSmoothed[i]) * cMain;
      fastSmoothed[i] += (p[i] - fastSmoothed[i]) * cFast;
      slowSmoothed[i] += (p[i] - slowSmoothed[i]) * cSlow;
    }
  } else {
    mainSmoothed = p;
    fastSmoothed = p;
    slowSmoothed = p;
  }
  primed = true;

  if (bandPeak[0] > -299.0) {
    const double cBand = SmootherCoefficient(hopSeconds, kBandTau);
    for (int i = 0; i < kGridPoints; ++i) bandSmoothed[i] += (p[i] - bandSmoothed[i]) * cBand;
  } else {
    bandSmoothed = p;
  }

  std::array<double, kBands> levelSum{};
  std::array<int, kBands> levelCount{};
  for (int i = 0; i < kGridPoints; ++i) {
    if (!active[i] || !FrequencyGrid::InLevelRange(frequency[i])) continue;
    const int b = BandOf(frequency[i], splits);
    levelSum[b] += PowerDb(bandSmoothed[i]);
    ++levelCount[b];
  }
  for (int b = 0; b < kBands; ++b) {
    bandLevel[b] = levelCount[b] > 0 ? levelSum[b] / levelCount[b] : kNoValueDb;
    const double candidate = bandPeak[b] <= -299.0 ? bandLevel[b] : bandPeak[b] - kPeakFallDbPerSecond * hopSeconds;
    bandPeak[b] = std::max(candidate, bandLevel[b]);
  }

  if (callback) callback(p, meanSquare, hopSeconds);
}

void SpectrumAnalysis::SetSplitFrequencies(double low, double mid, double high) noexcept {
  const SplitFrequencies next{low, mid, high};
  for (int k = 0; k < 3; ++k) {
    if (std::fabs(next[k] - splits[k]) > 1e-6) {
      bandLevel.fill(kNoValueDb);
      bandPeak.fill(kNoValueDb);
      break;
    }
  }
  splits = next;
}

void SpectrumAnalysis::SetCallback(HopCallback newCallback) noexcept {
  callback = std::move(newCallback);
}

}  // namespace ondivale::dsp
