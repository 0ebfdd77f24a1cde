// The K-weighting of two stereo loudness meters in the four lanes of one 4-wide vector, (first
// left, first right, second left, second right), for the loops that measure while they run:
// the meters' own shared loop and the filter bank's. Engine sources only; x86 with AVX2.
//
// Each lane does exactly the stereo meter's operations on its channel, in the same order and
// without FMA (not in the target), and the squares go into each meter's sum in the same order
// (left, then right), so both meters end as their plain loops leave them, bit for bit.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "engine/biquad.h"

#define ONDIVALE_K_LANES_AVX2 1
#define ONDIVALE_K_LANES_INLINE [[gnu::target("avx2"), gnu::always_inline]] inline

namespace ondivale::dsp {

// first and second are the two meters' sections, [channel][0 shelf, 1 high-pass].
struct KWeightingLanes {
  __m256d sb0, sb1, sb2, sa1, sa2, hb0, hb1, hb2, ha1, ha2;
  __m256d s1, s2, h1, h2;
  __m128d sums;  // (first meter's, second meter's): each lane adds its meter's squares in order
};

ONDIVALE_K_LANES_INLINE KWeightingLanes LoadKWeightingLanes(const BiquadStage (&first)[2][2],
                                                            const BiquadStage (&second)[2][2], double firstSum,
                                                            double secondSum) noexcept {
#define ONDIVALE_LANES(k, f) _mm256_setr_pd(first[0][k].f, first[1][k].f, second[0][k].f, second[1][k].f)
  KWeightingLanes m;
  m.sb0 = ONDIVALE_LANES(0, b0), m.sb1 = ONDIVALE_LANES(0, b1), m.sb2 = ONDIVALE_LANES(0, b2);
  m.sa1 = ONDIVALE_LANES(0, a1), m.sa2 = ONDIVALE_LANES(0, a2);
  m.hb0 = ONDIVALE_LANES(1, b0), m.hb1 = ONDIVALE_LANES(1, b1), m.hb2 = ONDIVALE_LANES(1, b2);
  m.ha1 = ONDIVALE_LANES(1, a1), m.ha2 = ONDIVALE_LANES(1, a2);
  m.s1 = ONDIVALE_LANES(0, z1), m.s2 = ONDIVALE_LANES(0, z2);
  m.h1 = ONDIVALE_LANES(1, z1), m.h2 = ONDIVALE_LANES(1, z2);
#undef ONDIVALE_LANES
  m.sums = _mm_setr_pd(firstSum, secondSum);
  return m;
}

// One sample of each of the four channels.
ONDIVALE_K_LANES_INLINE void KWeightingTick(KWeightingLanes& m, __m256d x) noexcept {
  const __m256d u = _mm256_add_pd(_mm256_mul_pd(m.sb0, x), m.s1);
  m.s1 = _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(m.sb1, x), _mm256_mul_pd(m.sa1, u)), m.s2);
  m.s2 = _mm256_sub_pd(_mm256_mul_pd(m.sb2, x), _mm256_mul_pd(m.sa2, u));
  const __m256d y = _mm256_add_pd(_mm256_mul_pd(m.hb0, u), m.h1);
  m.h1 = _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(m.hb1, u), _mm256_mul_pd(m.ha1, y)), m.h2);
  m.h2 = _mm256_sub_pd(_mm256_mul_pd(m.hb2, u), _mm256_mul_pd(m.ha2, y));
  const __m256d squares = _mm256_mul_pd(y, y);
  const __m128d first = _mm256_castpd256_pd128(squares);
  const __m128d second = _mm256_extractf128_pd(squares, 1);
  // Left squares of both meters, then right ones.
  m.sums = _mm_add_pd(_mm_add_pd(m.sums, _mm_unpacklo_pd(first, second)), _mm_unpackhi_pd(first, second));
}

ONDIVALE_K_LANES_INLINE void StoreKWeightingLanes(const KWeightingLanes& m, BiquadStage (&first)[2][2],
                                                  BiquadStage (&second)[2][2], double& firstSum,
                                                  double& secondSum) noexcept {
  alignas(32) double z[4][4];
  _mm256_store_pd(z[0], m.s1);
  _mm256_store_pd(z[1], m.s2);
  _mm256_store_pd(z[2], m.h1);
  _mm256_store_pd(z[3], m.h2);
  BiquadStage(*channel[4])[2] = {&first[0], &first[1], &second[0], &second[1]};
  for (int lane = 0; lane < 4; ++lane) {
    BiquadStage(&c)[2] = *channel[lane];
    c[0].z1 = z[0][lane];
    c[0].z2 = z[1][lane];
    c[1].z1 = z[2][lane];
    c[1].z2 = z[3][lane];
  }
  firstSum = _mm_cvtsd_f64(m.sums);
  secondSum = _mm_cvtsd_f64(_mm_unpackhi_pd(m.sums, m.sums));
}

}  // namespace ondivale::dsp

#endif
