#include "engine/spectrum_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "engine/cpu_features.h"
#include "engine/sample_rate.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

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

namespace {

std::array<double, kGridPoints> OctavesFrom1k(const std::array<double, kGridPoints>& frequency) noexcept {
  std::array<double, kGridPoints> octave{};
  for (int i = 0; i < kGridPoints; ++i) octave[i] = std::log2(frequency[i] / 1000.0);
  return octave;
}

}  // namespace

SpectrumAnalysis::SpectrumAnalysis() : frequency(FrequencyGrid::Frequencies()), octave(OctavesFrom1k(frequency)) {}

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
    std::vector<float> newFrameRight(kFrameSize, 0.0f), newWindow(kFrameSize, 0.0f);
    std::vector<double> newPower(kBins, 0.0);
    ringLeft.swap(newRingLeft);
    ringRight.swap(newRingRight);
    frame.swap(newFrame);
    frameRight.swap(newFrameRight);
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

struct PairSums {
  double left, right;
};

// The same for both channels in one loop: each channel's sums add in the same order as
// WindowStretchBody's, and the two chains of additions overlap.
[[gnu::always_inline]] inline PairSums WindowPairBody(const float* __restrict left, const float* __restrict right,
                                                      const float* __restrict win, float* __restrict outLeft,
                                                      float* __restrict outRight, std::size_t count) noexcept {
  double pl[4] = {0.0, 0.0, 0.0, 0.0};
  double pr[4] = {0.0, 0.0, 0.0, 0.0};
  std::size_t n = 0;
  for (; n + 4 <= count; n += 4) {
    for (std::size_t q = 0; q < 4; ++q) {
      const float l = left[n + q];
      const float r = right[n + q];
      outLeft[n + q] = l * win[n + q];
      outRight[n + q] = r * win[n + q];
      pl[q] += static_cast<double>(l) * static_cast<double>(l);
      pr[q] += static_cast<double>(r) * static_cast<double>(r);
    }
  }
  for (; n < count; ++n) {
    const float l = left[n];
    const float r = right[n];
    outLeft[n] = l * win[n];
    outRight[n] = r * win[n];
    pl[0] += static_cast<double>(l) * static_cast<double>(l);
    pr[0] += static_cast<double>(r) * static_cast<double>(r);
  }
  return {(pl[0] + pl[1]) + (pl[2] + pl[3]), (pr[0] + pr[1]) + (pr[2] + pr[3])};
}

// The portable loops. The AVX2 ones below do the same IEEE operations in the same order for
// every lane (no FMA in either), so the frames and sums are identical bits.
double WindowStretchBaseline(const float* src, const float* win, float* out, std::size_t count) noexcept {
  return WindowStretchBody(src, win, out, count);
}
PairSums WindowPairBaseline(const float* left, const float* right, const float* win, float* outLeft, float* outRight,
                            std::size_t count) noexcept {
  return WindowPairBody(left, right, win, outLeft, outRight, count);
}

#if defined(__x86_64__) || defined(__i386__)
#define ONDIVALE_ANALYSIS_AVX2 1
// One channel's stretch of the window as four lanes of partial sums (lane q sums the samples
// n = q mod 4 of the stretch, as WindowStretchBody's partial[q] does).
struct WindowLane {
  const float* src;
  const float* win;
  float* out;
  __m256d sum;
};

// Without kStore only the sums are taken (the transform then windows the ring as it reads it).
template <bool kStore>
[[gnu::target("avx2"), gnu::always_inline]] inline void WindowStep(WindowLane& lane, std::size_t n) noexcept {
  const __m128 x = _mm_loadu_ps(lane.src + n);
  if constexpr (kStore) _mm_storeu_ps(lane.out + n, _mm_mul_ps(x, _mm_loadu_ps(lane.win + n)));
  const __m256d d = _mm256_cvtps_pd(x);
  lane.sum = _mm256_add_pd(lane.sum, _mm256_mul_pd(d, d));
}

