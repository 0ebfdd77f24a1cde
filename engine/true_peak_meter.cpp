#include "engine/true_peak_meter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <numbers>

#include "engine/cpu_features.h"
#include "engine/meter_block_length.h"

namespace ondivale::dsp {

namespace {

constexpr int kPrototypeTaps = TruePeakMeter::kPhases * TruePeakMeter::kTaps;
// The prototype is centred on tap 31; the window spans taps 0..62, so tap 63 is zero.
constexpr int kCentreTap = 31;
constexpr double kKaiserBeta = 7.0;
// Frames measured per pass of the interpolator; the scratch arrays live on the stack.
constexpr int kChunk = 128;
// Samples before the current one that a 16-tap phase reads.
constexpr int kLookback = TruePeakMeter::kTaps - 1;
// Frames at the start of a call measured through a window stitched from the history: at least
// kLookback, and a multiple of every vector step so the rest starts on a whole step.
constexpr int kStitchFrames = 16;

// Modified Bessel function of the first kind, order 0, by its power series
// sum ((z/2)^k / k!)^2 over 32 terms; ample for the window's arguments (at most beta = 7).
double BesselI0(double z) {
  double term = 1.0;
  double sum = 1.0;
  for (int k = 1; k < 32; ++k) {
    const double ratio = z / (2.0 * k);
    term *= ratio * ratio;
    sum += term;
  }
  return sum;
}

// The maximum as the meter defines it: a NaN candidate never replaces the running value, as in
// a sequential scan. Since the running value starts at 0 and every candidate is an absolute
// value (or NaN), a scan yields the plain maximum of the non-NaN candidates in any order; the
// chunked and vector forms below rely on that to stay bit-identical to the per-sample walk.
inline double MaxOf(double running, double candidate) {
  return running < candidate ? candidate : running;
}

using Coefficients = double[TruePeakMeter::kPhases][TruePeakMeter::kTaps];

// One frame, the reference arithmetic: the largest of |x[0]| and the magnitudes of the four
// interpolated points, each summed tap by tap from the newest sample (x[-t] is t samples back).
// Every vector form below performs exactly these operations in this order.
inline double FramePeak(const Coefficients& coeff, const double* x) {
  double peak = std::fabs(x[0]);
  for (const auto& c : coeff) {
    double y = c[0] * x[0];
    for (int t = 1; t < TruePeakMeter::kTaps; ++t) {
      y += c[t] * x[-t];
    }
    peak = MaxOf(peak, std::fabs(y));
  }
  return peak;
}

// The largest of a run of candidates, 0 for an empty run (see MaxOf); several independent
// running maxima (vector lanes where the compiler has vectors) so that the scan is not one long
// dependency chain. Each lane keeps the maximum of its non-NaN candidates, so the result is the
// same in any grouping.
double RunMax(const double* v, int n) {
#if defined(__GNUC__)
  typedef double Pair __attribute__((vector_size(16)));
  Pair m0 = {0.0, 0.0}, m1 = m0, m2 = m0, m3 = m0;
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    Pair c[4];
    std::memcpy(c, v + i, sizeof c);
    m0 = m0 < c[0] ? c[0] : m0;
    m1 = m1 < c[1] ? c[1] : m1;
    m2 = m2 < c[2] ? c[2] : m2;
    m3 = m3 < c[3] ? c[3] : m3;
  }
  m0 = m0 < m1 ? m1 : m0;
  m2 = m2 < m3 ? m3 : m2;
  m0 = m0 < m2 ? m2 : m0;
  double m = MaxOf(m0[0], m0[1]);
  for (; i < n; ++i) {
    m = MaxOf(m, v[i]);
  }
  return m;
#else
  double m0 = 0.0, m1 = 0.0, m2 = 0.0, m3 = 0.0;
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    m0 = MaxOf(m0, v[i]);
    m1 = MaxOf(m1, v[i + 1]);
    m2 = MaxOf(m2, v[i + 2]);
    m3 = MaxOf(m3, v[i + 3]);
  }
  for (; i < n; ++i) {
    m0 = MaxOf(m0, v[i]);
  }
  return MaxOf(MaxOf(m0, m1), MaxOf(m2, m3));
#endif
}

