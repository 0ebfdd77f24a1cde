#include <gtest/gtest.h>

#include "fake_delegate.h"
#include "framework/graphics/controls.h"
#include "framework/graphics/headless.h"

namespace gtest_graphics {
namespace {

// Logs every event it receives as "name:event".
class ProbeControl : public IControl {
 public:
  ProbeControl(std::vector<std::string>& log, std::string name, const IRECT& r, int param = kNoParameter)
      : IControl(r, param), events(log), label(std::move(name)) {}
  void Draw(IGraphics&) override {}
  void OnMouseDown(float, float, const IMouseMod&) override { events.push_back(label + ":down"); }
  void OnMouseUp(float, float, const IMouseMod&) override { events.push_back(label + ":up"); }
  void OnMouseDblClick(float, float, const IMouseMod&) override { events.push_back(label + ":dbl"); }
  void OnMouseDrag(float, float, float dX, float dY, const IMouseMod&) override {
    lastDX = dX;
    lastDY = dY;
    events.push_back(label + ":drag");
  }
  void OnMouseOver(float x, float y, const IMouseMod& mod) override {
    IControl::OnMouseOver(x, y, mod);
    events.push_back(label + ":over");
  }
  void OnMouseOut() override {
    if (GetMouseIsOver()) events.push_back(label + ":out");
    IControl::OnMouseOut();
  }
  void OnMouseWheel(float, float, const IMouseMod&, float d) override {
    events.push_back(label + ":wheel" + std::to_string(static_cast<int>(d)));
  }
  float lastDX = 0.0f;
  float lastDY = 0.0f;

