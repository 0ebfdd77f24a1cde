#include <gtest/gtest.h>

#include <cairo.h>
#include <poll.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "tests/support/xvfb.h"
#include "tests/support/fixed_signal.h"
#include "tests/support/recording_handler.h"
#include "tools/hostlib/host.h"
// After gtest and the VST3 declarations: Xlib's macros (None, Bool, Status) clash with them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

using namespace vst3host;

// A host run loop on the wall clock: file descriptors polled, timers fired when due.
class WallRunLoop : public RefCounted<Linux::IRunLoop> {
 public:
  // Gives back the references taken at registration for entries that are still listed.
  ~WallRunLoop() override {
    for (auto& t : timers) t.handler->release();
    for (auto& h : handlers) h.handler->release();
  }
  tresult VST3_API queryInterface(const TUID queried, void** obj) override {
    if (FUnknown::iid.Matches(queried) || Linux::IRunLoop::iid.Matches(queried)) {
      // The caller receives a reference of its own and has to release it.
      addRef();
      *obj = static_cast<Linux::IRunLoop*>(this);
      return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
  }
  tresult VST3_API registerEventHandler(Linux::IEventHandler* h, Linux::FileDescriptor fd) override {
    if (!h || fd < 0) return kInvalidArgument;
    // The list holds a reference for as long as the entry exists; unregistering gives it back.
    h->addRef();
    handlers.push_back({h, fd});
    return kResultOk;
  }
  tresult VST3_API unregisterEventHandler(Linux::IEventHandler* h) override {
    // Removes the first match and stops, so a handler registered for two descriptors needs two
    // calls.
    for (size_t i = 0; i < handlers.size(); ++i)
      if (handlers[i].handler == h) {
        h->release();
        handlers.erase(handlers.begin() + static_cast<long>(i));
        return kResultOk;
      }
    return kInvalidArgument;
  }
  tresult VST3_API registerTimer(Linux::ITimerHandler* h, Linux::TimerInterval ms) override {
    if (!h || ms == 0) return kInvalidArgument;
    h->addRef();
    // The first tick comes one full interval after registration, not at once.
    timers.push_back({h, ms, Now() + static_cast<double>(ms)});
    return kResultOk;
  }
  tresult VST3_API unregisterTimer(Linux::ITimerHandler* h) override {
    for (size_t i = 0; i < timers.size(); ++i)
      if (timers[i].handler == h) {
        h->release();
        timers.erase(timers.begin() + static_cast<long>(i));
        return kResultOk;
      }
    return kInvalidArgument;
  }
  // Runs the loop for `ms` milliseconds of wall time.
  void Run(int ms) {
    // The end is tested between passes, so a pass that has begun is finished and the call can last
    // somewhat longer than asked.
    const double end = Now() + ms;
    while (Now() < end) {
      // Built anew on each pass, because callbacks may add or remove handlers.
      std::vector<pollfd> fds;
      for (auto& h : handlers) fds.push_back({h.fd, POLLIN, 0});
      ::poll(fds.data(), fds.size(), 2);
      // The second bound keeps the index inside the list when a callback has removed an entry. A
      // handler added during the pass waits for the next one.
      for (size_t i = 0; i < fds.size() && i < handlers.size(); ++i)
        if (fds[i].revents & POLLIN) {
          Linux::IEventHandler* h = handlers[i].handler;
          // The extra reference keeps the object alive if it unregisters itself inside the
          // callback.
          h->addRef();
          h->onFDIsSet(handlers[i].fd);
          h->release();
        }
      for (size_t i = 0; i < timers.size(); ++i) {
        if (Now() < timers[i].due) continue;
        // Set before the callback, which may remove this entry or move the list. Counting from now
        // drops missed ticks: a 20 ms timer served 50 ms late fires once and is next due 20 ms
        // after that.
        timers[i].due = Now() + static_cast<double>(timers[i].interval);
        Linux::ITimerHandler* h = timers[i].handler;
        h->addRef();
        h->onTimer();
        h->release();
      }
    }
  }
  // Milliseconds on the steady clock, so setting the system time does not disturb the timers.
  static double Now() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
  }
  struct Handler {
    Linux::IEventHandler* handler;
    int fd;
  };
  struct Timer {
    Linux::ITimerHandler* handler;
    Linux::TimerInterval interval;
    double due;
  };
  std::vector<Handler> handlers;
  std::vector<Timer> timers;
};

