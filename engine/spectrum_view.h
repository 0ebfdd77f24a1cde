// The data of the editor's spectrum display, refreshed by the idle handler on the UI thread and
// read there by the display controls.
#pragma once

#include <array>
#include <cstdint>

#include "engine/frequency_grid.h"
#include "engine/spectrum_analysis.h"

namespace ondivale::dsp {

struct SpectrumView {
    // Display resolution 0 (1/3 octave), 1 (1/2 octave) or 2 (1 octave); values outside are read
    // as the nearest end.
    std::int32_t resolution = 2;
    Curve inputCurve{};       // dB, main smoother, level-matched, smoothed by resolution
    Curve targetCurve{};      // dB, the current target smoothed by resolution
    Curve targetSpread{};     // dB, its spread smoothed by resolution
    Curve inputFastCurve{};   // dB, fast smoother, level-matched, not smoothed by resolution
    Curve outputCurve{};      // dB, main smoother, level-matched, smoothed by resolution
    bool outputValid = false;
    Curve correctionCurve{};  // dB, response of the correction filters for the displayed gains
    bool correcting = false;  // Correct on and Bypass off: the output path is shown
    bool frozen = false;      // Freeze on
    std::array<bool, kGridPoints> active{};  // grid points below half the sample rate
    bool inputValid = false;
    SpectrumAnalysis::Readouts readouts{};
    double fadeShown = 1.0;  // 0..1, what the readouts and the display are drawn with
    double fade = 1.0;       // 0..1, the fade state
    std::int64_t fadeTime = 0;  // steady-clock nanoseconds of the last fade update, 0 = never
};

}  // namespace ondivale::dsp
