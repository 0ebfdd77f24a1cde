// Test signals: white and pink noise, sines.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace ondivale::testing {

inline std::vector<float> WhiteNoise(std::size_t length, std::uint32_t seed, float amplitude = 0.25f) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-amplitude, amplitude);
  std::vector<float> x(length);
  for (float& v : x) v = dist(rng);
  return x;
}

// White noise to pink through P. Kellett's refined filter (within +-0.05 dB of a -3 dB per
// octave slope above 9.2 Hz at 44.1 kHz; close enough at 48 kHz for level checks).
struct PinkFilter {
  double operator()(double white) {
    b0 = 0.99886 * b0 + white * 0.0555179;
    b1 = 0.99332 * b1 + white * 0.0750759;
    b2 = 0.96900 * b2 + white * 0.1538520;
    b3 = 0.86650 * b3 + white * 0.3104856;
    b4 = 0.55000 * b4 + white * 0.5329522;
    b5 = -0.7616 * b5 - white * 0.0168980;
    const double pink = b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362;
    b6 = white * 0.115926;
    return pink;
  }
  double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
};

inline std::vector<float> PinkNoise(std::size_t length, std::uint32_t seed, double amplitude = 0.05) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  PinkFilter pink;
  std::vector<float> x(length);
  for (float& v : x) v = static_cast<float>(pink(dist(rng)) * amplitude);
  return x;
}

inline std::vector<float> Sine(std::size_t length, double frequency, double sampleRate, double amplitude = 0.5) {
  std::vector<float> x(length);
  for (std::size_t n = 0; n < length; ++n) {
    x[n] = static_cast<float>(amplitude *
                              std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(n) / sampleRate));
  }
  return x;
}

}  // namespace ondivale::testing
