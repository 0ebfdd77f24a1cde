#include <gtest/gtest.h>

#include "fake_delegate.h"
#include "framework/graphics/controls.h"
#include "framework/graphics/headless.h"

namespace gtest_graphics {
namespace {

const IVStyle kStyle = DefaultStyle()
                           .WithColor(kBG, COLOR_TRANSPARENT)
                           .WithDrawFrame(false)
                           .WithDrawShadows(false)
                           .WithShowLabel(false)
                           .WithShowValue(false)
                           .WithColor(kFG, IColor(255, 19, 19, 19))
                           .WithColor(kPR, IColor(255, 34, 34, 34))
                           .WithColor(kX1, IColor(255, 21, 232, 121))
                           .WithColor(kFR, IColor(255, 250, 250, 250))
                           .WithHideCursor(false)
                           .WithWidgetFrac(0.92f);

struct Fixture {
  FakeDelegate d;
  IGraphics g{&d, 640, 400};
  IVKnobControl* knob;
  Fixture() {
    d.values[2] = 0.5;
    d.defaults[2] = 0.25;
    g.AttachPanelBackground(COLOR_BLACK);
    g.EnableMouseOver(true);
    knob = static_cast<IVKnobControl*>(
        g.AttachControl(new IVKnobControl(IRECT(50, 310, 82, 342), 2, "", kStyle, false, false, -135.0f, 135.0f,
                                          -135.0f, EDirection::Vertical, 4.0, 2.0f)));
  }
};

TEST(Knob, GeometryOfArcBodyAndPointer) {
  Fixture f;
  EXPECT_DOUBLE_EQ(f.knob->GetValue(), 0.5);  // taken from the parameter when attached
  RecordingCanvas rec;
  f.g.DrawRegion(rec, f.g.GetBounds());
  // Widget 29.44 wide; arc radius 14.72 - 1; body radius 4 less.
  EXPECT_EQ(rec.Find("DrawArc"), (std::vector<std::string>{"DrawArc (255,21,232,121) 66,326 r13.72 -135..0 a1 t2"}));
  EXPECT_EQ(rec.Find("FillEllipse"),
            (std::vector<std::string>{"FillEllipse (255,19,19,19) 56.28,316.28,75.72,335.72 a1"}));
  EXPECT_EQ(rec.Find("DrawLine"),
            (std::vector<std::string>{"DrawLine (255,250,250,250) 66,325.028 66,316.28 a1 t2.5"}));
  // The hit area is the widget only, half-open.
  EXPECT_EQ(f.g.GetMouseControl(51.0f, 326.0f), nullptr);
  EXPECT_EQ(f.g.GetMouseControl(51.28f, 326.0f), f.knob);
  EXPECT_EQ(f.g.GetMouseControl(80.72f, 326.0f), nullptr);
}

TEST(Knob, DragWithGearingInsideOneGesture) {
  Fixture f;
  f.g.OnMouseDown(66, 326, IMouseMod(true), 0.0);
  f.g.OnMouseMove(66, 326 - 14.72f, IMouseMod(true));  // half the widget width up: +1/4
  EXPECT_NEAR(f.knob->GetValue(), 0.75, 1e-6);
  f.g.OnMouseMove(66, 326 - 14.72f - 14.72f, IMouseMod(true, false, false, true));  // Ctrl: fine
  EXPECT_NEAR(f.knob->GetValue(), 0.775, 1e-6);
  f.g.OnMouseMove(66, -1000, IMouseMod(true));
  EXPECT_DOUBLE_EQ(f.knob->GetValue(), 1.0);
  f.g.OnMouseUp(66, -1000, IMouseMod(true));
  EXPECT_DOUBLE_EQ(f.d.values[2], 1.0);
  ASSERT_GE(f.d.log.size(), 3u);
  EXPECT_EQ(f.d.log.front(), "begin 2");
  EXPECT_EQ(f.d.log.back(), "end 2");
  for (size_t i = 1; i + 1 < f.d.log.size(); ++i) EXPECT_EQ(f.d.log[i], "send 2");
}

TEST(Knob, DoubleClickResetsToDefaultInsideAGestureAndTheWheelSteps) {
  Fixture f;
  f.g.OnMouseDown(66, 326, IMouseMod(true), 0.0);
  f.g.OnMouseUp(66, 326, IMouseMod(true));
  f.d.log.clear();
  f.g.OnMouseDown(66, 326, IMouseMod(true), 200.0);
  f.g.OnMouseUp(66, 326, IMouseMod(true));
  EXPECT_DOUBLE_EQ(f.knob->GetValue(), 0.25);
  EXPECT_EQ(f.d.log.front(), "begin 2");
  EXPECT_EQ(f.d.log[1], "send 2");
  EXPECT_EQ(f.d.log.back(), "end 2");
  EXPECT_DOUBLE_EQ(f.d.values[2], 0.25);

  f.g.OnMouseWheel(66, 326, IMouseMod(), 1.0f);
  EXPECT_NEAR(f.knob->GetValue(), 0.26, 1e-9);
  f.g.OnMouseWheel(66, 326, IMouseMod(false, false, true), -1.0f);
  EXPECT_NEAR(f.knob->GetValue(), 0.259, 1e-9);
}

TEST(Knob, HostChangesReachBoundControlsExceptTheOneHoldingTheMouse) {
  Fixture f;
  auto* twin = static_cast<IVKnobControl*>(f.g.AttachControl(new IVKnobControl(IRECT(100, 310, 132, 342), 2)));
  IRECT region;
  f.g.IsDirty(region);
  f.g.SetControlValueAfterParamChange(2, 0.5);  // unchanged: nothing becomes dirty
  EXPECT_FALSE(f.g.IsDirty(region));
  f.g.SetControlValueAfterParamChange(2, 0.9);
  EXPECT_DOUBLE_EQ(f.knob->GetValue(), 0.9);
  EXPECT_TRUE(f.knob->IsDirty());
  f.g.OnMouseDown(66, 326, IMouseMod(true), 0.0);
  f.g.SetControlValueAfterParamChange(2, 0.1);
  EXPECT_DOUBLE_EQ(f.knob->GetValue(), 0.9);  // held: skipped
  EXPECT_DOUBLE_EQ(twin->GetValue(), 0.1);
  // An editor change of the knob updates its twin.
  f.g.OnMouseMove(66, 326 + 14.72f, IMouseMod(true));
  EXPECT_NEAR(twin->GetValue(), 0.65, 1e-6);
}

}  // namespace
}  // namespace gtest_graphics
