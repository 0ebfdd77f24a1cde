#include "engine/true_peak_meter.h"

#include <algorithm>
#include <cmath>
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

// The maximum as the meter defines it: the running value survives a NaN operand on either side
// of a comparison exactly as in a sequential scan, which keeps block and chunk forms identical.
inline double MaxOf(double running, double candidate) {
    return running < candidate ? candidate : running;
}

// For every frame i of a chunk: the largest of |x_i| and the magnitudes of the four interpolated
// points, each the 16-tap dot product of one phase with the newest 16 samples (newest first).
// `window[kLookback + i]` is frame i; the kLookback samples before it come from the history.
// The loop over frames is the inner one, so it vectorises; each point is still summed tap by tap
// in order t = 0..15, bit for bit what a sample-by-sample ring walk computes.
void InterpolatedPeaks(const double (&coeff)[TruePeakMeter::kPhases][TruePeakMeter::kTaps],
                       const double* window, int frames, double* peaks) {
    const double* x = window + kLookback;
    for (int i = 0; i < frames; ++i) {
        peaks[i] = std::fabs(x[i]);
    }
    double acc[kChunk];
    for (int p = 0; p < TruePeakMeter::kPhases; ++p) {
        const double* c = coeff[p];
        const double c0 = c[0];
        for (int i = 0; i < frames; ++i) {
            acc[i] = c0 * x[i];
        }
        for (int t = 1; t < TruePeakMeter::kTaps; ++t) {
            const double ct = c[t];
            const double* xt = x - t;
            for (int i = 0; i < frames; ++i) {
                acc[i] += ct * xt[i];
            }
        }
        for (int i = 0; i < frames; ++i) {
            peaks[i] = MaxOf(peaks[i], std::fabs(acc[i]));
        }
    }
}

}  // namespace

void DesignTruePeakFilter(double (&coeff)[4][16]) {
    const double i0Beta = BesselI0(kKaiserBeta);
    for (int i = 0; i < kPrototypeTaps; ++i) {
        const double x = (i - kCentreTap) / 4.0;
        const double sinc = x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
        const double r = static_cast<double>(i - kCentreTap) / kCentreTap;
        const double window =
            std::fabs(r) > 1.0 ? 0.0 : BesselI0(kKaiserBeta * std::sqrt(1.0 - r * r)) / i0Beta;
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

double TruePeakDb(double linear) {
    constexpr double kNoReading = -150.0;
    return linear > 0.0 ? std::max(20.0 * std::log10(linear), kNoReading) : kNoReading;
}

TruePeakMeter::TruePeakMeter() { DesignTruePeakFilter(coeff); }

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

    // Per chunk: each channel's window (15 history samples, then the chunk), its plain sample
    // peaks and its peaks with the interpolated points.
    double window[2][kLookback + kChunk];
    double plain[2][kChunk];
    double interpolated[2][kChunk];

    for (int done = 0; done < frameCount;) {
        const int frames = std::min(kChunk, frameCount - done);
        for (int ch = 0; ch < measured; ++ch) {
            const double* in = channels[ch] + done;
            double* w = window[ch];
            for (int k = 0; k < kLookback; ++k) {
                // w[kLookback - 1] is the newest stored sample, history[pos].
                w[kLookback - 1 - k] = history[ch][(pos - k + kTaps) % kTaps];
            }
            std::copy(in, in + frames, w + kLookback);
            for (int i = 0; i < frames; ++i) {
                plain[ch][i] = std::fabs(in[i]);
            }
            // While the filter warms up for the whole chunk its output is not needed.
            if (firWarmup < frames) {
                InterpolatedPeaks(coeff, w, frames, interpolated[ch]);
            }
            // The newest 16 samples go into the ring at the slots the sample-by-sample walk would use.
            for (int i = std::max(0, frames - kTaps); i < frames; ++i) {
                history[ch][(pos + 1 + i) % kTaps] = in[i];
            }
        }
        pos = (pos + frames) % kTaps;

        // The block and hold bookkeeping in sample order, exactly as a per-sample walk does it.
        double blockPeak = currentBlockMax;
        double hold = peakHold;
        for (int i = 0; i < frames; ++i) {
            for (int ch = 0; ch < measured; ++ch) {
                const double c = firWarmup == 0 ? interpolated[ch][i] : plain[ch][i];
                blockPeak = MaxOf(blockPeak, c);
                hold = MaxOf(hold, holdWarmup > 0 ? plain[ch][i] : c);
            }
            if (holdWarmup > 0) {
                --holdWarmup;
            }
            if (firWarmup > 0) {
                --firWarmup;
            }
            if (++sampleCount == blockLength) {
                currentBlockMax = blockPeak;
                CloseBlock();
                blockPeak = currentBlockMax;
            }
        }
        currentBlockMax = blockPeak;
        peakHold = hold;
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
