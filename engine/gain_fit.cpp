#include "engine/gain_fit.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>

#include "engine/cpu_features.h"
#include "engine/correction_filters.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace ondivale::dsp {
namespace {

constexpr int kN = kCorrectionControls;
constexpr double kFitLow = 40.0;
constexpr double kFitHigh = 16000.0;
// Above 0.45 x fs the bilinear-transform sections bend towards Nyquist; those points would
// pull the fit without being audible as the shape asked for.
constexpr double kUsableNyquistShare = 0.45;
constexpr double kRidgeShare = 0.001;
constexpr int kLimitPasses = 4;
// Aim just below the limit so that a scaled result passes the next measurement.
constexpr double kLimitAim = 5.999999;

// The unit-circle points of the grid frequencies strictly below 0.45 x sampleRate (the grid
// rises, so they are the first `count`), computed once per call and shared by every pass.
int UsablePointsAt(double sampleRate, std::array<ResponsePoint, kGridPoints>& point) noexcept {
  const double usable = kUsableNyquistShare * sampleRate;
  int count = 0;
  while (count < kGridPoints && FrequencyGrid::Frequency(count) < usable) {
    point[count] = ResponsePointAt(FrequencyGrid::Frequency(count), sampleRate);
    ++count;
  }
  return count;
}

struct UsablePoints {
  std::array<ResponsePoint, kGridPoints> point;
  int count = 0;

