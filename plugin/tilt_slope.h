// The slope the tilt correction alone gives, as the tilt knob's caption shows it.
#pragma once

namespace ondivale {

// The slope in dB per octave, fitted over 40 Hz .. 16 kHz of the 180-point display grid, that the
// tilt shelf pair alone gives at `sampleRate`.
double TiltSlopeAt(double tilt, double sampleRate);

}  // namespace ondivale