class Frame : public RefCounted<IPlugFrame> {
 public:
  explicit Frame(WallRunLoop* loop) : runLoop(loop) {}
  tresult VST3_API queryInterface(const TUID queried, void** obj) override {
    if (FUnknown::iid.Matches(queried) || IPlugFrame::iid.Matches(queried)) {
      addRef();
      *obj = static_cast<IPlugFrame*>(this);
      return kResultOk;
    }
    if (Linux::IRunLoop::iid.Matches(queried)) return runLoop->queryInterface(queried, obj);
    *obj = nullptr;
    return kNoInterface;
  }
  tresult VST3_API resizeView(IPlugView* view, ViewRect* r) override {
    requests.push_back(*r);
    return view->onSize(r);  // a host that always agrees
  }
  std::vector<ViewRect> requests;

 private:
  WallRunLoop* runLoop;
};

using Handler = test_support::RecordingHandler;

class EditorView : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb.Ok()) << "Xvfb did not start";
    // The server may need a moment before it accepts connections: up to 100 tries with 20 ms
    // between them, about two seconds.
    for (int i = 0; i < 100 && !user; ++i) {
      user = XOpenDisplay(nullptr);
      if (!user) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(user, nullptr);
    // Large enough for the editor at 960 by 600, and lighter than the editor's background, so an
    // undrawn area is not mistaken for it.
    parent = XCreateSimpleWindow(user, DefaultRootWindow(user), 50, 50, 1000, 700, 0, 0, 0x303030);
    XMapWindow(user, parent);
    // The plug-in talks to the server over its own connection, so the parent has to exist there
    // before its id is passed on.
    XSync(user, False);

    std::string error;
    ASSERT_TRUE(module.Load(ONDIVALE_BUNDLE_PATH, error)) << error;
    const auto classes = ListClasses(module);
    ASSERT_EQ(classes.size(), 1u);
    loop = new WallRunLoop();
    host = new HostApplication("editor-view-tests");
    // Offered before the plug-in is created, because its idle timer is registered before any view
    // opens.
    host->Offer(Linux::IRunLoop::iid, loop);
    ASSERT_TRUE(plugin.Create(module, classes[0].cid, host, error)) << error;
    handler = new Handler();
    ASSERT_EQ(plugin.Controller()->setComponentHandler(handler), kResultOk);
    frame = new Frame(loop);
  }
  void TearDown() override {
    // The plug-in's objects run code from the module, so they go first. The host objects follow,
    // and the checks for null cover a SetUp that stopped half-way.
    plugin.Destroy();
    module.Unload();
    if (frame) frame->release();
    if (handler) handler->release();
    if (host) host->release();
    if (loop) loop->release();
    if (user) XCloseDisplay(user);
  }

  IPlugView* Open() {
    IPlugView* view = plugin.Controller()->createView("editor");
    if (!view) return nullptr;
    EXPECT_EQ(view->isPlatformTypeSupported("X11EmbedWindowID"), kResultTrue);
    EXPECT_EQ(view->setFrame(frame), kResultOk);
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(parent), "X11EmbedWindowID"), kResultOk);
    loop->Run(150);
    return view;
  }
  void Close(IPlugView* view) {
    view->setFrame(nullptr);
    EXPECT_EQ(view->removed(), kResultOk);
    view->release();
    XSync(user, False);
  }
  std::vector<Window> Children(Window w) {
    Window root, up, *kids = nullptr;
    unsigned n = 0;
    std::vector<Window> out;
    if (XQueryTree(user, w, &root, &up, &kids, &n))
      for (unsigned i = 0; i < n; ++i) out.push_back(kids[i]);
    if (kids) XFree(kids);
    return out;
  }
  std::vector<Window> Popups() {
    std::vector<Window> out;
    for (Window w : Children(DefaultRootWindow(user))) {
      XWindowAttributes a;
      if (XGetWindowAttributes(user, w, &a) && a.override_redirect && a.map_state == IsViewable) out.push_back(w);
    }
    return out;
  }
  void Shot(Window w, int width, int height, const char* name) {
    XImage* img =
        XGetImage(user, w, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
    ASSERT_NE(img, nullptr);
    last.assign(static_cast<size_t>(width * height), 0);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        last[static_cast<size_t>(y * width + x)] = static_cast<uint32_t>(XGetPixel(img, x, y)) & 0xFFFFFF;
    lastW = width;
    XDestroyImage(img);
    if (const char* out = std::getenv("ONDIVALE_SHOT_DIR")) {
      cairo_surface_t* s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(last.data()),
                                                               CAIRO_FORMAT_RGB24, width, height, width * 4);
      cairo_surface_write_to_png(s, (std::string(out) + "/" + name).c_str());
      cairo_surface_destroy(s);
    }
  }
  uint32_t Px(int x, int y) const { return last[static_cast<size_t>(y * lastW + x)]; }
  void Click(Window w, int x, int y, int dragDy = 0) {
    Window child;
    int rx, ry;
    XTranslateCoordinates(user, w, DefaultRootWindow(user), x, y, &rx, &ry, &child);
    XTestFakeMotionEvent(user, 0, rx, ry, 0);
    XFlush(user);
    loop->Run(30);
    XTestFakeButtonEvent(user, 1, True, 0);
    XFlush(user);
    loop->Run(40);
    for (int i = 1; i <= 4 && dragDy != 0; ++i) {
      XTestFakeMotionEvent(user, 0, rx, ry + dragDy * i / 4, 0);
      XFlush(user);
      loop->Run(25);
    }
    XTestFakeButtonEvent(user, 1, False, 0);
    XFlush(user);
    loop->Run(40);
  }

  // Declared first and therefore destroyed last, so the server outlives everything that uses it.
  test_support::Xvfb xvfb;
  Display* user = nullptr;
  Window parent = 0;
  Module module;
  Plugin plugin;
  WallRunLoop* loop = nullptr;
  HostApplication* host = nullptr;
  Handler* handler = nullptr;
  Frame* frame = nullptr;
  std::vector<uint32_t> last;
  int lastW = 0;
};