  explicit UsablePoints(double sampleRate) noexcept { count = UsablePointsAt(sampleRate, point); }
};

void BuildBasis(FitBasis& basis, const SplitFrequencies& raw, double sampleRate) noexcept {
  basis.built = true;
  basis.sampleRate = sampleRate;
  basis.raw = raw;
  basis.count = UsablePointsAt(sampleRate, basis.point);
  // Each unit-gain basis cascade is the identity but for the one or two sections of its
  // control; only those are evaluated at the grid points.
  std::array<CorrectionCascade, kN> shaping;
  std::array<int, kN> sections{};
  for (int k = 0; k < kN; ++k) {
    CorrectionGains unit{};
    GainAt(unit, k) = 1.0;
    sections[k] = ShapingSections(DesignCorrectionFilters(unit, raw, sampleRate), shaping[k]);
  }
  for (int i = 0; i < basis.count; ++i) {
    for (int k = 0; k < kN; ++k) {
      basis.response[i][k] = SectionsResponseDb(shaping[k].data(), sections[k], basis.point[i]);
    }
  }
}

// Compared bit for bit, so that any input that could design differently (-0 against 0, say)
// rebuilds; a NaN never matches and rebuilds every time, like the pure fit.
bool SameBits(double a, double b) noexcept {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

bool BasisFits(const FitBasis& basis, const SplitFrequencies& raw, double sampleRate) noexcept {
  if (!basis.built || !SameBits(basis.sampleRate, sampleRate)) return false;
  for (int k = 0; k < 3; ++k) {
    if (!SameBits(basis.raw[k], raw[k]) || raw[k] != raw[k]) return false;
  }
  return sampleRate == sampleRate;
}

// The largest and smallest power ratio over the points whose ratio is safely representable,
// and the largest |response| in dB of the others (measured directly), from `first` on.
struct RatioRange {
  double highest = 1.0;
  double lowest = 1.0;
  double peak = 0.0;
};

void RatioRangeOver(const Biquad* shaping, int sections, const std::array<ResponsePoint, kGridPoints>& point, int first,
                    int count, RatioRange& range) noexcept {
  for (int i = first; i < count; ++i) {
    double ratio = 1.0;
    if (SectionsPowerRatio(shaping, sections, point[i], ratio)) {
      range.highest = std::max(range.highest, ratio);
      range.lowest = std::min(range.lowest, ratio);
    } else {
      const double r = std::fabs(SectionsResponseDb(shaping, sections, point[i]));
      if (r > range.peak) range.peak = r;  // a NaN never compares greater
    }
  }
}

#if defined(__x86_64__) || defined(__i386__)
#define ONDIVALE_FIT_AVX2 1

// RatioRangeOver for four points at a time: each lane computes SectionsPowerRatio's products
// for its point with the same operations in the same order (no FMA in this target), so every
// ratio is the same bits; the largest and smallest of positive normal numbers do not depend on
// the order they are taken in. Points a lane finds unsafe are measured by the scalar loop.
[[gnu::target("avx2")]] void RatioRangeAvx2(const Biquad* shaping, int sections,
                                            const std::array<ResponsePoint, kGridPoints>& point, int count,
                                            RatioRange& range) noexcept {
  static_assert(sizeof(ResponsePoint) == 4 * sizeof(double));
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d safeLow = _mm256_set1_pd(1e-150);
  const __m256d safeHigh = _mm256_set1_pd(1e150);
  __m256d highest = one, lowest = one;
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    // The four points' (cos1, sin1, cos2, sin2) as four vectors of one field each.
    const double* p = &point[static_cast<std::size_t>(i)].cos1;
    const __m256d r0 = _mm256_loadu_pd(p), r1 = _mm256_loadu_pd(p + 4);
    const __m256d r2 = _mm256_loadu_pd(p + 8), r3 = _mm256_loadu_pd(p + 12);
    const __m256d t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
    const __m256d t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
    const __m256d cos1 = _mm256_permute2f128_pd(t0, t2, 0x20), sin1 = _mm256_permute2f128_pd(t1, t3, 0x20);
    const __m256d cos2 = _mm256_permute2f128_pd(t0, t2, 0x31), sin2 = _mm256_permute2f128_pd(t1, t3, 0x31);
    __m256d numerator = one, denominator = one;
    for (int s = 0; s < sections; ++s) {
      const Biquad& q = shaping[s];
      const __m256d b0 = _mm256_set1_pd(q.b0), b1 = _mm256_set1_pd(q.b1), b2 = _mm256_set1_pd(q.b2);
      const __m256d a1 = _mm256_set1_pd(q.a1), a2 = _mm256_set1_pd(q.a2);
      const __m256d nr = _mm256_add_pd(_mm256_add_pd(b0, _mm256_mul_pd(b1, cos1)), _mm256_mul_pd(b2, cos2));
      const __m256d ni = _mm256_add_pd(_mm256_mul_pd(b1, sin1), _mm256_mul_pd(b2, sin2));
      const __m256d dr = _mm256_add_pd(_mm256_add_pd(one, _mm256_mul_pd(a1, cos1)), _mm256_mul_pd(a2, cos2));
      const __m256d di = _mm256_add_pd(_mm256_mul_pd(a1, sin1), _mm256_mul_pd(a2, sin2));
      numerator = _mm256_mul_pd(numerator, _mm256_add_pd(_mm256_mul_pd(nr, nr), _mm256_mul_pd(ni, ni)));
      denominator = _mm256_mul_pd(denominator, _mm256_add_pd(_mm256_mul_pd(dr, dr), _mm256_mul_pd(di, di)));
    }
    const __m256d safe = _mm256_and_pd(
        _mm256_and_pd(_mm256_cmp_pd(numerator, safeLow, _CMP_GE_OQ), _mm256_cmp_pd(numerator, safeHigh, _CMP_LE_OQ)),
        _mm256_and_pd(_mm256_cmp_pd(denominator, safeLow, _CMP_GE_OQ),
                      _mm256_cmp_pd(denominator, safeHigh, _CMP_LE_OQ)));
    const __m256d ratio = _mm256_blendv_pd(one, _mm256_div_pd(numerator, denominator), safe);
    highest = _mm256_max_pd(highest, ratio);
    lowest = _mm256_min_pd(lowest, ratio);
    const int safeLanes = _mm256_movemask_pd(safe);
    if (safeLanes != 0xf) {
      for (int lane = 0; lane < 4; ++lane) {
        if (safeLanes & (1 << lane)) continue;
        const double r = std::fabs(SectionsResponseDb(shaping, sections, point[static_cast<std::size_t>(i + lane)]));
        if (r > range.peak) range.peak = r;
      }
    }
  }
  alignas(32) double hi[4], lo[4];
  _mm256_store_pd(hi, highest);
  _mm256_store_pd(lo, lowest);
  for (int lane = 0; lane < 4; ++lane) {
    range.highest = std::max(range.highest, hi[lane]);
    range.lowest = std::min(range.lowest, lo[lane]);
  }
  RatioRangeOver(shaping, sections, point, i, count, range);
}

#endif

double PeakOver(const CorrectionGains& gains, const SplitFrequencies& raw, double sampleRate,
                const std::array<ResponsePoint, kGridPoints>& point, int count) noexcept {
  CorrectionCascade shaping;
  const int sections = ShapingSections(DesignCorrectionFilters(gains, raw, sampleRate), shaping);
  if (sections == 0) return 0.0;
  // |10 log10 r| is largest at the largest or the smallest power ratio, so only those two
  // take a logarithm. Points whose ratio is not safely representable are measured directly.
  RatioRange range;
#if defined(ONDIVALE_FIT_AVX2)
  if (HasAvx2()) {
    RatioRangeAvx2(shaping.data(), sections, point, count, range);
  } else {
    RatioRangeOver(shaping.data(), sections, point, 0, count, range);
  }
#else
  RatioRangeOver(shaping.data(), sections, point, 0, count, range);
#endif
  return std::max(
      {range.peak, std::fabs(10.0 * std::log10(range.highest)), std::fabs(10.0 * std::log10(range.lowest))});
}

CorrectionGains& LimitOver(CorrectionGains& gains, const CorrectionSettings& settings, double sampleRate,
                           const std::array<ResponsePoint, kGridPoints>& point, int count) noexcept {
  const SplitFrequencies raw{settings.lowCrossover, settings.midCrossover, settings.highCrossover};
  for (int pass = 0; pass < kLimitPasses; ++pass) {
    const double peak = PeakOver(gains, raw, sampleRate, point, count);
    if (peak <= kResponseLimitDb) break;
    const double scale = kLimitAim / peak;
    for (int k = 0; k < kN; ++k) GainAt(gains, k) *= scale;
  }
  return gains;
}

}  // namespace

