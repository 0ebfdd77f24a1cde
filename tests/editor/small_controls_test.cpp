// The knobs, captions, switches and the corner grip, through the laid-out editor and its mouse.
#include <cmath>

#include "editor/amount_caption_control.h"
#include "editor/corner_scale_control.h"
#include "editor/parse_typed_number.h"
#include "editor/pill_toggle_control.h"
#include "editor/ring_knob_control.h"
#include "editor_fixture.h"
#include "tests/support/ondivale_probe.h"

using namespace ondivale;
using namespace ondivale::editor_testing;
using ondivale_panel::AmountCaptionControl;

namespace {

TEST(ParseTypedNumber, ReadsSignsSeparatorsAndIgnoresTheRest) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  for (const Case& c : {Case{"", false, 0}, Case{"abc", false, 0}, Case{".", false, 0}, Case{"-", false, 0},
                        Case{"--5", false, 0}, Case{"12", true, 12}, Case{"  +7.25 dB", true, 7.25},
                        Case{"\xE2\x88\x92"
                             "3,5",
                             true, -3.5},
                        Case{"- 4", true, -4}, Case{"5.", true, 5}, Case{".5", true, 0.5}, Case{"1,234", true, 1.234},
                        Case{"1.2.3", true, 1.2}, Case{"1e3", true, 1}, Case{"150", true, 100},
                        Case{"-150", true, -100}, Case{"\xE2\x88", false, 0}}) {
    double v = 12345.0;
    EXPECT_EQ(ParseTypedNumber(c.text, -100.0, 100.0, v), c.ok) << c.text;
    EXPECT_NEAR(v, c.ok ? c.value : 12345.0, 1e-12) << c.text;
  }
  // The length bounds the text: nothing beyond it is read.
  double v = 0.0;
  EXPECT_TRUE(ParseTypedNumber(std::string_view("123", 2), -100.0, 100.0, v));
  EXPECT_EQ(v, 12.0);
}

class SmallControls : public EditorFixture {
 protected:
  template <typename C>
  std::vector<C*> All() {
    // Keeps the order in which the editor visits its controls. Tests index into the result, so a
    // change of that order in the layout shows up here as a failure.
    std::vector<C*> out;
    ui->ForAllControlsFunc([&](IControl* c) {
      if (auto* t = dynamic_cast<C*>(c)) out.push_back(t);
    });
    return out;
  }
  AmountCaptionControl* CaptionOf(int param) {
    for (auto* c : All<AmountCaptionControl>())
      if (c->GetParamIdx() == param) return c;
    return nullptr;
  }
  // Draws through the editor, limited to the control's rectangle, and not by calling the control
  // itself. Tests therefore pick the operations they mean with With.
  std::vector<std::string> Record(const IControl& c) {
    RecordingCanvas rec;
    ui->DrawRegion(rec, c.GetRECT());
    return rec.ops;
  }
};

TEST_F(SmallControls, TheLayoutAttachesSixKnobPairsThreeSwitchesAndTheGrip) {
  OpenEditor();
  const auto knobs = All<RingKnobControl>();
  const auto captions = All<AmountCaptionControl>();
  ASSERT_EQ(knobs.size(), 6u);
  ASSERT_EQ(captions.size(), 6u);
  const std::array<int, 6> params{kCorrectSpeed, kCorrectTilt, kCorrectLow, kCorrectLoMid, kCorrectHiMid, kCorrectHigh};
  // Centres of the six columns. The first, 66, gives a knob from x 50 to 82 and a caption from 29
  // to 103.
  const std::array<float, 6> xs{66, 149, 223, 297, 371, 445};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(knobs[i]->GetParamIdx(), params[i]);
    EXPECT_EQ(knobs[i]->GetRECT(), IRECT(xs[i] - 16, 310, xs[i] + 16, 342));
    EXPECT_EQ(captions[i]->GetParamIdx(), params[i]);
    EXPECT_EQ(captions[i]->GetRECT(), IRECT(xs[i] - 37, 344, xs[i] + 37, 358));
  }
  EXPECT_EQ(All<PillToggleControl>().size(), 3u);
  ASSERT_EQ(All<CornerScaleControl>().size(), 1u);
  EXPECT_EQ(All<CornerScaleControl>()[0]->GetRECT(), IRECT(626, 386, 638, 398));

  // The ring covers the whole sweep beneath the value arc.
  const auto arcs = With(Record(*knobs[1]), "DrawArc");
  // Draw order matters: the ring is expected first, and at least one more arc after it.
  ASSERT_GE(arcs.size(), 2u);
  EXPECT_NE(arcs[0].find("-135..135"), std::string::npos) << arcs[0];
}

