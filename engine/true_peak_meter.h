#pragma once

#include <cstdint>

#include "engine/decibels.h"

namespace ondivale::dsp {

// Fills the 4-times oversampling interpolator of the true-peak meter, phase by phase:
// coeff[p][t] is tap 4t + p of a 64-tap sinc at a quarter of the sample spacing, centred on tap 31,
// under a Kaiser window (beta 7) over taps 0..62. Each phase is then scaled to sum to 1, so every
// phase passes a constant with unity gain. Phase 3 is a plain 7-sample delay, phase 1 the
// half-way point, phases 0 and 2 the quarter points. Independent of the sample rate.
void DesignTruePeakFilter(double (&coeff)[4][16]);

// A linear true-peak reading in dBTP: 20 log10(x), floored at kNoReadingDb (-150); kNoReadingDb
// when x is 0 or less (silence) or NaN. The engine's one conversion of an amplitude to dB.
double TruePeakDb(double linear);

// The interpolator's implementations. The meter picks the fastest one the processor runs; they
// are exposed so that tests can hold each against the plain per-frame form.
enum class TruePeakKernel {
  kPlain,   // one frame at a time, the reference arithmetic
  kVector,  // compiler vectors of two doubles (SSE2 on x86-64)
  kAvx2,    // vectors of four doubles, on processors with AVX2
};

bool TruePeakKernelAvailable(TruePeakKernel kernel);

// For each frame i < frames: the largest of |x[i]| and the magnitudes of the four interpolated
// points computed from x[i], x[i - 1], ..., x[i - 15] (all must be readable). Every kernel gives
// bit-identical results; an unavailable one falls back to kPlain.
void TruePeakFramePeaks(TruePeakKernel kernel, const double (&coeff)[4][16], const double* x, int frames,
                        double* peaks);

// TruePeakFramePeaks where frames whose peak provably cannot exceed `threshold` are left out:
// their peaks are written as 0, every other frame's peak is the one TruePeakFramePeaks gives. The
// proof is a bound of each interpolated point by a few of the window's magnitudes (see the
// source); left-out frames are the ones whose bound and own magnitude are at most the
// threshold. Needs x[-15] .. x[frames - 1] readable; returns the number of frames left out. The
// meter uses it with the smaller of the running block maximum and the hold as the threshold,
// which a left-out frame could not have raised: its readings stay those of the full
// interpolation, bit for bit.
int TruePeakFramePeaksBelow(TruePeakKernel kernel, const double (&coeff)[4][16], double threshold, const double* x,
                            int frames, double* peaks);

// The constants of that bound, derived once from the coefficients.
struct TruePeakSkipBound {
  double centre = 0.0;
  double pair = 0.0;
  double delayPair = 0.0;
  double side = 0.0;
  double tail = 0.0;
};

// True-peak meter after ITU-R BS.1770 (Annex 2): 4-times oversampling by a 64-tap polyphase
// interpolator on one or two channels, reporting the largest absolute value over the last 3 s
// (30 blocks of 100 ms) and a hold of the largest value since the last hold reset. Values are
// linear; the owner converts them to dBTP.
//
// Threading: one thread only (the audio thread). Prepare may run on the thread that sets up
// processing while the audio thread is stopped. No member allocates.
class TruePeakMeter {
 public:
  static constexpr int kPhases = 4;
  static constexpr int kTaps = 16;
  static constexpr int kRingBlocks = 30;
  // Samples after Prepare (or a hold reset) before the interpolated points count: the history
  // must hold 16 real samples before the filter output means anything.
  static constexpr int32_t kWarmupSamples = 16;

  TruePeakMeter();

  // Sets the 100 ms block length for the rate and clears every reading and the history.
  void Prepare(double sampleRate);

  // Measures frameCount samples of the first min(channelCount, 2) channels; each channel pointer
  // must address frameCount doubles. Does nothing when channels is null or frameCount <= 0.
  void Process(const double* const* channels, int channelCount, int frameCount);

  // Restarts the hold; for the next 16 samples it takes plain sample peaks only. The recent
  // (3 s) value carries on.
  void ResetHold();

  // Interpolator, phase by phase: coeff[p][t] is tap 4t + p of the prototype.
  double coeff[kPhases][kTaps];
  // Per channel the last 16 input samples, a ring whose newest slot is pos.
  double history[2][kTaps] = {};
  int32_t pos = 0;
  // Samples left before the interpolated points are used.
  int32_t firWarmup = kWarmupSamples;
  // Maxima of the last 30 closed blocks.
  double blockMax[kRingBlocks] = {};
  int32_t blockIndex = 0;
  int32_t blockLength = 4800;
  int32_t sampleCount = 0;
  double currentBlockMax = 0.0;
  // Reading: the true peak of the last 30 closed blocks (3 s).
  double maxOverRing = 0.0;
  // Reading: the largest value since the last hold reset.
  double peakHold = 0.0;
  // Samples left during which the hold takes only the plain sample peak.
  int32_t holdWarmup = 0;

 private:
  void CloseBlock();

  // The bound that lets Process leave out frames which cannot raise a maximum; coeff is
  // designed once, by the constructor, and the bound with it.
  TruePeakSkipBound skipBound;
};

}  // namespace ondivale::dsp
