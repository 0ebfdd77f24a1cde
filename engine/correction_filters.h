// The correction equaliser: section designs after the Audio EQ Cookbook (R. Bristow-Johnson),
// the six-section cascade that realises a CorrectionGains, its magnitude response, and the
// stereo filter bank of the audio path.
#pragma once

#include <array>
#include <cstdint>

#include "engine/biquad.h"
#include "engine/correction_types.h"
#include "engine/loudness_meter.h"

namespace ondivale::dsp {

inline constexpr int kCorrectionSections = 6;
using CorrectionCascade = std::array<Biquad, kCorrectionSections>;

// Cookbook sections. The frequency is clamped to 0.49 x sampleRate (never from below).
// Pure; safe on any thread.
Biquad DesignLowShelf(double frequency, double q, double gainDb, double sampleRate) noexcept;
Biquad DesignHighShelf(double frequency, double q, double gainDb, double sampleRate) noexcept;
Biquad DesignPeaking(double frequency, double q, double gainDb, double sampleRate) noexcept;

// The six sections for `gains` at the raw `splits` (normalised inside):
//   0 low shelf 1 kHz Q 0.35 -tilt, 1 high shelf 1 kHz Q 0.35 +tilt,
//   2 low shelf at low Q 0.6, 3 peaking between low and mid', 4 peaking between mid' and high',
//   5 high shelf at high' Q 0.6.
CorrectionCascade DesignCorrectionFilters(const CorrectionGains& gains, const SplitFrequencies& splits,
                                          double sampleRate) noexcept;

// Summed magnitude response of the six sections at `frequency`, in dB (not clamped).
double CascadeResponseDb(const CorrectionCascade& sections, double frequency, double sampleRate) noexcept;

// The unit-circle point e^(-jw) and e^(-2jw) of one frequency, for callers that evaluate
// several cascades at the same frequencies (the fit evaluates five per grid point).
struct ResponsePoint {
  double cos1 = 1.0;
  double sin1 = 0.0;
  double cos2 = 1.0;
  double sin2 = 0.0;
};
ResponsePoint ResponsePointAt(double frequency, double sampleRate) noexcept;
double CascadeResponseDb(const CorrectionCascade& sections, const ResponsePoint& point) noexcept;

// For callers that evaluate one cascade at many points: the sections that shape the response
// (those that are not the identity, which contributes exactly 0 dB), copied in order into
// `shaping`, and their count. SectionsResponseDb of them equals CascadeResponseDb of the whole.
int ShapingSections(const CorrectionCascade& sections, CorrectionCascade& shaping) noexcept;
double SectionsResponseDb(const Biquad* sections, int count, const ResponsePoint& point) noexcept;
// The product of the sections' |N|^2 / |D|^2 into `ratio`, when it is safely a positive normal
// number (false otherwise, ratio untouched); SectionsResponseDb is then 10 log10(ratio).
bool SectionsPowerRatio(const Biquad* sections, int count, const ResponsePoint& point, double& ratio) noexcept;

// The stereo correction filter of the audio path. Audio thread only: the owner writes
// `targetGain` and `targetSplit` directly (finite values only) and then calls Process; the bank
// looks at its targets once every 32 processed samples, counted across calls, and redesigns when
// any of the eight values moved by more than 1e-4. A redesign never clears the states.
class BandFilterBank {
 public:
  static constexpr int kChannels = 2;
  static constexpr int kRedesignInterval = 32;
  static constexpr double kRedesignThreshold = 1e-4;

  BandFilterBank() = default;

  // Zeroes both gain sets, sets both split triples to (200, 2000, 6000), loads the
  // coefficients and clears the states. A rate that is not finite and positive is ignored:
  // the bank keeps its last preparation (48000 Hz from construction).
  void Prepare(double rate) noexcept;

  // Designs the six sections from appliedGain, appliedSplit and sampleRate into both
  // channels; the states are left as they are.
  void LoadCoefficients() noexcept;

  // Clears all twelve states and the redesign countdown (the next Process checks first).
  void ResetState() noexcept;

  // Filters the first min(channelCount, 2) channels in place. No allocation; maths
  // functions run only inside a redesign.
  void Process(double* const* channels, int channelCount, int frameCount) noexcept;

  // Process on a stereo pair, then output.ProcessAlongside of the filtered pair, with `other`
  // measuring otherLeft/otherRight: the same bits in both meters and in the samples. Where the
  // processor allows and neither meter closes a block during the call, the meters measure each
  // sample as it leaves the last section, in the same loop.
  void ProcessMeasured(double* left, double* right, int frameCount, LoudnessMeter& output, LoudnessMeter& other,
                       const double* otherLeft, const double* otherRight) noexcept;

  double sampleRate = 48000.0;
  CorrectionGains appliedGain{};
  CorrectionGains targetGain{};
  SplitFrequencies appliedSplit = kDefaultSplits;
  SplitFrequencies targetSplit = kDefaultSplits;
  BiquadStage stage[kChannels][kCorrectionSections]{};
  std::int32_t redesignCountdown = 0;

 private:
  bool TargetsMoved() const noexcept;
  void RunChannel(BiquadStage* sections, double* samples, int count) noexcept;
  void RunStereo(double* left, double* right, int count) noexcept;
  void RunRange(double* const* channels, int filtered, int offset, int count) noexcept;
  // Calls run(offset, count) over the call's frames in the pieces between redesigns.
  template <typename Run>
  void Ranges(int frameCount, Run&& run) noexcept;
};

}  // namespace ondivale::dsp
