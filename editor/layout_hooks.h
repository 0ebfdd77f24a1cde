// The getters and actions that the display and meter controls reach the plug-in through. All run
// on the UI thread.
#pragma once

#include "editor/loudness_control.h"
#include "engine/spectrum_analysis.h"
#include "engine/spectrum_view.h"

namespace ondivale {

class Ondivale;

const dsp::SpectrumView& SpectrumViewHook(const Ondivale& plugin);
dsp::SpectrumAnalysis::Readouts ReadoutsHook(const Ondivale& plugin);
double DisplayFadeHook(const Ondivale& plugin);
bool ShowCorrectionLegendHook(const Ondivale& plugin);

// The meters as the audio thread last published them, the loudness target and the view flag.
ondivale_panel::LoudnessReading LoudnessReadingHook(const Ondivale& plugin);
// Switches between the short-term and the integrated view.
void ToggleLoudnessViewHook(Ondivale& plugin);
// Toggles the view (undoing the toggle of the double-click's first press) and asks the audio
// thread to reset the integrated loudness and the true-peak hold.
void ResetLoudnessHook(Ondivale& plugin);

}  // namespace ondivale
