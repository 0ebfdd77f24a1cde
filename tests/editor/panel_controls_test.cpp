// Drawing logic of the readouts, the legend and the loudness panel, and the number formatter.
#include <gtest/gtest.h>

#include "editor/format_decibels.h"
#include "editor/layout.h"
#include "editor/legend_control.h"
#include "editor/loudness_control.h"
#include "editor/readouts_control.h"
#include "editor_fixture.h"

namespace ondivale::editor_testing {
namespace {

using ondivale_panel::FormatDecibels;
using ondivale_panel::LoudnessControl;
using ondivale_panel::LoudnessReading;
using ondivale_panel::PanelPalette;
using Readouts = dsp::SpectrumAnalysis::Readouts;

// These are the UTF-8 bytes of the minus sign U+2212. Expected texts join it in front of the
// digits, so a plain ASCII hyphen in the output would not match.
const std::string kMinus = "\xE2\x88\x92";

TEST(FormatDecibels, Table) {
  struct Case {
    double value;
    bool plus, whole;
    std::string text;
  };
  const Case cases[] = {
      {2.25, true, false, "+2.3"},  // halves away from zero
      {-0.04, true, false, "0.0"},  // rounds to zero: no sign
      {-0.05, true, false, kMinus + "0.1"},
      {-150.0, false, false, kMinus + "inf"},
      {-149.0, false, false, kMinus + "inf"},  // at the floor
      {-148.96, false, false, kMinus + "149.0"},
      {-14.0, false, true, kMinus + "14"},
      {-14.5, false, true, kMinus + "14.5"},
      {-14.0, false, false, kMinus + "14.0"},
      {3.0, false, true, "3"},
      {0.0, true, true, "0"},
      {std::nan(""), true, false, kMinus + "inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDecibels(c.value, c.plus, c.whole, -149.0), c.text) << c.value;
}

class PanelControls : public ::testing::Test {
 protected:
  Ondivale plugin{iplug::InstanceInfo{}, kEditorHooks};
  BareEditor editor{plugin};
  // Colours are given as alpha, red, green, blue, and the recorded drawing operations print them
  // the same way. This accent therefore shows up in them as (255,21,232,121).
  PanelPalette palette = MakePanelPalette(IColor(255, 21, 232, 121));
};

// ---- readouts ----

class ReadoutsTest : public PanelControls {
 protected:
  // The control has no setter for its values. It asks the two lambdas while drawing, so storing
  // into the members first is what makes the recording show r and f.
  std::vector<std::string> Draw(const Readouts& r, double f = 1.0) {
    readouts = r;
    fade = f;
    return editor.Record(*control);
  }
  Readouts readouts;
  double fade = 1.0;
  // The five centres are 74 pixels apart: tilt at 149, then the four bands at 223, 297, 371 and
  // 445. The lambdas read readouts and fade through this, so both members are declared above the
  // control and already hold values when it is attached.
  ondivale_panel::ReadoutsControl* control = editor.Attach(new ondivale_panel::ReadoutsControl(
      IRECT(110, 260, 482, 306), {149, 223, 297, 371, 445}, palette, TextStyles().readout12, TextStyles().readout15,
      TextStyles().readout10, [this] { return readouts; }, [this] { return fade; }));
};

TEST_F(ReadoutsTest, NotValidShowsDashesTrackAndTickOnly) {
  const auto ops = Draw(Readouts{});
  EXPECT_EQ(With(ops, "\"\xE2\x80\x93\"").size(), 5u);
  for (const std::string& op : With(ops, "\"\xE2\x80\x93\""))
    EXPECT_NE(op.find("(107,250,250,250)"), std::string::npos) << op;
  EXPECT_EQ(With(ops, "FillRoundRect (18,250,250,250)").size(), 5u);  // tracks
  EXPECT_EQ(With(ops, "FillRect (107,250,250,250)").size(), 5u);      // centre ticks
  EXPECT_TRUE(With(ops, "HELD").empty());
  EXPECT_EQ(With(ops, "FillRoundRect").size(), 5u) << "no bars";
}

TEST_F(ReadoutsTest, HighlightHeldAndBarLengths) {
  Readouts r;
  r.valid = true;
  r.tilt = 0.61;
  // Both 3.0 and 3.01 print as +3.0, so the warning is decided on the unrounded value. A bar grows
  // about 4.67 pixels per dB: -8 dB would need 37 pixels and is cut to 28, giving the left end 371
  // - 28 = 343.
  r.bandOffset = {3.0, 3.01, -8.0, -0.1};
  r.bandWeight = {1.0, 0.51, 1.0, 1.0};
  auto ops = Draw(r);
  // Tilt 0.61 and 3.01 dB are warnings; 3.0 dB is not.
  EXPECT_EQ(With(ops, "\"+0.6\"").at(0).find("(255,255,157,46)") != std::string::npos, true);
  // Two bands draw this same text. The first match is the low band with exactly 3.0, which relies
  // on the bands being drawn from low to high.
  EXPECT_NE(With(ops, "\"+3.0\"").at(0).find("(255,250,250,250)"), std::string::npos);
  // -8 dB: a full 28-pixel warning bar left of the centre at x = 371; -0.1 dB (0.47 px) none.
  EXPECT_EQ(With(ops, "FillRoundRect (255,255,157,46) 343,299,371,303").size(), 1u);
  // A bar for -0.1 dB would start at about 445 - 0.47 = 444.53, so the search for a left end
  // beginning with 444 would catch it.
  EXPECT_TRUE(With(ops, "FillRoundRect (255,250,250,250) 444").empty());
  r.tilt = 0.6;
  // 0.5 and 0.51 lie on either side of the hold limit: the first band is now held, the second is
  // not. The tilt of 0.6 likewise sits exactly on its limit and must lose the warning colour it
  // had at 0.61.
  r.bandWeight = {0.5, 0.51, 1.0, 1.0};
  ops = Draw(r);
  EXPECT_NE(With(ops, "\"+0.6\"").at(0).find("(255,250,250,250)"), std::string::npos);
  // Weight 0.5 holds the low band: badge, dimmed value, no bar.
  ASSERT_EQ(With(ops, "\"HELD\"").size(), 1u);
  EXPECT_NE(With(ops, "\"+3.0\"").at(0).find("(96,"), std::string::npos);
  EXPECT_EQ(With(ops, "FillRect (107,250,250,250)").size(), 4u) << "no tick under the badge";
}

TEST_F(ReadoutsTest, FadeZeroLeavesOnlyTheHeadings) {
  Readouts r;
  r.valid = true;
  // A weight of 0.2 holds the low band, so the HELD badge is also among the things that have to
  // fade out.
  r.bandWeight = {0.2, 1, 1, 1};
  for (const std::string& op : Draw(r, 0.0)) {
    if (op.starts_with("SetClip") || op.starts_with("Path")) continue;
    // The search for MID has no opening quote, so it accepts a heading that merely ends in MID,
    // whatever word stands before it.
    const bool heading = op.find("\"TILT\"") != std::string::npos || op.find("\"LOW\"") != std::string::npos ||
                         op.find("MID\"") != std::string::npos || op.find("\"HIGH\"") != std::string::npos;
    if (!heading) {
      // Faded parts are still drawn, but with alpha 0. The space and bracket before the zero tie
      // the match to the first colour component.
      EXPECT_NE(op.find(" (0,"), std::string::npos) << op;
    }
  }
}

// ---- legend ----

TEST_F(PanelControls, LegendIsRightAlignedAndMakesRoomForTheCorrection) {
  // The control is given a lambda that refers to this variable and asks it at each drawing, so
  // changing it between two recordings is enough.
  bool correction = false;
  auto* legend = editor.Attach(new ondivale_panel::LegendControl(IRECT(256, 80, 478, 104), TextStyles().legend,
                                                                 palette.accent, [&] { return correction; }));
  // Fake widths: 5 px per character at size 10. INPUT 25 + TARGET 30 + 2 x 18 + 10 = 101.
  auto ops = editor.Record(*legend);
  ASSERT_EQ(With(ops, "DrawText").size(), 2u);
  // The row ends at 478, so it starts at 478 - 101 = 377. Each 18 is a 14-pixel line and a 4-pixel
  // gap: the first line runs from 377 to 391, and TARGET starts at 478 - 30 = 448.
  EXPECT_NE(With(ops, "DrawLine (235,250,250,250)").at(0).find("377,92 391,92"), std::string::npos);
  EXPECT_NE(With(ops, "\"TARGET\"").at(0).find("448,80,480,104"), std::string::npos) << "flush right";
  correction = true;
  ops = editor.Record(*legend);
  ASSERT_EQ(With(ops, "DrawText").size(), 4u);
  // + OUTPUT 30 + CORRECTION 50 + 2 x 18 + 20 = 237 > 222: the spaces shrink to fit (the text
  // rectangle reaches 2 pixels beyond the text).
  EXPECT_NE(With(ops, "\"CORRECTION\"").at(0).find(",480,104"), std::string::npos) << With(ops, "CORRECTION").at(0);
  EXPECT_EQ(With(ops, "DrawLine (190,250,250,250)").size(), 3u);
  EXPECT_EQ(With(ops, "DrawLine (255,21,232,121)").size(), 1u);
  for (const std::string& op : ops) {
    if (!op.starts_with("DrawLine")) continue;
    // The first number after the colour's closing bracket is the line's starting x. The shrunk row
    // must not begin left of the control's own edge at 256.
    const float x = std::stof(op.substr(op.find(") ") + 2));
    EXPECT_GE(x, 256.0f) << op;
  }
}

// ---- loudness panel ----

class LoudnessTest : public PanelControls {
 protected:
  // The control fetches its reading through a lambda while drawing, so the member has to be set
  // before recording.
  std::vector<std::string> Draw(const LoudnessReading& r) {
    reading = r;
    return editor.Record(*control);
  }
  LoudnessReading reading;
  int clicks = 0;
  int doubleClicks = 0;
  // The two hooks only count. The mouse tests can then tell a toggle from a reset without a plugin
  // state behind them.
  LoudnessControl* control = editor.Attach(new LoudnessControl(
      IRECT(498, 82, 620, 354), palette, TextStyles().loudnessHeading, TextStyles().loudnessValue,
      TextStyles().loudnessStatus, TextStyles().loudnessScale, [this] { return reading; }, [this] { ++clicks; },
      [this] { ++doubleClicks; }));
};

// The default peak of -150 lies below the -149 floor, so a test that does not care about the peak
// gets no peak warning. The view flag is left at its default, which is the short-term view.
LoudnessReading Reading(double shortTerm, double target = -14.0, double peak = -150.0) {
  LoudnessReading r;
  r.shortTermLufs = shortTerm;
  r.targetLufs = target;
  r.truePeakRecentDb = peak;
  return r;
}

TEST_F(LoudnessTest, HeadingAndStatusTexts) {
  LoudnessReading r;
  EXPECT_EQ(LoudnessControl::HeadingText(r), "SHORT-TERM");
  r.integratedView = true;
  // Seconds are cut off, not rounded: 3599.9 stays 59:59 instead of becoming an hour. Hours appear
  // only from 3600 on, minutes without hours have no leading zero, and a negative time counts as
  // zero.
  for (const auto& [seconds, text] : {std::pair{3599.9, "59:59"}, std::pair{3600.0, "1:00:00"}, std::pair{65.0, "1:05"},
                                      std::pair{0.0, "0:00"}, std::pair{-3.0, "0:00"}}) {
    r.integratedSeconds = seconds;
    EXPECT_EQ(LoudnessControl::HeadingText(r), std::string("INTEGRATED \xC2\xB7 ") + text) << seconds;
  }
  EXPECT_EQ(LoudnessControl::StatusText(-149.0, -14.0), "no signal");
  // The difference is rounded to a tenth before it is judged: 0.04 becomes 0.0 and is on target,
  // while 0.05 two lines below becomes 0.1 and is reported.
  EXPECT_EQ(LoudnessControl::StatusText(-13.96, -14.0), "on target");
  EXPECT_EQ(LoudnessControl::StatusText(-12.0, -14.0), "2.0 LU above target");
  EXPECT_EQ(LoudnessControl::StatusText(-14.05, -14.0), "0.1 LU below target");
  // One tenth above the floor is a measured value again, so the distance is computed: 148.9 - 14.0
  // = 134.9.
  EXPECT_EQ(LoudnessControl::StatusText(-148.9, -14.0), "134.9 LU below target");
}

TEST_F(LoudnessTest, NoSignalShowsBandAndMarkerButNoFill) {
  const auto ops = Draw(Reading(-150.0));
  EXPECT_NE(With(ops, "\"" + kMinus + "inf\"").at(0).find("(255,250,250,250)"), std::string::npos);
  EXPECT_NE(With(ops, "\"no signal\"").at(0).find("(107,250,250,250)"), std::string::npos);
  EXPECT_EQ(With(ops, "FillRect (31,250,250,250)").size(), 1u) << "tolerance band";
  EXPECT_EQ(With(ops, "FillRect (255,250,250,250)").size(), 1u) << "target marker";
  EXPECT_TRUE(With(ops, "FillRoundRect (255,21,232,121)").empty());
  EXPECT_EQ(With(ops, "\"dBTP \xC2\xB7 last 3 s\"").size(), 1u);
}

TEST_F(LoudnessTest, ToleranceAndBarEnds) {
  // Exactly 2 LU above the target is not outside: accent fill, text colour, secondary status.
  auto ops = Draw(Reading(-12.0));
  EXPECT_NE(With(ops, "\"" + kMinus + "12.0\"").at(0).find("(255,250,250,250)"), std::string::npos);
  EXPECT_EQ(With(ops, "FillRoundRect (255,21,232,121)").size(), 1u);
  EXPECT_NE(With(ops, "\"2.0 LU above target\"").at(0).find("(107,250,250,250)"), std::string::npos);
  // 2.1 LU below is: warning value, warning fill, warning status.
  ops = Draw(Reading(-16.1));
  EXPECT_NE(With(ops, "\"" + kMinus + "16.1\"").at(0).find("(255,255,157,46)"), std::string::npos);
  EXPECT_EQ(With(ops, "FillRoundRect (255,255,157,46)").size(), 1u);
  // Below -30 no fill; above -6 the whole bar; -148.9 is a (far too low) reading without fill.
  EXPECT_TRUE(With(Draw(Reading(-31.0)), "FillRoundRect (255,255,157,46)").empty());
  // -3 is 5 LU above the target of -8, hence the warning colour. The bar is 110 pixels wide, from
  // 504 at -30 to 614 at -6, and the fill stops at its right end.
  EXPECT_EQ(With(Draw(Reading(-3.0, -8.0)), "FillRoundRect (255,255,157,46) 504,162,614,168").size(), 1u);
  ops = Draw(Reading(-148.9));
  EXPECT_EQ(With(ops, "\"134.9 LU below target\"").size(), 1u);
  EXPECT_TRUE(With(ops, "FillRoundRect (255,255,157,46)").empty());
  // Target -36 clamps the marker to the bar's left end; -6 to its right end.
  EXPECT_EQ(With(Draw(Reading(-20.0, -36.0)), "FillRect (255,250,250,250) 503,158,505,172").size(), 1u);
  EXPECT_EQ(With(Draw(Reading(-20.0, -6.0)), "FillRect (255,250,250,250) 613,158,615,172").size(), 1u);
}

TEST_F(LoudnessTest, TruePeakCaptions) {
  EXPECT_EQ(With(Draw(Reading(-14.0, -14.0, -1.0)), "\"dBTP \xC2\xB7 last 3 s\"").size(), 1u);
  // -0.99 still prints as -1.0, but the limit is compared with the unrounded value, so the caption
  // and its colour change while the digits look the same as at the limit.
  auto ops = Draw(Reading(-14.0, -14.0, -0.99));
  EXPECT_NE(With(ops, "\"dBTP \xC2\xB7 above " + kMinus + "1\"").at(0).find("(255,255,77,94)"), std::string::npos);
  EXPECT_NE(With(ops, "\"" + kMinus + "1.0\"").at(0).find(" 28 "), std::string::npos) << "peak at size 28";
  LoudnessReading r = Reading(-14.0);
  r.integratedView = true;
  r.integratedLufs = -14.0;
  // The recent peak stays at -150 here, so the +0.4 and the warning colour can only come from the
  // maximum kept for the integrated view. The caption keeps its wording there and only changes
  // colour.
  r.truePeakMaxDb = 0.4;
  ops = Draw(r);
  EXPECT_NE(With(ops, "\"dBTP \xC2\xB7 since reset\"").at(0).find("(255,255,77,94)"), std::string::npos);
  EXPECT_EQ(With(ops, "\"+0.4\"").size(), 1u);
}

TEST_F(LoudnessTest, OnlyTheUpperPartTakesTheMouse) {
  EXPECT_TRUE(control->IsHit(498, 82));
  // The right edge and the row y = 200 still belong to the clickable part; y = 201 is the first
  // row outside it.
  EXPECT_TRUE(control->IsHit(620, 200));
  EXPECT_FALSE(control->IsHit(560, 201));
  IGraphics& g = *editor.g;
  // The last argument is the time in milliseconds. The presses are 2000 apart so that they do not
  // pair up; only the 200 between the last two makes a double-click.
  g.OnMouseDown(560, 150, IMouseMod(true), 0.0);
  g.OnMouseUp(560, 150, IMouseMod(true));
  EXPECT_EQ(clicks, 1);
  g.OnMouseDown(560, 150, IMouseMod(false, true), 2000.0);  // right button: no toggle
  g.OnMouseUp(560, 150, IMouseMod(false, true));
  EXPECT_EQ(clicks, 1);
  g.OnMouseDown(560, 250, IMouseMod(true), 4000.0);  // the lower part
  g.OnMouseUp(560, 250, IMouseMod(true));
  EXPECT_EQ(clicks, 1);
  // A double-click: the first press toggles, the second resets.
  g.OnMouseDown(560, 150, IMouseMod(true), 6000.0);
  g.OnMouseUp(560, 150, IMouseMod(true));
  g.OnMouseDown(560, 150, IMouseMod(true), 6200.0);
  g.OnMouseUp(560, 150, IMouseMod(true));
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(doubleClicks, 1);
}

TEST_F(LoudnessTest, HoverLightsTheLoudnessPartWithAHandCursor) {
  // A window of its own: the panel above a background, as the layout attaches it.
  BareEditor window(plugin);
  IGraphics& g = *window.g;
  g.AttachPanelBackground(IColor(255, 10, 10, 10));
  auto* panel = window.Attach(new LoudnessControl(
      IRECT(498, 82, 620, 354), palette, TextStyles().loudnessHeading, TextStyles().loudnessValue,
      TextStyles().loudnessStatus, TextStyles().loudnessScale, [] { return Reading(-14.0); }, nullptr, nullptr));
  g.EnableMouseOver(true);
  const std::string highlight = "FillRoundRect (10,250,250,250) 498,80,620,200";
  auto lit = [&] { return With(window.Record(*panel), highlight).size(); };
  EXPECT_EQ(lit(), 0u);
  g.OnMouseMove(560, 150, IMouseMod());
  EXPECT_EQ(lit(), 1u);
  EXPECT_EQ(g.GetMouseCursor(), ECursor::HAND);
  g.OnMouseMove(560, 260, IMouseMod());  // the lower part takes no mouse
  EXPECT_EQ(lit(), 0u);
  EXPECT_EQ(g.GetMouseCursor(), ECursor::ARROW);
  // Empty hooks are skipped.
  g.OnMouseDown(560, 150, IMouseMod(true), 0.0);
  g.OnMouseUp(560, 150, IMouseMod(true));
}

}  // namespace
}  // namespace ondivale::editor_testing
