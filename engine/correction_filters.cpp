#include "engine/correction_filters.h"

#include <cmath>
#include <numbers>

#include "engine/sample_rate.h"

namespace ondivale::dsp {
namespace {

struct SectionTerms {
  double a;      // amplitude, 10^(G/40)
  double c;      // cos(w0)
  double alpha;  // sin(w0) / (2Q)
};

SectionTerms Terms(double frequency, double q, double gainDb, double sampleRate) noexcept {
  const double f = std::min(frequency, 0.49 * sampleRate);
  const double w0 = 2.0 * std::numbers::pi * f / sampleRate;
  return {std::pow(10.0, gainDb / 40.0), std::cos(w0), std::sin(w0) / (2.0 * q)};
}

Biquad Normalised(double b0, double b1, double b2, double a0, double a1, double a2) noexcept {
  return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

// Quality of a peaking band spanning lower..upper: with B the width in octaves,
// Q = sqrt(2^B) / (2^B - 1) (the cookbook's bandwidth relation).
double BandQ(double lower, double upper) noexcept {
  const double ratio = upper / lower;  // 2^B
  return std::sqrt(ratio) / (ratio - 1.0);
}

}  // namespace

Biquad DesignLowShelf(double frequency, double q, double gainDb, double sampleRate) noexcept {
  const auto [a, c, alpha] = Terms(frequency, q, gainDb, sampleRate);
  const double beta = 2.0 * std::sqrt(a) * alpha;
  return Normalised(a * ((a + 1.0) - (a - 1.0) * c + beta), 2.0 * a * ((a - 1.0) - (a + 1.0) * c),
                    a * ((a + 1.0) - (a - 1.0) * c - beta), (a + 1.0) + (a - 1.0) * c + beta,
                    -2.0 * ((a - 1.0) + (a + 1.0) * c), (a + 1.0) + (a - 1.0) * c - beta);
}

Biquad DesignHighShelf(double frequency, double q, double gainDb, double sampleRate) noexcept {
  const auto [a, c, alpha] = Terms(frequency, q, gainDb, sampleRate);
  const double beta = 2.0 * std::sqrt(a) * alpha;
  return Normalised(a * ((a + 1.0) + (a - 1.0) * c + beta), -2.0 * a * ((a - 1.0) + (a + 1.0) * c),
                    a * ((a + 1.0) + (a - 1.0) * c - beta), (a + 1.0) - (a - 1.0) * c + beta,
                    2.0 * ((a - 1.0) - (a + 1.0) * c), (a + 1.0) - (a - 1.0) * c - beta);
}

Biquad DesignPeaking(double frequency, double q, double gainDb, double sampleRate) noexcept {
  const auto [a, c, alpha] = Terms(frequency, q, gainDb, sampleRate);
  return Normalised(1.0 + alpha * a, -2.0 * c, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * c, 1.0 - alpha / a);
}

CorrectionCascade DesignCorrectionFilters(const CorrectionGains& gains, const SplitFrequencies& splits,
                                          double sampleRate) noexcept {
  // The tilt is split over a pair of 1 kHz shelves so that it pivots at 1 kHz (0 dB there).
  constexpr double kTiltPivot = 1000.0;
  constexpr double kTiltQ = 0.35;
  constexpr double kShelfQ = 0.6;
  const auto [low, mid, high] = NormaliseSplits(splits);
  return {
      DesignLowShelf(kTiltPivot, kTiltQ, -gains.tilt, sampleRate),
      DesignHighShelf(kTiltPivot, kTiltQ, gains.tilt, sampleRate),
      DesignLowShelf(low, kShelfQ, gains.low, sampleRate),
      DesignPeaking(std::sqrt(low * mid), BandQ(low, mid), gains.loMid, sampleRate),
      DesignPeaking(std::sqrt(mid * high), BandQ(mid, high), gains.hiMid, sampleRate),
      DesignHighShelf(high, kShelfQ, gains.high, sampleRate),
  };
}

ResponsePoint ResponsePointAt(double frequency, double sampleRate) noexcept {
  const double w = 2.0 * std::numbers::pi * frequency / sampleRate;
  return {std::cos(w), std::sin(w), std::cos(2.0 * w), std::sin(2.0 * w)};
}

namespace {

// |N|^2 and |D|^2 of one section at the point.
struct SectionPower {
  double numerator;
  double denominator;
};

SectionPower PowerAt(const Biquad& q, const ResponsePoint& point) noexcept {
  const double nr = q.b0 + q.b1 * point.cos1 + q.b2 * point.cos2;
  const double ni = q.b1 * point.sin1 + q.b2 * point.sin2;
  const double dr = 1.0 + q.a1 * point.cos1 + q.a2 * point.cos2;
  const double di = q.a1 * point.sin1 + q.a2 * point.sin2;
  return {nr * nr + ni * ni, dr * dr + di * di};
}

// A 0 dB section has its numerator equal to its denominator, coefficient for coefficient, and
// contributes exactly 10 log10(1) = 0.
bool IsIdentity(const Biquad& q) noexcept {
  return q.b0 == 1.0 && q.b1 == q.a1 && q.b2 == q.a2;
}

}  // namespace

bool SectionsPowerRatio(const Biquad* sections, int count, const ResponsePoint& point, double& ratio) noexcept {
  double numerator = 1.0;
  double denominator = 1.0;
  for (int s = 0; s < count; ++s) {
    const SectionPower p = PowerAt(sections[s], point);
    numerator *= p.numerator;
    denominator *= p.denominator;
  }
  // Both products within 1e-150 .. 1e150 keep the ratio a positive normal number.
  constexpr double kSafeLow = 1e-150;
  constexpr double kSafeHigh = 1e150;
  if (numerator >= kSafeLow && numerator <= kSafeHigh && denominator >= kSafeLow && denominator <= kSafeHigh) {
    ratio = numerator / denominator;
    return true;
  }
  return false;
}

double SectionsResponseDb(const Biquad* sections, int count, const ResponsePoint& point) noexcept {
  // The sum of the sections' 10 log10(|N|^2 / |D|^2) is 10 log10 of the product of the power
  // ratios: one logarithm per point instead of one per section. The products stay far from
  // the ends of the double range for any gain a user can set; should they not (or hold a
  // NaN), the sum is taken section by section instead.
  if (count <= 0) return 0.0;
  double ratio = 1.0;
  if (SectionsPowerRatio(sections, count, point, ratio)) return 10.0 * std::log10(ratio);
  double sum = 0.0;
  for (int s = 0; s < count; ++s) {
    const SectionPower p = PowerAt(sections[s], point);
    sum += 10.0 * std::log10(p.numerator / p.denominator);
  }
  return sum;
}

int ShapingSections(const CorrectionCascade& sections, CorrectionCascade& shaping) noexcept {
  int count = 0;
  for (const Biquad& q : sections) {
    if (!IsIdentity(q)) shaping[static_cast<std::size_t>(count++)] = q;
  }
  return count;
}

double CascadeResponseDb(const CorrectionCascade& sections, const ResponsePoint& point) noexcept {
  CorrectionCascade shaping;
  const int count = ShapingSections(sections, shaping);
  return SectionsResponseDb(shaping.data(), count, point);
}

double CascadeResponseDb(const CorrectionCascade& sections, double frequency, double sampleRate) noexcept {
  return CascadeResponseDb(sections, ResponsePointAt(frequency, sampleRate));
}

void BandFilterBank::Prepare(double rate) noexcept {
  if (!IsUsableSampleRate(rate)) return;
  sampleRate = rate;
  appliedGain = {};
  targetGain = {};
  appliedSplit = kDefaultSplits;
  targetSplit = kDefaultSplits;
  LoadCoefficients();
  ResetState();
}

void BandFilterBank::LoadCoefficients() noexcept {
  const CorrectionCascade sections = DesignCorrectionFilters(appliedGain, appliedSplit, sampleRate);
  for (auto& channel : stage) {
    for (int s = 0; s < kCorrectionSections; ++s) channel[s].SetCoefficients(sections[s]);
  }
}

void BandFilterBank::ResetState() noexcept {
  for (auto& channel : stage) {
    for (auto& section : channel) section.ClearState();
  }
  redesignCountdown = 0;
}

bool BandFilterBank::TargetsMoved() const noexcept {
  for (int k = 0; k < kCorrectionControls; ++k) {
    if (std::fabs(GainAt(targetGain, k) - GainAt(appliedGain, k)) > kRedesignThreshold) return true;
  }
  for (int k = 0; k < 3; ++k) {
    if (std::fabs(targetSplit[k] - appliedSplit[k]) > kRedesignThreshold) return true;
  }
  return false;
}

void BandFilterBank::RunChannel(BiquadStage* sections, double* samples, int count) noexcept {
  // Coefficients and states live in locals for the run so that the compiler keeps them in
  // registers instead of reloading them through the array for every sample.
  Biquad c[kCorrectionSections];
  double z1[kCorrectionSections];
  double z2[kCorrectionSections];
  for (int s = 0; s < kCorrectionSections; ++s) {
    c[s] = {sections[s].b0, sections[s].b1, sections[s].b2, sections[s].a1, sections[s].a2};
    z1[s] = sections[s].z1;
    z2[s] = sections[s].z2;
  }
  for (int n = 0; n < count; ++n) {
    double x = samples[n];
    for (int s = 0; s < kCorrectionSections; ++s) x = BiquadTick(c[s], x, z1[s], z2[s]);
    samples[n] = x;
  }
  for (int s = 0; s < kCorrectionSections; ++s) {
    sections[s].z1 = z1[s];
    sections[s].z2 = z2[s];
  }
}

namespace {

// Two doubles processed as one: left and right share coefficients, so one vector operation
// does the same arithmetic for both channels (SSE2 on x86-64; plain pairs elsewhere).
typedef double StereoPair __attribute__((vector_size(16)));

}  // namespace

void BandFilterBank::RunStereo(double* left, double* right, int count) noexcept {
  BiquadStage* l = stage[0];
  BiquadStage* r = stage[1];
  StereoPair b0[kCorrectionSections], b1[kCorrectionSections], b2[kCorrectionSections];
  StereoPair a1[kCorrectionSections], a2[kCorrectionSections];
  StereoPair z1[kCorrectionSections], z2[kCorrectionSections];
  for (int s = 0; s < kCorrectionSections; ++s) {
    b0[s] = StereoPair{l[s].b0, l[s].b0};
    b1[s] = StereoPair{l[s].b1, l[s].b1};
    b2[s] = StereoPair{l[s].b2, l[s].b2};
    a1[s] = StereoPair{l[s].a1, l[s].a1};
    a2[s] = StereoPair{l[s].a2, l[s].a2};
    z1[s] = StereoPair{l[s].z1, r[s].z1};
    z2[s] = StereoPair{l[s].z2, r[s].z2};
  }
  for (int n = 0; n < count; ++n) {
    StereoPair x{left[n], right[n]};
    for (int s = 0; s < kCorrectionSections; ++s) {
      const StereoPair y = b0[s] * x + z1[s];
      z1[s] = b1[s] * x - a1[s] * y + z2[s];
      z2[s] = b2[s] * x - a2[s] * y;
      x = y;
    }
    left[n] = x[0];
    right[n] = x[1];
  }
  for (int s = 0; s < kCorrectionSections; ++s) {
    l[s].z1 = z1[s][0];
    l[s].z2 = z2[s][0];
    r[s].z1 = z1[s][1];
    r[s].z2 = z2[s][1];
  }
}

void BandFilterBank::Process(double* const* channels, int channelCount, int frameCount) noexcept {
  if (channels == nullptr || frameCount <= 0) return;
  const int filtered = std::min(channelCount, kChannels);
  int done = 0;
  while (done < frameCount) {
    if (redesignCountdown <= 0) {
      if (TargetsMoved()) {
        appliedGain = targetGain;
        appliedSplit = targetSplit;
        LoadCoefficients();
      }
      redesignCountdown = kRedesignInterval;
    }
    const int run = std::min<int>(redesignCountdown, frameCount - done);
    if (filtered == 2 && channels[0] != nullptr && channels[1] != nullptr && channels[0] != channels[1]) {
      RunStereo(channels[0] + done, channels[1] + done, run);
    } else {
      for (int ch = 0; ch < filtered; ++ch) {
        if (channels[ch] != nullptr) RunChannel(stage[ch], channels[ch] + done, run);
      }
    }
    redesignCountdown -= run;
    done += run;
  }
}

}  // namespace ondivale::dsp