using SkipBound = TruePeakSkipBound;
constexpr double kBoundMargin = 1.0 + 0x1p-30;
constexpr double kAbsoluteSlack = 0x1p-1000;

SkipBound MakeSkipBound(const Coefficients& coeff) {
  SkipBound b;
  for (int p = 0; p < TruePeakMeter::kPhases; ++p) {
    const double c7 = std::fabs(coeff[p][7]);
    const double c8 = std::fabs(coeff[p][8]);
    const double hi = std::max(c7, c8);
    if (p == TruePeakMeter::kPhases - 1) {
      b.delayPair = c7 + c8;
    } else {
      b.centre = std::max(b.centre, hi);
      b.pair = std::max(b.pair, c7 + c8);
    }
    b.side = std::max({b.side, std::fabs(coeff[p][6]), std::fabs(coeff[p][9])});
    double rest = 0.0;
    for (int t = 0; t < TruePeakMeter::kTaps; ++t) {
      if (t < 6 || t > 9) {
        rest += std::fabs(coeff[p][t]);
      }
    }
    b.tail = std::max(b.tail, rest);
  }
  // The sums above round too: one more margin on each covers them.
  b.centre *= kBoundMargin * kBoundMargin;
  b.pair *= kBoundMargin * kBoundMargin;
  b.delayPair *= kBoundMargin * kBoundMargin;
  b.side *= kBoundMargin * kBoundMargin;
  b.tail *= kBoundMargin * kBoundMargin;
  return b;
}

#if defined(__GNUC__)
#define ONDIVALE_HAVE_VECTOR_PATH 1
// GCC vectors of two and four doubles, with the integer vectors of the same size for the sign
// mask. Lane-wise IEEE arithmetic without contraction, so each lane computes what FramePeak
// computes.
typedef double Vec2 __attribute__((vector_size(16)));
typedef long long Bits2 __attribute__((vector_size(16)));
typedef double Vec4 __attribute__((vector_size(32)));
typedef long long Bits4 __attribute__((vector_size(32)));

// The helpers pass 32-byte vectors by value; they are always inlined within this file, so the
// calling-convention difference GCC warns about with and without AVX never applies. (GCC reports
// it at the end of the file, so it stays off for the rest of it.)
#pragma GCC diagnostic ignored "-Wpsabi"

