// The 180-point logarithmic frequency grid shared by every curve of the system.
#pragma once

#include <array>
#include <cmath>

namespace ondivale::dsp {

// A curve: one value in dB per grid point, 20 Hz first.
inline constexpr int kGridPoints = 180;
using Curve = std::array<double, kGridPoints>;

struct FrequencyGrid {
    static constexpr int kPoints = kGridPoints;
    static constexpr double kLowest = 20.0;
    // Level statistics use 40 Hz .. 16 kHz, slope fits 50 Hz .. 16 kHz (both ends included).
    static constexpr double kLevelLow = 40.0;
    static constexpr double kSlopeLow = 50.0;
    static constexpr double kStatsHigh = 16000.0;

    // Point i (0..179) at 20 x 1000^(i/179) Hz: three decades in 179 steps.
    static double Frequency(int i) noexcept { return kLowest * std::pow(1000.0, i / 179.0); }

    // Each point stands for a band a sixth of an octave wide around it.
    static double LowerEdge(double f) noexcept { return f * std::pow(2.0, -1.0 / 12.0); }
    static double UpperEdge(double f) noexcept { return f * std::pow(2.0, 1.0 / 12.0); }

    static bool InLevelRange(double f) noexcept { return f >= kLevelLow && f <= kStatsHigh; }
    static bool InSlopeRange(double f) noexcept { return f >= kSlopeLow && f <= kStatsHigh; }

    // All 180 frequencies; callers that need them per hop keep a copy.
    static std::array<double, kPoints> Frequencies() noexcept {
        std::array<double, kPoints> f{};
        for (int i = 0; i < kPoints; ++i) f[i] = Frequency(i);
        return f;
    }
};

}  // namespace ondivale::dsp
