// The spectrum display: level window, what is drawn in which state, handle labels, and the
// crossover handles under the mouse.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "editor/layout.h"
#include "editor/spectrum_control.h"
#include "editor_fixture.h"

namespace ondivale::editor_testing {
namespace {

using ondivale_panel::SpectrumControl;

class SpectrumTest : public ::testing::Test {
 protected:
  SpectrumTest() {
    view.active.fill(true);
    view.targetSpread.fill(0.0);
  }
  std::vector<std::string> Draw() { return editor.Record(*control); }

  Ondivale plugin{iplug::InstanceInfo{}, kEditorHooks};
  BareEditor editor{plugin};
  dsp::SpectrumView view;
  SpectrumControl* control =
      editor.Attach(new SpectrumControl(IRECT(22, 108, 478, 252), kLowCrossover, kMidCrossover, kHighCrossover,
                                        MakePanelPalette(IColor(255, 21, 232, 121)), TextStyles().smallCentred,
                                        [this]() -> const dsp::SpectrumView& { return view; }));
};

TEST_F(SpectrumTest, LevelWindowFollowsTheTargetBand) {
  // Flat and without spread: a 6 dB band centred in a window from -24 to +24 dB.
  Draw();
  EXPECT_DOUBLE_EQ(control->WindowTopDb(), 24.0);
  EXPECT_FLOAT_EQ(control->YOfLevel(0.0), 180.0f);
  // A band 50 dB high: the top 3 dB above its highest edge.
  for (std::size_t i = 0; i < view.targetCurve.size(); ++i) view.targetCurve[i] = i < 90 ? 20.0 : -27.0;
  Draw();
  EXPECT_DOUBLE_EQ(control->WindowTopDb(), 26.0);
  // Without qualifying points the window stays where it was.
  view.active.fill(false);
  view.targetCurve.fill(-40.0);
  Draw();
  EXPECT_DOUBLE_EQ(control->WindowTopDb(), 26.0);
}

TEST_F(SpectrumTest, WhatIsDrawnInEachState) {
  view.inputValid = false;
  auto ops = Draw();
  EXPECT_EQ(With(ops, "\"NO SIGNAL\"").size(), 1u);
  EXPECT_EQ(With(ops, "PathStroke").size(), 0u);
  EXPECT_EQ(With(ops, "\"0 dB\"").size(), 0u);

  view.inputValid = true;
  view.inputCurve.fill(10.0);  // above the band everywhere: excess areas
  ops = Draw();
  EXPECT_TRUE(With(ops, "NO SIGNAL").empty());
  EXPECT_EQ(With(ops, "PathStroke (235,250,250,250) t1.5").size(), 1u) << "input line";
  EXPECT_EQ(With(ops, "DrawLine (190,250,250,250)").size(), 0u) << "no output without outputValid";
  EXPECT_EQ(With(ops, "PathFill (204,").size(), 179u) << "one excess area per segment above";

  view.outputValid = true;
  view.correcting = true;
  ops = Draw();
  const auto dashes = With(ops, "DrawLine (190,250,250,250)");
  EXPECT_GT(dashes.size(), 50u);
  for (const std::string& d : dashes) EXPECT_NE(d.find("t1.4"), std::string::npos) << d;
  EXPECT_EQ(With(ops, "PathStroke (255,21,232,121) t2").size(), 1u) << "correction line";
  EXPECT_EQ(With(ops, "\"0 dB\"").size(), 1u);
  view.frozen = true;
  EXPECT_EQ(With(Draw(), "\"FROZEN\"").size(), 1u);

  // A fade of 0 hides the measured curves but keeps band, grid, correction and handles.
  view.fadeShown = 0.0;
  ops = Draw();
  EXPECT_EQ(With(ops, "PathStroke (0,").size(), 1u);
  EXPECT_EQ(With(ops, "PathFill (0,").size(), 180u) << "live fill and excess areas";
  EXPECT_EQ(With(ops, "DrawLine (190,").size(), 0u);
  EXPECT_EQ(With(ops, "PathFill (71,21,232,121)").size(), 1u) << "band";
  EXPECT_EQ(With(ops, "PathStroke (255,21,232,121)").size(), 1u);
}

TEST_F(SpectrumTest, CurvesEndAtTheLastActivePoint) {
  // At 32 kHz the grid points from 16 kHz up are inactive.
  for (std::size_t i = 0; i < view.active.size(); ++i) view.active[i] = dsp::kGridFrequencies[i] < 16000.0;
  view.inputValid = true;
  const auto ops = Draw();
  std::size_t n = 0;
  while (n + 1 < view.active.size() && view.active[n + 1]) ++n;
  ASSERT_LT(n, 179u);
  const float lastX = control->XOfFrequency(dsp::kGridFrequencies[n]);
  int beyond = 0;
  for (const std::string& op : With(ops, "PathLineTo")) {
    const float x = std::stof(op.substr(11));
    if (x > lastX + 0.01f) ++beyond;
  }
  EXPECT_EQ(beyond, 0);
}

TEST_F(SpectrumTest, HandleLabels) {
  for (const auto& [f, text] :
       {std::pair{9949.0, "9.9k"}, std::pair{9950.0, "10k"}, std::pair{1000.0, "1k"}, std::pair{1500.0, "1.5k"},
        std::pair{800.0, "800"}, std::pair{2000.0, "2k"}, std::pair{16000.0, "16k"}, std::pair{60.0, "60"}}) {
    EXPECT_EQ(SpectrumControl::HandleLabel(f), text) << f;
  }
}

// Handles under the real mouse routing of an editor laid out by the plug-in.
class SpectrumHandles : public EditorFixture {
 protected:
  SpectrumControl& Spectrum() {
    auto* s = dynamic_cast<SpectrumControl*>(ui->GetControlWithTag(2));
    if (!s) throw std::runtime_error("no spectrum display");
    return *s;
  }
  double Value(int p) { return plugin->GetParam(p)->Value(); }
  float X(double f) { return Spectrum().XOfFrequency(f); }
  void Drag(double fromHz, double toHz, double t) {
    Press(X(fromHz), 180, t);
    Move(X(toHz), 180, true);
    Release(X(toHz), 180);
  }
};

TEST_F(SpectrumHandles, DragsKeepAnOctaveBetweenBandsAndTheRanges) {
  OpenEditor();
  // Low past half the mid handle (2000 Hz): stops at 1000... and at its own top of 800 Hz.
  Drag(200, 1800, 0);
  EXPECT_NEAR(Value(kLowCrossover), 800.0, 1e-6);
  // Mid below twice the low handle: stops at 1600 Hz.
  Drag(2000, 500, 1000);
  EXPECT_NEAR(Value(kMidCrossover), 1600.0, 1e-6);
  // High beyond 16 kHz: its range.
  Drag(6000, 19000, 2000);
  EXPECT_NEAR(Value(kHighCrossover), 16000.0, 1e-6);
  // Low down to the left edge: its range of 60 Hz.
  Drag(800, 20, 3000);
  EXPECT_NEAR(Value(kLowCrossover), 60.0, 1e-6);
  EXPECT_EQ(Spectrum().DragHandle(), -1);
  // A drag away from every handle moves nothing.
  const double mid = Value(kMidCrossover);
  Drag(4000, 5000, 4000);
  EXPECT_EQ(Value(kMidCrossover), mid);

  // With the handle above low enough, half of it comes before the handle's own top: the low
  // handle under a mid of 1000 Hz stops at 500, the mid handle under a high of 1500 at 750.
  plugin->GetParam(kMidCrossover)->Set(1000.0);
  Drag(60, 900, 5000);
  EXPECT_NEAR(Value(kLowCrossover), 500.0, 1e-6);
  plugin->GetParam(kHighCrossover)->Set(1500.0);
  Drag(1000, 1400, 6000);
  EXPECT_NEAR(Value(kMidCrossover), 750.0, 1e-6);
}

TEST_F(SpectrumHandles, NearestHandleWinsAndTiesGoToTheLower) {
  OpenEditor();
  SetParam(kLowCrossover, 500.0);
  SetParam(kMidCrossover, 600.0);
  const float between = 0.5f * (X(500.0) + X(600.0));
  ASSERT_LT(X(600.0) - between, 10.0f);
  EXPECT_EQ(Spectrum().GetValIdxForPos(between, 0), 0);
  EXPECT_EQ(Spectrum().GetValIdxForPos(between + 1.0f, 0), 1);
  EXPECT_EQ(Spectrum().GetValIdxForPos(X(6000.0) + 10.0f, 0), -1) << "10 pixels is too far";
  EXPECT_EQ(Spectrum().GetValIdxForPos(X(6000.0) + 9.9f, 0), 2);
}

TEST_F(SpectrumHandles, DoubleClickResetsAHandleAndHoverLightsIt) {
  OpenEditor();
  SetParam(kMidCrossover, 3000.0);
  Press(X(3000.0), 150, 0);
  Release(X(3000.0), 150);
  Press(X(3000.0), 150, 100);
  Release(X(3000.0), 150);
  EXPECT_NEAR(Value(kMidCrossover), 2000.0, 1e-6);
  // Away from every handle a double-click changes nothing.
  SetParam(kHighCrossover, 9000.0);
  Press(X(4000.0), 150, 1000);
  Press(X(4000.0), 150, 1100);
  Release(X(4000.0), 150);
  EXPECT_NEAR(Value(kHighCrossover), 9000.0, 1e-6);

  Move(X(9000.0), 150, false);
  EXPECT_EQ(Spectrum().HoverHandle(), 2);
  EXPECT_EQ(Headless().cursors.back(), ECursor::SIZEWE);
  Move(X(4000.0), 150, false);
  EXPECT_EQ(Spectrum().HoverHandle(), -1);
  EXPECT_EQ(Headless().cursors.back(), ECursor::ARROW);
}

// A double-click reset keeps the limits of a drag: an octave to each neighbour, and the range.
TEST_F(SpectrumHandles, AResetKeepsTheSpacingOfADrag) {
  OpenEditor();
  // A reset keeps the limits of a drag: an octave to each neighbour, and the range.
  struct Reset {
    int param;
    double low, mid, high;  // before the reset
    double expected;
  };
  const Reset resets[] = {
      {kMidCrossover, 200.0, 1100.0, 2500.0, 1250.0},           // half the high handle: badges apart
      {kMidCrossover, 200.0, 3000.0, 4000.0 * 1.0001, 2000.0},  // room enough: the default
      {kLowCrossover, 400.0, 3000.0, 9000.0, 200.0},
      {kHighCrossover, 200.0, 4000.0, 12000.0, 8000.0},  // high over twice mid
  };
  double t = 2000.0;
  for (const Reset& r : resets) {
    SetParam(kLowCrossover, r.low);
    SetParam(kHighCrossover, 16000.0);
    SetParam(kMidCrossover, r.mid);
    SetParam(kHighCrossover, r.high);
    const double at = r.param == kLowCrossover ? r.low : r.param == kMidCrossover ? r.mid : r.high;
    for (int click = 0; click < 2; ++click) {
      Press(X(at), 150, t);
      Release(X(at), 150);
      t += 100.0;
    }
    t += 1000.0;
    EXPECT_NEAR(Value(r.param), r.expected, 1e-6) << r.param << " from " << at;
  }
}

}  // namespace
}  // namespace ondivale::editor_testing

