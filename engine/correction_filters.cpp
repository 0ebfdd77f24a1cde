#include "engine/correction_filters.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "engine/cpu_features.h"
#include "engine/k_weighting_lanes.h"
#include "engine/sample_rate.h"

namespace ondivale::dsp {
namespace {

struct SectionTerms {
  double a;      // amplitude, 10^(G/40)
  double c;      // cos(w0)
  double alpha;  // sin(w0) / (2Q)
};

SectionTerms Terms(double frequency, double q, double gainDb, double sampleRate) noexcept {
  const double f = std::min(frequency, 0.49 * sampleRate);
  const double w0 = 2.0 * std::numbers::pi * f / sampleRate;
  return {std::pow(10.0, gainDb / 40.0), std::cos(w0), std::sin(w0) / (2.0 * q)};
}

Biquad Normalised(double b0, double b1, double b2, double a0, double a1, double a2) noexcept {
  return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

// Quality of a peaking band spanning lower..upper: with B the width in octaves,
// Q = sqrt(2^B) / (2^B - 1) (the cookbook's bandwidth relation).
double BandQ(double lower, double upper) noexcept {
  const double ratio = upper / lower;  // 2^B
  return std::sqrt(ratio) / (ratio - 1.0);
}

}  // namespace

Biquad DesignLowShelf(double frequency, double q, double gainDb, double sampleRate) noexcept {
  const auto [a, c, alpha] = Terms(frequency, q, gainDb, sampleRate);
  const double beta = 2.0 * std::sqrt(a) * alpha;
  return Normalised(a * ((a + 1.0) - (a - 1.0) * c + beta), 2.0 * a * ((a - 1.0) - (a + 1.0) * c),
                    a * ((a + 1.0) - (a - 1.0) * c - beta), (a + 1.0) + (a - 1.0) * c + beta,
                    -2.0 * ((a - 1.0) + (a + 1.0) * c), (a + 1.0) + (a - 1.0) * c - beta);
}

Biquad DesignHighShelf(double frequency, double q, double gainDb, double sampleRate) noexcept {
  const auto [a, c, alpha] = Terms(frequency, q, gainDb, sampleRate);
  const double beta = 2.0 * std::sqrt(a) * alpha;
  return Normalised(a * ((a + 1.0) + (a - 1.0) * c + beta), -2.0 * a * ((a - 1.0) + (a + 1.0) * c),
                    a * ((a + 1.0) + (a - 1.0) * c - beta), (a + 1.0) - (a - 1.0) * c + beta,
                    2.0 * ((a - 1.0) - (a + 1.0) * c), (a + 1.0) - (a - 1.0) * c - beta);
}

Biquad DesignPeaking(double frequency, double q, double gainDb, double sampleRate) noexcept {
  const auto [a, c, alpha] = Terms(frequency, q, gainDb, sampleRate);
  return Normalised(1.0 + alpha * a, -2.0 * c, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * c, 1.0 - alpha / a);
}

CorrectionCascade DesignCorrectionFilters(const CorrectionGains& gains, const SplitFrequencies& splits,
                                          double sampleRate) noexcept {
  // The tilt is split over a pair of 1 kHz shelves so that it pivots at 1 kHz (0 dB there).
  constexpr double kTiltPivot = 1000.0;
  constexpr double kTiltQ = 0.35;
  constexpr double kShelfQ = 0.6;
  const auto [low, mid, high] = NormaliseSplits(splits);
  return {
      DesignLowShelf(kTiltPivot, kTiltQ, -gains.tilt, sampleRate),
      DesignHighShelf(kTiltPivot, kTiltQ, gains.tilt, sampleRate),
      DesignLowShelf(low, kShelfQ, gains.low, sampleRate),
      DesignPeaking(std::sqrt(low * mid), BandQ(low, mid), gains.loMid, sampleRate),
      DesignPeaking(std::sqrt(mid * high), BandQ(mid, high), gains.hiMid, sampleRate),
      DesignHighShelf(high, kShelfQ, gains.high, sampleRate),
  };
}

ResponsePoint ResponsePointAt(double frequency, double sampleRate) noexcept {
  const double w = 2.0 * std::numbers::pi * frequency / sampleRate;
  return {std::cos(w), std::sin(w), std::cos(2.0 * w), std::sin(2.0 * w)};
}

namespace {

// |N|^2 and |D|^2 of one section at the point.
struct SectionPower {
  double numerator;
  double denominator;
};

SectionPower PowerAt(const Biquad& q, const ResponsePoint& point) noexcept {
  const double nr = q.b0 + q.b1 * point.cos1 + q.b2 * point.cos2;
  const double ni = q.b1 * point.sin1 + q.b2 * point.sin2;
  const double dr = 1.0 + q.a1 * point.cos1 + q.a2 * point.cos2;
  const double di = q.a1 * point.sin1 + q.a2 * point.sin2;
  return {nr * nr + ni * ni, dr * dr + di * di};
}

// A 0 dB section has its numerator equal to its denominator, coefficient for coefficient, and
// contributes exactly 10 log10(1) = 0.
bool IsIdentity(const Biquad& q) noexcept {
  return q.b0 == 1.0 && q.b1 == q.a1 && q.b2 == q.a2;
}

}  // namespace

bool SectionsPowerRatio(const Biquad* sections, int count, const ResponsePoint& point, double& ratio) noexcept {
  double numerator = 1.0;
  double denominator = 1.0;
  for (int s = 0; s < count; ++s) {
    const SectionPower p = PowerAt(sections[s], point);
    numerator *= p.numerator;
    denominator *= p.denominator;
  }
  // Both products within 1e-150 .. 1e150 keep the ratio a positive normal number.
  constexpr double kSafeLow = 1e-150;
  constexpr double kSafeHigh = 1e150;
  if (numerator >= kSafeLow && numerator <= kSafeHigh && denominator >= kSafeLow && denominator <= kSafeHigh) {
    ratio = numerator / denominator;
    return true;
  }
  return false;
}

double SectionsResponseDb(const Biquad* sections, int count, const ResponsePoint& point) noexcept {
  // The sum of the sections' 10 log10(|N|^2 / |D|^2) is 10 log10 of the product of the power
  // ratios: one logarithm per point instead of one per section. The products stay far from
  // the ends of the double range for any gain a user can set; should they not (or hold a
  // NaN), the sum is taken section by section instead.
  if (count <= 0) return 0.0;
  double ratio = 1.0;
  if (SectionsPowerRatio(sections, count, point, ratio)) return 10.0 * std::log10(ratio);
  double sum = 0.0;
  for (int s = 0; s < count; ++s) {
    const SectionPower p = PowerAt(sections[s], point);
    sum += 10.0 * std::log10(p.numerator / p.denominator);
  }
  return sum;
}

int ShapingSections(const CorrectionCascade& sections, CorrectionCascade& shaping) noexcept {
  int count = 0;
  for (const Biquad& q : sections) {
    if (!IsIdentity(q)) shaping[static_cast<std::size_t>(count++)] = q;
  }
  return count;
}

double CascadeResponseDb(const CorrectionCascade& sections, const ResponsePoint& point) noexcept {
  CorrectionCascade shaping;
  const int count = ShapingSections(sections, shaping);
  return SectionsResponseDb(shaping.data(), count, point);
}

double CascadeResponseDb(const CorrectionCascade& sections, double frequency, double sampleRate) noexcept {
  return CascadeResponseDb(sections, ResponsePointAt(frequency, sampleRate));
}

void BandFilterBank::Prepare(double rate) noexcept {
  if (!IsUsableSampleRate(rate)) return;
  sampleRate = rate;
  appliedGain = {};
  targetGain = {};
  appliedSplit = kDefaultSplits;
  targetSplit = kDefaultSplits;
  LoadCoefficients();
  ResetState();
}

void BandFilterBank::LoadCoefficients() noexcept {
  const CorrectionCascade sections = DesignCorrectionFilters(appliedGain, appliedSplit, sampleRate);
  for (auto& channel : stage) {
    for (int s = 0; s < kCorrectionSections; ++s) channel[s].SetCoefficients(sections[s]);
  }
}

void BandFilterBank::ResetState() noexcept {
  for (auto& channel : stage) {
    for (auto& section : channel) section.ClearState();
  }
  redesignCountdown = 0;
}

bool BandFilterBank::TargetsMoved() const noexcept {
  for (int k = 0; k < kCorrectionControls; ++k) {
    if (std::fabs(GainAt(targetGain, k) - GainAt(appliedGain, k)) > kRedesignThreshold) return true;
  }
  for (int k = 0; k < 3; ++k) {
    if (std::fabs(targetSplit[k] - appliedSplit[k]) > kRedesignThreshold) return true;
  }
  return false;
}

void BandFilterBank::RunChannel(BiquadStage* sections, double* samples, int count) noexcept {
  // Coefficients and states live in locals for the run so that the compiler keeps them in
  // registers instead of reloading them through the array for every sample.
  Biquad c[kCorrectionSections];
  double z1[kCorrectionSections];
  double z2[kCorrectionSections];
  for (int s = 0; s < kCorrectionSections; ++s) {
    c[s] = {sections[s].b0, sections[s].b1, sections[s].b2, sections[s].a1, sections[s].a2};
    z1[s] = sections[s].z1;
    z2[s] = sections[s].z2;
  }
  for (int n = 0; n < count; ++n) {
    double x = samples[n];
    for (int s = 0; s < kCorrectionSections; ++s) x = BiquadTick(c[s], x, z1[s], z2[s]);
    samples[n] = x;
  }
  for (int s = 0; s < kCorrectionSections; ++s) {
    sections[s].z1 = z1[s];
    sections[s].z2 = z2[s];
  }
}

namespace {

// Two doubles processed as one: left and right share coefficients, so one vector operation
// does the same arithmetic for both channels (SSE2 on x86-64; plain pairs elsewhere).
typedef double StereoPair __attribute__((vector_size(16)));

#if defined(__x86_64__) || defined(__i386__)
#define ONDIVALE_BANK_AVX2 1

// The six sections of both channels as a wavefront in three 4-wide vectors. Vector v holds the
// lanes (section 2v, left), (2v, right), (2v + 1, left), (2v + 1, right); at step t section s
// filters sample t - s, its input being what section s - 1 gave at step t - 1. Each lane does
// exactly the 2-wide loop's operations on its own section and channel, in the same order and
// without FMA (not in this target), so the outputs and the states are the same bits. What
// changes is the wait: the pair loop is bound by its operation count, six sections one after
// the other for every sample, while here one step advances all six sections at once and one
// vector operation does the work of two. A run of n samples takes n + 5 steps; in the first and
// last five some lanes have no sample and keep their states.
#define ONDIVALE_BANK_INLINE [[gnu::target("avx2"), gnu::always_inline]] inline

struct Wavefront {
  __m256d b0[3], b1[3], b2[3], a1[3], a2[3], z1[3], z2[3];
  __m256d y[3];  // the outputs of the step before
};

// One step; `active` (all ones where a lane has a sample) leaves the other lanes' states alone.
template <bool kEdge>
ONDIVALE_BANK_INLINE void WavefrontStep(Wavefront& w, __m128d in, const __m256d* active) noexcept {
  // From the last vector down, so that each takes its input from outputs of the step before
  // just before they are replaced (fewer values live at once).
  for (int v = 2; v >= 0; --v) {
    const __m256d x = v == 0 ? _mm256_insertf128_pd(_mm256_castpd128_pd256(in), _mm256_castpd256_pd128(w.y[0]), 1)
                             : _mm256_permute2f128_pd(w.y[v - 1], w.y[v], 0x21);
    const __m256d y = _mm256_add_pd(_mm256_mul_pd(w.b0[v], x), w.z1[v]);
    const __m256d z1 = _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(w.b1[v], x), _mm256_mul_pd(w.a1[v], y)), w.z2[v]);
    const __m256d z2 = _mm256_sub_pd(_mm256_mul_pd(w.b2[v], x), _mm256_mul_pd(w.a2[v], y));
    if constexpr (kEdge) {
      w.z1[v] = _mm256_blendv_pd(w.z1[v], z1, active[v]);
      w.z2[v] = _mm256_blendv_pd(w.z2[v], z2, active[v]);
    } else {
      w.z1[v] = z1;
      w.z2[v] = z2;
    }
    w.y[v] = y;
  }
}

// A step at the start or the end of a run: lane s has a sample at step t when 0 <= t - s < count.
ONDIVALE_BANK_INLINE void WavefrontEdgeStep(Wavefront& w, const double* left, const double* right, int t,
                                            int count) noexcept {
  const __m256d section[3] = {_mm256_setr_pd(0, 0, 1, 1), _mm256_setr_pd(2, 2, 3, 3), _mm256_setr_pd(4, 4, 5, 5)};
  const __m256d now = _mm256_set1_pd(t);
  const __m256d past = _mm256_set1_pd(t - count);
  __m256d active[3];
  for (int v = 0; v < 3; ++v)
    active[v] = _mm256_and_pd(_mm256_cmp_pd(section[v], now, _CMP_LE_OQ), _mm256_cmp_pd(section[v], past, _CMP_GT_OQ));
  const __m128d in = t < count ? _mm_setr_pd(left[t], right[t]) : _mm_setzero_pd();
  WavefrontStep<true>(w, in, active);
}

// The measuring taps of a wavefront run: the bank's output and a second stereo signal through
// two meters' K-weighting, one sample of each per step (see KWeightingLanes).
struct WavefrontTap {
  KWeightingLanes* lanes;
  const double* otherLeft;
  const double* otherRight;
};

// Stores the output of sample j and, with a tap, measures it and the tap's other sample j.
template <bool kTap>
ONDIVALE_BANK_INLINE void WavefrontOut(const Wavefront& w, double* left, double* right, int j,
                                       const WavefrontTap* tap) noexcept {
  const __m128d out = _mm256_extractf128_pd(w.y[2], 1);
  _mm_storel_pd(left + j, out);
  _mm_storeh_pd(right + j, out);
  if constexpr (kTap) {
    const __m256d x =
        _mm256_insertf128_pd(_mm256_castpd128_pd256(out), _mm_setr_pd(tap->otherLeft[j], tap->otherRight[j]), 1);
    KWeightingTick(*tap->lanes, x);
  }
}

template <bool kTap>
[[gnu::target("avx2")]] void RunStereoWavefront(BiquadStage* l, BiquadStage* r, double* left, double* right, int count,
                                                const WavefrontTap* tap) noexcept {
  Wavefront w;
  for (int v = 0; v < 3; ++v) {
    const BiquadStage& p = l[2 * v];
    const BiquadStage& q = l[2 * v + 1];
    w.b0[v] = _mm256_setr_pd(p.b0, p.b0, q.b0, q.b0);
    w.b1[v] = _mm256_setr_pd(p.b1, p.b1, q.b1, q.b1);
    w.b2[v] = _mm256_setr_pd(p.b2, p.b2, q.b2, q.b2);
    w.a1[v] = _mm256_setr_pd(p.a1, p.a1, q.a1, q.a1);
    w.a2[v] = _mm256_setr_pd(p.a2, p.a2, q.a2, q.a2);
    w.z1[v] = _mm256_setr_pd(p.z1, r[2 * v].z1, q.z1, r[2 * v + 1].z1);
    w.z2[v] = _mm256_setr_pd(p.z2, r[2 * v].z2, q.z2, r[2 * v + 1].z2);
    w.y[v] = _mm256_setzero_pd();
  }
  constexpr int kLag = kCorrectionSections - 1;
  int t = 0;
  for (; t < kLag && t < count + kLag; ++t) WavefrontEdgeStep(w, left, right, t, count);
  for (; t < count; ++t) {
    WavefrontStep<false>(w, _mm_setr_pd(left[t], right[t]), nullptr);
    WavefrontOut<kTap>(w, left, right, t - kLag, tap);
  }
  for (; t < count + kLag; ++t) {
    WavefrontEdgeStep(w, left, right, t, count);
    if (t >= kLag) WavefrontOut<kTap>(w, left, right, t - kLag, tap);
  }
  for (int v = 0; v < 3; ++v) {
    alignas(32) double z1[4], z2[4];
    _mm256_store_pd(z1, w.z1[v]);
    _mm256_store_pd(z2, w.z2[v]);
    l[2 * v].z1 = z1[0], r[2 * v].z1 = z1[1], l[2 * v + 1].z1 = z1[2], r[2 * v + 1].z1 = z1[3];
    l[2 * v].z2 = z2[0], r[2 * v].z2 = z2[1], l[2 * v + 1].z2 = z2[2], r[2 * v + 1].z2 = z2[3];
  }
}

// The wavefront with the two meters measuring along (output = first meter, other = second).
[[gnu::target("avx2")]] void RunStereoWavefrontMeasured(BiquadStage* l, BiquadStage* r, double* left, double* right,
                                                        int count, LoudnessMeter& output, LoudnessMeter& other,
                                                        const double* otherLeft, const double* otherRight) noexcept {
  KWeightingLanes lanes = LoadKWeightingLanes(output.stage, other.stage, output.blockSum, other.blockSum);
  const WavefrontTap tap{&lanes, otherLeft, otherRight};
  RunStereoWavefront<true>(l, r, left, right, count, &tap);
  StoreKWeightingLanes(lanes, output.stage, other.stage, output.blockSum, other.blockSum);
  output.sampleCount += count;
  other.sampleCount += count;
}

#endif

}  // namespace