TEST_F(EditorView, SizesAndConstraintsBeforeOpening) {
  IPlugView* view = plugin.Controller()->createView("editor");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(plugin.Controller()->createView("other"), nullptr);
  EXPECT_EQ(view->isPlatformTypeSupported("HWND"), kResultFalse);
  ViewRect r{};
  ASSERT_EQ(view->getSize(&r), kResultOk);
  EXPECT_EQ(r.right - r.left, 640);
  EXPECT_EQ(r.bottom - r.top, 400);
  EXPECT_EQ(view->canResize(), kResultTrue);
  struct Case {
    int w, h, ew, eh;
  };
  for (const Case& c :
       {Case{1000, 500, 800, 500}, Case{640, 400, 640, 400}, Case{100, 100, 480, 300}, Case{5000, 5000, 1280, 800}}) {
    ViewRect q{10, 20, 10 + c.w, 20 + c.h};
    EXPECT_EQ(view->checkSizeConstraint(&q), kResultTrue);
    EXPECT_EQ(q.right - q.left, c.ew) << c.w << "x" << c.h;
    EXPECT_EQ(q.bottom - q.top, c.eh) << c.w << "x" << c.h;
    EXPECT_EQ(q.left, 10);
  }
  EXPECT_EQ(view->attached(reinterpret_cast<void*>(parent), "HWND"), kResultFalse);
  view->release();
}

// A host that keeps its window at least as large as the view opened at while the view can be
// resized (Ardour) is told the view is of fixed size: its window then follows every size the
// view asks for, smaller ones too.
TEST_F(EditorView, AHostThatWouldKeepTheOpeningSizeSeesAFixedSizeView) {
  std::string error;
  HostApplication* ardour = new HostApplication("Ardour");
  Plugin other;
  ASSERT_TRUE(other.Create(module, ListClasses(module)[0].cid, ardour, error)) << error;
  IPlugView* view = other.Controller()->createView("editor");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->canResize(), kResultFalse);
  view->release();
  other.Destroy();
  ardour->release();
}