// Finishes a stretch of `count` samples whose first `done` (a multiple of 4) are in the lanes:
// the remainder goes to lane 0 one sample at a time, then (p0 + p1) + (p2 + p3).
template <bool kStore>
[[gnu::target("avx2")]] double FinishStretch(const WindowLane& lane, std::size_t done, std::size_t count) noexcept {
  alignas(32) double partial[4];
  _mm256_store_pd(partial, lane.sum);
  for (std::size_t n = done; n < count; ++n) {
    const float x = lane.src[n];
    if constexpr (kStore) lane.out[n] = x * lane.win[n];
    partial[0] += static_cast<double>(x) * static_cast<double>(x);
  }
  return (partial[0] + partial[1]) + (partial[2] + partial[3]);
}

// Both channels, both stretches (ring from `split` to its end, then from its start) with the
// sums of WindowPairBody, bit for bit. Each lane's additions form one chain that must run in
// order; up to four such chains (two channels, two stretches) run side by side.
template <bool kStore>
[[gnu::target("avx2")]] PairSums WindowBothAvx2(const float* left, const float* right, const float* win, float* outLeft,
                                                float* outRight, std::size_t split) noexcept {
  const std::size_t tail = SpectrumAnalysis::kFrameSize - split;
  const __m256d zero = _mm256_setzero_pd();
  WindowLane aL{left + split, win, outLeft, zero}, aR{right + split, win, outRight, zero};
  WindowLane bL{left, win + tail, outLeft + tail, zero}, bR{right, win + tail, outRight + tail, zero};
  const std::size_t vecA = tail / 4 * 4, vecB = split / 4 * 4;
  const std::size_t common = std::min(vecA, vecB);
  std::size_t n = 0;
  for (; n < common; n += 4) {
    WindowStep<kStore>(aL, n);
    WindowStep<kStore>(aR, n);
    WindowStep<kStore>(bL, n);
    WindowStep<kStore>(bR, n);
  }
  for (std::size_t m = n; m < vecA; m += 4) {
    WindowStep<kStore>(aL, m);
    WindowStep<kStore>(aR, m);
  }
  for (std::size_t m = n; m < vecB; m += 4) {
    WindowStep<kStore>(bL, m);
    WindowStep<kStore>(bR, m);
  }
  return {FinishStretch<kStore>(aL, vecA, tail) + FinishStretch<kStore>(bL, vecB, split),
          FinishStretch<kStore>(aR, vecA, tail) + FinishStretch<kStore>(bR, vecB, split)};
}
// One ring's two stretches side by side, with WindowStretchBody's sums bit for bit.
template <bool kStore>
[[gnu::target("avx2")]] double WindowOneAvx2(const float* ring, const float* win, float* out,
                                             std::size_t split) noexcept {
  const std::size_t tail = SpectrumAnalysis::kFrameSize - split;
  const __m256d zero = _mm256_setzero_pd();
  WindowLane a{ring + split, win, out, zero}, b{ring, win + tail, out + tail, zero};
  const std::size_t vecA = tail / 4 * 4, vecB = split / 4 * 4;
  const std::size_t common = std::min(vecA, vecB);
  std::size_t n = 0;
  for (; n < common; n += 4) {
    WindowStep<kStore>(a, n);
    WindowStep<kStore>(b, n);
  }
  for (std::size_t m = n; m < vecA; m += 4) WindowStep<kStore>(a, m);
  for (std::size_t m = n; m < vecB; m += 4) WindowStep<kStore>(b, m);
  return FinishStretch<kStore>(a, vecA, tail) + FinishStretch<kStore>(b, vecB, split);
}
#endif

double WindowStretch(const float* src, const float* win, float* out, std::size_t count) noexcept {
  return WindowStretchBaseline(src, win, out, count);
}