double PeakResponseDb(const CorrectionGains& gains, const CorrectionSettings& settings, double sampleRate) noexcept {
  const SplitFrequencies raw{settings.lowCrossover, settings.midCrossover, settings.highCrossover};
  const UsablePoints points(sampleRate);
  return PeakOver(gains, raw, sampleRate, points.point, points.count);
}

CorrectionGains LimitCorrectionGains(CorrectionGains& gains, const CorrectionSettings& settings,
                                     double sampleRate) noexcept {
  const UsablePoints points(sampleRate);
  return LimitOver(gains, settings, sampleRate, points.point, points.count);
}

namespace {

CorrectionGains FitOver(const Curve& desired, const CorrectionSettings& settings, double sampleRate,
                        const ControlLocks& locked, const CorrectionGains& lockValue, const FitBasis& basis) noexcept {
  const SplitFrequencies splits = NormaliseSplits(basis.raw);
  double m[kN][kN + 1] = {};
  for (int i = 0; i < basis.count; ++i) {
    const double f = FrequencyGrid::Frequency(i);
    if (f < kFitLow || f > kFitHigh) continue;
    if (locked[BandOf(f, splits) + 1]) continue;
    const std::array<double, kN>& r = basis.response[i];
    for (int j = 0; j < kN; ++j) {
      for (int k = 0; k < kN; ++k) m[j][k] += r[j] * r[k];
      m[j][kN] += r[j] * desired[i];
    }
  }

  double trace = 0.0;
  for (int k = 0; k < kN; ++k) trace += m[k][k];
  const double lambda = trace * kRidgeShare / kN + 1e-12;
  for (int k = 0; k < kN; ++k) m[k][k] += lambda;

  // A locked control becomes a unit row with its value on the right; its column's share is
  // moved to the right-hand side of the other rows.
  for (int k = 0; k < kN; ++k) {
    if (!locked[k]) continue;
    const double u = GainAt(lockValue, k);
    for (int j = 0; j < kN; ++j) {
      if (j == k) continue;
      m[j][kN] -= m[j][k] * u;
      m[j][k] = 0.0;
    }
    for (int c = 0; c < kN; ++c) m[k][c] = c == k ? 1.0 : 0.0;
    m[k][kN] = u;
  }

  // Gaussian elimination with partial pivoting (the first of equal candidates wins).
  for (int col = 0; col < kN; ++col) {
    int pivot = col;
    for (int row = col + 1; row < kN; ++row) {
      if (std::fabs(m[row][col]) > std::fabs(m[pivot][col])) pivot = row;
    }
    if (pivot != col) {
      for (int c = 0; c <= kN; ++c) std::swap(m[pivot][c], m[col][c]);
    }
    for (int row = col + 1; row < kN; ++row) {
      const double factor = m[row][col] / m[col][col];
      for (int c = col; c <= kN; ++c) m[row][c] -= factor * m[col][c];
    }
  }
  double x[kN];
  for (int k = kN - 1; k >= 0; --k) {
    double s = m[k][kN];
    for (int c = k + 1; c < kN; ++c) s -= m[k][c] * x[c];
    x[k] = s / m[k][k];
  }

  CorrectionGains result{x[0], x[1], x[2], x[3], x[4]};
  return LimitOver(result, settings, sampleRate, basis.point, basis.count);
}

}  // namespace

CorrectionGains FitCorrectionGains(const Curve& desired, const CorrectionSettings& settings, double sampleRate,
                                   const ControlLocks& locked, const CorrectionGains& lockValue) noexcept {
  FitBasis basis;
  BuildBasis(basis, {settings.lowCrossover, settings.midCrossover, settings.highCrossover}, sampleRate);
  return FitOver(desired, settings, sampleRate, locked, lockValue, basis);
}

CorrectionGains FitCorrectionGains(const Curve& desired, const CorrectionSettings& settings, double sampleRate,
                                   const ControlLocks& locked, const CorrectionGains& lockValue,
                                   FitBasis& basis) noexcept {
  const SplitFrequencies raw{settings.lowCrossover, settings.midCrossover, settings.highCrossover};
  if (!BasisFits(basis, raw, sampleRate)) BuildBasis(basis, raw, sampleRate);
  return FitOver(desired, settings, sampleRate, locked, lockValue, basis);
}

}  // namespace ondivale::dsp
