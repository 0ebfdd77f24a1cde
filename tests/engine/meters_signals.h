// Test signals shared by the meter suites: planar double buffers, sines, noise and a
// programme-like sequence of noise bursts, tones and silences.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace meters_test {

// Planar multi-channel audio with the pointer array the meters take.
struct Planar {
  std::vector<std::vector<double>> samples;

  Planar(int channels, int frames) : samples(channels, std::vector<double>(frames, 0.0)) {}

  int Frames() const { return static_cast<int>(samples.front().size()); }
  int Channels() const { return static_cast<int>(samples.size()); }

  // Pointers to frame `offset` of every channel.
  std::vector<const double*> At(int offset) const {
    std::vector<const double*> p;
    for (const auto& ch : samples) {
      p.push_back(ch.data() + offset);
    }
    return p;
  }

  // Interleaved copy of frames [offset, offset + frames).
  std::vector<double> Interleaved(int offset, int frames) const {
    std::vector<double> out;
    out.reserve(static_cast<size_t>(frames) * samples.size());
    for (int i = 0; i < frames; ++i) {
      for (const auto& ch : samples) {
        out.push_back(ch[offset + i]);
      }
    }
    return out;
  }
};

inline double DbToAmplitude(double db) {
  return std::pow(10.0, db / 20.0);
}

inline Planar Sine(int channels, int frames, double rate, double frequency, double peakDb, double phase = 0.0) {
  Planar p(channels, frames);
  const double a = DbToAmplitude(peakDb);
  for (int i = 0; i < frames; ++i) {
    const double v = a * std::sin(2.0 * std::numbers::pi * frequency * i / rate + phase);
    for (auto& ch : p.samples) {
      ch[i] = v;
    }
  }
  return p;
}

// Builds a programme-like signal segment by segment: decorrelated coloured noise per channel at
// an RMS level, tones at a peak level, silence.
class ProgrammeBuilder {
 public:
  ProgrammeBuilder(double sampleRate, int channelCount, uint32_t seed)
      : rate(sampleRate), channels(channelCount), rng(seed), colour(channelCount, 0.0) {
    out.resize(channelCount);
  }

  ProgrammeBuilder& Noise(double seconds, double rmsDb) {
    // White noise through a one-pole low-pass mixed with the white part: a gently falling
    // spectrum, more like music than white noise, with intersample peaks left in.
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    const double gain = DbToAmplitude(rmsDb) * std::sqrt(3.0);
    for (int i = 0; i < Count(seconds); ++i) {
      for (int c = 0; c < channels; ++c) {
        const double white = uniform(rng);
        colour[c] = 0.9 * colour[c] + 0.1 * white;
        out[c].push_back(gain * (0.6 * white + 2.0 * colour[c]));
      }
    }
    return *this;
  }

  // Noise whose level alternates between two values every `period` seconds.
  ProgrammeBuilder& Bursts(double seconds, double period, double loudDb, double quietDb) {
    for (double t = 0.0; t < seconds; t += 2.0 * period) {
      Noise(period, loudDb);
      Noise(period, quietDb);
    }
    return *this;
  }

  ProgrammeBuilder& Tone(double seconds, double frequency, double peakDb) {
    const double a = DbToAmplitude(peakDb);
    for (int i = 0; i < Count(seconds); ++i) {
      const double v = a * std::sin(2.0 * std::numbers::pi * frequency * i / rate + phase);
      for (int c = 0; c < channels; ++c) {
        out[c].push_back(v);
      }
    }
    phase += 0.7;
    return *this;
  }

  ProgrammeBuilder& Silence(double seconds) {
    for (int c = 0; c < channels; ++c) {
      out[c].insert(out[c].end(), Count(seconds), 0.0);
    }
    return *this;
  }

  Planar Build() const {
    Planar p(channels, static_cast<int>(out.front().size()));
    p.samples = out;
    return p;
  }

 private:
  int Count(double seconds) const { return static_cast<int>(std::lround(seconds * rate)); }

  double rate;
  int channels;
  std::mt19937 rng;
  std::vector<double> colour;
  std::vector<std::vector<double>> out;
  double phase = 0.3;
};

// About 16 s of programme: noise at changing levels, quiet passages under the relative gate,
// tone sequences (one close to a quarter of the rate, rich in intersample peaks) and silences.
inline Planar Programme(double rate, int channels, uint32_t seed) {
  return ProgrammeBuilder(rate, channels, seed)
      .Noise(2.0, -20.0)
      .Silence(0.7)
      .Noise(1.5, -32.0)
      .Tone(0.5, 220.0, -18.0)
      .Tone(0.5, 1000.0, -12.0)
      .Tone(0.5, 5000.0, -24.0)
      .Tone(0.5, rate * 0.249, -6.0)
      .Silence(0.3)
      .Bursts(3.0, 0.25, -14.0, -40.0)
      .Noise(1.0, -50.0)
      .Silence(1.2)
      .Noise(2.0, -10.0)
      .Tone(1.0, 60.0, -9.0)
      .Noise(1.3, -26.0)
      .Build();
}

}  // namespace meters_test