 private:
  std::vector<std::string>& events;
  std::string label;
};

struct Fixture {
  FakeDelegate d;
  IGraphics g{&d, 640, 400};
  std::vector<std::string> log;
  ProbeControl* a;
  ProbeControl* b;
  ProbeControl* hidden;
  ProbeControl* ignoring;
  Fixture() {
    g.AttachPanelBackground(COLOR_BLACK);
    g.EnableMouseOver(true);
    a = static_cast<ProbeControl*>(g.AttachControl(new ProbeControl(log, "a", IRECT(10, 10, 110, 110), 0), 1));
    b = static_cast<ProbeControl*>(g.AttachControl(new ProbeControl(log, "b", IRECT(60, 60, 160, 160), 1), 2));
    hidden = static_cast<ProbeControl*>(g.AttachControl(new ProbeControl(log, "h", IRECT(0, 0, 640, 400))));
    hidden->Hide(true);
    ignoring = static_cast<ProbeControl*>(g.AttachControl(new ProbeControl(log, "i", IRECT(0, 0, 640, 400))));
    ignoring->SetIgnoreMouse(true);
  }
};

TEST(Mouse, HitOrderIsLastAttachedFirstHalfOpenAndSkipsHiddenAndIgnoring) {
  Fixture f;
  struct Case {
    float x, y;
    const char* expected;  // name of the control hit, or "" for none
  };
  const Case cases[] = {
      {80, 80, "b"},                        // overlap: the later control wins
      {59.9f, 59.9f, "a"}, {60, 60, "b"},   // left/top edges are inside
      {110, 20, ""},                        // right edge of a is outside
      {109.99f, 20, "a"},  {160, 100, ""},  // right edge of b
      {100, 159.99f, "b"}, {300, 300, ""},  // only the hidden, the ignoring and the background are there
  };
  for (const Case& c : cases) {
    IControl* hit = f.g.GetMouseControl(c.x, c.y);
    std::string name = hit == f.a ? "a" : hit == f.b ? "b" : hit ? "?" : "";
    EXPECT_EQ(name, c.expected) << c.x << "," << c.y;
  }
}

TEST(Mouse, PressCapturesAndGesturesBracketTheEvents) {
  Fixture f;
  f.g.OnMouseDown(80, 80, IMouseMod(true), 0.0);
  EXPECT_EQ(f.g.GetCapturedControl(), f.b);
  // The drag leaves b's rectangle but stays with b.
  f.g.OnMouseMove(20, 20, IMouseMod(true));
  f.g.OnMouseMove(20, 20, IMouseMod(true));  // zero delta: not delivered
  f.g.OnMouseUp(20, 20, IMouseMod(true));
  EXPECT_EQ(f.g.GetCapturedControl(), nullptr);
  const std::vector<std::string> expected = {"b:down", "b:drag", "b:up", "a:over"};
  EXPECT_EQ(f.log, expected);
  const std::vector<std::string> host = {"begin 1", "end 1"};
  EXPECT_EQ(f.d.log, host);
}

TEST(Mouse, DoubleClickReplacesTheSecondPress) {
  struct Case {
    double t2;
    float x2;
    bool right;
    bool dbl;
  };
  const Case cases[] = {
      {300, 80, false, true},  {500, 80, false, true}, {501, 80, false, false},  // too late
      {300, 85, false, false},                                                   // too far
      {300, 84, false, true},  {300, 80, true, false},                           // another button
  };
  for (const Case& c : cases) {
    Fixture f;
    f.g.OnMouseDown(80, 80, IMouseMod(true), 1000.0);
    f.g.OnMouseUp(80, 80, IMouseMod(true));
    f.log.clear();
    f.g.OnMouseDown(c.x2, 80, IMouseMod(!c.right, c.right), 1000.0 + c.t2);
    ASSERT_FALSE(f.log.empty());
    EXPECT_EQ(f.log.front(), c.dbl ? "b:dbl" : "b:down") << c.t2 << " " << c.x2;
  }
  // A third quick press is a new first press.
  Fixture f;
  for (int i = 0; i < 3; ++i) {
    f.g.OnMouseDown(80, 80, IMouseMod(true), 100.0 * i);
    f.g.OnMouseUp(80, 80, IMouseMod(true));
  }
  EXPECT_EQ(std::count(f.log.begin(), f.log.end(), "b:dbl"), 1);
  EXPECT_EQ(std::count(f.log.begin(), f.log.end(), "b:down"), 2);
}

TEST(Mouse, HoverMovesAndLeavingTheWindowClearsIt) {
  Fixture f;
  f.g.OnMouseMove(20, 20, IMouseMod());
  f.g.OnMouseMove(25, 20, IMouseMod());
  f.g.OnMouseMove(150, 150, IMouseMod());
  f.g.OnMouseMove(300, 300, IMouseMod());  // background only: nothing is over
  f.g.OnMouseMove(150, 150, IMouseMod());
  f.g.SetMouseCursor(ECursor::SIZENWSE);
  f.g.OnMouseLeave();
  const std::vector<std::string> expected = {"a:over", "a:over", "a:out", "b:over", "b:out", "b:over", "b:out"};
  EXPECT_EQ(f.log, expected);
  EXPECT_EQ(f.g.GetMouseCursor(), ECursor::ARROW);
  // No hover while a button is held.
  f.log.clear();
  f.g.OnMouseDown(20, 20, IMouseMod(true), 0.0);
  f.g.OnMouseMove(150, 150, IMouseMod(true));
  EXPECT_EQ(f.log, (std::vector<std::string>{"a:down", "a:drag"}));
}

TEST(Mouse, MouseOverDisabledSendsNoHover) {
  Fixture f;
  f.g.EnableMouseOver(false);
  f.g.OnMouseMove(20, 20, IMouseMod());
  EXPECT_TRUE(f.log.empty());
}

TEST(Mouse, ADisabledControlTakesNoMouseEventsAndWhatLiesBeneathDoes) {
  Fixture f;
  f.b->SetDisabled(true);
  // Hover: over b alone nothing, where b covers a the hover reaches a.
  f.g.OnMouseMove(130, 130, IMouseMod());
  f.g.OnMouseMove(80, 80, IMouseMod());
  EXPECT_EQ(f.log, (std::vector<std::string>{"a:over"}));
  // A press, a quick second press (a double click), a drag and the wheel over b alone.
  f.log.clear();
  f.g.OnMouseMove(130, 130, IMouseMod());
  f.g.OnMouseDown(130, 130, IMouseMod(true), 0.0);
  f.g.OnMouseUp(130, 130, IMouseMod(true));
  f.g.OnMouseDown(130, 130, IMouseMod(true), 100.0);
  f.g.OnMouseMove(140, 140, IMouseMod(true));
  f.g.OnMouseUp(140, 140, IMouseMod(true));
  f.g.OnMouseWheel(130, 130, IMouseMod(), 1.0f);
  EXPECT_EQ(f.log, (std::vector<std::string>{"a:out"}));
  EXPECT_TRUE(f.d.log.empty());  // no host gesture either
  // Where b covers a, a takes the press and the wheel.
  f.log.clear();
  f.g.OnMouseDown(80, 80, IMouseMod(true), 1000.0);
  f.g.OnMouseUp(80, 80, IMouseMod(true));
  f.g.OnMouseWheel(80, 80, IMouseMod(), 1.0f);
  EXPECT_EQ(f.log, (std::vector<std::string>{"a:down", "a:up", "a:over", "a:wheel1"}));
  // Enabled again, b takes the mouse as before.
  f.b->SetDisabled(false);
  f.log.clear();
  f.g.OnMouseDown(130, 130, IMouseMod(true), 5000.0);
  EXPECT_EQ(f.log, (std::vector<std::string>{"b:down"}));
}

TEST(Mouse, AControlDisabledDuringAPressHearsNoMoreOfIt) {
  Fixture f;
  f.g.OnMouseDown(130, 130, IMouseMod(true), 0.0);
  f.b->SetDisabled(true);
  f.g.OnMouseMove(140, 140, IMouseMod(true));
  f.g.OnMouseUp(140, 140, IMouseMod(true));
  EXPECT_EQ(f.log, (std::vector<std::string>{"b:down"}));
  EXPECT_EQ(f.d.log, (std::vector<std::string>{"begin 1", "end 1"}));  // the gesture still ends
  EXPECT_EQ(f.g.GetCapturedControl(), nullptr);
}

TEST(Mouse, DragDeltasStayTrueAcrossAResizeDuringTheDrag) {
  Fixture f;
  f.g.OnMouseDown(80, 80, IMouseMod(true), 0.0);
  f.g.OnMouseMove(90, 80, IMouseMod(true));
  EXPECT_FLOAT_EQ(f.b->lastDX, 10.0f);
  f.g.Resize(640, 400, 2.0f, true);
  EXPECT_EQ(f.g.GetCapturedControl(), f.b);  // the resize keeps the drag
  f.g.OnMouseMove(110, 70, IMouseMod(true));
  EXPECT_FLOAT_EQ(f.b->lastDX, 10.0f);  // 20 screen pixels at scale 2
  EXPECT_FLOAT_EQ(f.b->lastDY, -5.0f);
  EXPECT_EQ(f.d.width, 1280);
  EXPECT_EQ(f.d.height, 800);
  f.g.OnMouseUp(110, 70, IMouseMod(true));
  EXPECT_EQ(f.log, (std::vector<std::string>{"b:down", "b:drag", "b:drag", "b:up", "a:over"}));
}

TEST(Mouse, WheelGoesToTheHitControl) {
  Fixture f;
  f.g.OnMouseWheel(20, 20, IMouseMod(), -1.0f);
  f.g.OnMouseWheel(300, 300, IMouseMod(), 1.0f);
  EXPECT_EQ(f.log, (std::vector<std::string>{"a:wheel-1"}));
}

TEST(Mouse, EventsScaleByTheTotalScale) {
  Fixture f;
  f.g.GetHeadless()->SetScreenScale(2.0f);
  f.g.Resize(640, 400, 1.5f, false);
  // Design point (80, 80) is physical (240, 240) at total scale 3.
  f.g.OnMouseDown(240, 240, IMouseMod(true), 0.0);
  EXPECT_EQ(f.g.GetCapturedControl(), f.b);
  f.g.OnMouseUp(240, 240, IMouseMod(true));
  f.g.OnMouseDown(30, 30, IMouseMod(true), 5000.0);  // design (10, 10): a
  EXPECT_EQ(f.g.GetCapturedControl(), f.a);
}

}  // namespace
}  // namespace gtest_graphics
