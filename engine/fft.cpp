#include "engine/fft.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "engine/cpu_features.h"

namespace ondivale::dsp {

FftTables::FftTables() noexcept {
  for (int i = 0; i < kFftHalf; ++i) {
    std::uint64_t reversed = 0;
    for (int bit = 0; bit < 12; ++bit) reversed |= ((static_cast<std::uint64_t>(i) >> bit) & 1u) << (11 - bit);
    bitReverse[i] = reversed;
    const double angle = -2.0 * std::numbers::pi * i / kFftSize;
    cosTable[i] = static_cast<float>(std::cos(angle));
    sinTable[i] = static_cast<float>(std::sin(angle));
  }
  for (int span = 1; span < kFftHalf; span *= 2) {
    const int stride = kFftHalf / (2 * span);
    for (int j = 0; j < span; ++j) {
      passCos[span + j] = cosTable[2 * stride * j];
      passSin[span + j] = sinTable[2 * stride * j];
    }
  }
  auto same = [](float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); };
  mirrored = true;
  for (int k = 8; k < kFftHalf / 4; ++k) {
    const float c = cosTable[k], s = sinTable[k], c2 = cosTable[2 * k], s2 = sinTable[2 * k];
    mirrored = mirrored && same(cosTable[kFftHalf - 2 * k], -c2) && same(sinTable[kFftHalf - 2 * k], s2) &&
               same(cosTable[2048 + k], s) && same(sinTable[2048 + k], -c) && same(cosTable[2048 - k], -s) &&
               same(sinTable[2048 - k], -c) && same(cosTable[kFftHalf - k], -c) && same(sinTable[kFftHalf - k], s);
  }
}

