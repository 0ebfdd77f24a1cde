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
}

void Fft4096(FftTables& tables, bool inverse) noexcept {
    float* re = tables.workRe.data();
    float* im = tables.workIm.data();
    const float* cosT = tables.cosTable.data();
    const float* sinT = tables.sinTable.data();
    const float sign = inverse ? -1.0f : 1.0f;

    // First pass (span 1): the twiddle is 1, so each butterfly is a plain sum and difference.
    for (int g = 0; g < kFftHalf; g += 2) {
        const float tr = re[g + 1];
        const float ti = im[g + 1];
        re[g + 1] = re[g] - tr;
        im[g + 1] = im[g] - ti;
        re[g] += tr;
        im[g] += ti;
    }
    for (int span = 2; span < kFftHalf; span *= 2) {
        const int stride = kFftHalf / (2 * span);
        for (int j = 0; j < span; ++j) {
            const int t = 2 * stride * j;
            const float wr = cosT[t];
            const float wi = sign * sinT[t];
            for (int g = j; g < kFftHalf; g += 2 * span) {
                const int h = g + span;
                const float xr = re[h];
                const float xi = im[h];
                const float tr = wr * xr - wi * xi;
                const float ti = wr * xi + wi * xr;
                re[h] = re[g] - tr;
                im[h] = im[g] - ti;
                re[g] += tr;
                im[g] += ti;
            }
        }
    }
}

void RealFft8192(FftTables& tables, const float* input, float* outRe, float* outIm) noexcept {
    constexpr int n = kFftHalf;
    // Even samples as real parts, odd samples as imaginary parts, in bit-reversed order.
    for (int k = 0; k < n; ++k) {
        const std::uint64_t m = tables.bitReverse[k];
        tables.workRe[k] = input[2 * m];
        tables.workIm[k] = input[2 * m + 1];
    }
    Fft4096(tables, false);

    const float* zr = tables.workRe.data();
    const float* zi = tables.workIm.data();
    outRe[0] = zr[0] + zi[0];
    outIm[0] = 0.0f;
    outRe[n] = zr[0] - zi[0];
    outIm[n] = 0.0f;
    // Split the packed transform Z into the spectrum of the real signal:
    // X[k] = (Z[k] + conj Z[N-k]) / 2 + e^(-2 pi i k / 8192) (Z[k] - conj Z[N-k]) / (2i).
    for (int k = 1; k < n; ++k) {
        const float a = zr[k];
        const float b = zi[k];
        const float c = zr[n - k];
        const float d = zi[n - k];
        const float co = tables.cosTable[k];
        const float si = tables.sinTable[k];
        const float g = (b + d) * 0.5f;
        const float h = (c - a) * 0.5f;
        outRe[k] = (a + c) * 0.5f + g * co - h * si;
        outIm[k] = (b - d) * 0.5f + h * co + g * si;
    }
}

}  // namespace ondivale::dsp