template <typename V>
[[gnu::always_inline]] inline V Load(const double* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename V>
[[gnu::always_inline]] inline V Broadcast(double c) {
  V v;
  for (int k = 0; k < static_cast<int>(sizeof(V) / sizeof(double)); ++k) {
    v[k] = c;
  }
  return v;
}

[[gnu::always_inline]] inline Vec2 Abs(Vec2 v) {
  return reinterpret_cast<Vec2>(reinterpret_cast<Bits2>(v) & 0x7fffffffffffffffLL);
}

[[gnu::always_inline]] inline Vec4 Abs(Vec4 v) {
  return reinterpret_cast<Vec4>(reinterpret_cast<Bits4>(v) & 0x7fffffffffffffffLL);
}

// Whether every lane of a comparison result is true, without a branch per lane.
template <typename B>
[[gnu::always_inline]] inline bool AllLanes(B m) {
  constexpr int kLanes = static_cast<int>(sizeof(B) / sizeof(long long));
  long long lanes[kLanes];
  std::memcpy(lanes, &m, sizeof m);
  long long all = lanes[0];
  for (int l = 1; l < kLanes; ++l) {
    all &= lanes[l];
  }
  return all != 0;
}

template <typename V>
[[gnu::always_inline]] inline V MaxOfLanes(V running, V candidate) {
  return running < candidate ? candidate : running;
}

// FramePeak for `frames` consecutive frames, kGroups vectors of frames at a time: the
// accumulators of the four phases stay in registers over the 16 taps, and each sample vector is
// loaded once per tap for all four phases.
template <typename V, int kGroups>
[[gnu::always_inline]] inline void PeaksVector(const Coefficients& coeff, const double* x, int frames, double* peaks) {
  constexpr int kPhases = TruePeakMeter::kPhases;
  constexpr int kTaps = TruePeakMeter::kTaps;
  constexpr int kLanes = static_cast<int>(sizeof(V) / sizeof(double));
  constexpr int kStep = kLanes * kGroups;
  V cv[kPhases][kTaps];
  for (int p = 0; p < kPhases; ++p) {
    for (int t = 0; t < kTaps; ++t) {
      cv[p][t] = Broadcast<V>(coeff[p][t]);
    }
  }
  int i = 0;
  for (; i + kStep <= frames; i += kStep) {
    V acc[kPhases][kGroups];
    V peak[kGroups];
    for (int g = 0; g < kGroups; ++g) {
      const V xv = Load<V>(x + i + kLanes * g);
      peak[g] = Abs(xv);
      for (int p = 0; p < kPhases; ++p) {
        acc[p][g] = cv[p][0] * xv;
      }
    }
    for (int t = 1; t < kTaps; ++t) {
      for (int g = 0; g < kGroups; ++g) {
        const V xv = Load<V>(x + i + kLanes * g - t);
        for (int p = 0; p < kPhases; ++p) {
          acc[p][g] += cv[p][t] * xv;
        }
      }
    }
    for (int g = 0; g < kGroups; ++g) {
      V pk = peak[g];
      for (int p = 0; p < kPhases; ++p) {
        pk = MaxOfLanes(pk, Abs(acc[p][g]));
      }
      std::memcpy(peaks + i + kLanes * g, &pk, sizeof pk);
    }
  }
  for (; i < frames; ++i) {
    peaks[i] = FramePeak(coeff, x + i);
  }
}

// The full peaks of two vectors of frames at xa and xb (anywhere in the input): FramePeak's arithmetic lane by lane,
// the two vectors' accumulators interleaved so that eight independent sums are under way. Each coefficient is broadcast
// where it is used, which costs a load and keeps the registers for the sums.
template <typename V>
[[gnu::always_inline]] inline void PeaksTwoVectors(const Coefficients& coeff, const double* xa, const double* xb,
                                                   double* pa, double* pb) {
  constexpr int kPhases = TruePeakMeter::kPhases;
  constexpr int kTaps = TruePeakMeter::kTaps;
  const V x0a = Load<V>(xa);
  const V x0b = Load<V>(xb);
  V acc[kPhases][2];
  for (int p = 0; p < kPhases; ++p) {
    const V c = Broadcast<V>(coeff[p][0]);
    acc[p][0] = c * x0a;
    acc[p][1] = c * x0b;
  }
  for (int t = 1; t < kTaps; ++t) {
    const V va = Load<V>(xa - t);
    const V vb = Load<V>(xb - t);
    for (int p = 0; p < kPhases; ++p) {
      const V c = Broadcast<V>(coeff[p][t]);
      acc[p][0] += c * va;
      acc[p][1] += c * vb;
    }
  }
  V ka = Abs(x0a);
  V kb = Abs(x0b);
  for (int p = 0; p < kPhases; ++p) {
    ka = MaxOfLanes(ka, Abs(acc[p][0]));
    kb = MaxOfLanes(kb, Abs(acc[p][1]));
  }
  std::memcpy(pa, &ka, sizeof ka);
  std::memcpy(pb, &kb, sizeof kb);
}

// PeaksVector where the points may be left out. A first pass takes each vector of frames'
// bounds (SkipBound, with M the largest non-NaN magnitude of x[-15] .. x[frames - 1]); where
// every frame's bound and its own magnitude are at most `threshold`, the frames' peaks are 0 and
// nothing is interpolated. A second pass computes the remaining vectors in full, two at a time.
// Returns the number of frames left out.
template <typename V>
[[gnu::always_inline]] inline int PeaksSkippingVector(const Coefficients& coeff, const SkipBound& b, double threshold,
                                                      const double* x, int frames, double* peaks) {
  constexpr int kLanes = static_cast<int>(sizeof(V) / sizeof(double));
  constexpr int kBatch = 32;  // vectors per pass
  const int whole = frames - frames % kLanes;

  // M over every window of the frames, NaNs left out (they make every point they reach NaN,
  // which never counts), so that a NaN cannot hide a large sample from the bound.
  double largest = 0.0;
  {
    V m = Broadcast<V>(0.0);
    int k = -kLookback;
    for (; k + kLanes <= frames; k += kLanes) {
      m = MaxOfLanes(m, Abs(Load<V>(x + k)));
    }
    for (int l = 0; l < kLanes; ++l) {
      largest = MaxOf(largest, m[l]);
    }
    for (; k < frames; ++k) {
      largest = MaxOf(largest, std::fabs(x[k]));
    }
  }

  const V centre = Broadcast<V>(b.centre);
  const V pair = Broadcast<V>(b.pair);
  const V delayPair = Broadcast<V>(b.delayPair);
  const V side = Broadcast<V>(b.side);
  const V tail = Broadcast<V>(b.tail * largest + kAbsoluteSlack);
  const V limit = Broadcast<V>(threshold);
  const V zero = Broadcast<V>(0.0);

  int skipped = 0;
  for (int base = 0; base < whole; base += kBatch * kLanes) {
    const int end = std::min(whole, base + kBatch * kLanes);
    int todo[kBatch];
    int count = 0;
    for (int i = base; i < end; i += kLanes) {
      const double* f = x + i;
      const V a0 = Abs(Load<V>(f));
      const V a6 = Abs(Load<V>(f - 6));
      const V a7 = Abs(Load<V>(f - 7));
      const V a8 = Abs(Load<V>(f - 8));
      const V a9 = Abs(Load<V>(f - 9));
      const V p = a7 < a8 ? a8 : a7;
      const V q = a7 < a8 ? a7 : a8;
      const V interpolating = centre * (p - q) + pair * q;
      const V delayed = delayPair * p;
      const V bound = (interpolating < delayed ? delayed : interpolating) + side * (a6 + a9) + tail;
      std::memcpy(peaks + i, &zero, sizeof zero);
      todo[count] = i;
      count += AllLanes((bound <= limit) & (a0 <= limit)) ? 0 : 1;
    }
    skipped += (end - base) - count * kLanes;
    int k = 0;
    for (; k + 2 <= count; k += 2) {
      PeaksTwoVectors<V>(coeff, x + todo[k], x + todo[k + 1], peaks + todo[k], peaks + todo[k + 1]);
    }
    if (k < count) {
      PeaksTwoVectors<V>(coeff, x + todo[k], x + todo[k], peaks + todo[k], peaks + todo[k]);
    }
  }
  for (int i = whole; i < frames; ++i) {
    peaks[i] = FramePeak(coeff, x + i);
  }
  return skipped;
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2")]] void PeaksAvx2(const Coefficients& coeff, const double* x, int frames, double* peaks) {
  PeaksVector<Vec4, 2>(coeff, x, frames, peaks);
}
[[gnu::target("avx2")]] int PeaksSkippingAvx2(const Coefficients& coeff, const SkipBound& b, double threshold,
                                              const double* x, int frames, double* peaks) {
  return PeaksSkippingVector<Vec4>(coeff, b, threshold, x, frames, peaks);
}
#define ONDIVALE_HAVE_AVX2_PATH 1
#endif
#endif

// The plain form of PeaksSkippingVector, one frame at a time with the same bound.
int PeaksSkippingPlain(const Coefficients& coeff, const SkipBound& b, double threshold, const double* x, int frames,
                       double* peaks) {
  double largest = 0.0;
  for (int k = -kLookback; k < frames; ++k) {
    largest = MaxOf(largest, std::fabs(x[k]));
  }
  const double tail = b.tail * largest + kAbsoluteSlack;
  int skipped = 0;
  for (int i = 0; i < frames; ++i) {
    const double* f = x + i;
    const double a7 = std::fabs(f[-7]);
    const double a8 = std::fabs(f[-8]);
    const double p = a7 < a8 ? a8 : a7;
    const double q = a7 < a8 ? a7 : a8;
    const double interpolating = b.centre * (p - q) + b.pair * q;
    const double delayed = b.delayPair * p;
    const double bound =
        (interpolating < delayed ? delayed : interpolating) + b.side * (std::fabs(f[-6]) + std::fabs(f[-9])) + tail;
    if (bound <= threshold && std::fabs(f[0]) <= threshold) {
      peaks[i] = 0.0;
      ++skipped;
    } else {
      peaks[i] = FramePeak(coeff, f);
    }
  }
  return skipped;
}

void PeaksPlain(const Coefficients& coeff, const double* x, int frames, double* peaks) {
  for (int i = 0; i < frames; ++i) {
    peaks[i] = FramePeak(coeff, x + i);
  }
}

// The fastest kernel this processor runs; all of them give bit-identical peaks.
void InterpolatedPeaks(const Coefficients& coeff, const double* x, int frames, double* peaks) {
#if defined(ONDIVALE_HAVE_AVX2_PATH)
  if (HasAvx2()) {
    PeaksAvx2(coeff, x, frames, peaks);
    return;
  }
#endif
#if defined(ONDIVALE_HAVE_VECTOR_PATH)
  PeaksVector<Vec2, 2>(coeff, x, frames, peaks);
#else
  PeaksPlain(coeff, x, frames, peaks);
#endif
}

// InterpolatedPeaks where the first `skippable` frames may be left out (PeaksSkippingVector).
int InterpolatedPeaksSkipping(const Coefficients& coeff, const SkipBound& b, double threshold, const double* x,
                              int frames, int skippable, double* peaks) {
  skippable = std::clamp(skippable, 0, frames);
  int skipped = 0;
  if (skippable > 0) {
#if defined(ONDIVALE_HAVE_AVX2_PATH)
    if (HasAvx2()) {
      skipped = PeaksSkippingAvx2(coeff, b, threshold, x, skippable, peaks);
    } else
#endif
    {
#if defined(ONDIVALE_HAVE_VECTOR_PATH)
      skipped = PeaksSkippingVector<Vec2>(coeff, b, threshold, x, skippable, peaks);
#else
      skipped = PeaksSkippingPlain(coeff, b, threshold, x, skippable, peaks);
#endif
    }
  }
  if (frames > skippable) {
    InterpolatedPeaks(coeff, x + skippable, frames - skippable, peaks + skippable);
  }
  return skipped;
}

}  // namespace

