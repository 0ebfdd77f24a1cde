// The X11 platform in a real X server (a private Xvfb): the child window, input synthesised
// with XTest, an override-redirect popup menu, and a screenshot.
#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool, Status) clash with its names.
#include <cairo.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <thread>

#include "../graphics/fake_delegate.h"
#include "../support/xvfb.h"
#include "framework/graphics/controls.h"
#include "framework/graphics/x11_platform.h"
#include "resources/embedded_resources.h"

namespace gtest_graphics {
namespace {

// The top-level window titled `title`, or 0.
Window TopLevelTitled(Display* d, const std::string& title) {
  Window root, up, *kids = nullptr;
  unsigned n = 0;
  XQueryTree(d, DefaultRootWindow(d), &root, &up, &kids, &n);
  Window found = 0;
  for (unsigned i = 0; i < n && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(d, kids[i], &name) && name) {
      if (title == name) found = kids[i];
      XFree(name);
    }
  }
  if (kids) XFree(kids);
  return found;
}

// A button that opens its menu on any press and keeps the outcome. The tags tell the items apart:
// Red is 2. `chosenTag` stays -1 until the first answer and becomes 0 when a menu is dismissed,
// while `answers` counts the callbacks of both kinds.
class MenuButton : public IControl {
 public:
  explicit MenuButton(const IRECT& r) : IControl(r) {
    menu.AddItem("Green", 0, 1);
    menu.AddItem("Red", 0, 2);
    menu.AddSeparator();
    menu.AddItem("Blue", 0, 3);
  }
  void Draw(IGraphics& g) override { g.FillRoundRect(IColor(255, 60, 60, 60), mRECT, 4.0f); }
  void OnMouseDown(float, float, const IMouseMod&) override { GetUI()->CreatePopupMenu(*this, menu, mRECT); }
  void OnPopupMenuSelection(IPopupMenu* chosen, int) override {
    const IPopupMenu::Item* item = chosen ? chosen->GetChosenItem() : nullptr;
    chosenTag = item ? item->GetTag() : 0;
    ++answers;
  }
  IPopupMenu menu;
  int chosenTag = -1;
  int answers = 0;
};

struct X11Fixture : ::testing::Test {
  test_support::Xvfb xvfb;
  Display* user = nullptr;
  Window parent = 0;

