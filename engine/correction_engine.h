// The adaptive correction: an analysis of the audio to be corrected whose loud hops refit the
// five gains against the target curve, and a glide of the handed-out gains towards the fit.
//
// One engine belongs to one thread (the correction worker's, or the audio thread's while the
// host renders offline). The owner's turn: Prepare on a rate change, Reset when correction
// starts, ApplySettings, copy the target curve into targetCurve, HoldAndRelease, set quiet,
// feed `analysis` (each loud hop runs UpdateHop), then read gains and confidence.
#pragma once

#include <array>

#include "engine/correction_types.h"
#include "engine/frequency_grid.h"
#include "engine/gain_fit.h"
#include "engine/spectrum_analysis.h"

namespace ondivale::dsp {

class CorrectionEngine {
 public:
  CorrectionEngine() = default;
  // The analysis callback captures this engine's address.
  CorrectionEngine(const CorrectionEngine&) = delete;
  CorrectionEngine& operator=(const CorrectionEngine&) = delete;
  CorrectionEngine(CorrectionEngine&&) = delete;
  CorrectionEngine& operator=(CorrectionEngine&&) = delete;

  // Prepares the analysis at the rate (main smoother 1 s), installs the hop callback and
  // resets. A rate that is not finite and positive is refused: a prepared engine keeps its
  // preparation, an unprepared one is prepared at 48000 Hz. Allocates; may throw bad_alloc.
  void Prepare(double rate);

  // Forgets measurements and gains; keeps quiet, heldGains, releaseStart, settings and the
  // target curve.
  void Reset() noexcept;

  // Takes the nine settings and hands the normalised splits to the analysis.
  void ApplySettings(const CorrectionSettings& newSettings) noexcept;

  // After 8 s of quiet output the gains fade linearly to nothing over 2 s, then the engine
  // resets and idles until the output is loud again.
  void HoldAndRelease(double quietSeconds) noexcept;

  // One correction step for a loud hop. No allocation.
  void UpdateHop(double meanSquare, double hopSeconds) noexcept;

  double sampleRate = 48000.0;
  SpectrumAnalysis analysis;
  Curve targetCurve{};
  CorrectionSettings settings{};
  CorrectionGains gains{};
  CorrectionGains targetGains{};
  std::array<double, 4> confidence{1.0, 1.0, 1.0, 1.0};
  bool tiltValid = true;
  double levelPeak = -200.0;
  bool releasing = false;
  bool released = false;
  bool quiet = false;
  CorrectionGains heldGains{};
  double releaseStart = 0.0;
  // The fit's per-rate, per-split work, kept across hops (derived data; Reset keeps it).
  FitBasis fitBasis{};
  // log2(f / 1000 Hz) of every grid point: where the tilt's line passes it.
  const std::array<double, kGridPoints> pointOctave = PointOctaves();

 private:
  static std::array<double, kGridPoints> PointOctaves() noexcept;
};

}  // namespace ondivale::dsp
