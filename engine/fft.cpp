#include "engine/fft.h"

#include <cmath>
#include <numbers>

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
[[gnu::always_inline]] inline void SplitPackedSpectrum(const float* __restrict zr, const float* __restrict zi, const float* __restrict cosT,
                         const float* __restrict sinT, float* __restrict outRe, float* __restrict outIm) noexcept {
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
                                             float* __restrict dRe, float* __restrict dIm,
                                             const float* __restrict w1Re, const float* __restrict w1Im,
                                             const float* __restrict w2Re, const float* __restrict w2Im,
                                             int span) noexcept {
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
            TwoPasses<kInverse>(r, i, r + span, i + span, r + 2 * span, i + 2 * span, r + 3 * span, i + 3 * span,
                                w1Re, w1Im, w2Re, w2Im, span);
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

// The same loops compiled twice: for the baseline instruction set and for AVX2, whose 8-wide
// vectors halve the count of vector operations. Without FMA in either target, every element
// goes through the same IEEE single-precision operations in the same order, so both produce
// identical bits; the AVX2 one is taken where the processor has it.
void LaterPassesBaseline(FftTables& tables, bool inverse) noexcept { LaterPassesBody(tables, inverse); }

[[gnu::target("avx2")]] void LaterPassesAvx2(FftTables& tables, bool inverse) noexcept {
    LaterPassesBody(tables, inverse);
}

void SplitBaseline(const float* zr, const float* zi, const float* cosT, const float* sinT, float* outRe,
                   float* outIm) noexcept {
    SplitPackedSpectrum(zr, zi, cosT, sinT, outRe, outIm);
}

[[gnu::target("avx2")]] void SplitAvx2(const float* zr, const float* zi, const float* cosT, const float* sinT,
                                       float* outRe, float* outIm) noexcept {
    SplitPackedSpectrum(zr, zi, cosT, sinT, outRe, outIm);
}

bool HasAvx2() noexcept {
    static const bool has = __builtin_cpu_supports("avx2") != 0;
    return has;
}

void LaterPasses(FftTables& tables, bool inverse) noexcept {
    if (HasAvx2()) {
        LaterPassesAvx2(tables, inverse);
    } else {
        LaterPassesBaseline(tables, inverse);
    }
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
    for (int k = 0; k < n; k += 4) {
        for (int q = 0; q < 4; ++q) {
            const std::uint64_t m = tables.bitReverse[k + q];
            re[k + q] = input[2 * m];
            im[k + q] = input[2 * m + 1];
        }
        FirstTwoPasses(re + k, im + k, w);
    }
    LaterPasses(tables, false);

    const float* zr = tables.workRe.data();
    const float* zi = tables.workIm.data();
    outRe[0] = zr[0] + zi[0];
    outIm[0] = 0.0f;
    outRe[n] = zr[0] - zi[0];
    outIm[n] = 0.0f;
    if (HasAvx2()) {
        SplitAvx2(zr, zi, tables.cosTable.data(), tables.sinTable.data(), outRe, outIm);
    } else {
        SplitBaseline(zr, zi, tables.cosTable.data(), tables.sinTable.data(), outRe, outIm);
    }
}

}  // namespace ondivale::dsp
