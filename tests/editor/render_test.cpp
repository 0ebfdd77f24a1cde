// Renders the whole editor into PNG files (beside the test binary) in a few states, to look at.
#include <gtest/gtest.h>

#include <cmath>

#include "editor_fixture.h"

namespace ondivale::editor_testing {
namespace {

// A plausible live view: a pink-ish input with a bass bump and a dip, a target with spread,
// the output close to the target, and a correction.
void FillView(dsp::SpectrumView& v, bool correcting) {
  const auto& f = dsp::kGridFrequencies;
  for (std::size_t i = 0; i < f.size(); ++i) {
    const double oct = std::log2(f[i] / 1000.0);
    v.active[i] = true;
    v.targetCurve[i] = -1.2 * oct;
    v.targetSpread[i] = 2.5 + 0.4 * std::fabs(oct);
    const double bump = 7.0 * std::exp(-std::pow(std::log2(f[i] / 80.0), 2.0));
    const double dip = -6.0 * std::exp(-std::pow(std::log2(f[i] / 3000.0) * 1.5, 2.0));
    const double wiggle = 1.5 * std::sin(static_cast<double>(i) * 0.7);
    v.inputCurve[i] = v.targetCurve[i] + bump + dip + 0.5 * wiggle;
    v.inputFastCurve[i] = v.inputCurve[i] + wiggle;
    v.outputCurve[i] = v.targetCurve[i] + 0.3 * (bump + dip);
    v.correctionCurve[i] = -0.7 * (bump + dip);
  }
  v.inputValid = true;
  v.outputValid = correcting;
  v.correcting = correcting;
  v.readouts.valid = true;
  v.readouts.tilt = 0.8;
  v.readouts.bandOffset = {5.2, -0.4, -3.6, 1.1};
  v.readouts.bandWeight = {1.0, 0.9, 0.4, 0.8};
  v.fadeShown = 1.0;
}

class Render : public EditorFixture {};

TEST_F(Render, WholeEditorInItsStates) {
  struct State {
    const char* name;
    bool correcting;
    bool live;
    float scale;
    bool bypassed;
  };
  for (const State& s : {State{"editor-idle", false, false, 1.0f, false}, State{"editor-live", false, true, 1.0f, false},
                         State{"editor-correcting", true, true, 1.0f, false},
                         State{"editor-correcting-x2", true, true, 2.0f, false},
                         State{"editor-bypassed", true, true, 1.0f, true}}) {
    SetParam(kCorrect, s.correcting ? 1.0 : 0.0);
    SetParam(kBypass, s.bypassed ? 1.0 : 0.0);
    if (s.live) {
      FillView(plugin->view, s.correcting);
      plugin->meterReadings.shortTermLufs.store(-12.6f);
      plugin->meterReadings.truePeakRecent.store(-0.4f);
    }
    IGraphics& g = OpenEditor();
    g.Resize(kEditorWidth, kEditorHeight, s.scale, false);
    plugin->OnIdle();
    Headless().RenderAll();
    EXPECT_TRUE(Headless().WritePNG(PngPath(s.name))) << s.name;
    EXPECT_EQ(Headless().SurfaceWidth(), static_cast<int>(640 * s.scale));
    auto px = [&](float x, float y) {
      return Headless().Pixel(static_cast<int>(x * s.scale), static_cast<int>(y * s.scale));
    };
    EXPECT_EQ(px(5, 5), IColor(255, 10, 10, 10)) << s.name << ": window background";
    EXPECT_EQ(px(625, 365), IColor(255, 10, 10, 10)) << s.name;
    // The main panel; the bypass shade lies over it in its own colour, within rounding.
    EXPECT_NEAR(px(12, 200).R, 20, s.bypassed ? 1 : 0) << s.name;
    // The display's dark background at a spot no curve reaches (just under the top edge).
    const IColor display = px(470, 110);
    if (s.bypassed) {
      EXPECT_LT(display.R, 20) << s.name;
    } else {
      EXPECT_EQ(display, IColor(255, 15, 15, 15)) << s.name;
    }
    CloseEditor();
  }
}

}  // namespace
}  // namespace ondivale::editor_testing
