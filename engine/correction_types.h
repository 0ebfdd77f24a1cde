// The five correction gains, the settings a correction runs with, and the band split rule
// shared by the filter design, the gain fit, the analysis and the display.
#pragma once

#include <algorithm>
#include <array>

namespace ondivale::dsp {

// Five gains in dB. The order tilt, low, lo-mid, hi-mid, high is the band order of the
// whole system: parameters, published gain arrays and the fit's vectors all follow it.
struct CorrectionGains {
  double tilt = 0.0;
  double low = 0.0;
  double loMid = 0.0;
  double hiMid = 0.0;
  double high = 0.0;
  friend constexpr bool operator==(const CorrectionGains&, const CorrectionGains&) = default;
};

inline constexpr int kCorrectionControls = 5;

namespace detail {
template <class Gains>
constexpr auto& GainRef(Gains& gains, int k) noexcept {
  switch (k) {
    case 0:
      return gains.tilt;
    case 1:
      return gains.low;
    case 2:
      return gains.loMid;
    case 3:
      return gains.hiMid;
    default:
      return gains.high;
  }
}
}  // namespace detail

// Control k of `gains` in band order (0 tilt .. 4 high); k outside 0..4 reads the high gain.
constexpr double GainAt(const CorrectionGains& gains, int k) noexcept {
  return detail::GainRef(gains, k);
}
constexpr double& GainAt(CorrectionGains& gains, int k) noexcept {
  return detail::GainRef(gains, k);
}

// The nine values a correction runs with. Amounts are 0..1, the speed is in seconds and the
// crossovers are raw (not yet normalised by NormaliseSplits).
struct CorrectionSettings {
  double tiltAmount = 0.5;
  double lowAmount = 0.5;
  double loMidAmount = 0.5;
  double hiMidAmount = 0.5;
  double highAmount = 0.5;
  double speedSeconds = 15.0;
  double lowCrossover = 200.0;
  double midCrossover = 2000.0;
  double highCrossover = 6000.0;
};

// Band split frequencies (low, mid, high) in Hz.
using SplitFrequencies = std::array<double, 3>;

inline constexpr SplitFrequencies kDefaultSplits{200.0, 2000.0, 6000.0};

// The band split rule: every band between two splits is at least an octave wide,
// mid' = max(2 low, mid) and high' = max(2 mid', high).
constexpr SplitFrequencies NormaliseSplits(double low, double mid, double high) noexcept {
  const double midN = std::max(2.0 * low, mid);
  const double highN = std::max(2.0 * midN, high);
  return {low, midN, highN};
}

constexpr SplitFrequencies NormaliseSplits(const SplitFrequencies& raw) noexcept {
  return NormaliseSplits(raw[0], raw[1], raw[2]);
}

constexpr SplitFrequencies SplitsOf(const CorrectionSettings& settings) noexcept {
  return NormaliseSplits(settings.lowCrossover, settings.midCrossover, settings.highCrossover);
}

// Band of frequency f by (normalised) splits: 0 low, 1 lo-mid, 2 hi-mid, 3 high.
constexpr int BandOf(double f, const SplitFrequencies& splits) noexcept {
  if (f < splits[0]) return 0;
  if (f < splits[1]) return 1;
  if (f < splits[2]) return 2;
  return 3;
}

}  // namespace ondivale::dsp
