#include "engine/true_peak_meter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <numbers>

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

// The largest of a run of candidates, 0 for an empty run (see MaxOf); four independent
// running maxima so that the scan is not one long dependency chain.
double RunMax(const double* v, int n) {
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

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2")]] void PeaksAvx2(const Coefficients& coeff, const double* x, int frames, double* peaks) {
  PeaksVector<Vec4, 2>(coeff, x, frames, peaks);
}
#define ONDIVALE_HAVE_AVX2_PATH 1
#endif
#endif

void PeaksPlain(const Coefficients& coeff, const double* x, int frames, double* peaks) {
  for (int i = 0; i < frames; ++i) {
    peaks[i] = FramePeak(coeff, x + i);
  }
}

// The fastest kernel this processor runs; all of them give bit-identical peaks.
void InterpolatedPeaks(const Coefficients& coeff, const double* x, int frames, double* peaks) {
#if defined(ONDIVALE_HAVE_AVX2_PATH)
  if (__builtin_cpu_supports("avx2")) {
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
      return __builtin_cpu_supports("avx2") != 0;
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

double TruePeakDb(double linear) {
  return linear > 0.0 ? std::max(20.0 * std::log10(linear), kNoReadingDb) : kNoReadingDb;
}

TruePeakMeter::TruePeakMeter() {
  DesignTruePeakFilter(coeff);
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
    for (int ch = 0; ch < measured; ++ch) {
      const double* in = channels[ch] + done;
      if (needInterpolated) {
        if (done == 0) {
          const int head = std::min(frames, kStitchFrames);
          for (int k = 0; k < kLookback; ++k) {
            // stitched[kLookback - 1] is the newest stored sample, history[pos].
            stitched[kLookback - 1 - k] = history[ch][(pos - k + kTaps) % kTaps];
          }
          std::copy(in, in + head, stitched + kLookback);
          InterpolatedPeaks(coeff, stitched + kLookback, head, interpolated[ch]);
          if (frames > head) {
            InterpolatedPeaks(coeff, in + head, frames - head, interpolated[ch] + head);
          }
        } else {
          InterpolatedPeaks(coeff, in, frames, interpolated[ch]);
        }
      }
      if (needPlain) {
        for (int i = 0; i < frames; ++i) {
          plain[ch][i] = std::fabs(in[i]);
        }
      }
      // The newest 16 samples go into the ring where the sample-by-sample walk puts them.
      for (int i = std::max(0, frames - kTaps); i < frames; ++i) {
        history[ch][(pos + 1 + i) % kTaps] = in[i];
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