TEST_F(SmallControls, CaptionsShowTheValueAndWhileCorrectingTheLiveCorrection) {
  SetParam(kCorrect, 0.0);
  SetParam(kCorrectTilt, 50.0);
  SetParam(kCorrectSpeed, 15.0);
  OpenEditor();
  EXPECT_EQ(With(Record(*CaptionOf(kCorrectSpeed)), "\"Speed 15 s\"").size(), 1u);
  EXPECT_FALSE(With(Record(*CaptionOf(kCorrectTilt)), "\"50 %\"").empty());
  EXPECT_TRUE(With(Record(*CaptionOf(kCorrectTilt)), "\xC2\xB7").empty());

  SetParam(kCorrect, 1.0);
  Probe(*plugin).displayGains() = {};
  Probe(*plugin).displayGains().low = -1.24;
  EXPECT_EQ(With(Record(*CaptionOf(kCorrectTilt)), "\"50 % \xC2\xB7 0.0/oct\"").size(), 1u);
  SetParam(kCorrectLow, 50.0);
  EXPECT_EQ(With(Record(*CaptionOf(kCorrectLow)),
                 "\"50 % \xC2\xB7 \xE2\x88\x92"
                 "1.2 dB\"")
                .size(),
            1u);

  Probe(*plugin).displayGains().tilt = 2.0;
  const std::string tilt = ondivale_panel::CorrectionCaptionText(
      ondivale_panel::MakeCorrectionCaption(*plugin, ondivale_panel::TiltSlopeFromGains{}, "/oct"));
  EXPECT_EQ(tilt.substr(0, 5), "\x20\xC2\xB7\x20+") << tilt;
  EXPECT_EQ(tilt.substr(tilt.size() - 4), "/oct");
}

TEST_F(SmallControls, ATypedValueIsClampedAndReachesKnobAndCaption) {
  SetParam(kCorrectTilt, 50.0);
  OpenEditor();
  AmountCaptionControl* caption = CaptionOf(kCorrectTilt);
  // A right click opens nothing; a left click opens the 16-character entry with the display text.
  Press(149, 351, 0.0, false);
  EXPECT_FALSE(ui->IsTextEntryOpen());
  Press(149, 351, 1000.0);
  Release(149, 351);
  ASSERT_TRUE(ui->IsTextEntryOpen());
  EXPECT_EQ(ui->GetControlInTextEntry(), caption);
  EXPECT_EQ(ui->GetTextEntryRect(), IRECT(112, 342, 186, 360));
  EXPECT_EQ(caption->GetTextEntryLength(), 16);
  EXPECT_EQ(ui->GetTextEntry()->Text(), "50 %");
  caption->OnTextEntryCompletion("150", 0);
  EXPECT_EQ(plugin->GetParam(kCorrectTilt)->Value(), 100.0);
  for (auto* knob : All<RingKnobControl>())
    EXPECT_EQ(knob->GetValue(), knob->GetParamIdx() == kCorrectTilt ? 1.0 : knob->GetValue());
  EXPECT_EQ(caption->GetValue(), 1.0);

  // Text without a number changes nothing.
  caption->OnTextEntryCompletion("abc", 0);
  EXPECT_EQ(plugin->GetParam(kCorrectTilt)->Value(), 100.0);
  EXPECT_FALSE(caption->ApplyTypedValue(-1, "5"));
  EXPECT_FALSE(caption->ApplyTypedValue(kCorrectTilt, nullptr));
  EXPECT_TRUE(caption->ApplyTypedValue(kCorrectTilt,
                                       "\xE2\x88\x92"
                                       "5"));
  EXPECT_EQ(plugin->GetParam(kCorrectTilt)->Value(), 0.0);
}