void BandFilterBank::RunStereo(double* left, double* right, int count) noexcept {
  BiquadStage* l = stage[0];
  BiquadStage* r = stage[1];
#if defined(ONDIVALE_BANK_AVX2)
  if (HasAvx2()) {
    RunStereoWavefront<false>(l, r, left, right, count, nullptr);
    return;
  }
#endif
  StereoPair b0[kCorrectionSections], b1[kCorrectionSections], b2[kCorrectionSections];
  StereoPair a1[kCorrectionSections], a2[kCorrectionSections];
  StereoPair z1[kCorrectionSections], z2[kCorrectionSections];
  for (int s = 0; s < kCorrectionSections; ++s) {
    b0[s] = StereoPair{l[s].b0, l[s].b0};
    b1[s] = StereoPair{l[s].b1, l[s].b1};
    b2[s] = StereoPair{l[s].b2, l[s].b2};
    a1[s] = StereoPair{l[s].a1, l[s].a1};
    a2[s] = StereoPair{l[s].a2, l[s].a2};
    z1[s] = StereoPair{l[s].z1, r[s].z1};
    z2[s] = StereoPair{l[s].z2, r[s].z2};
  }
  for (int n = 0; n < count; ++n) {
    StereoPair x{left[n], right[n]};
    for (int s = 0; s < kCorrectionSections; ++s) {
      const StereoPair y = b0[s] * x + z1[s];
      z1[s] = b1[s] * x - a1[s] * y + z2[s];
      z2[s] = b2[s] * x - a2[s] * y;
      x = y;
    }
    left[n] = x[0];
    right[n] = x[1];
  }
  for (int s = 0; s < kCorrectionSections; ++s) {
    l[s].z1 = z1[s][0];
    l[s].z2 = z2[s][0];
    r[s].z1 = z1[s][1];
    r[s].z2 = z2[s][1];
  }
}