// Both rings from `split` on (oldest sample first) into the two frames; the sums of each.
PairSums WindowBothRings(const float* left, const float* right, const float* win, float* outLeft, float* outRight,
                         std::size_t split) noexcept {
#if defined(ONDIVALE_ANALYSIS_AVX2)
  if (HasAvx2()) return WindowBothAvx2<true>(left, right, win, outLeft, outRight, split);
#endif
  const std::size_t tail = SpectrumAnalysis::kFrameSize - split;
  const PairSums a = WindowPairBaseline(left + split, right + split, win, outLeft, outRight, tail);
  const PairSums b = WindowPairBaseline(left, right, win + tail, outLeft + tail, outRight + tail, split);
  return {a.left + b.left, a.right + b.right};
}

// Adds bins lo .. hi - 1 of their bands to the sums of lanes kFrom .. 7.
template <int kFrom>
[[gnu::always_inline]] inline void AddBins(const double* __restrict pw, const std::uint64_t* first, double* s,
                                           std::uint64_t lo, std::uint64_t hi) noexcept {
  for (std::uint64_t j = lo; j < hi; ++j) {
#pragma GCC unroll 8
    for (int c = kFrom; c < 8; ++c) s[c] += pw[first[c] + j];
  }
}

// The sums over the bins of up to eight bands (`count`), each added bin by bin in order from
// `firstBin` to `lastBin` as a plain loop would, so the results are the same bits; only the
// independent chains of additions advance together instead of one after the other. The lanes
// are sorted by length, so that lane c is done when the shorter ones before it are.
void SumBands(const double* __restrict pw, const SpectrumAnalysis::GridBand* const* group, int count,
              double* __restrict sums) noexcept {
  constexpr int kLanes = 8;
  std::uint64_t first[kLanes];
  std::uint64_t length[kLanes];
  int band[kLanes];
  for (int c = 0; c < kLanes; ++c) {
    const bool used = c < count;
    first[c] = used ? group[c]->firstBin : 0;
    length[c] = used ? group[c]->lastBin + 1 - group[c]->firstBin : 0;
    band[c] = c;
  }
  for (int c = 1; c < kLanes; ++c) {
    for (int d = c; d > 0 && length[d - 1] > length[d]; --d) {
      std::swap(length[d - 1], length[d]);
      std::swap(first[d - 1], first[d]);
      std::swap(band[d - 1], band[d]);
    }
  }
  double s[kLanes] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  AddBins<0>(pw, first, s, 0, length[0]);
  AddBins<1>(pw, first, s, length[0], length[1]);
  AddBins<2>(pw, first, s, length[1], length[2]);
  AddBins<3>(pw, first, s, length[2], length[3]);
  AddBins<4>(pw, first, s, length[3], length[4]);
  AddBins<5>(pw, first, s, length[4], length[5]);
  AddBins<6>(pw, first, s, length[5], length[6]);
  AddBins<7>(pw, first, s, length[6], length[7]);
  for (int c = 0; c < kLanes; ++c) {
    if (band[c] < count) sums[band[c]] = s[c];
  }
}

}  // namespace

double SpectrumAnalysis::WindowAndSum(const std::vector<float>& ring) noexcept {
  // Oldest sample first: the ring from writeIndex to its end, then from its start.
  const auto split = static_cast<std::size_t>(writeIndex);
#if defined(ONDIVALE_ANALYSIS_AVX2)
  if (HasAvx2()) return WindowOneAvx2<true>(ring.data(), window.data(), frame.data(), split);
#endif
  const std::size_t tail = kFrameSize - split;
  return WindowStretch(ring.data() + split, window.data(), frame.data(), tail) +
         WindowStretch(ring.data(), window.data() + tail, frame.data() + tail, split);
}

