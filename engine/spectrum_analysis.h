// The system's one spectrum analyser: a stereo stream of float samples, Hann-windowed
// 8192-point spectra every 2048 samples (75 % overlap), mapped onto the 180-point grid as band
// powers, four smoothed copies of them, four band levels with a falling peak hold, a silence
// timer and a callback per loud hop. Also the readouts computed from those fields.
//
// One instance belongs to one thread (the owner's): every operation and the callback run there.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/correction_types.h"
#include "engine/decibels.h"
#include "engine/fft.h"
#include "engine/frequency_grid.h"

namespace ondivale::dsp {

class SpectrumAnalysis {
 public:
  static constexpr int kFrameSize = kFftSize;
  static constexpr int kHopSize = 2048;
  static constexpr int kBins = kFftBins;
  static constexpr int kBands = 4;

  // How one grid point reads the power spectrum.
  struct GridBand {
    std::uint64_t firstBin = 0;
    std::uint64_t lastBin = 0;
    double scale = 1.0;
    bool interpolate = false;
    double binPosition = 0.0;
  };

  // Deviation from a target as a tilt plus four band offsets with their weights.
  struct Readouts {
    double tilt = 0.0;                                          // dB per octave; positive rises towards highs
    std::array<double, kBands> bandOffset{};                    // dB: low, lo-mid, hi-mid, high
    std::array<double, kBands> bandWeight{1.0, 1.0, 1.0, 1.0};  // 0..1
    bool valid = false;                                         // comes from a measurement
  };

  // Called for every loud hop with its 180 band powers (valid only during the call), the
  // hop's mean square and its length in seconds.
  using HopCallback = std::function<void(const Curve& bandPowers, double meanSquare, double hopSeconds)>;

  SpectrumAnalysis();
  // An owner's callback may capture the owner; copies would call into the wrong object.
  SpectrumAnalysis(const SpectrumAnalysis&) = delete;
  SpectrumAnalysis& operator=(const SpectrumAnalysis&) = delete;

  // Builds the tables, sizes the arrays and builds the window (all on the first call only),
  // maps the grid for the rate, then Reset. Only the first call allocates; if it throws
  // std::bad_alloc the analysis stays unprepared. A rate that is not finite and positive is
  // refused: a prepared analysis keeps its preparation, an unprepared one is prepared at
  // 48000 Hz.
  void Prepare(double rate);
  bool IsPrepared() const noexcept { return fftTables != nullptr; }

  // Forgets the signal; keeps rate, tables, window, mapping, splits, mainTau and callback.
  void Reset() noexcept;

  // Appends count samples per channel and analyses at every hop boundary with full rings.
  // Does nothing while unprepared. No allocation.
  void Feed(const float* left, const float* right, std::size_t count) noexcept;

  // One analysis of the current ring contents. No allocation. A hop that is silent (mean square
  // at most 1e-10), not finite, or holds a sample beyond +-100 (40 dB above full scale) only
  // adds to silenceSeconds: no smoother, level or peak changes and no callback.
  void AnalyseHop() noexcept;

  // Stores the band splits; a change of more than 1e-6 Hz clears levels and peaks.
  void SetSplitFrequencies(double low, double mid, double high) noexcept;

  // Replaces the callback (an empty one detaches).
  void SetCallback(HopCallback newCallback) noexcept;

  // Readouts (pure; read the analysis, never change it).
  static Curve LevelMatchedCurve(const SpectrumAnalysis& analysis, const Curve& powers, const Curve& target) noexcept;
  static std::array<double, kBands> BandActivity(const SpectrumAnalysis& analysis) noexcept;
  // `splits` are used as given (callers pass normalised ones); `valid` is false.
  static Readouts ComputeReadouts(const SpectrumAnalysis& analysis, const Curve& deviation,
                                  const SplitFrequencies& splits, const std::array<double, kBands>& activity) noexcept;
  static Readouts DisplayReadouts(const SpectrumAnalysis& analysis, const Curve& target, const SplitFrequencies& splits,
                                  const std::array<double, kBands>& activity) noexcept;

  // Fields, read directly by the owner's readers.
  double sampleRate = 48000.0;
  std::unique_ptr<FftTables> fftTables;
  std::vector<float> ringLeft;
  std::vector<float> ringRight;
  std::vector<float> frame;       // the left channel's windowed frame (the only one in mono)
  std::vector<float> frameRight;  // the right channel's
  std::vector<float> window;
  std::vector<double> power;
  std::uint64_t writeIndex = 0;
  std::uint64_t hopCounter = 0;
  std::uint64_t filled = 0;
  std::array<GridBand, kGridPoints> bands{};
  std::array<bool, kGridPoints> active{};
  Curve mainSmoothed{};
  Curve slowSmoothed{};
  Curve fastSmoothed{};
  Curve bandSmoothed{};
  std::array<double, kBands> bandLevel{kNoValueDb, kNoValueDb, kNoValueDb, kNoValueDb};
  std::array<double, kBands> bandPeak{kNoValueDb, kNoValueDb, kNoValueDb, kNoValueDb};
  SplitFrequencies splits = kDefaultSplits;
  double silenceSeconds = 1.0;
  bool primed = false;
  double mainTau = 3.0;
  HopCallback callback;

  // The grid's frequencies and their octaves from 1 kHz (log2(f / 1000)), kept per instance
  // for the per-hop loops.
  const std::array<double, kGridPoints> frequency;
  const std::array<double, kGridPoints> octave;

 private:
  void MapGrid() noexcept;
  struct ChannelSums {
    double left, right;
  };
  // Windows one ring into `frame`, or both into `frame` and `frameRight`, returning the sums
  // of the raw samples' squares.
  double WindowAndSum(const std::vector<float>& ring) noexcept;
  ChannelSums WindowBoth() noexcept;
  // Whether the rings hold a sample far beyond any audio signal (the hop then counts like a
  // non-finite one); `sumOfSquares` is the hop's sum over both channels.
  bool HoldsImpossibleSample(double sumOfSquares) const noexcept;
};

// Turns summed band powers into a curve of mean power 0 dB over 40 Hz .. 16 kHz (for learned
// targets). Points without power take the last positive point's value (the first one's before
// it). Returns false, with the curve all 0, when no power is positive.
bool NormalisedCurveFromPowers(const Curve& powers, Curve& curve) noexcept;

}  // namespace ondivale::dsp