void BandFilterBank::RunRange(double* const* channels, int filtered, int offset, int count) noexcept {
  if (count <= 0) return;
  if (filtered == 2 && channels[0] != nullptr && channels[1] != nullptr && channels[0] != channels[1]) {
    RunStereo(channels[0] + offset, channels[1] + offset, count);
  } else {
    for (int ch = 0; ch < filtered; ++ch) {
      if (channels[ch] != nullptr) RunChannel(stage[ch], channels[ch] + offset, count);
    }
  }
}

template <typename Run>
void BandFilterBank::Ranges(int frameCount, Run&& run) noexcept {
  // Up to the first look at the targets, the coefficients loaded before.
  const int done = std::min<int>(std::max<int>(redesignCountdown, 0), frameCount);
  if (done > 0) run(0, done);
  redesignCountdown -= done;
  if (done == frameCount) return;
  // The targets stay as they are for the whole call, so only this first look can redesign: the
  // next one finds them applied, or still within the threshold. The rest runs in one piece and
  // the countdown goes on as if every look had been taken.
  if (TargetsMoved()) {
    appliedGain = targetGain;
    appliedSplit = targetSplit;
    LoadCoefficients();
  }
  const int rest = frameCount - done;
  run(done, rest);
  const int past = rest % kRedesignInterval;
  redesignCountdown = past == 0 ? 0 : kRedesignInterval - past;
}