namespace ondivale::editor_testing {
namespace {

// x of the n-th number pair "x,y" in a recorded line.
std::vector<float> Numbers(const std::string& op) {
  std::vector<float> out;
  std::size_t i = op.find(") ");
  i = i == std::string::npos ? 0 : i + 2;
  while (i < op.size()) {
    const char c = op[i];
    if ((c >= '0' && c <= '9') || c == '-') {
      std::size_t used = 0;
      out.push_back(std::stof(op.substr(i), &used));
      i += used;
    } else {
      ++i;
    }
  }
  return out;
}

TEST_F(SpectrumTest, OnePointOutsideTheBandGivesTwoExcessAreas) {
  view.inputValid = true;
  view.inputCurve.fill(0.0);
  view.inputCurve[10] = 9.0;  // 6 dB above the band's upper edge at +3 dB
  const auto ops = Draw();
  const auto fills = With(ops, "PathFill (204,");
  ASSERT_EQ(fills.size(), 2u);
  // The segment into point 10 starts on the band edge and ends on the input.
  const float yEdge = control->YOfLevel(3.0);
  const float yInput = control->YOfLevel(9.0);
  const float x9 = control->XOfFrequency(dsp::kGridFrequencies[9]);
  const float x10 = control->XOfFrequency(dsp::kGridFrequencies[10]);
  bool found = false;
  for (std::size_t i = 0; i + 2 < ops.size(); ++i) {
    if (!ops[i].starts_with("PathMoveTo")) continue;
    const std::vector<float> a = Numbers(ops[i]);
    const std::vector<float> b = Numbers(ops[i + 1]);
    if (a.size() == 2 && b.size() == 2 && std::fabs(a[0] - x9) < 0.01f && std::fabs(a[1] - yEdge) < 0.01f &&
        std::fabs(b[0] - x10) < 0.01f && std::fabs(b[1] - yInput) < 0.01f)
      found = true;
  }
  EXPECT_TRUE(found) << "quadrilateral from the edge at point 9 to the input at point 10";
}

TEST_F(SpectrumTest, OutputDashesAreFourOnThreeOffAcrossSegments) {
  view.inputValid = true;
  view.outputValid = true;
  view.outputCurve.fill(0.0);  // a flat line: dash lengths read straight off the x coordinates
  const auto dashes = With(Draw(), "DrawLine (190,250,250,250)");
  ASSERT_GT(dashes.size(), 10u);
  // Join the pieces that continue across a segment boundary, then check the pattern.
  std::vector<std::pair<float, float>> runs;
  for (const std::string& d : dashes) {
    const std::vector<float> n = Numbers(d);
    ASSERT_GE(n.size(), 4u);
    if (!runs.empty() && std::fabs(runs.back().second - n[0]) < 0.001f)
      runs.back().second = n[2];
    else
      runs.emplace_back(n[0], n[2]);
  }
  EXPECT_FLOAT_EQ(runs.front().first, control->XOfFrequency(dsp::kGridFrequencies[0]));
  for (std::size_t i = 0; i + 1 < runs.size(); ++i) {
    EXPECT_NEAR(runs[i].second - runs[i].first, 4.0f, 0.01f) << i;
    EXPECT_NEAR(runs[i + 1].first - runs[i].second, 3.0f, 0.01f) << i;
  }
}

TEST_F(SpectrumTest, HandlesLightUnderThePointer) {
  auto badges = [&] { return With(Draw(), "FillRoundRect (255,250,250,250)"); };
  EXPECT_TRUE(badges().empty());
  control->OnMouseOver(control->XOfFrequency(2000.0), 150, IMouseMod());
  EXPECT_EQ(control->HoverHandle(), 1);
  EXPECT_EQ(badges().size(), 1u);
  EXPECT_EQ(With(Draw(), "DrawLine (179,250,250,250)").empty(), false) << "the lit dotted line";
  control->OnMouseOut();
  EXPECT_EQ(control->HoverHandle(), -1);
  EXPECT_TRUE(badges().empty());
}

}  // namespace
}  // namespace ondivale::editor_testing