namespace {

// The first two passes (spans 1 and 2) on four consecutive values, as one step: the span-1
// twiddle is exactly 1; the span-2 twiddles come from the tables as in the later passes.
struct SpanTwoTwiddles {
  float w0r, w0i, w1r, w1i;
};

SpanTwoTwiddles SpanTwo(const FftTables& tables, bool inverse) noexcept {
  const float sign = inverse ? -1.0f : 1.0f;
  return {tables.passCos[2], sign * tables.passSin[2], tables.passCos[3], sign * tables.passSin[3]};
}

inline void FirstTwoPasses(float* re, float* im, const SpanTwoTwiddles& w) noexcept {
  const float r0 = re[0], i0 = im[0], r1 = re[1], i1 = im[1], r2 = re[2], i2 = im[2], r3 = re[3], i3 = im[3];
  // span 1
  const float s0r = r0 + r1, s0i = i0 + i1, d0r = r0 - r1, d0i = i0 - i1;
  const float s1r = r2 + r3, s1i = i2 + i3, d1r = r2 - r3, d1i = i2 - i3;
  // span 2, j = 0 (written out in full so that it rounds exactly like the general butterfly)
  float tr = w.w0r * s1r - w.w0i * s1i;
  float ti = w.w0r * s1i + w.w0i * s1r;
  re[2] = s0r - tr;
  im[2] = s0i - ti;
  re[0] = s0r + tr;
  im[0] = s0i + ti;
  // span 2, j = 1
  tr = w.w1r * d1r - w.w1i * d1i;
  ti = w.w1r * d1i + w.w1i * d1r;
  re[3] = d0r - tr;
  im[3] = d0i - ti;
  re[1] = d0r + tr;
  im[1] = d0i + ti;
}

// Splits the packed transform Z of the even and odd samples into the spectrum of the real
// signal, bins 1..4095:
// X[k] = (Z[k] + conj Z[N-k]) / 2 + e^(-2 pi i k / 8192) (Z[k] - conj Z[N-k]) / (2i).
[[gnu::always_inline]] inline void SplitPackedSpectrum(const float* __restrict zr, const float* __restrict zi,
                                                       const float* __restrict cosT, const float* __restrict sinT,
                                                       float* __restrict outRe, float* __restrict outIm) noexcept {
  constexpr int n = kFftHalf;
  for (int k = 1; k < n; ++k) {
    const float a = zr[k];
    const float b = zi[k];
    const float c = zr[n - k];
    const float d = zi[n - k];
    const float co = cosT[k];
    const float si = sinT[k];
    const float g = (b + d) * 0.5f;
    const float h = (c - a) * 0.5f;
    outRe[k] = (a + c) * 0.5f + g * co - h * si;
    outIm[k] = (b - d) * 0.5f + h * co + g * si;
  }
}

// Two passes in one sweep: the pass of half-width `span` on the quarters a, b, c, d of a group
// of 4 span values (a with b, c with d, twiddles w1), then the pass of half-width 2 span (a with
// c under twiddles w2[j], b with d under w2[span + j]). Every butterfly computes exactly what it
// computes in its own pass; the values only stay in registers between the two.
template <bool kInverse>
[[gnu::always_inline]] inline void TwoPasses(float* __restrict aRe, float* __restrict aIm, float* __restrict bRe,
                                             float* __restrict bIm, float* __restrict cRe, float* __restrict cIm,
                                             float* __restrict dRe, float* __restrict dIm, const float* __restrict w1Re,
                                             const float* __restrict w1Im, const float* __restrict w2Re,
                                             const float* __restrict w2Im, int span) noexcept {
  for (int j = 0; j < span; ++j) {
    const float wr = w1Re[j];
    const float wi = kInverse ? -w1Im[j] : w1Im[j];
    // span: a with b, c with d
    float tr = wr * bRe[j] - wi * bIm[j];
    float ti = wr * bIm[j] + wi * bRe[j];
    const float b1r = aRe[j] - tr, b1i = aIm[j] - ti;
    const float a1r = aRe[j] + tr, a1i = aIm[j] + ti;
    tr = wr * dRe[j] - wi * dIm[j];
    ti = wr * dIm[j] + wi * dRe[j];
    const float d1r = cRe[j] - tr, d1i = cIm[j] - ti;
    const float c1r = cRe[j] + tr, c1i = cIm[j] + ti;
    // 2 span: a with c (twiddle j), b with d (twiddle span + j)
    const float ur = w2Re[j];
    const float ui = kInverse ? -w2Im[j] : w2Im[j];
    tr = ur * c1r - ui * c1i;
    ti = ur * c1i + ui * c1r;
    cRe[j] = a1r - tr;
    cIm[j] = a1i - ti;
    aRe[j] = a1r + tr;
    aIm[j] = a1i + ti;
    const float vr = w2Re[span + j];
    const float vi = kInverse ? -w2Im[span + j] : w2Im[span + j];
    tr = vr * d1r - vi * d1i;
    ti = vr * d1i + vi * d1r;
    dRe[j] = b1r - tr;
    dIm[j] = b1i - ti;
    bRe[j] = b1r + tr;
    bIm[j] = b1i + ti;
  }
}

// The passes from span 4 on, two at a time (spans 4 and 8, 16 and 32, ..., 1024 and 2048).
template <bool kInverse>
[[gnu::always_inline]] inline void LaterPassesOf(float* re, float* im, const FftTables& tables) noexcept {
  static_assert(kFftHalf == 4096, "the pairing of passes assumes spans 4 .. 2048");
  for (int span = 4; span < kFftHalf; span *= 4) {
    const float* w1Re = tables.passCos.data() + span;
    const float* w1Im = tables.passSin.data() + span;
    const float* w2Re = tables.passCos.data() + 2 * span;
    const float* w2Im = tables.passSin.data() + 2 * span;
    for (int g = 0; g < kFftHalf; g += 4 * span) {
      float* r = re + g;
      float* i = im + g;
      TwoPasses<kInverse>(r, i, r + span, i + span, r + 2 * span, i + 2 * span, r + 3 * span, i + 3 * span, w1Re, w1Im,
                          w2Re, w2Im, span);
    }
  }
}

[[gnu::always_inline]] inline void LaterPassesBody(FftTables& tables, bool inverse) noexcept {
  float* re = tables.workRe.data();
  float* im = tables.workIm.data();
  if (inverse) {
    LaterPassesOf<true>(re, im, tables);
  } else {
    LaterPassesOf<false>(re, im, tables);
  }
}

void LaterPassesBaseline(FftTables& tables, bool inverse) noexcept {
  LaterPassesBody(tables, inverse);
}

void SplitBaseline(const float* zr, const float* zi, const float* cosT, const float* sinT, float* outRe,
                   float* outIm) noexcept {
  SplitPackedSpectrum(zr, zi, cosT, sinT, outRe, outIm);
}

// Packing and the first two passes, one group of four values at a time.
void PackBaseline(const FftTables& tables, const float* input, float* re, float* im,
                  const SpanTwoTwiddles& w) noexcept {
  for (int k = 0; k < kFftHalf; k += 4) {
    for (int q = 0; q < 4; ++q) {
      const std::uint64_t m = tables.bitReverse[k + q];
      re[k + q] = input[2 * m];
      im[k + q] = input[2 * m + 1];
    }
    FirstTwoPasses(re + k, im + k, w);
  }
}

void ScalarPower(double* power, float re, float im, BinPower mode) noexcept {
  const double r = re;
  const double m = im;
  const double p = r * r + m * m;
  switch (mode) {
    case BinPower::kStore:
      *power = p;
      break;
    case BinPower::kAdd:
      *power += p;
      break;
    case BinPower::kTwice:
      *power = p + p;
      break;
  }
}

// The split of SplitPackedSpectrum with each bin's power taken at once instead of storing the bin.
void SplitPowerBaseline(const float* __restrict zr, const float* __restrict zi, const float* __restrict cosT,
                        const float* __restrict sinT, double* __restrict power, BinPower mode) noexcept {
  constexpr int n = kFftHalf;
  ScalarPower(power, zr[0] + zi[0], 0.0f, mode);
  ScalarPower(power + n, zr[0] - zi[0], 0.0f, mode);
  for (int k = 1; k < n; ++k) {
    const float a = zr[k];
    const float b = zi[k];
    const float c = zr[n - k];
    const float d = zi[n - k];
    const float g = (b + d) * 0.5f;
    const float h = (c - a) * 0.5f;
    const float re = (a + c) * 0.5f + g * cosT[k] - h * sinT[k];
    const float im = (b - d) * 0.5f + h * cosT[k] + g * sinT[k];
    ScalarPower(power + k, re, im, mode);
  }
}

#if defined(__x86_64__) || defined(__i386__)
#define ONDIVALE_FFT_AVX2 1

// The same loops compiled for AVX2, whose 8-wide vectors halve the count of vector operations.
// Without FMA in either target every element goes through the same IEEE single-precision
// operations in the same order, so both builds produce identical bits; the AVX2 one is taken
// where the processor has it.
[[gnu::target("avx2")]] void LaterPassesAvx2(FftTables& tables, bool inverse) noexcept {
  LaterPassesBody(tables, inverse);
}

// The vectorised forward transform. Every butterfly and every step of the split computes the
// same IEEE single-precision operations, in the same order, as the portable loops above (no FMA),
// so its bins are identical bits; only the grouping of the work differs:
// - the packing does the passes of spans 1, 2 and 4 in registers, on 8 x 8 values, and a
//   transpose stores each group of eight slots at once;
// - the passes of spans 8 .. 1024 go two at a time over the data, loading all four quarters of
//   a step before storing any (the quarters lie a multiple of 4 KiB apart from span 1024 on, and
//   a load behind a store to such an address would wait for it);
// - the last pass (span 2048) runs inside the split, which reads bins k, 2048 - k, 2048 + k and
//   4096 - k together: exactly the four values that pass produces from two pairs. The bin powers
//   come out of the same loop.
using V8 = __m256;

struct CV8 {
  __m256 r, i;
};

#define ONDIVALE_AVX2_INLINE [[gnu::target("avx2"), gnu::always_inline]] inline

ONDIVALE_AVX2_INLINE CV8 Load8(const float* re, const float* im) {
  return {_mm256_loadu_ps(re), _mm256_loadu_ps(im)};
}
ONDIVALE_AVX2_INLINE void Store8(float* re, float* im, CV8 v) {
  _mm256_storeu_ps(re, v.r);
  _mm256_storeu_ps(im, v.i);
}
ONDIVALE_AVX2_INLINE __m256 Reverse8(__m256 v) {
  return _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
}
ONDIVALE_AVX2_INLINE __m256 Negate8(__m256 v) {
  return _mm256_xor_ps(v, _mm256_set1_ps(-0.0f));
}
ONDIVALE_AVX2_INLINE CV8 Reverse8(CV8 v) {
  return {Reverse8(v.r), Reverse8(v.i)};
}
// t = w x b, as the general butterfly computes it.
ONDIVALE_AVX2_INLINE CV8 Rotate(CV8 b, __m256 wr, __m256 wi) {
  return {_mm256_sub_ps(_mm256_mul_ps(wr, b.r), _mm256_mul_ps(wi, b.i)),
          _mm256_add_ps(_mm256_mul_ps(wr, b.i), _mm256_mul_ps(wi, b.r))};
}
// a, b -> a + w b, a - w b.
ONDIVALE_AVX2_INLINE void Butterfly(CV8& a, CV8& b, __m256 wr, __m256 wi) {
  const CV8 t = Rotate(b, wr, wi);
  b = {_mm256_sub_ps(a.r, t.r), _mm256_sub_ps(a.i, t.i)};
  a = {_mm256_add_ps(a.r, t.r), _mm256_add_ps(a.i, t.i)};
}
ONDIVALE_AVX2_INLINE void Butterfly(__m256& ar, __m256& ai, __m256& br, __m256& bi, __m256 wr, __m256 wi) {
  CV8 a{ar, ai}, b{br, bi};
  Butterfly(a, b, wr, wi);
  ar = a.r;
  ai = a.i;
  br = b.r;
  bi = b.i;
}

ONDIVALE_AVX2_INLINE void Transpose8(__m256 (&v)[8]) {
  const __m256 t0 = _mm256_unpacklo_ps(v[0], v[1]), t1 = _mm256_unpackhi_ps(v[0], v[1]);
  const __m256 t2 = _mm256_unpacklo_ps(v[2], v[3]), t3 = _mm256_unpackhi_ps(v[2], v[3]);
  const __m256 t4 = _mm256_unpacklo_ps(v[4], v[5]), t5 = _mm256_unpackhi_ps(v[4], v[5]);
  const __m256 t6 = _mm256_unpacklo_ps(v[6], v[7]), t7 = _mm256_unpackhi_ps(v[6], v[7]);
  const __m256 u0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 u1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 u2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 u3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 u4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 u5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 u6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 u7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
  v[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
  v[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
  v[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
  v[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
  v[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
  v[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
  v[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
  v[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

// Packing and the passes of spans 1, 2 and 4. Slot 8 m + r of the packed array holds complex
// sample bitrev12(8 m + r) = 512 bitrev3(r) + bitrev9(m). For eight consecutive t = bitrev9(m)
// the eight r therefore read eight contiguous runs of input; vector q holds slot r = q of the
// eight groups, so the three passes are lane-wise, and a transpose turns the vectors into the
// eight groups, stored at 8 bitrev9(t) = bitReverse[t].
// The packing reads the input in runs of 16 samples that start at multiples of 16. Given a
// window, the input is the ring `input` read from `rotation` on (a multiple of 16, so no run
// wraps) and each sample is multiplied by the window's one as it is loaded: the same single
// float product a separate windowing pass would have stored.
template <bool kWindowed>
[[gnu::target("avx2")]] void PackThreePassesAvx2(const FftTables& tables, const float* input, float* re, float* im,
                                                 const float* window, std::size_t rotation) noexcept {
  constexpr int kOffset[8] = {0, 2048, 1024, 3072, 512, 2560, 1536, 3584};
  // Lane order after the de-interleave of two loads of four complex samples each.
  constexpr int kLaneT[8] = {0, 1, 4, 5, 2, 3, 6, 7};
  const float* pc = tables.passCos.data();
  const float* ps = tables.passSin.data();
  __m256 w2r[2], w2i[2], w4r[4], w4i[4];
#pragma GCC unroll 8
  for (int j = 0; j < 2; ++j) {
    w2r[j] = _mm256_set1_ps(pc[2 + j]);
    w2i[j] = _mm256_set1_ps(ps[2 + j]);
  }
#pragma GCC unroll 8
  for (int j = 0; j < 4; ++j) {
    w4r[j] = _mm256_set1_ps(pc[4 + j]);
    w4i[j] = _mm256_set1_ps(ps[4 + j]);
  }
  for (int t = 0; t < kFftHalf / 8; t += 8) {
    __m256 r[8], i[8];
#pragma GCC unroll 8
    for (int q = 0; q < 8; ++q) {
      const std::size_t at = static_cast<std::size_t>(2 * (t + kOffset[q]));
      __m256 lo, hi;
      if constexpr (kWindowed) {
        const float* p = input + ((at + rotation) & (2 * kFftHalf - 1));
        lo = _mm256_mul_ps(_mm256_loadu_ps(p), _mm256_loadu_ps(window + at));
        hi = _mm256_mul_ps(_mm256_loadu_ps(p + 8), _mm256_loadu_ps(window + at + 8));
      } else {
        lo = _mm256_loadu_ps(input + at);
        hi = _mm256_loadu_ps(input + at + 8);
      }
      r[q] = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
      i[q] = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
    }
// span 1: the twiddle is exactly 1
#pragma GCC unroll 8
    for (int q = 0; q < 8; q += 2) {
      const __m256 sr = _mm256_add_ps(r[q], r[q + 1]), si = _mm256_add_ps(i[q], i[q + 1]);
      const __m256 dr = _mm256_sub_ps(r[q], r[q + 1]), di = _mm256_sub_ps(i[q], i[q + 1]);
      r[q] = sr;
      i[q] = si;
      r[q + 1] = dr;
      i[q + 1] = di;
    }
// span 2
#pragma GCC unroll 8
    for (int g = 0; g < 8; g += 4) {
#pragma GCC unroll 8
      for (int j = 0; j < 2; ++j) Butterfly(r[g + j], i[g + j], r[g + j + 2], i[g + j + 2], w2r[j], w2i[j]);
    }
// span 4
#pragma GCC unroll 8
    for (int j = 0; j < 4; ++j) Butterfly(r[j], i[j], r[j + 4], i[j + 4], w4r[j], w4i[j]);
    Transpose8(r);
    Transpose8(i);
#pragma GCC unroll 8
    for (int l = 0; l < 8; ++l) {
      const std::uint64_t slot = tables.bitReverse[static_cast<std::size_t>(t + kLaneT[l])];
      _mm256_storeu_ps(re + slot, r[l]);
      _mm256_storeu_ps(im + slot, i[l]);
    }
  }
}

// The passes of spans `span` and 2 span in one sweep (see TwoPasses), eight values per step.
ONDIVALE_AVX2_INLINE void TwoPassesAvx2(float* re, float* im, const float* pc, const float* ps, int span) {
  for (int g = 0; g < kFftHalf; g += 4 * span) {
    for (int j = 0; j < span; j += 8) {
      const int x = g + j;
      CV8 a = Load8(re + x, im + x);
      CV8 b = Load8(re + x + span, im + x + span);
      CV8 c = Load8(re + x + 2 * span, im + x + 2 * span);
      CV8 d = Load8(re + x + 3 * span, im + x + 3 * span);
      const __m256 w1r = _mm256_loadu_ps(pc + span + j), w1i = _mm256_loadu_ps(ps + span + j);
      const __m256 ur = _mm256_loadu_ps(pc + 2 * span + j), ui = _mm256_loadu_ps(ps + 2 * span + j);
      const __m256 vr = _mm256_loadu_ps(pc + 3 * span + j), vi = _mm256_loadu_ps(ps + 3 * span + j);
      Butterfly(a, b, w1r, w1i);
      Butterfly(c, d, w1r, w1i);
      Butterfly(a, c, ur, ui);
      Butterfly(b, d, vr, vi);
      Store8(re + x, im + x, a);
      Store8(re + x + span, im + x + span, b);
      Store8(re + x + 2 * span, im + x + 2 * span, c);
      Store8(re + x + 3 * span, im + x + 3 * span, d);
    }
  }
}

// X[k] from a = Z[k] and c = Z[4096 - k], as SplitPackedSpectrum computes it.
ONDIVALE_AVX2_INLINE CV8 SplitBins(CV8 a, CV8 c, __m256 co, __m256 si) {
  const __m256 half = _mm256_set1_ps(0.5f);
  const __m256 g = _mm256_mul_ps(_mm256_add_ps(a.i, c.i), half);
  const __m256 h = _mm256_mul_ps(_mm256_sub_ps(c.r, a.r), half);
  const __m256 xr = _mm256_sub_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(a.r, c.r), half), _mm256_mul_ps(g, co)),
                                  _mm256_mul_ps(h, si));
  const __m256 xi = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(a.i, c.i), half), _mm256_mul_ps(h, co)),
                                  _mm256_mul_ps(g, si));
  return {xr, xi};
}

// power[k] for eight bins as AddPowerBody computes it: r^2 + m^2 in double, stored, added, or
// (both channels alike) the value added to itself.
ONDIVALE_AVX2_INLINE void Power8(double* power, CV8 x, BinPower mode) {
  const __m256d r0 = _mm256_cvtps_pd(_mm256_castps256_ps128(x.r));
  const __m256d r1 = _mm256_cvtps_pd(_mm256_extractf128_ps(x.r, 1));
  const __m256d m0 = _mm256_cvtps_pd(_mm256_castps256_ps128(x.i));
  const __m256d m1 = _mm256_cvtps_pd(_mm256_extractf128_ps(x.i, 1));
  __m256d p0 = _mm256_add_pd(_mm256_mul_pd(r0, r0), _mm256_mul_pd(m0, m0));
  __m256d p1 = _mm256_add_pd(_mm256_mul_pd(r1, r1), _mm256_mul_pd(m1, m1));
  if (mode == BinPower::kAdd) {
    p0 = _mm256_add_pd(_mm256_loadu_pd(power), p0);
    p1 = _mm256_add_pd(_mm256_loadu_pd(power + 4), p1);
  } else if (mode == BinPower::kTwice) {
    p0 = _mm256_add_pd(p0, p0);
    p1 = _mm256_add_pd(p1, p1);
  }
  _mm256_storeu_pd(power, p0);
  _mm256_storeu_pd(power + 4, p1);
}

// X[k] and X[4096 - k] from Z[k] and Z[4096 - k] (k = 1 .. 2048), in place.
void ScalarSplitPair(float* zr, float* zi, const float* cosT, const float* sinT, int k) noexcept {
  const int c = kFftHalf - k;
  const float ar = zr[k], ai = zi[k], cr = zr[c], ci = zi[c];
  float g = (ai + ci) * 0.5f;
  float h = (cr - ar) * 0.5f;
  const float xr = (ar + cr) * 0.5f + g * cosT[k] - h * sinT[k];
  const float xi = (ai - ci) * 0.5f + h * cosT[k] + g * sinT[k];
  g = (ci + ai) * 0.5f;
  h = (ar - cr) * 0.5f;
  zr[c] = (cr + ar) * 0.5f + g * cosT[c] - h * sinT[c];
  zi[c] = (ci - ai) * 0.5f + h * cosT[c] + g * sinT[c];
  zr[k] = xr;
  zi[k] = xi;
}

// Stores one step's four runs of bins (k, 2048 + k, m, 2048 + m) and, when asked, their powers.
ONDIVALE_AVX2_INLINE void StoreQuad(float* zr, float* zi, double* power, BinPower mode, int k, int m, CV8 xk, CV8 xk2,
                                    CV8 xm, CV8 xm2) {
  constexpr int half = kFftHalf / 2;
  Store8(zr + k, zi + k, xk);
  Store8(zr + half + k, zi + half + k, xk2);
  Store8(zr + m, zi + m, xm);
  Store8(zr + half + m, zi + half + m, xm2);
  if (power != nullptr) {
    Power8(power + k, xk, mode);
    Power8(power + half + k, xk2, mode);
    Power8(power + m, xm, mode);
    Power8(power + half + m, xm2, mode);
  }
}

// The last pass (span 2048) fused with the split and the powers, in place: afterwards the work
// arrays hold X[k] at k = 1 .. 4095, X[0] (real) in workRe[0] and X[4096] (real) in workIm[0].
[[gnu::target("avx2")]] void LastPassSplitAvx2(FftTables& tables, double* power, BinPower mode) noexcept {
  constexpr int n = kFftHalf;
  constexpr int half = n / 2;  // 2048
  float* zr = tables.workRe.data();
  float* zi = tables.workIm.data();
  const float* pc = tables.passCos.data() + half;  // pc[j]: the last pass's twiddle j
  const float* ps = tables.passSin.data() + half;
  const float* ct = tables.cosTable.data();
  const float* st = tables.sinTable.data();

  // Quadruples k, 2048 - k, 2048 + k, 4096 - k for k = 8 .. 1023, eight k at a time. Each step
  // reads its four runs before it writes them back, and no other step touches them. Lane l of
  // every vector belongs to k + l (the runs read downwards are reversed), so with mirrored
  // tables the twiddles of all four are those of k, swapped or negated.
  if (tables.mirrored) {
    for (int k = 8; k < n / 4; k += 8) {
      const int m = half - k - 7;
      CV8 zk = Load8(zr + k, zi + k);
      CV8 zk2 = Load8(zr + half + k, zi + half + k);
      CV8 zm = Reverse8(Load8(zr + m, zi + m));
      CV8 zm2 = Reverse8(Load8(zr + half + m, zi + half + m));
      const __m256 wr = _mm256_loadu_ps(pc + k), wi = _mm256_loadu_ps(ps + k);
      Butterfly(zk, zk2, wr, wi);           // Z[k], Z[2048 + k]
      Butterfly(zm, zm2, Negate8(wr), wi);  // Z[2048 - k], Z[4096 - k]
      const __m256 c = _mm256_loadu_ps(ct + k), s = _mm256_loadu_ps(st + k);
      const CV8 xk = SplitBins(zk, zm2, c, s);
      const CV8 xk2 = SplitBins(zk2, zm, s, Negate8(c));
      const CV8 xm = Reverse8(SplitBins(zm, zk2, Negate8(s), Negate8(c)));
      const CV8 xm2 = Reverse8(SplitBins(zm2, zk, Negate8(c), s));
      StoreQuad(zr, zi, power, mode, k, m, xk, xk2, xm, xm2);
    }
  }
  for (int k = 8; !tables.mirrored && k < n / 4; k += 8) {
    const int m = half - k - 7;  // 2048 - k .. 2041 - k, in reverse
    CV8 zk = Load8(zr + k, zi + k);
    CV8 zk2 = Load8(zr + half + k, zi + half + k);
    CV8 zm = Reverse8(Load8(zr + m, zi + m));
    CV8 zm2 = Reverse8(Load8(zr + half + m, zi + half + m));
    Butterfly(zk, zk2, _mm256_loadu_ps(pc + k), _mm256_loadu_ps(ps + k));  // Z[k], Z[2048 + k]
    Butterfly(zm, zm2, Reverse8(_mm256_loadu_ps(pc + m)),
              Reverse8(_mm256_loadu_ps(ps + m)));  // Z[2048 - k], Z[4096 - k]

    const CV8 xk = SplitBins(zk, zm2, _mm256_loadu_ps(ct + k), _mm256_loadu_ps(st + k));
    const CV8 xk2 = SplitBins(zk2, zm, _mm256_loadu_ps(ct + half + k), _mm256_loadu_ps(st + half + k));
    const CV8 xm = Reverse8(SplitBins(zm, zk2, Reverse8(_mm256_loadu_ps(ct + m)), Reverse8(_mm256_loadu_ps(st + m))));
    const CV8 xm2 = Reverse8(
        SplitBins(zm2, zk, Reverse8(_mm256_loadu_ps(ct + half + m)), Reverse8(_mm256_loadu_ps(st + half + m))));
    StoreQuad(zr, zi, power, mode, k, m, xk, xk2, xm, xm2);
  }

  // The rest one value at a time: the last pass in place for j = 0..7, 1024 and 2041..2047,
  // then the bins those values feed, in pairs k, 4096 - k.
  auto lastPass = [&](int j) {
    const float wr = pc[j], wi = ps[j];
    const float br = zr[j + half], bi = zi[j + half];
    const float tr = wr * br - wi * bi;
    const float ti = wr * bi + wi * br;
    zr[j + half] = zr[j] - tr;
    zi[j + half] = zi[j] - ti;
    zr[j] = zr[j] + tr;
    zi[j] = zi[j] + ti;
  };
  for (int j = 0; j < 8; ++j) lastPass(j);
  lastPass(n / 4);
  for (int j = half - 7; j < half; ++j) lastPass(j);

  auto pair = [&](int k) {
    ScalarSplitPair(zr, zi, ct, st, k);
    if (power != nullptr) {
      ScalarPower(power + k, zr[k], zi[k], mode);
      if (k != half) ScalarPower(power + n - k, zr[n - k], zi[n - k], mode);
    }
  };
  for (int k = 1; k < 8; ++k) pair(k);
  for (int k = half - 7; k <= half; ++k) pair(k);
  pair(n / 4);
  const float x0 = zr[0] + zi[0];
  const float xn = zr[0] - zi[0];
  zr[0] = x0;
  zi[0] = xn;
  if (power != nullptr) {
    ScalarPower(power, x0, 0.0f, mode);
    ScalarPower(power + n, xn, 0.0f, mode);
  }
}

template <bool kWindowed>
[[gnu::target("avx2")]] void RealFftAvx2(FftTables& tables, const float* input, double* power, BinPower mode,
                                         const float* window = nullptr, std::size_t rotation = 0) noexcept {
  float* re = tables.workRe.data();
  float* im = tables.workIm.data();
  PackThreePassesAvx2<kWindowed>(tables, input, re, im, window, rotation);
  const float* pc = tables.passCos.data();
  const float* ps = tables.passSin.data();
  for (int span = 8; span < kFftHalf / 2; span *= 4) TwoPassesAvx2(re, im, pc, ps, span);
  LastPassSplitAvx2(tables, power, mode);
}

#endif

void LaterPasses(FftTables& tables, bool inverse) noexcept {
#if defined(ONDIVALE_FFT_AVX2)
  if (HasAvx2()) {
    LaterPassesAvx2(tables, inverse);
    return;
  }
#endif
  LaterPassesBaseline(tables, inverse);
}

}  // namespace

void Fft4096(FftTables& tables, bool inverse) noexcept {
  float* re = tables.workRe.data();
  float* im = tables.workIm.data();
  const SpanTwoTwiddles w = SpanTwo(tables, inverse);
  for (int g = 0; g < kFftHalf; g += 4) FirstTwoPasses(re + g, im + g, w);
  LaterPasses(tables, inverse);
}

void RealFft8192Portable(FftTables& tables, const float* input, float* outRe, float* outIm) noexcept {
  constexpr int n = kFftHalf;
  // Even samples as real parts, odd samples as imaginary parts, in bit-reversed order.
  // The packing is fused with the first two passes, which work on four consecutive values.
  float* re = tables.workRe.data();
  float* im = tables.workIm.data();
  PackBaseline(tables, input, re, im, SpanTwo(tables, false));
  LaterPassesBaseline(tables, false);

  outRe[0] = re[0] + im[0];
  outIm[0] = 0.0f;
  outRe[n] = re[0] - im[0];
  outIm[n] = 0.0f;
  SplitBaseline(re, im, tables.cosTable.data(), tables.sinTable.data(), outRe, outIm);
}

void RealFft8192PowerPortable(FftTables& tables, const float* input, double* power, BinPower mode) noexcept {
  float* re = tables.workRe.data();
  float* im = tables.workIm.data();
  PackBaseline(tables, input, re, im, SpanTwo(tables, false));
  LaterPassesBaseline(tables, false);
  SplitPowerBaseline(re, im, tables.cosTable.data(), tables.sinTable.data(), power, mode);
}

void RealFft8192Power(FftTables& tables, const float* input, double* power, BinPower mode) noexcept {
#if defined(ONDIVALE_FFT_AVX2)
  if (HasAvx2()) {
    RealFftAvx2<false>(tables, input, power, mode);
    return;
  }
#endif
  RealFft8192PowerPortable(tables, input, power, mode);
}

bool RealFft8192WindowedPower(FftTables& tables, const float* ring, std::size_t rotation, const float* window,
                              double* power, BinPower mode) noexcept {
#if defined(ONDIVALE_FFT_AVX2)
  if (HasAvx2() && rotation % 16 == 0 && rotation < 2 * kFftHalf) {
    RealFftAvx2<true>(tables, ring, power, mode, window, rotation);
    return true;
  }
#endif
  (void)tables, (void)ring, (void)rotation, (void)window, (void)power, (void)mode;
  return false;
}

void RealFft8192(FftTables& tables, const float* input, float* outRe, float* outIm) noexcept {
#if defined(ONDIVALE_FFT_AVX2)
  if (HasAvx2()) {
    RealFftAvx2<false>(tables, input, nullptr, BinPower::kStore);
    const float* zr = tables.workRe.data();
    const float* zi = tables.workIm.data();
    std::copy(zr + 1, zr + kFftHalf, outRe + 1);
    std::copy(zi + 1, zi + kFftHalf, outIm + 1);
    outRe[0] = zr[0];
    outIm[0] = 0.0f;
    outRe[kFftHalf] = zi[0];
    outIm[kFftHalf] = 0.0f;
    return;
  }
#endif
  RealFft8192Portable(tables, input, outRe, outIm);
}

}  // namespace ondivale::dsp