void BandFilterBank::Process(double* const* channels, int channelCount, int frameCount) noexcept {
  if (channels == nullptr || frameCount <= 0) return;
  const int filtered = std::min(channelCount, kChannels);
  Ranges(frameCount, [&](int offset, int count) { RunRange(channels, filtered, offset, count); });
}

void BandFilterBank::ProcessMeasured(double* left, double* right, int frameCount, LoudnessMeter& output,
                                     LoudnessMeter& other, const double* otherLeft, const double* otherRight) noexcept {
  if (frameCount <= 0) return;
#if defined(ONDIVALE_BANK_AVX2)
  const bool together = HasAvx2() && left != nullptr && right != nullptr && left != right && otherLeft != nullptr &&
                        otherRight != nullptr && &output != &other && output.ClosesNoBlockWithin(frameCount) &&
                        other.ClosesNoBlockWithin(frameCount);
  if (together) {
    Ranges(frameCount, [&](int offset, int count) {
      RunStereoWavefrontMeasured(stage[0], stage[1], left + offset, right + offset, count, output, other,
                                 otherLeft + offset, otherRight + offset);
    });
    return;
  }
#endif
  double* channels[2] = {left, right};
  Process(channels, 2, frameCount);
  const double* measured[2] = {left, right};
  const double* otherChannels[2] = {otherLeft, otherRight};
  output.ProcessAlongside(measured, 2, other, otherChannels, 2, frameCount);
}

}  // namespace ondivale::dsp
