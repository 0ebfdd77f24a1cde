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

// One group of butterflies: a = a + w b, b = a - w b, with w = (cos, sin) of the pass, or its
// conjugate for the inverse. The halves never overlap, which lets the loop vectorise.
template <bool kInverse>
void Butterflies(float* __restrict aRe, float* __restrict aIm, float* __restrict bRe, float* __restrict bIm,
                 const float* __restrict wRe, const float* __restrict wIm, int count) noexcept {
    for (int j = 0; j < count; ++j) {
        const float wr = wRe[j];
        const float wi = kInverse ? -wIm[j] : wIm[j];
        const float xr = bRe[j];
        const float xi = bIm[j];
        const float tr = wr * xr - wi * xi;
        const float ti = wr * xi + wi * xr;
        bRe[j] = aRe[j] - tr;
        bIm[j] = aIm[j] - ti;
        aRe[j] += tr;
        aIm[j] += ti;
    }
}

}  // namespace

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
void SplitPackedSpectrum(const float* __restrict zr, const float* __restrict zi, const float* __restrict cosT,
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

// The passes from span 4 on.
void LaterPasses(FftTables& tables, bool inverse) noexcept {
    float* re = tables.workRe.data();
    float* im = tables.workIm.data();
    // Butterflies of one group are independent, so the loop over j runs over contiguous data
    // and contiguous per-pass twiddles. Each butterfly computes exactly what the textbook loop
    // order computes; only the order of independent butterflies differs.
    for (int span = 4; span < kFftHalf; span *= 2) {
        const float* wRe = tables.passCos.data() + span;
        const float* wIm = tables.passSin.data() + span;
        for (int g = 0; g < kFftHalf; g += 2 * span) {
            if (inverse) {
                Butterflies<true>(re + g, im + g, re + g + span, im + g + span, wRe, wIm, span);
            } else {
                Butterflies<false>(re + g, im + g, re + g + span, im + g + span, wRe, wIm, span);
            }
        }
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
    SplitPackedSpectrum(zr, zi, tables.cosTable.data(), tables.sinTable.data(), outRe, outIm);
}

}  // namespace ondivale::dsp
