// The getters and actions that the display and meter controls reach the plug-in through. All run
// on the UI thread.
#pragma once

#include "editor/loudness_control.h"
#include "engine/spectrum_analysis.h"
#include "engine/spectrum_view.h"

namespace ondivale {
class EditorPort;
}

namespace ondivale::editor {

const dsp::SpectrumView& SpectrumViewHook(const EditorPort& plugin);
dsp::SpectrumAnalysis::Readouts ReadoutsHook(const EditorPort& plugin);
double DisplayFadeHook(const EditorPort& plugin);
bool ShowCorrectionLegendHook(const EditorPort& plugin);

// The meters as the audio thread last published them, the loudness target and the view flag.
ondivale_panel::LoudnessReading LoudnessReadingHook(const EditorPort& plugin);
// Switches between the short-term and the integrated view.
void ToggleLoudnessViewHook(EditorPort& plugin);
// Toggles the view (undoing the toggle of the double-click's first press) and asks the audio
// thread to reset the integrated loudness and the true-peak hold.
void ResetLoudnessHook(EditorPort& plugin);

}  // namespace ondivale::editor