void DesignTruePeakFilter(double (&coeff)[4][16]) {
  const double i0Beta = BesselI0(kKaiserBeta);
  for (int i = 0; i < kPrototypeTaps; ++i) {
    const double x = (i - kCentreTap) / 4.0;
    const double px = std::numbers::pi * x;
    const double sinc = x == 0.0 ? 1.0 : std::sin(px) / px;
    const double r = static_cast<double>(i - kCentreTap) / kCentreTap;
    const double window = std::fabs(r) > 1.0 ? 0.0 : BesselI0(kKaiserBeta * std::sqrt(1.0 - r * r)) / i0Beta;
    coeff[i % 4][i / 4] = window * sinc;
  }
  for (auto& phase : coeff) {
    double sum = 0.0;
    for (double c : phase) {
      sum += c;
    }
    for (double& c : phase) {
      c /= sum;
    }
  }
}

bool TruePeakKernelAvailable(TruePeakKernel kernel) {
  switch (kernel) {
    case TruePeakKernel::kPlain:
      return true;
    case TruePeakKernel::kVector:
#if defined(ONDIVALE_HAVE_VECTOR_PATH)
      return true;
#else
      return false;
#endif
    case TruePeakKernel::kAvx2:
#if defined(ONDIVALE_HAVE_AVX2_PATH)
      return HasAvx2();
#else
      return false;
#endif
  }
  return false;
}

