#include "engine/fft.h"

#include <cmath>
#include <numbers>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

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

#if defined(__x86_64__) || defined(__i386__)
#define ONDIVALE_FFT_AVX2 1

// The same loops compiled for AVX2, whose 8-wide vectors halve the count of vector operations.
// Without FMA in either target every element goes through the same IEEE single-precision
// operations in the same order, so both builds produce identical bits; the AVX2 one is taken
// where the processor has it.
[[gnu::target("avx2")]] void LaterPassesAvx2(FftTables& tables, bool inverse) noexcept {
  LaterPassesBody(tables, inverse);
}

[[gnu::target("avx2")]] void SplitAvx2(const float* zr, const float* zi, const float* cosT, const float* sinT,
                                       float* outRe, float* outIm) noexcept {
  SplitPackedSpectrum(zr, zi, cosT, sinT, outRe, outIm);
}

// Packing and the first two passes for eight groups at once. Group m = rev10(t) holds the
// samples 2 (t + o) and 2 (t + o) + 1 for o = 0, 2048, 1024, 3072 (its four bit-reversed
// slots), so eight consecutive t read contiguous input. The butterflies are FirstTwoPasses,
// lane by lane, with the same operations; a 4 x 8 transpose then stores each group's four
// values at its slot bitReverse[t] = 4 rev10(t).
[[gnu::target("avx2")]] void PackAvx2(const FftTables& tables, const float* input, float* re, float* im,
                                      const SpanTwoTwiddles& w) noexcept {
  constexpr int kOffset[4] = {0, 2048, 1024, 3072};
  const __m256 w0r = _mm256_set1_ps(w.w0r), w0i = _mm256_set1_ps(w.w0i);
  const __m256 w1r = _mm256_set1_ps(w.w1r), w1i = _mm256_set1_ps(w.w1i);
  for (int t = 0; t < kFftHalf / 4; t += 8) {
    // Lane order after the de-interleave: t, t+1, t+4, t+5, t+2, t+3, t+6, t+7.
    __m256 r[4], i[4];
    for (int q = 0; q < 4; ++q) {
      const float* p = input + 2 * (t + kOffset[q]);
      const __m256 lo = _mm256_loadu_ps(p);
      const __m256 hi = _mm256_loadu_ps(p + 8);
      r[q] = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
      i[q] = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
    }
    // span 1
    const __m256 s0r = _mm256_add_ps(r[0], r[1]), s0i = _mm256_add_ps(i[0], i[1]);
    const __m256 d0r = _mm256_sub_ps(r[0], r[1]), d0i = _mm256_sub_ps(i[0], i[1]);
    const __m256 s1r = _mm256_add_ps(r[2], r[3]), s1i = _mm256_add_ps(i[2], i[3]);
    const __m256 d1r = _mm256_sub_ps(r[2], r[3]), d1i = _mm256_sub_ps(i[2], i[3]);
    // span 2
    __m256 tr = _mm256_sub_ps(_mm256_mul_ps(w0r, s1r), _mm256_mul_ps(w0i, s1i));
    __m256 ti = _mm256_add_ps(_mm256_mul_ps(w0r, s1i), _mm256_mul_ps(w0i, s1r));
    __m256 outR[4], outI[4];
    outR[2] = _mm256_sub_ps(s0r, tr);
    outI[2] = _mm256_sub_ps(s0i, ti);
    outR[0] = _mm256_add_ps(s0r, tr);
    outI[0] = _mm256_add_ps(s0i, ti);
    tr = _mm256_sub_ps(_mm256_mul_ps(w1r, d1r), _mm256_mul_ps(w1i, d1i));
    ti = _mm256_add_ps(_mm256_mul_ps(w1r, d1i), _mm256_mul_ps(w1i, d1r));
    outR[3] = _mm256_sub_ps(d0r, tr);
    outI[3] = _mm256_sub_ps(d0i, ti);
    outR[1] = _mm256_add_ps(d0r, tr);
    outI[1] = _mm256_add_ps(d0i, ti);

    const std::uint64_t* slot = tables.bitReverse.data() + t;
    for (int part = 0; part < 2; ++part) {
      const __m256* o = part == 0 ? outR : outI;
      float* dst = part == 0 ? re : im;
      const __m256 a = _mm256_unpacklo_ps(o[0], o[1]);
      const __m256 b = _mm256_unpackhi_ps(o[0], o[1]);
      const __m256 c = _mm256_unpacklo_ps(o[2], o[3]);
      const __m256 d = _mm256_unpackhi_ps(o[2], o[3]);
      const __m256 e = _mm256_shuffle_ps(a, c, _MM_SHUFFLE(1, 0, 1, 0));  // lanes 0, 4
      const __m256 f = _mm256_shuffle_ps(a, c, _MM_SHUFFLE(3, 2, 3, 2));  // lanes 1, 5
      const __m256 g = _mm256_shuffle_ps(b, d, _MM_SHUFFLE(1, 0, 1, 0));  // lanes 2, 6
      const __m256 h = _mm256_shuffle_ps(b, d, _MM_SHUFFLE(3, 2, 3, 2));  // lanes 3, 7
      _mm_storeu_ps(dst + slot[0], _mm256_castps256_ps128(e));
      _mm_storeu_ps(dst + slot[2], _mm256_extractf128_ps(e, 1));
      _mm_storeu_ps(dst + slot[1], _mm256_castps256_ps128(f));
      _mm_storeu_ps(dst + slot[3], _mm256_extractf128_ps(f, 1));
      _mm_storeu_ps(dst + slot[4], _mm256_castps256_ps128(g));
      _mm_storeu_ps(dst + slot[6], _mm256_extractf128_ps(g, 1));
      _mm_storeu_ps(dst + slot[5], _mm256_castps256_ps128(h));
      _mm_storeu_ps(dst + slot[7], _mm256_extractf128_ps(h, 1));
    }
  }
}

bool HasAvx2() noexcept {
  static const bool has = __builtin_cpu_supports("avx2") != 0;
  return has;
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

void RealFft8192(FftTables& tables, const float* input, float* outRe, float* outIm) noexcept {
  constexpr int n = kFftHalf;
  // Even samples as real parts, odd samples as imaginary parts, in bit-reversed order.
  // The packing is fused with the first two passes, which work on four consecutive values.
  float* re = tables.workRe.data();
  float* im = tables.workIm.data();
  const SpanTwoTwiddles w = SpanTwo(tables, false);
#if defined(ONDIVALE_FFT_AVX2)
  if (HasAvx2()) {
    PackAvx2(tables, input, re, im, w);
  } else {
    PackBaseline(tables, input, re, im, w);
  }
#else
  PackBaseline(tables, input, re, im, w);
#endif
  LaterPasses(tables, false);

  const float* zr = tables.workRe.data();
  const float* zi = tables.workIm.data();
  outRe[0] = zr[0] + zi[0];
  outIm[0] = 0.0f;
  outRe[n] = zr[0] - zi[0];
  outIm[n] = 0.0f;
#if defined(ONDIVALE_FFT_AVX2)
  if (HasAvx2()) {
    SplitAvx2(zr, zi, tables.cosTable.data(), tables.sinTable.data(), outRe, outIm);
    return;
  }
#endif
  SplitBaseline(zr, zi, tables.cosTable.data(), tables.sinTable.data(), outRe, outIm);
}

}  // namespace ondivale::dsp
