#pragma once

#include <cstdint>

#include "engine/biquad.h"
#include "engine/decibels.h"

namespace ondivale::dsp {

// The two K-weighting sections of ITU-R BS.1770 designed for any sample rate: the high-frequency
// shelf (about +4 dB above 1.5 kHz) and the 38 Hz high-pass. At 48 kHz they reproduce the
// standard's tabled coefficients.
Biquad DesignKWeightingShelf(double sampleRate);
Biquad DesignKWeightingHighPass(double sampleRate);

// Loudness meter after ITU-R BS.1770 / EBU R 128 on one or two channels (both weighted 1):
// K-weighting, 100 ms blocks, momentary (400 ms) and short-term (3 s) loudness, and the gated
// integrated loudness kept in a 1600-bin histogram of 400 ms block energies (0.05 LU per bin from
// -70 LUFS, 75 % overlap). It also counts closed blocks in a row whose momentary loudness is
// below `quietThreshold`.
//
// Loudness values are in LUFS; kNoReadingDb (-150) means no reading and is the floor of every one.
// Threading: one thread only (the audio thread); Prepare may run on the thread that sets up
// processing while the audio thread is stopped. No member allocates.
class LoudnessMeter {
 public:
  static constexpr int kRingBlocks = 30;       // 3 s of 100 ms blocks
  static constexpr int kMomentaryBlocks = 4;   // 400 ms
  static constexpr int kHistogramBins = 1600;  // -70 LUFS up in 0.05 LU steps

  // Sets the block length (round(0.1 x rate), at least 1) and designs the K-weighting for the
  // rate, then Reset. `gatingEnabled` and `quietThreshold` keep their values.
  void Prepare(double sampleRate);

  // Clears the filter states, the block ring, every reading and counter, then ResetHistory.
  void Reset();

  // Restarts only the integrated measurement. A block already under way is left out of gating,
  // so the integrated value never contains audio from before the reset.
  void ResetHistory();

  // Restarts the momentary reading, as when a meter that stood still takes up measuring again:
  // `momentaryLufs` becomes kNoReadingDb, and `momentaryBlocks` and `quietBlocks` 0, so the next
  // closed block is the first of a new momentary window and of a new quiet count. Filter states,
  // the block under way, the ring (short-term loudness) and the integrated history carry on.
  // Threading: the meter's one thread (the audio thread), or while it is stopped.
  void RestartMomentary();

  // Measures frameCount samples of the first min(channelCount, 2) channels; each channel pointer
  // must address frameCount doubles. Returns the number of 100 ms blocks closed during the
  // call (the readings change only then); 0 at once when channels is null or frameCount <= 0.
  int Process(const double* const* channels, int channelCount, int frameCount);

  // Whether `frames` more samples would leave the current 100 ms block open (close none).
  bool ClosesNoBlockWithin(int frames) const noexcept { return sampleCount + frames < blockLength; }

  // Process on this meter and, in the same pass, on `other` with its own channels, when both
  // measure two channels and `other` closes no block during the call (the caller needs no
  // return value from it); otherwise the two calls one after the other. Either way both meters
  // end as after other.Process(otherChannels, ...) and then Process(channels, ...), bit for bit.
  // Returns the blocks this meter closed.
  int ProcessAlongside(const double* const* channels, int channelCount, LoudnessMeter& other,
                       const double* const* otherChannels, int otherChannelCount, int frameCount);

  // What measuring changes while no block closes: the filter states, the block's sum and its
  // count. A caller that measures ahead of a check keeps it, and puts it back to take the
  // samples back.
  struct Progress {
    BiquadStage stage[2][2];
    double blockSum;
    int32_t sampleCount;
  };
  Progress SavedProgress() const noexcept;
  void RestoreProgress(const Progress& saved) noexcept;

  // Per channel: [0] the K-weighting shelf, [1] the K-weighting high-pass.
  BiquadStage stage[2][2];
  // Mean squares of the last 30 closed blocks, each summed over the channels.
  double blockEnergy[kRingBlocks] = {};
  int32_t blockIndex = 0;  // slot written at the next close
  int32_t blockLength = 4800;
  int32_t sampleCount = 0;  // samples already in the current block
  double blockSum = 0.0;    // squared K-weighted samples of the current block, all channels
  double shortTermLufs = kNoReadingDb;
  // Per gating bin: the summed energies and the number of the 400 ms blocks that fell into it.
  double histEnergy[kHistogramBins] = {};
  int32_t histCount[kHistogramBins] = {};
  // Blocks counted for gating since the last history reset; the integrated measurement covers
  // gatingBlocks x 0.1 s.
  int32_t gatingBlocks = 0;
  bool skipNextBlock = false;
  double quietThreshold = -40.0;
  int32_t quietBlocks = 0;
  int32_t momentaryBlocks = 0;  // blocks in the momentary window, 0..4
  bool gatingEnabled = true;
  double momentaryLufs = kNoReadingDb;
  double integratedLufs = kNoReadingDb;

 private:
  // The occupied stretch of the histogram, lowestBin > highestBin while it is empty: every bin
  // outside holds exactly 0, so the integrated loudness needs only the bins between (adding
  // +0 changes no sum), usually a few dozen of the 1600.
  int32_t lowestBin = kHistogramBins;
  int32_t highestBin = -1;

  void CloseBlock();
  void IntegratedLoudness();
  // Mean of the newest `count` closed blocks of the ring.
  double MeanOfNewest(int count) const;
};

}  // namespace ondivale::dsp