void TruePeakFramePeaks(TruePeakKernel kernel, const double (&coeff)[4][16], const double* x, int frames,
                        double* peaks) {
  if (!TruePeakKernelAvailable(kernel)) {
    kernel = TruePeakKernel::kPlain;
  }
  switch (kernel) {
#if defined(ONDIVALE_HAVE_AVX2_PATH)
    case TruePeakKernel::kAvx2:
      PeaksAvx2(coeff, x, frames, peaks);
      return;
#endif
#if defined(ONDIVALE_HAVE_VECTOR_PATH)
    case TruePeakKernel::kVector:
      PeaksVector<Vec2, 2>(coeff, x, frames, peaks);
      return;
#endif
    default:
      PeaksPlain(coeff, x, frames, peaks);
      return;
  }
}

int TruePeakFramePeaksBelow(TruePeakKernel kernel, const double (&coeff)[4][16], double threshold, const double* x,
                            int frames, double* peaks) {
  if (frames <= 0) {
    return 0;
  }
  const SkipBound b = MakeSkipBound(coeff);
  if (!TruePeakKernelAvailable(kernel)) {
    kernel = TruePeakKernel::kPlain;
  }
  switch (kernel) {
#if defined(ONDIVALE_HAVE_AVX2_PATH)
    case TruePeakKernel::kAvx2:
      return PeaksSkippingAvx2(coeff, b, threshold, x, frames, peaks);
#endif
#if defined(ONDIVALE_HAVE_VECTOR_PATH)
    case TruePeakKernel::kVector:
      return PeaksSkippingVector<Vec2>(coeff, b, threshold, x, frames, peaks);
#endif
    default:
      return PeaksSkippingPlain(coeff, b, threshold, x, frames, peaks);
  }
}