  void SetUp() override {
    ASSERT_TRUE(xvfb.Ok()) << "Xvfb did not start";
    // Tries up to 100 times with 20 ms between, about 2 seconds, since a server that has just
    // started may not accept connections yet.
    for (int i = 0; i < 100 && !user; ++i) {
      user = XOpenDisplay(nullptr);
      if (!user) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(user, nullptr);
    parent = XCreateSimpleWindow(user, DefaultRootWindow(user), 100, 80, 900, 600, 0, 0, 0x202020);
    XMapWindow(user, parent);
    // Waits until the server has processed the requests. The platform uses the parent's id over
    // another connection, where the window might otherwise not exist yet.
    XSync(user, False);
  }
  void TearDown() override {
    if (user) XCloseDisplay(user);
  }

  void Pump(X11Platform* p, int ms = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      XSync(user, False);
      p->OnTimer();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  void RootOf(Window w, int x, int y, int& rx, int& ry) {
    Window child;
    XTranslateCoordinates(user, w, DefaultRootWindow(user), x, y, &rx, &ry, &child);
  }
  void MoveTo(int rx, int ry) {
    XTestFakeMotionEvent(user, 0, rx, ry, 0);
    XFlush(user);
  }
  void Button(bool down) {
    XTestFakeButtonEvent(user, 1, down ? True : False, 0);
    XFlush(user);
  }
  // Writes the image as a PNG when ONDIVALE_SHOT_DIR names a folder (to look at).
  static void Shot(XImage* img, const char* name) {
    const char* out = std::getenv("ONDIVALE_SHOT_DIR");
    if (!out || !img) return;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, img->width, img->height);
    auto* data = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s));
    const int stride = cairo_image_surface_get_stride(s) / 4;
    for (int y = 0; y < img->height; ++y)
      for (int x = 0; x < img->width; ++x) data[y * stride + x] = static_cast<uint32_t>(XGetPixel(img, x, y));
    cairo_surface_mark_dirty(s);
    cairo_surface_write_to_png(s, (std::string(out) + "/" + name).c_str());
    cairo_surface_destroy(s);
  }
  // Whether every popup is gone, allowing a loaded server a moment to act on requests that
  // came over the platform's own connection.
  bool PopupsGone() {
    for (int i = 0; i < 200; ++i) {
      XSync(user, False);
      if (Popups().empty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // The top-level override-redirect windows other than `parent`.
  std::vector<Window> Popups() {
    std::vector<Window> out;
    Window root, up, *kids = nullptr;
    unsigned n = 0;
    XQueryTree(user, DefaultRootWindow(user), &root, &up, &kids, &n);
    for (unsigned i = 0; i < n; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(user, kids[i], &a) && a.override_redirect && a.map_state == IsViewable)
        out.push_back(kids[i]);
    }
    if (kids) XFree(kids);
    return out;
  }
};

// Frames reach the window through shared memory where the server offers it, through the
// connection where it does not, with the same pixels; a frame with one changed control puts
// only that control's region.
TEST(X11Frames, SharedMemoryWhereTheServerHasItAndTheConnectionWhereNot) {
  for (bool shm : {true, false}) {
    test_support::Xvfb server(shm ? std::vector<std::string>{} : std::vector<std::string>{"-extension", "MIT-SHM"});
    ASSERT_TRUE(server.Ok());
    Display* user = nullptr;
    for (int i = 0; i < 100 && !user; ++i) {
      user = XOpenDisplay(nullptr);
      if (!user) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(user, nullptr);
    const Window parent = XCreateSimpleWindow(user, DefaultRootWindow(user), 0, 0, 700, 450, 0, 0, 0);
    XMapWindow(user, parent);
    XSync(user, False);
    {
      IGraphics g(nullptr, 640, 400);
      auto platform = std::make_unique<X11Platform>(parent);
      X11Platform* p = platform.get();
      ASSERT_TRUE(p->IsOpen());
      g.SetPlatform(std::move(platform));
      g.AttachPanelBackground(IColor(255, 10, 10, 10));
      IControl* left = g.AttachControl(new IPanelControl(IRECT(20, 20, 120, 120), IColor(255, 200, 40, 40)));
      g.AttachControl(new IPanelControl(IRECT(300, 20, 400, 120), IColor(255, 40, 200, 40)));
      EXPECT_EQ(p->PresentsThroughSharedMemory(), shm);
      EXPECT_TRUE(g.OnFrame());
      XSync(user, False);
      auto pixel = [&](int x, int y) {
        XImage* img = XGetImage(user, static_cast<Window>(p->WindowId()), x, y, 1, 1, AllPlanes, ZPixmap);
        const unsigned long px = img ? XGetPixel(img, 0, 0) & 0xFFFFFF : 0;
        if (img) XDestroyImage(img);
        return px;
      };
      // The frame's puts are flushed, not waited for: this other connection sees them once the
      // server has got round to them.
      auto settled = [&](int x, int y, unsigned long want) {
        for (int i = 0; i < 400 && pixel(x, y) != want; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return pixel(x, y);
      };
      EXPECT_EQ(settled(60, 60, 0xC82828u), 0xC82828u);
      EXPECT_EQ(pixel(5, 5), 0x0A0A0Au);
      EXPECT_EQ(pixel(350, 60), 0x28C828u);
      // Paint over the right panel behind the window's back: only a frame that puts its region
      // would repair it.
      GC gc = XCreateGC(user, static_cast<Window>(p->WindowId()), 0, nullptr);
      XSetForeground(user, gc, 0xFFFFFF);
      XFillRectangle(user, static_cast<Window>(p->WindowId()), gc, 340, 50, 20, 20);
      XFreeGC(user, gc);
      left->Hide(true);
      EXPECT_TRUE(g.OnFrame());
      XSync(user, False);
      EXPECT_EQ(settled(60, 60, 0x0A0A0Au), 0x0A0A0Au) << "the changed control's region is put";
      EXPECT_EQ(pixel(350, 60), 0xFFFFFFu) << "nothing else is";
      if (shm) {
        // Once the server has told that it read a frame, drawing over it needs no round trip.
        const unsigned long waits = p->SharedMemoryWaits();
        for (int i = 0; i < 20; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          p->ProcessEvents();
        }
        left->Hide(false);
        EXPECT_TRUE(g.OnFrame());
        EXPECT_EQ(p->SharedMemoryWaits(), waits);
        // Right after a put, drawing over the same pixels waits.
        left->Hide(true);
        EXPECT_TRUE(g.OnFrame());
        EXPECT_EQ(p->SharedMemoryWaits(), waits + 1);
      }
    }
    XCloseDisplay(user);
  }
}

TEST_F(X11Fixture, ChildWindowKnobDragMenuAndScreenshot) {
  FakeDelegate d;
  d.values[1] = 0.5;
  auto g = std::make_unique<IGraphics>(&d, 640, 400, 60, 1.0f, ondivale::EmbeddedResources());
  auto platform = std::make_unique<X11Platform>(parent);
  X11Platform* p = platform.get();
  ASSERT_TRUE(p->IsOpen());
  g->SetPlatform(std::move(platform));
  g->LoadFont("Roboto-Regular", "Roboto-Regular.ttf");
  g->AttachPanelBackground(IColor(255, 10, 10, 10));
  g->EnableMouseOver(true);
  auto* knob = static_cast<IVKnobControl*>(g->AttachControl(new IVKnobControl(
      IRECT(50, 310, 82, 342), 1, "", DefaultStyle().WithColor(kX1, IColor(255, 21, 232, 121)).WithWidgetFrac(0.92f))));
  auto* button = static_cast<MenuButton*>(g->AttachControl(new MenuButton(IRECT(200, 100, 300, 122))));
  g->AttachControl(new ITextControl(IRECT(20, 41, 504, 69), "ONDIVALE",
                                    IText(21.0f, IColor(255, 250, 250, 250), "Roboto-Regular", EAlign::Near)));
  Pump(p);

  // The child window lives inside the parent at the editor's size.
  Window w = static_cast<Window>(p->WindowId());
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(user, w, &a));
  EXPECT_EQ(a.width, 640);
  EXPECT_EQ(a.height, 400);
  Window root, up, *kids = nullptr;
  unsigned n = 0;
  XQueryTree(user, w, &root, &up, &kids, &n);
  if (kids) XFree(kids);
  EXPECT_EQ(up, parent);

  // Press, drag up 12 pixels, release on the knob.
  int rx, ry;
  RootOf(w, 66, 326, rx, ry);
  MoveTo(rx, ry);
  Pump(p, 30);
  Button(true);
  Pump(p, 30);
  for (int i = 1; i <= 6; ++i) {
    MoveTo(rx, ry - 2 * i);
    Pump(p, 15);
  }
  Button(false);
  Pump(p, 40);
  const double expected = 0.5 + 12.0 / 14.72 / 4.0;
  EXPECT_NEAR(knob->GetValue(), expected, 1e-3);
  EXPECT_NEAR(d.values[1], expected, 1e-3);
  ASSERT_FALSE(d.log.empty());
  EXPECT_EQ(d.log.front(), "begin 1");
  EXPECT_EQ(d.log.back(), "end 1");

  // Screenshot of the child window.
  g->SetAllControlsDirty();
  Pump(p, 40);
  XImage* img = XGetImage(user, w, 0, 0, 640, 400, AllPlanes, ZPixmap);
  ASSERT_NE(img, nullptr);
  const unsigned long bg = XGetPixel(img, 5, 5);
  EXPECT_EQ(bg & 0xFFFFFF, 0x0A0A0Au);
  // The value arc is green somewhere on the knob's left half.
  bool green = false;
  for (int y = 310; y < 342; ++y)
    for (int x = 50; x < 66; ++x) {
      const unsigned long px = XGetPixel(img, x, y);
      if (((px >> 8) & 0xFF) > 180 && ((px >> 16) & 0xFF) < 80) green = true;
    }
  EXPECT_TRUE(green);
  Shot(img, "x11.png");
  XDestroyImage(img);

  // A click opens the menu in its own window below the button; a click on an item chooses it.
  RootOf(w, 250, 111, rx, ry);
  MoveTo(rx, ry);
  Pump(p, 20);
  Button(true);
  Pump(p, 30);
  Button(false);
  Pump(p, 30);
  ASSERT_EQ(g->GetActiveMenu(), &button->menu);
  std::vector<Window> popups = Popups();
  ASSERT_EQ(popups.size(), 1u);
  XWindowAttributes ma;
  XGetWindowAttributes(user, popups[0], &ma);
  int bx, by;
  RootOf(w, 200, 122, bx, by);
  EXPECT_EQ(ma.x, bx);
  EXPECT_EQ(ma.y, by);
  XImage* menuImg = XGetImage(user, popups[0], 0, 0, static_cast<unsigned>(ma.width), static_cast<unsigned>(ma.height),
                              AllPlanes, ZPixmap);
  Shot(menuImg, "menu.png");
  XDestroyImage(menuImg);
  // Second item ("Red"): rows of 22 pixels after a 4 pixel pad.
  MoveTo(ma.x + 30, ma.y + 4 + 22 + 11);
  Pump(p, 30);
  Button(true);
  Pump(p, 30);
  Button(false);
  Pump(p, 30);
  EXPECT_EQ(button->chosenTag, 2);
  EXPECT_EQ(g->GetActiveMenu(), nullptr);
  EXPECT_TRUE(Popups().empty());

  // Open it again and close the editor while it is open: no answer reaches the control.
  MoveTo(rx, ry);
  Pump(p, 20);
  Button(true);
  Pump(p, 30);
  Button(false);
  Pump(p, 30);
  ASSERT_EQ(g->GetActiveMenu(), &button->menu);
  const int answers = button->answers;
  g.reset();
  XSync(user, False);
  EXPECT_TRUE(Popups().empty());
  EXPECT_EQ(answers, 1);
}

}  // namespace
}  // namespace gtest_graphics

namespace gtest_graphics {
namespace {

// Finds the top-level window titled `title` on its own connection and acts on it (a person at
// the screen while the UI thread goes on with its loop).
void AnswerBox(const std::string& title, const std::function<void(Display*, Window, int, int)>& act) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return;
  for (int attempt = 0; attempt < 200; ++attempt) {
    const Window found = TopLevelTitled(d, title);
    XWindowAttributes a;
    if (found && XGetWindowAttributes(d, found, &a) && a.map_state == IsViewable) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      act(d, found, a.width, a.height);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  XCloseDisplay(d);
}

// Clicks at a point given relative to window `w`. The 20 ms delays put the press after the motion
// and the release after the press, all timed by the server, so a single flush at the end is
// enough.
void ClickAt(Display* d, Window w, int x, int y) {
  int rx, ry;
  Window child;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), x, y, &rx, &ry, &child);
  XTestFakeMotionEvent(d, 0, rx, ry, 0);
  XTestFakeButtonEvent(d, 1, True, 20);
  XTestFakeButtonEvent(d, 1, False, 20);
  XFlush(d);
}

// Presses and releases the key without any modifier, so it suits symbols that need no Shift.
void Key(Display* d, KeySym sym) {
  const KeyCode code = XKeysymToKeycode(d, sym);
  XTestFakeKeyEvent(d, code, True, 0);
  XTestFakeKeyEvent(d, code, False, 0);
  XFlush(d);
}

// The box is a window of its own served by the same events as the editor: the call returns at
// once, the host's loop (here: this test's pump, standing in for the run loop's timer) keeps
// turning while a person answers, and the answer arrives once, when the box closes.
TEST_F(X11Fixture, MessageBoxesAnswerLaterWhileTheHostLoopTurns) {
  IGraphics g(nullptr, 640, 400, 60, 1.0f, ondivale::EmbeddedResources());
  auto platform = std::make_unique<X11Platform>(parent);
  ASSERT_TRUE(platform->IsOpen());
  X11Platform* p = platform.get();
  g.SetPlatform(std::move(platform));
  g.LoadFont("Roboto-Regular", "Roboto-Regular.ttf");

  struct Case {
    EMsgBoxType type;
    int action;  // 0 Yes button, 1 No button, 2 Escape, 3 window closed, 4 Enter
    EMsgBoxResult expected;
  };
  const Case cases[] = {{kMB_YESNO, 0, kYES}, {kMB_YESNO, 1, kNO}, {kMB_YESNO, 2, kNO},
                        {kMB_YESNO, 3, kNO},  {kMB_YESNO, 4, kNO}, {kMB_OK, 4, kOK}};
  for (const Case& c : cases) {
    std::thread person([&] {
      AnswerBox("Save preset", [&](Display* d, Window w, int width, int height) {
        if (&c == &cases[0]) {
          XImage* img =
              XGetImage(d, w, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
          X11Fixture::Shot(img, "message-box.png");
          if (img) XDestroyImage(img);
        }
        const int by = height - 16 - 14;
        if (c.action == 0) ClickAt(d, w, width - 16 - 88 - 8 - 44, by);
        if (c.action == 1) ClickAt(d, w, width - 16 - 44, by);
        if (c.action == 2) Key(d, XK_Escape);
        if (c.action == 4) Key(d, XK_Return);
        if (c.action == 3) {
          XEvent ev{};
          ev.xclient.type = ClientMessage;
          ev.xclient.window = w;
          ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
          ev.xclient.format = 32;
          ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
          XSendEvent(d, w, False, NoEventMask, &ev);
          XFlush(d);
        }
      });
    });
    int answers = 0;
    EMsgBoxResult r = kCANCEL;
    g.ShowMessageBox("A preset named \xE2\x80\x9CVox\xE2\x80\x9D exists already. Replace it?", "Save preset", c.type,
                     [&](EMsgBoxResult answer) {
                       ++answers;
                       r = answer;
                     });
    EXPECT_TRUE(g.IsMessageBoxOpen());
    int turns = 0;
    for (int i = 0; i < 1000 && answers == 0; ++i) {
      Pump(p, 5);
      ++turns;
    }
    person.join();
    Pump(p, 20);
    EXPECT_EQ(answers, 1) << "action " << c.action;
    EXPECT_EQ(r, c.expected) << "action " << c.action;
    EXPECT_GT(turns, 5) << "the loop turned while the box was open";
    EXPECT_FALSE(g.IsMessageBoxOpen());
  }
}

// Closing the editor while a box is open takes the box's window away without an answer.
TEST_F(X11Fixture, ClosingTheEditorTakesAnOpenBoxAway) {
  auto g = std::make_unique<IGraphics>(nullptr, 640, 400, 60, 1.0f, ondivale::EmbeddedResources());
  auto platform = std::make_unique<X11Platform>(parent);
  X11Platform* p = platform.get();
  g->SetPlatform(std::move(platform));
  g->LoadFont("Roboto-Regular", "Roboto-Regular.ttf");
  int answers = 0;
  g->ShowMessageBox("Could not learn from the file: damaged.", "Learn from reference file", kMB_OK,
                    [&](EMsgBoxResult) { ++answers; });
  Pump(p, 100);
  auto boxShown = [&] {
    XSync(user, False);
    return TopLevelTitled(user, "Learn from reference file") != 0;
  };
  ASSERT_TRUE(boxShown());
  // The host hides its window and keeps the view: the box hides with it, and comes back.
  auto boxViewable = [&] {
    XSync(user, False);
    const Window box = TopLevelTitled(user, "Learn from reference file");
    XWindowAttributes a;
    return box != 0 && XGetWindowAttributes(user, box, &a) && a.map_state == IsViewable;
  };
  ASSERT_TRUE(boxViewable());
  XUnmapWindow(user, parent);
  XSync(user, False);
  Pump(p, 100);
  EXPECT_FALSE(boxViewable());
  XMapWindow(user, parent);
  XSync(user, False);
  Pump(p, 100);
  EXPECT_TRUE(boxViewable());
  g->CloseWindow();
  g.reset();
  EXPECT_FALSE(boxShown());
  EXPECT_EQ(answers, 0);
}

// A host frame larger than the editor: the window covers it and the band beside the editor shows
// the panel's colour, not black.
TEST_F(X11Fixture, TheBandBesideTheEditorShowsThePanelColour) {
  IGraphics g(nullptr, 640, 400, 60, 1.0f, ondivale::EmbeddedResources());
  auto platform = std::make_unique<X11Platform>(parent);
  X11Platform* p = platform.get();
  g.SetPlatform(std::move(platform));
  g.AttachPanelBackground(IColor(255, 20, 22, 26));
  g.SetAllControlsDirty();
  p->SetHostSize(800, 450);
  Pump(p, 100);
  XSync(user, False);
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(user, static_cast<Window>(p->WindowId()), &a));
  EXPECT_EQ(a.width, 800);
  EXPECT_EQ(a.height, 450);
  XImage* img = XGetImage(user, static_cast<Window>(p->WindowId()), 0, 0, 800, 450, AllPlanes, ZPixmap);
  ASSERT_NE(img, nullptr);
  for (const auto& [x, y] : {std::pair{700, 100}, std::pair{100, 430}, std::pair{790, 440}, std::pair{320, 200}}) {
    EXPECT_EQ(XGetPixel(img, x, y) & 0xFFFFFF, 0x14161Au) << x << "," << y;
  }
  XDestroyImage(img);
  // The host frame back at the editor's size: the window follows.
  p->SetHostSize(640, 400);
  XSync(user, False);
  Pump(p, 30);
  ASSERT_TRUE(XGetWindowAttributes(user, static_cast<Window>(p->WindowId()), &a));
  EXPECT_EQ(a.width, 640);
}

class EntryControl : public IControl {
 public:
  explicit EntryControl(const IRECT& r) : IControl(r) { SetTextEntryLength(16); }
  void Draw(IGraphics&) override {}
  void OnMouseDown(float, float, const IMouseMod&) override {
    GetUI()->CreateTextEntry(
        *this, IText(12.0f, COLOR_WHITE, "Roboto-Regular").WithTEColors(IColor(255, 30, 30, 30), COLOR_WHITE), mRECT,
        "15 s");
  }
  void OnTextEntryCompletion(const char* str, int) override { typed = str; }
  std::string typed = "(none)";
};

TEST_F(X11Fixture, TextEntryTakesTheKeyboard) {
  IGraphics g(nullptr, 640, 400, 60, 1.0f, ondivale::EmbeddedResources());
  auto platform = std::make_unique<X11Platform>(parent);
  X11Platform* p = platform.get();
  g.SetPlatform(std::move(platform));
  g.LoadFont("Roboto-Regular", "Roboto-Regular.ttf");
  g.AttachPanelBackground(COLOR_BLACK);
  auto* c = static_cast<EntryControl*>(g.AttachControl(new EntryControl(IRECT(100, 100, 200, 118))));
  Pump(p);
  int rx, ry;
  RootOf(static_cast<Window>(p->WindowId()), 150, 109, rx, ry);
  MoveTo(rx, ry);
  Button(true);
  Pump(p, 30);
  Button(false);
  Pump(p, 30);
  ASSERT_EQ(g.GetControlInTextEntry(), c);
  // The initial text is selected, so "2" replaces it. The keys then build "25.5", Backspace leaves
  // "25.", "0" makes "25.0" and Return commits.
  for (KeySym k : {XK_2, XK_5, XK_period, XK_5, XK_BackSpace, XK_0, XK_Return}) {
    const KeyCode code = XKeysymToKeycode(user, k);
    XTestFakeKeyEvent(user, code, True, 0);
    XTestFakeKeyEvent(user, code, False, 0);
    XFlush(user);
    Pump(p, 10);
  }
  Pump(p, 30);
  EXPECT_EQ(c->typed, "25.0");
  EXPECT_EQ(g.GetControlInTextEntry(), nullptr);

  // A click outside the editor's window, in the host's, commits the entry.
  c->typed.clear();
  // The pointer still rests on the control from the first click, so a press without any motion
  // opens the entry again.
  Button(true);
  Pump(p, 30);
  Button(false);
  Pump(p, 30);
  ASSERT_EQ(g.GetControlInTextEntry(), c);
  XTestFakeMotionEvent(user, 0, 20, 20, 0);
  Button(true);
  Pump(p, 30);
  Button(false);
  Pump(p, 30);
  // The initial text comes back although nothing was typed: clicking away commits, it does not
  // cancel.
  EXPECT_EQ(c->typed, "15 s");
  EXPECT_EQ(g.GetControlInTextEntry(), nullptr);
}

// The path entry takes a path from the clipboard: Ctrl+A selects what is there, Ctrl+V replaces
// it with the clipboard's text (line breaks left out).
TEST_F(X11Fixture, ThePathEntryPastesFromTheClipboard) {
  IGraphics g(nullptr, 640, 400, 60, 1.0f, ondivale::EmbeddedResources());
  auto platform = std::make_unique<X11Platform>(parent);
  X11Platform* p = platform.get();
  g.SetPlatform(std::move(platform));
  g.LoadFont("Roboto-Regular", "Roboto-Regular.ttf");
  g.AttachPanelBackground(COLOR_BLACK);
  std::string got = "(none)";
  g.OpenPathEntry("/old/path.wav", [&](const std::string& path) { got = path; });
  Pump(p, 30);

  // This connection owns the clipboard and serves it, as a file manager would.
  const Window owner = XCreateSimpleWindow(user, DefaultRootWindow(user), 0, 0, 1, 1, 0, 0, 0);
  const Atom clipboard = XInternAtom(user, "CLIPBOARD", False);
  const Atom utf8 = XInternAtom(user, "UTF8_STRING", False);
  XSetSelectionOwner(user, clipboard, owner, CurrentTime);
  XSync(user, False);
  const std::string copied = "/home/me/Music/reference mix \xC3\xA9.wav\n";
  auto serve = [&] {
    while (XPending(user)) {
      XEvent ev;
      XNextEvent(user, &ev);
      if (ev.type != SelectionRequest) continue;
      const XSelectionRequestEvent& rq = ev.xselectionrequest;
      XEvent reply{};
      reply.xselection.type = SelectionNotify;
      reply.xselection.requestor = rq.requestor;
      reply.xselection.selection = rq.selection;
      reply.xselection.target = rq.target;
      reply.xselection.time = rq.time;
      reply.xselection.property = 0;
      if (rq.target == utf8) {
        XChangeProperty(user, rq.requestor, rq.property, utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(copied.data()), static_cast<int>(copied.size()));
        reply.xselection.property = rq.property;
      }
      XSendEvent(user, rq.requestor, False, NoEventMask, &reply);
      XFlush(user);
    }
  };
  auto chord = [&](KeySym modifier, KeySym key) {
    const KeyCode m = XKeysymToKeycode(user, modifier);
    const KeyCode k = XKeysymToKeycode(user, key);
    XTestFakeKeyEvent(user, m, True, 0);
    XTestFakeKeyEvent(user, k, True, 0);
    XTestFakeKeyEvent(user, k, False, 0);
    XTestFakeKeyEvent(user, m, False, 0);
    XFlush(user);
  };
  chord(XK_Control_L, XK_a);
  Pump(p, 20);
  chord(XK_Control_L, XK_v);
  for (int i = 0; i < 50; ++i) {
    serve();
    Pump(p, 5);
  }
  ASSERT_NE(g.GetTextEntry(), nullptr);
  EXPECT_EQ(g.GetTextEntry()->Text(), "/home/me/Music/reference mix \xC3\xA9.wav");
  g.OnKey(EKey::kEnter);
  EXPECT_EQ(got, "/home/me/Music/reference mix \xC3\xA9.wav");
  XDestroyWindow(user, owner);
}

}  // namespace
}  // namespace gtest_graphics