TEST_F(SmallControls, PillsReadAndLightByTheirParameter) {
  SetParam(kBypass, 0.0);
  SetParam(kCorrect, 0.0);
  OpenEditor();
  auto pills = All<PillToggleControl>();
  ASSERT_EQ(pills.size(), 3u);
  PillToggleControl* correct = pills[0];
  PillToggleControl* bypass = pills[2];
  // The dot's colour: the first field of its drawing.
  const auto dot = [&](PillToggleControl* pill) {
    const std::string op = With(Record(*pill), "FillEllipse")[0];
    // Cuts after the colour's closing bracket. The position that follows differs from pill to pill
    // and would make equal colours compare as different.
    return op.substr(0, op.find(')') + 1);
  };
  const std::string accent = dot(bypass);
  // The bypass pill works the other way round from the correct pill: it is lit while its parameter
  // is 0.
  EXPECT_EQ(accent, "FillEllipse (255,21,232,121)");
  EXPECT_EQ(With(Record(*bypass), "\"ACTIVE\"").size(), 1u);
  EXPECT_EQ(With(Record(*correct), "\"CORRECT\"").size(), 1u);
  const std::string unlitDot = dot(correct);
  EXPECT_NE(accent, unlitDot);

  // A press toggles the parameter, with any button.
  Press(577, 53, 0.0, false);
  Release(577, 53);
  EXPECT_EQ(plugin->GetParam(kBypass)->Value(), 1.0);
  EXPECT_EQ(With(Record(*bypass), "\"BYPASSED\"").size(), 1u);
  EXPECT_EQ(dot(bypass), unlitDot);
  Press(66, 267, 5000.0);
  Release(66, 267);
  EXPECT_EQ(plugin->GetParam(kCorrect)->Value(), 1.0);
  EXPECT_EQ(With(Record(*correct), "\"CORRECT\"").size(), 1u);
  EXPECT_EQ(dot(correct), accent);

  // While the host bypasses with the parameter off, the bypass shade is shown.
  SetParam(kBypass, 0.0);
  plugin->SetBypassed(true);
  // The idle pass is run by hand between the host's change and the look at the shade.
  plugin->OnIdle();
  bool shadeShown = false;
  ui->ForControlInGroup("bypass-shade", [&](IControl* c) { shadeShown = !c->IsHidden(); });
  EXPECT_TRUE(shadeShown);
}

TEST_F(SmallControls, TheCornerGripScalesByTheLargerMovement) {
  OpenEditor();
  // Physical pixels: the grip's centre at scale 1 is (632, 392).
  const auto drag = [&](std::vector<std::pair<float, float>> steps, double t) {
    // Starts from the grip's place at the current scale, since each drag leaves the editor at
    // another size. The steps are increments and add up.
    float x = 632.0f * ui->GetDrawScale();
    float y = 392.0f * ui->GetDrawScale();
    ui->OnMouseDown(x, y, IMouseMod(true), t);
    for (const auto& [dx, dy] : steps) {
      x += dx;
      y += dy;
      ui->OnMouseMove(x, y, IMouseMod(true));
    }
    ui->OnMouseUp(x, y, IMouseMod(true));
  };
  drag({{10, 0}, {20, 3}, {34, -5}}, 0.0);
  // The steps add up to 64 across and -2 down. The larger, 64, is a tenth of the 640 design width,
  // hence 1.1. The next two drags run into the limits 2 and 0.75.
  EXPECT_FLOAT_EQ(ui->GetDrawScale(), 1.1f);
  drag({{900, 900}}, 2000.0);
  EXPECT_FLOAT_EQ(ui->GetDrawScale(), 2.0f);
  drag({{-2000, -2000}}, 4000.0);
  EXPECT_FLOAT_EQ(ui->GetDrawScale(), 0.75f);
  // Only leftwards: the larger movement is 0, nothing changes.
  drag({{-40, 0}}, 6000.0);
  EXPECT_FLOAT_EQ(ui->GetDrawScale(), 0.75f);
  // A double-click returns to the design size.
  const float x = 632.0f * 0.75f, y = 392.0f * 0.75f;
  ui->OnMouseDown(x, y, IMouseMod(true), 8000.0);
  ui->OnMouseUp(x, y, IMouseMod(true));
  // The same spot 100 ms later makes this the second half of a double-click; the drags above are
  // 2000 ms apart to avoid that.
  ui->OnMouseDown(x, y, IMouseMod(true), 8100.0);
  ui->OnMouseUp(x, y, IMouseMod(true));
  EXPECT_FLOAT_EQ(ui->GetDrawScale(), 1.0f);
}

TEST_F(SmallControls, TheGripSetsTheResizeCursorWhileTheMouseIsOverIt) {
  OpenEditor();
  CornerScaleControl* grip = All<CornerScaleControl>()[0];
  // The unlit colour is taken before the pointer arrives, as the reference for both later
  // comparisons.
  const std::string normal = With(Record(*grip), "FillTriangle")[0];
  Move(632, 392, false);
  EXPECT_EQ(ui->GetMouseCursor(), ECursor::SIZENWSE);
  EXPECT_NE(With(Record(*grip), "FillTriangle")[0], normal);
  Move(5, 395, false);
  EXPECT_EQ(ui->GetMouseCursor(), ECursor::ARROW);
  EXPECT_EQ(With(Record(*grip), "FillTriangle")[0], normal);
}

}  // namespace