double TruePeakDb(double linear) {
  return linear > 0.0 ? std::max(20.0 * std::log10(linear), kNoReadingDb) : kNoReadingDb;
}

TruePeakMeter::TruePeakMeter() {
  DesignTruePeakFilter(coeff);
  skipBound = MakeSkipBound(coeff);
}

void TruePeakMeter::Prepare(double sampleRate) {
  blockLength = MeterBlockLength(sampleRate);
  std::fill(&history[0][0], &history[0][0] + 2 * kTaps, 0.0);
  pos = 0;
  firWarmup = kWarmupSamples;
  std::fill(std::begin(blockMax), std::end(blockMax), 0.0);
  blockIndex = 0;
  sampleCount = 0;
  currentBlockMax = 0.0;
  maxOverRing = 0.0;
  peakHold = 0.0;
  holdWarmup = 0;
}

void TruePeakMeter::ResetHold() {
  peakHold = 0.0;
  holdWarmup = kWarmupSamples;
}

void TruePeakMeter::Process(const double* const* channels, int channelCount, int frameCount) {
  if (channels == nullptr || frameCount <= 0) {
    return;
  }
  const int measured = std::clamp(channelCount, 0, 2);

  // Per chunk and channel: the peaks with the interpolated points and, during a warm-up, the
  // plain sample peaks. The interpolator reads the input in place once 15 samples of it lie
  // behind; the first frames of a call read a short window stitched from the history.
  double stitched[kLookback + kStitchFrames];
  double interpolated[2][kChunk];
  double plain[2][kChunk];

  for (int done = 0; done < frameCount;) {
    const int frames = std::min(kChunk, frameCount - done);
    const bool needPlain = firWarmup > 0 || holdWarmup > 0;
    const bool needInterpolated = firWarmup < frames;
    // Frames up to the next block close whose points cannot exceed both the block's running
    // maximum and the hold may be left out: they could raise neither (both only grow until the
    // close). During a warm-up everything is computed.
    const int skippable = needPlain ? 0 : std::min(frames, blockLength - sampleCount);
    const double threshold = std::min(currentBlockMax, peakHold);
    for (int ch = 0; ch < measured; ++ch) {
      const double* in = channels[ch] + done;
      if (needInterpolated) {
        if (done == 0) {
          const int head = std::min(frames, kStitchFrames);
          for (int k = 0; k < kLookback; ++k) {
            // stitched[kLookback - 1] is the newest stored sample, history[pos].
            stitched[kLookback - 1 - k] = history[ch][static_cast<unsigned>(pos - k + kTaps) % kTaps];
          }
          if (head == kStitchFrames) {
            // A fixed size, copied with vector moves rather than a string instruction.
            std::memcpy(stitched + kLookback, in, sizeof(double) * kStitchFrames);
          } else {
            std::copy(in, in + head, stitched + kLookback);
          }
          InterpolatedPeaksSkipping(coeff, skipBound, threshold, stitched + kLookback, head, skippable,
                                    interpolated[ch]);
          if (frames > head) {
            InterpolatedPeaksSkipping(coeff, skipBound, threshold, in + head, frames - head, skippable - head,
                                      interpolated[ch] + head);
          }
        } else {
          InterpolatedPeaksSkipping(coeff, skipBound, threshold, in, frames, skippable, interpolated[ch]);
        }
      }
      if (needPlain) {
        for (int i = 0; i < frames; ++i) {
          plain[ch][i] = std::fabs(in[i]);
        }
      }
      // The newest 16 samples go into the ring where the sample-by-sample walk puts them.
      for (int i = std::max(0, frames - kTaps); i < frames; ++i) {
        history[ch][static_cast<unsigned>(pos + 1 + i) % kTaps] = in[i];
      }
    }
    pos = (pos + frames) % kTaps;

    // Block and hold bookkeeping in runs over which nothing changes: no block close and no
    // warm-up ending inside. Within a run the per-sample maxima reduce to one maximum.
    for (int i = 0; i < frames;) {
      int run = std::min(frames - i, blockLength - sampleCount);
      if (firWarmup > 0) {
        run = std::min(run, firWarmup);
      }
      if (holdWarmup > 0) {
        run = std::min(run, holdWarmup);
      }
      const auto& blockSource = firWarmup == 0 ? interpolated : plain;
      double blockPeak = 0.0;
      for (int ch = 0; ch < measured; ++ch) {
        blockPeak = MaxOf(blockPeak, RunMax(blockSource[ch] + i, run));
      }
      currentBlockMax = MaxOf(currentBlockMax, blockPeak);
      if (holdWarmup > 0) {
        double plainPeak = 0.0;
        for (int ch = 0; ch < measured; ++ch) {
          plainPeak = MaxOf(plainPeak, RunMax(plain[ch] + i, run));
        }
        peakHold = MaxOf(peakHold, plainPeak);
        holdWarmup -= run;
      } else {
        peakHold = MaxOf(peakHold, blockPeak);
      }
      if (firWarmup > 0) {
        firWarmup -= run;
      }
      sampleCount += run;
      i += run;
      if (sampleCount == blockLength) {
        CloseBlock();
      }
    }
    done += frames;
  }
}

void TruePeakMeter::CloseBlock() {
  blockMax[blockIndex] = currentBlockMax;
  currentBlockMax = 0.0;
  sampleCount = 0;
  blockIndex = (blockIndex + 1) % kRingBlocks;
  double m = blockMax[0];
  for (int k = 1; k < kRingBlocks; ++k) {
    m = MaxOf(m, blockMax[k]);
  }
  maxOverRing = m;
}

}  // namespace ondivale::dsp