namespace gtest_graphics {
namespace {

// A folder of stand-in helper programs that is the whole PATH for the test's life (with
// setsid, which starting detached programs needs).
class FakeTools {
 public:
  FakeTools() {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/ondivale-tools-XXXXXX";
    dir = ::mkdtemp(tmpl);
    const char* old = std::getenv("PATH");
    // Copied because the pointer from getenv may become invalid once PATH is set again.
    oldPath = old ? old : "";
    for (const char* setsid : {"/usr/bin/setsid", "/bin/setsid"})
      if (std::filesystem::exists(setsid)) {
        std::filesystem::create_symlink(setsid, dir + "/setsid");
        break;
      }
    ::setenv("PATH", dir.c_str(), 1);
  }
  ~FakeTools() {
    ::setenv("PATH", oldPath.c_str(), 1);
    std::filesystem::remove_all(dir);
  }
  // A script that writes each of its arguments on a line of `log` and prints `output`.
  void Add(const std::string& name, const std::string& output) {
    const std::string path = dir + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "w");
    // The doubled percent signs and backslashes are for fprintf and C; the script itself gets
    // printf '%s\n'. Quoting "$@" keeps an argument with spaces on one line. `output` is placed
    // between single quotes, so it must not contain one. The log is written before the output is
    // printed, so it is complete once the answer has arrived.
    std::fprintf(f, "#!/bin/sh\nfor a in \"$@\"; do printf '%%s\\n' \"$a\"; done > '%s/%s.log'\nprintf '%%s\\n' '%s'\n",
                 dir.c_str(), name.c_str(), output.c_str());
    std::fclose(f);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  // Gives an empty list while the log does not exist, so a test can poll it until the program has
  // run.
  std::vector<std::string> Log(const std::string& name) const {
    std::vector<std::string> lines;
    std::ifstream in(dir + "/" + name + ".log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string dir;
  std::string oldPath;
};

// Counts children of this process that have ended but were not waited for, by reading the stat
// file of each entry in /proc. Entries without such a file are skipped.
int ZombieChildren() {
  int zombies = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(e.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // The program name stands in parentheses and may itself contain spaces or brackets, so the
    // fields are read from after the last one. For "12 (a) b) Z 7" that leaves state Z and parent
    // 7.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    int ppid;
    rest >> state >> ppid;
    if (ppid == ::getpid() && state == 'Z') ++zombies;
  }
  return zombies;
}

TEST_F(X11Fixture, FileChooserRunsWithAnArgumentVectorAndFallsBackToAnEntry) {
  FakeTools tools;
  IGraphics g(nullptr, 640, 400, 60, 1.0f, ondivale::EmbeddedResources());
  auto platform = std::make_unique<X11Platform>(parent);
  X11Platform* p = platform.get();
  g.SetPlatform(std::move(platform));
  g.LoadFont("Roboto-Regular", "Roboto-Regular.ttf");

  // Without a chooser the path is typed into an entry.
  std::vector<std::string> got;
  g.PromptForFile("", "/music", true, "wav flac", [&](const std::string& path) { got.push_back(path); });
  ASSERT_TRUE(g.IsTextEntryOpen());
  EXPECT_EQ(g.GetTextEntry()->Text(), "/music/");
  g.OnKey(EKey::kEnd);
  g.OnKey(EKey::kChar, "a.wav");
  g.OnKey(EKey::kEnter);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], "/music/a.wav");