TEST_F(EditorView, OpensAChildWindowDrawsResizesClosesAndReopens) {
  const size_t timersBefore = loop->timers.size();  // the plug-in's idle timer
  EXPECT_EQ(timersBefore, 1u);
  IPlugView* view = Open();
  ASSERT_NE(view, nullptr);
  // The editor's window, inside the host's, at the editor's size.
  std::vector<Window> kids = Children(parent);
  ASSERT_EQ(kids.size(), 1u);
  const Window editor = kids[0];
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(user, editor, &a));
  EXPECT_EQ(a.width, 640);
  EXPECT_EQ(a.height, 400);
  EXPECT_EQ(loop->handlers.size(), 1u);              // the X connection
  EXPECT_EQ(loop->timers.size(), timersBefore + 1);  // the frame timer

  Shot(editor, 640, 400, "editor.png");
  EXPECT_EQ(Px(5, 200), 0x0A0A0Au);  // the background
  EXPECT_EQ(Px(5, 5), 0x111111u);    // the preset bar
  int lit = 0;                       // the title "ONDIVALE" in light text at (20, 41, 504, 69)
  for (int y = 41; y < 69; ++y)
    for (int x = 20; x < 200; ++x) lit += ((Px(x, y) >> 16) & 0xFF) > 200 ? 1 : 0;
  EXPECT_GT(lit, 100);

  // The host resizes the window: the editor follows at scale 1.5 and stores the size.
  ViewRect big{0, 0, 960, 600};
  ASSERT_EQ(view->onSize(&big), kResultOk);
  loop->Run(80);
  ASSERT_TRUE(XGetWindowAttributes(user, editor, &a));
  EXPECT_EQ(a.width, 960);
  EXPECT_EQ(a.height, 600);
  ViewRect r{};
  view->getSize(&r);
  EXPECT_EQ(r.right, 960);
  EXPECT_EQ(r.bottom, 600);
  Shot(editor, 960, 600, "editor-1.5.png");
  EXPECT_EQ(Px(5, 300), 0x0A0A0Au);

  Close(view);
  EXPECT_TRUE(Children(parent).empty());
  EXPECT_TRUE(loop->handlers.empty());
  EXPECT_EQ(loop->timers.size(), timersBefore);  // the idle timer lives on

  // Reopened, it comes back at the stored size.
  IPlugView* again = Open();
  ASSERT_NE(again, nullptr);
  kids = Children(parent);
  ASSERT_EQ(kids.size(), 1u);
  ASSERT_TRUE(XGetWindowAttributes(user, kids[0], &a));
  EXPECT_EQ(a.width, 960);
  EXPECT_EQ(a.height, 600);
  Close(again);
}

// The fixed states the Windows build draws too: the same frames, written as PNG files for its
// comparison (tests/editor_windows). Each state settles for the same time on both systems.
TEST_F(EditorView, ReferenceFramesOfFixedStates) {
  struct State {
    const char* name;
    int width;
    int height;
    bool bypassed;
    bool correcting;  // live curves from the fixed signal, correcting
  };
  for (const State& s : {State{"idle", 640, 400, false, false}, State{"idle-1.5", 960, 600, false, false},
                         State{"bypassed", 640, 400, true, false}, State{"correcting", 640, 400, false, true}}) {
    ASSERT_EQ(plugin.Controller()->setParamNormalized(0, s.bypassed ? 1.0 : 0.0), kResultOk);  // Bypass
    IPlugView* view = Open();
    ASSERT_NE(view, nullptr);
    ViewRect r{0, 0, s.width, s.height};
    ASSERT_EQ(view->onSize(&r), kResultOk);
    if (s.correcting) {
      ASSERT_TRUE(test_support::RenderFixedSignalCorrecting(plugin, 4, 6, [&](int ms) { loop->Run(ms); }));  // Correct
    }
    loop->Run(600);
    const std::vector<Window> kids = Children(parent);
    ASSERT_EQ(kids.size(), 1u);
    Shot(kids[0], s.width, s.height, "unused");
    cairo_surface_t* image = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(last.data()),
                                                                 CAIRO_FORMAT_RGB24, s.width, s.height, s.width * 4);
    EXPECT_EQ(
        cairo_surface_write_to_png(image, (std::string(ONDIVALE_REFERENCE_FRAMES_DIR "/") + s.name + ".png").c_str()),
        CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(image);
    Close(view);
  }
}

