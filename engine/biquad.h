// One second-order IIR section and its running state.
//
// Coefficients are normalised so that a0 = 1 (a0 itself is not stored):
//   H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2).
// The running form is the transposed direct form II, which keeps two states per section
// and behaves well in double precision for the low-frequency shelves used here.
#pragma once

namespace ondivale::dsp {

// Coefficients of one section. Default-constructed it is the identity.
struct Biquad {
  double b0 = 1.0;
  double b1 = 0.0;
  double b2 = 0.0;
  double a1 = 0.0;
  double a2 = 0.0;
};

// A section with its two transposed-direct-form-II states. Default: identity, zero states.
struct BiquadStage {
  double b0 = 1.0;
  double b1 = 0.0;
  double b2 = 0.0;
  double a1 = 0.0;
  double a2 = 0.0;
  double z1 = 0.0;
  double z2 = 0.0;

  // Takes the coefficients of `section`; the states are kept.
  void SetCoefficients(const Biquad& section) noexcept {
    b0 = section.b0;
    b1 = section.b1;
    b2 = section.b2;
    a1 = section.a1;
    a2 = section.a2;
  }

  // Clears both states; the coefficients are kept.
  void ClearState() noexcept {
    z1 = 0.0;
    z2 = 0.0;
  }

  // One sample through the section. Hot loops that run many samples are better off
  // copying coefficients and states into locals and using BiquadTick directly.
  double Process(double x) noexcept {
    const double y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
  }
};

// The transposed-direct-form-II step on caller-held states, for loops that keep the
// states in registers.
inline double BiquadTick(const Biquad& c, double x, double& z1, double& z2) noexcept {
  const double y = c.b0 * x + z1;
  z1 = c.b1 * x - c.a1 * y + z2;
  z2 = c.b2 * x - c.a2 * y;
  return y;
}

}  // namespace ondivale::dsp