namespace ondivale::editor_testing {
namespace {

TEST_F(SpectrumTest, NonFiniteLevelsNeverReachThePaths) {
  view.inputValid = view.outputValid = view.correcting = true;
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < view.targetCurve.size(); ++i) {
    const double bad = i % 3 == 0 ? nan : (i % 3 == 1 ? inf : -inf);
    view.targetCurve[i] = i % 5 == 0 ? bad : 0.0;
    view.targetSpread[i] = i % 7 == 0 ? bad : 2.0;
    view.inputCurve[i] = view.inputFastCurve[i] = view.outputCurve[i] = i % 4 == 0 ? bad : 1.0;
    view.correctionCurve[i] = i % 6 == 0 ? bad : -1.0;
  }
  const auto ops = Draw();
  EXPECT_TRUE(std::isfinite(control->WindowTopDb()));
  int coordinates = 0;
  for (const std::string& op : ops) {
    if (!op.starts_with("Path") && !op.starts_with("DrawLine")) continue;
    EXPECT_EQ(op.find("nan"), std::string::npos) << op;
    EXPECT_EQ(op.find("inf"), std::string::npos) << op;
    ++coordinates;
  }
  EXPECT_GT(coordinates, 500);
}

}  // namespace
}  // namespace ondivale::editor_testing