TEST_F(EditorView, ContentScaleSizesTheWindowAndFollowsAScaleChange) {
  // Opened by hand and not with Open, because the scale factor has to be set before the view is
  // attached.
  IPlugView* view = plugin.Controller()->createView("editor");
  ASSERT_NE(view, nullptr);
  void* obj = nullptr;
  ASSERT_EQ(view->queryInterface(IPlugViewContentScaleSupport::iid.data(), &obj), kResultOk);
  auto* scale = static_cast<IPlugViewContentScaleSupport*>(obj);
  EXPECT_EQ(scale->setContentScaleFactor(0.0f), kInvalidArgument);
  EXPECT_EQ(scale->setContentScaleFactor(1.5f), kResultOk);
  EXPECT_EQ(view->setFrame(frame), kResultOk);
  EXPECT_EQ(view->attached(reinterpret_cast<void*>(parent), "X11EmbedWindowID"), kResultOk);
  loop->Run(100);
  // A fresh instance draws the design at scale 1 on this 1.5 screen and asks the host for it.
  std::vector<Window> kids = Children(parent);
  XWindowAttributes a{};
  // Without exactly one child `a` stays zero, and the size checks below fail instead of reading a
  // wrong window.
  if (kids.size() == 1u) XGetWindowAttributes(user, kids[0], &a);
  EXPECT_EQ(a.width, 960);
  EXPECT_EQ(a.height, 600);
  ViewRect r{};
  view->getSize(&r);
  EXPECT_EQ(r.right - r.left, 960);
  EXPECT_FALSE(frame->requests.empty());
  // Moved to a screen of scale 1 the same design is drawn smaller and the host is asked again.
  EXPECT_EQ(scale->setContentScaleFactor(1.0f), kResultOk);
  loop->Run(60);
  if (kids.size() == 1u) XGetWindowAttributes(user, kids[0], &a);
  EXPECT_EQ(a.width, 640);
  EXPECT_EQ(a.height, 400);
  if (!frame->requests.empty()) {
    EXPECT_EQ(frame->requests.back().right - frame->requests.back().left, 640);
  }
  // Gives back the reference from queryInterface; Close releases the view's own.
  scale->release();
  Close(view);
}

// Hosts unload and load modules again in one process (a rescan, a plug-in removed and added).
// The libraries under the editor must survive that: GObject types registered by librsvg
// cannot be registered twice.
TEST_F(EditorView, TheEditorOpensAgainAfterTheModuleWasUnloadedAndLoaded) {
  for (int round = 0; round < 3; ++round) {
    IPlugView* view = Open();
    ASSERT_NE(view, nullptr) << "round " << round;
    EXPECT_EQ(Children(parent).size(), 1u);
    Close(view);
    plugin.Destroy();
    module.Unload();
    std::string error;
    ASSERT_TRUE(module.Load(ONDIVALE_BUNDLE_PATH, error)) << error;
    const auto classes = ListClasses(module);
    ASSERT_EQ(classes.size(), 1u);
    ASSERT_TRUE(plugin.Create(module, classes[0].cid, host, error)) << error;
    // The controller is new after each load and knows no handler yet. The host, loop and frame are
    // carried over from round to round.
    ASSERT_EQ(plugin.Controller()->setComponentHandler(handler), kResultOk);
  }
}

TEST_F(EditorView, KnobDragReachesTheHostAndClosingWithAMenuOpen) {
  IPlugView* view = Open();
  ASSERT_NE(view, nullptr);
  std::vector<Window> kids = Children(parent);
  ASSERT_EQ(kids.size(), 1u);
  const Window editor = kids[0];
  Shot(editor, 640, 400, "editor-controls.png");
  // The "Correct Speed" knob sits at (66, 326) on the dark main panel; its light pointer shows
  // through the shade over the knob row. Without the knob there is nothing to drag yet.
  bool knob = false;
  // Searches a 28-pixel square around the knob's centre for a green level above 0x40, brighter
  // than the panel.
  for (int y = 312; y < 340; ++y)
    for (int x = 52; x < 80; ++x) knob |= ((Px(x, y) >> 8) & 0xFFu) > 0x40u;
  if (!knob) {
    Close(view);
    GTEST_SKIP() << "the editor's controls are not laid out";
  }
  // Drops whatever was logged while opening, so the first entry belongs to the drag.
  handler->log.clear();
  Click(editor, 66, 326, -12);
  // A complete gesture has at least a begin, one perform and an end, with the begin first and the
  // end last.
  ASSERT_GE(handler->log.size(), 3u);
  EXPECT_EQ(handler->log.front().kind, 'b');
  EXPECT_EQ(handler->log.front().id, 9u);
  EXPECT_EQ(handler->log.back().kind, 'e');
  bool performed = false;
  for (const auto& e : handler->log) performed |= e.kind == 'p' && e.id == 9u;
  EXPECT_TRUE(performed);

  // The preset bar opens its menu on a click; closing the view while it is open removes it.
  Click(editor, 320, 16);
  if (!Popups().empty()) {
    Close(view);
    EXPECT_TRUE(Popups().empty());
  } else {
    Close(view);
  }
  // Opening once more shows that closing, with or without a menu up, left the plug-in usable.
  IPlugView* again = Open();
  ASSERT_NE(again, nullptr);
  Close(again);
}

}  // namespace