SpectrumAnalysis::ChannelSums SpectrumAnalysis::WindowBoth() noexcept {
  const PairSums sums = WindowBothRings(ringLeft.data(), ringRight.data(), window.data(), frame.data(),
                                        frameRight.data(), static_cast<std::size_t>(writeIndex));
  return {sums.left, sums.right};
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
  // Mono material fed to both channels: the right channel's frame, transform and powers would
  // repeat the left one's bit for bit, so one transform serves both and its powers and sum are
  // added to themselves (the same bits as adding them a second time). Different channels
  // almost always differ in their first samples, so the comparison costs next to nothing.
  const bool mono = std::memcmp(ringLeft.data(), ringRight.data(), kFrameSize * sizeof(float)) == 0;
  bool fused = false;
#if defined(ONDIVALE_ANALYSIS_AVX2)
  // Where the transform takes this road (the vector path, a hop on a multiple of 16), it
  // windows the rings as it reads them, and the pass over the rings takes only their sums: the
  // frames are neither written nor read again.
  const auto split = static_cast<std::size_t>(writeIndex);
  const float* win = window.data();
  if (mono) {
    fused = RealFft8192WindowedPower(*fftTables, ringLeft.data(), split, win, pw, BinPower::kTwice);
    if (fused) {
      const double left = WindowOneAvx2<false>(ringLeft.data(), win, nullptr, split);
      sum += left;
      sum += left;
    }
  } else {
    fused = RealFft8192WindowedPower(*fftTables, ringLeft.data(), split, win, pw, BinPower::kStore) &&
            RealFft8192WindowedPower(*fftTables, ringRight.data(), split, win, pw, BinPower::kAdd);
    if (fused) {
      const PairSums both = WindowBothAvx2<false>(ringLeft.data(), ringRight.data(), win, nullptr, nullptr, split);
      sum += both.left;
      sum += both.right;
    }
  }
#endif
  if (!fused) {
    if (mono) {
      const double left = WindowAndSum(ringLeft);
      RealFft8192Power(*fftTables, frame.data(), pw, BinPower::kTwice);
      sum += left;
      sum += left;
    } else {
      const ChannelSums both = WindowBoth();
      RealFft8192Power(*fftTables, frame.data(), pw, BinPower::kStore);
      RealFft8192Power(*fftTables, frameRight.data(), pw, BinPower::kAdd);
      sum += both.left;
      sum += both.right;
    }
  }
  const double meanSquare = sum / (2.0 * kFrameSize);
  const double hopSeconds = kHopSize / sampleRate;

  if (!(meanSquare > kSilentMeanSquare) || !std::isfinite(meanSquare) || HoldsImpossibleSample(sum)) {
    silenceSeconds += hopSeconds;
    return;
  }
  silenceSeconds = 0.0;

  Curve p{};
  const GridBand* group[8];
  int groupPoint[8];
  int grouped = 0;
  auto sumGroup = [&] {
    // Collected from the top down; widths rise with frequency, so reversed they come nearly
    // sorted by length, as SumBands wants them.
    std::reverse(group, group + grouped);
    std::reverse(groupPoint, groupPoint + grouped);
    double sums[8];
    SumBands(pw, group, grouped, sums);
    for (int c = 0; c < grouped; ++c) p[groupPoint[c]] = sums[c] * group[c]->scale;
    grouped = 0;
  };
  // From the top down, so that the last, partly filled group holds the narrowest bands.
  for (int i = kGridPoints - 1; i >= 0; --i) {
    if (!active[i]) continue;
    const GridBand& band = bands[i];
    if (band.interpolate) {
      const double b = band.binPosition;
      const std::uint64_t k = ClampedBin(b, kBins - 1);
      const double t = b - static_cast<double>(k);
      const std::uint64_t k1 = std::min<std::uint64_t>(k + 1, kBins - 1);
      p[i] = ((1.0 - t) * pw[k] + t * pw[k1]) * band.scale;
    } else if (band.lastBin >= band.firstBin) {
      group[grouped] = &band;
      groupPoint[grouped] = i;
      if (++grouped == 8) sumGroup();
    }
  }
  if (grouped > 0) sumGroup();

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