  // With one, its answer arrives on a later frame; odd names reach it as single arguments.
  tools.Add("zenity", "/tmp/my ref; $(x).wav");
  g.PromptForFile("", "/tmp/a b'c", true, "wav flac", [&](const std::string& path) { got.push_back(path); });
  EXPECT_EQ(got.size(), 1u);
  for (int i = 0; i < 100 && got.size() < 2; ++i) {
    p->OnTimer();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1], "/tmp/my ref; $(x).wav");
  EXPECT_EQ(tools.Log("zenity"), (std::vector<std::string>{"--file-selection", "--filename=/tmp/a b'c/",
                                                           "--file-filter=*.wav *.WAV *.flac *.FLAC"}));
  EXPECT_EQ(ZombieChildren(), 0);
}

TEST_F(X11Fixture, WebAddressesGoToXdgOpenAsOneArgumentAndNothingIsLeftToReap) {
  FakeTools tools;
  tools.Add("xdg-open", "");
  IGraphics g(nullptr, 640, 400, 60, 1.0f, ondivale::EmbeddedResources());
  g.SetPlatform(std::make_unique<X11Platform>(parent));
  const std::string url = "https://example.com/get?a=1&b=$(id);x";
  EXPECT_TRUE(g.OpenURL(url));
  EXPECT_FALSE(g.OpenURL("file:///etc/passwd"));
  for (int i = 0; i < 100 && tools.Log("xdg-open").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(tools.Log("xdg-open"), (std::vector<std::string>{url}));
  EXPECT_EQ(ZombieChildren(), 0);
}

TEST_F(X11Fixture, MenusStayOnScreen) {
  // The host window hangs over the screen's bottom-right corner.
  XMoveWindow(user, parent, 1920 - 500, 1080 - 300);
  XSync(user, False);
  IGraphics g(nullptr, 640, 400, 60, 1.0f, ondivale::EmbeddedResources());
  auto platform = std::make_unique<X11Platform>(parent);
  X11Platform* p = platform.get();
  g.SetPlatform(std::move(platform));
  g.LoadFont("Roboto-Regular", "Roboto-Regular.ttf");
  auto* button = static_cast<MenuButton*>(g.AttachControl(new MenuButton(IRECT(300, 200, 400, 222))));
  // Thirty rows of 22 pixels need 660, more than the 300 left below the parent's top edge, so the
  // menu cannot simply open under the button.
  for (int i = 0; i < 30; ++i) button->menu.AddItem("A long item name for a wide menu " + std::to_string(i));
  Pump(p);
  // Opened directly, without a click, as only the placement of the popup matters here.
  g.CreatePopupMenu(*button, button->menu, button->GetRECT());
  Pump(p, 30);
  std::vector<Window> popups = Popups();
  ASSERT_EQ(popups.size(), 1u);
  XWindowAttributes a;
  XGetWindowAttributes(user, popups[0], &a);
  EXPECT_GE(a.x, 0);
  EXPECT_GE(a.y, 0);
  EXPECT_LE(a.x + a.width, 1920);
  EXPECT_LE(a.y + a.height, 1080);
  g.CloseWindow();
  EXPECT_TRUE(PopupsGone());
}

}  // namespace
}  // namespace gtest_graphics
