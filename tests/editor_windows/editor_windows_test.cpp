// The Windows module's editor view as a Windows host uses it, under Wine: a top-level host window,
// the view attached to it as "HWND", the host's message loop driving its timers, frames read back
// from the view's DIB (WM_PRINTCLIENT), and input as the messages Windows would post.
#include <gtest/gtest.h>

#include <cairo.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/fixed_signal.h"
#include "tests/support/recording_handler.h"
#include "tools/hostlib/host.h"

namespace {

using namespace vst3host;

using Handler = test_support::RecordingHandler;

// The host's side of resizing: it takes every size the view asks for and resizes the view.
class Frame : public RefCounted<IPlugFrame> {
 public:
  tresult VST3_API queryInterface(const TUID queried, void** obj) override {
    if (FUnknown::iid.Matches(queried) || IPlugFrame::iid.Matches(queried)) {
      addRef();
      *obj = static_cast<IPlugFrame*>(this);
      return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
  }
  tresult VST3_API resizeView(IPlugView* view, ViewRect* r) override {
    requests.push_back(*r);
    return view->onSize(r);
  }
  std::vector<ViewRect> requests;
};

// Runs the thread's message loop for `ms` milliseconds of wall time, as a host's UI thread does.
void Pump(int ms, const std::function<bool()>& until = nullptr) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (until && until()) return;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
}

struct Pixel {
  int r, g, b;
};

// The view's frame as it is in its DIB.
class FrameImage {
 public:
  bool Read(HWND view) {
    RECT rc;
    if (!GetClientRect(view, &rc)) return false;
    width = rc.right;
    height = rc.bottom;
    if (width <= 0 || height <= 0) return false;
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bmp) {
      DeleteDC(dc);
      return false;
    }
    HGDIOBJ old = SelectObject(dc, bmp);
    SendMessageW(view, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    GdiFlush();
    pixels.assign(static_cast<const std::uint32_t*>(bits),
                  static_cast<const std::uint32_t*>(bits) + static_cast<size_t>(width) * static_cast<size_t>(height));
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
    return true;
  }
  Pixel At(int x, int y) const {
    const std::uint32_t p = pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    return {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)};
  }
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};

LRESULT CALLBACK HostWndProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  return DefWindowProcW(hwnd, msg, w, l);
}

class EditorWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    // A host that is not DPI aware, as most are; the DPI test makes an aware one of its own.
    SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_UNAWARE);
    WNDCLASSW wc{};
    wc.lpfnWndProc = HostWndProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"OndivaleTestHost";
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
    RegisterClassW(&wc);
    parent = CreateWindowExW(0, L"OndivaleTestHost", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN, 40,
                             40, 1400, 900, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(parent, nullptr);
    Pump(50);
    std::string error;
    ASSERT_TRUE(module.Load(ONDIVALE_BUNDLE_PATH, error)) << error;
    const auto classes = ListClasses(module);
    ASSERT_EQ(classes.size(), 1u);
    host = new HostApplication("editor-windows-tests");
    ASSERT_TRUE(plugin.Create(module, classes[0].cid, host, error)) << error;
    handler = new Handler();
    ASSERT_EQ(plugin.Controller()->setComponentHandler(handler), kResultOk);
    frame = new Frame();
  }
  void TearDown() override {
    plugin.Destroy();
    module.Unload();
    if (frame) frame->release();
    if (handler) handler->release();
    if (host) host->release();
    if (parent) DestroyWindow(parent);
  }

  IPlugView* Open() {
    IPlugView* view = plugin.Controller()->createView("editor");
    if (!view) return nullptr;
    view->setFrame(frame);
    if (view->attached(parent, "HWND") != kResultOk) {
      view->release();
      return nullptr;
    }
    Pump(150);
    return view;
  }
  void Close(IPlugView* view) {
    EXPECT_EQ(view->removed(), kResultOk);
    view->setFrame(nullptr);
    view->release();
  }
  HWND Child() const { return FindWindowExW(parent, nullptr, nullptr, nullptr); }
  // Replaces the host window with a per-monitor DPI-aware one (on the tests' 144-DPI screen) and
  // opens the view in it. Wine places the real pointer over an aware window exactly; over a window
  // that is not aware, on a screen that is not of 96 DPI, it hit-tests the pointer wrongly.
  IPlugView* OpenInAwareHost() {
    SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
    DestroyWindow(parent);
    parent = CreateWindowExW(0, L"OndivaleTestHost", L"aware host", WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN,
                             40, 40, 1500, 1000, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!parent) return nullptr;
    Pump(50);
    return Open();
  }

  HWND parent = nullptr;
  Module module;
  HostApplication* host = nullptr;
  Plugin plugin;
  Handler* handler = nullptr;
  Frame* frame = nullptr;
};

bool Near(const Pixel& p, int r, int g, int b, int tolerance = 2) {
  return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance && std::abs(p.b - b) <= tolerance;
}

TEST_F(EditorWindows, ViewSupportsHwndAndDrawsTheEditorIntoAChildWindow) {
  IPlugView* view = plugin.Controller()->createView("editor");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->isPlatformTypeSupported("HWND"), kResultTrue);
  EXPECT_EQ(view->isPlatformTypeSupported("X11EmbedWindowID"), kResultFalse);
  view->release();

  view = Open();
  ASSERT_NE(view, nullptr);
  HWND child = Child();
  ASSERT_NE(child, nullptr);
  ViewRect size{};
  ASSERT_EQ(view->getSize(&size), kResultOk);
  EXPECT_EQ(size.right - size.left, 640);
  EXPECT_EQ(size.bottom - size.top, 400);
  RECT rc;
  ASSERT_TRUE(GetClientRect(child, &rc));
  EXPECT_EQ(rc.right, 640);
  EXPECT_EQ(rc.bottom, 400);

  FrameImage image;
  ASSERT_TRUE(image.Read(child));
  // The window background, the main panel and the preset bar's background, in their colours.
  EXPECT_TRUE(Near(image.At(3, 396), 10, 10, 10));
  EXPECT_TRUE(Near(image.At(15, 200), 20, 20, 20));
  EXPECT_TRUE(Near(image.At(320, 2), 17, 17, 17));
  // Something is drawn in the title's place (the "ONDIVALE" text is light on dark).
  int bright = 0;
  for (int y = 41; y < 69; ++y)
    for (int x = 20; x < 160; ++x)
      if (image.At(x, y).r > 128) ++bright;
  EXPECT_GT(bright, 50);
  // The logo at the bottom left is drawn too (its green ring).
  int green = 0;
  for (int y = 371; y < 389; ++y)
    for (int x = 20; x < 40; ++x) {
      const Pixel p = image.At(x, y);
      if (p.g > 100 && p.g > p.r + 40) ++green;
    }
  EXPECT_GT(green, 10);
  Close(view);
}

TEST_F(EditorWindows, ResizesToEachWindowScaleClosesAndReopens) {
  IPlugView* view = Open();
  ASSERT_NE(view, nullptr);
  for (const float scale : {0.75f, 1.25f, 1.5f, 2.0f, 1.0f}) {
    ViewRect r{0, 0, static_cast<int32>(640 * scale), static_cast<int32>(400 * scale)};
    ASSERT_EQ(view->checkSizeConstraint(&r), kResultTrue);
    EXPECT_EQ(r.right - r.left, static_cast<int32>(640 * scale));
    ASSERT_EQ(view->onSize(&r), kResultOk);
    Pump(80);
    RECT rc;
    ASSERT_TRUE(GetClientRect(Child(), &rc));
    EXPECT_EQ(rc.right, r.right) << scale;
    EXPECT_EQ(rc.bottom, r.bottom) << scale;
    FrameImage image;
    ASSERT_TRUE(image.Read(Child()));
    // The main panel's colour at a point inside it at every scale.
    EXPECT_TRUE(Near(image.At(static_cast<int>(15 * scale), static_cast<int>(200 * scale)), 20, 20, 20)) << scale;
  }
  // A size out of proportion is corrected to the editor's aspect ratio.
  ViewRect wide{0, 0, 1000, 500};
  view->checkSizeConstraint(&wide);
  EXPECT_EQ(wide.right - wide.left, 800);
  EXPECT_EQ(wide.bottom - wide.top, 500);
  Close(view);
  EXPECT_EQ(Child(), nullptr);

  view = Open();
  ASSERT_NE(view, nullptr);
  ASSERT_NE(Child(), nullptr);
  FrameImage image;
  ASSERT_TRUE(image.Read(Child()));
  EXPECT_TRUE(Near(image.At(15, 200), 20, 20, 20));
  Close(view);
}

// The Speed knob's centre, in design units.
constexpr int kSpeedX = 66;
constexpr int kSpeedY = 326;

TEST_F(EditorWindows, KnobDraggedWithPostedMouseMessagesIsOneGesture) {
  IPlugView* view = Open();
  ASSERT_NE(view, nullptr);
  HWND child = Child();
  handler->log.clear();
  PostMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(kSpeedX, kSpeedY));
  for (int i = 1; i <= 10; ++i) PostMessageW(child, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(kSpeedX, kSpeedY - 3 * i));
  PostMessageW(child, WM_LBUTTONUP, 0, MAKELPARAM(kSpeedX, kSpeedY - 30));
  Pump(150);
  ASSERT_GE(handler->log.size(), 3u);
  EXPECT_EQ(handler->log.front().kind, 'b');
  EXPECT_EQ(handler->log.back().kind, 'e');
  const ParamID id = handler->log.front().id;
  int begins = 0, ends = 0, performs = 0;
  for (const auto& e : handler->log) {
    EXPECT_EQ(e.id, id);
    begins += e.kind == 'b';
    ends += e.kind == 'e';
    performs += e.kind == 'p';
  }
  EXPECT_EQ(begins, 1);
  EXPECT_EQ(ends, 1);
  EXPECT_GE(performs, 1);
  const double moved = handler->log[handler->log.size() - 2].value;

  // A double-click (as the system reports it) puts the knob back to its default.
  handler->log.clear();
  PostMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(kSpeedX, kSpeedY));
  PostMessageW(child, WM_LBUTTONUP, 0, MAKELPARAM(kSpeedX, kSpeedY));
  PostMessageW(child, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(kSpeedX, kSpeedY));
  PostMessageW(child, WM_LBUTTONUP, 0, MAKELPARAM(kSpeedX, kSpeedY));
  Pump(150);
  double last = moved;
  for (const auto& e : handler->log)
    if (e.kind == 'p' && e.id == id) last = e.value;
  EXPECT_NE(last, moved);
  for (const ParamInfo& info : plugin.Parameters()) {
    if (info.id == id) {
      EXPECT_NEAR(last, info.defaultNormalised, 1e-9);
    }
  }
  Close(view);
}

// The settings menu's button at the right end of the preset bar, in design units.
constexpr int kMenuX = 615;
constexpr int kMenuY = 16;

// What a thread timer does inside the menu's own loop (thread timers carry no user data).
std::function<void()> gInsideMenu;

void CALLBACK InsideMenuTimer(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  if (auto f = std::move(gInsideMenu)) f();
}

TEST_F(EditorWindows, NativeMenuChosenWithTheKeyboardReachesItsControl) {
  IPlugView* view = Open();
  ASSERT_NE(view, nullptr);
  HWND child = Child();
  frame->requests.clear();
  // Down through the resolutions, the colours and the first window scales to "Window 1.5x"
  // (separators are skipped), then Enter.
  gInsideMenu = [child] {
    for (int i = 0; i < 13; ++i) PostMessageW(child, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(child, WM_KEYDOWN, VK_RETURN, 0);
  };
  SetTimer(nullptr, 0, 300, InsideMenuTimer);
  PostMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(kMenuX, kMenuY));
  PostMessageW(child, WM_LBUTTONUP, 0, MAKELPARAM(kMenuX, kMenuY));
  Pump(1500, [&] { return !frame->requests.empty(); });
  ASSERT_FALSE(frame->requests.empty());
  EXPECT_EQ(frame->requests.back().right - frame->requests.back().left, 960);
  EXPECT_EQ(frame->requests.back().bottom - frame->requests.back().top, 600);
  Pump(100);
  RECT rc;
  ASSERT_TRUE(GetClientRect(Child(), &rc));
  EXPECT_EQ(rc.right, 960);
  Close(view);
}

TEST_F(EditorWindows, ClosingWithTheMenuOpenIsSafe) {
  IPlugView* view = Open();
  ASSERT_NE(view, nullptr);
  HWND child = Child();
  bool closed = false;
  // The host closes the editor while the menu's own loop runs.
  gInsideMenu = [&] {
    EXPECT_EQ(view->removed(), kResultOk);
    closed = true;
  };
  SetTimer(nullptr, 0, 300, InsideMenuTimer);
  PostMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(kMenuX, kMenuY));
  PostMessageW(child, WM_LBUTTONUP, 0, MAKELPARAM(kMenuX, kMenuY));
  Pump(1500, [&] { return closed; });
  ASSERT_TRUE(closed);
  Pump(200);
  EXPECT_EQ(Child(), nullptr);
  view->setFrame(nullptr);
  view->release();
  // And it opens again.
  view = Open();
  ASSERT_NE(view, nullptr);
  EXPECT_NE(Child(), nullptr);
  Close(view);
}

// The Speed knob's caption, which opens a text entry for a typed value.
constexpr int kCaptionX = 66;
constexpr int kCaptionY = 351;
// The preset bar's "Save as" button and the target chip.
constexpr int kSaveAsX = 383;
constexpr int kSaveAsY = 16;
constexpr int kChipX = 150;
constexpr int kChipY = 92;

HWND EntryOf(HWND view) {
  return FindWindowExW(view, nullptr, L"EDIT", nullptr);
}

void Type(HWND edit, const std::wstring& text) {
  for (wchar_t c : text) PostMessageW(edit, WM_CHAR, c, 0);
}

// The dialog (message box, file dialog) this thread shows now, or null.
HWND OpenDialog() {
  HWND found = nullptr;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND w, LPARAM l) -> BOOL {
        wchar_t cls[16] = {};
        GetClassNameW(w, cls, 16);
        if (wcscmp(cls, L"#32770") == 0 && IsWindowVisible(w)) {
          *reinterpret_cast<HWND*>(l) = w;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

std::string WindowText(HWND w) {
  wchar_t buf[512] = {};
  GetWindowTextW(w, buf, 512);
  std::string out;
  for (const wchar_t* c = buf; *c; ++c) out.push_back(*c < 128 ? static_cast<char>(*c) : '?');
  return out;
}

// Runs `f` from a thread timer after `ms`, inside whatever modal loop runs then.
void Later(int ms, std::function<void()> f) {
  gInsideMenu = std::move(f);
  SetTimer(nullptr, 0, static_cast<UINT>(ms), InsideMenuTimer);
}

void Click(HWND w, int x, int y) {
  PostMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  PostMessageW(w, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

TEST_F(EditorWindows, TypedValueInTheNativeEntryCommitsWithEnter) {
  IPlugView* view = Open();
  ASSERT_NE(view, nullptr);
  HWND child = Child();
  Click(child, kCaptionX, kCaptionY);
  Pump(300, [&] { return EntryOf(child) != nullptr; });
  HWND edit = EntryOf(child);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(GetFocus(), edit);
  handler->log.clear();
  Type(edit, L"30");  // replaces the selected initial text
  PostMessageW(edit, WM_KEYDOWN, VK_RETURN, 0);
  Pump(300, [&] { return EntryOf(child) == nullptr; });
  EXPECT_EQ(EntryOf(child), nullptr);
  double performed = -1.0;
  for (const auto& e : handler->log)
    if (e.kind == 'p' && e.id == 9) performed = e.value;  // Correct Speed
  ASSERT_GE(performed, 0.0);
  EXPECT_NEAR(plugin.Controller()->normalizedParamToPlain(9, performed), 30.0, 0.05);

  // Escape closes an entry without a value; an entry open when the editor closes goes with it.
  Click(child, kCaptionX, kCaptionY);
  Pump(300, [&] { return EntryOf(child) != nullptr; });
  ASSERT_NE(EntryOf(child), nullptr);
  handler->log.clear();
  Type(EntryOf(child), L"5");
  PostMessageW(EntryOf(child), WM_KEYDOWN, VK_ESCAPE, 0);
  Pump(300, [&] { return EntryOf(child) == nullptr; });
  EXPECT_EQ(EntryOf(child), nullptr);
  EXPECT_TRUE(handler->log.empty());
  Click(child, kCaptionX, kCaptionY);
  Pump(300, [&] { return EntryOf(child) != nullptr; });
  ASSERT_NE(EntryOf(child), nullptr);
  Close(view);
  Pump(100);
  EXPECT_EQ(Child(), nullptr);
}

TEST_F(EditorWindows, YesNoBoxIsAnsweredByItsButton) {
  IPlugView* view = Open();
  ASSERT_NE(view, nullptr);
  HWND child = Child();
  // Saved under two names; saving under the first again asks before replacing it.
  auto saveAs = [&](const std::wstring& name) {
    Click(child, kSaveAsX, kSaveAsY);
    Pump(300, [&] { return EntryOf(child) != nullptr; });
    ASSERT_NE(EntryOf(child), nullptr);
    Type(EntryOf(child), name);
    PostMessageW(EntryOf(child), WM_KEYDOWN, VK_RETURN, 0);
  };
  saveAs(L"Box A");
  Pump(200);
  saveAs(L"Box B");
  Pump(200);
  std::string title, text;
  bool answered = false;
  // The question's box runs its own loop; the answer comes from inside it.
  Later(500, [&] {
    HWND box = OpenDialog();
    if (!box) return;
    title = WindowText(box);
    text = WindowText(GetDlgItem(box, 0xFFFF));
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDYES)));
    answered = true;
  });
  saveAs(L"Box A");
  Pump(2000, [&] { return answered && !OpenDialog(); });
  EXPECT_TRUE(answered);
  EXPECT_EQ(title, "Save preset");
  EXPECT_NE(text.find("already exists. Replace it?"), std::string::npos) << text;
  EXPECT_EQ(OpenDialog(), nullptr);
  // The editor takes clicks again once the box is answered.
  Click(child, kCaptionX, kCaptionY);
  Pump(300, [&] { return EntryOf(child) != nullptr; });
  EXPECT_NE(EntryOf(child), nullptr);
  Close(view);
}

// A DPI-aware host on a screen of 144 DPI (run_under_xvfb.sh sets the Wine desktop's): the view
// takes its screen scale from its window's DPI, follows a DPI change, and a content scale set by
// the host wins over both. Wine has one DPI for every monitor, so no move between monitors ever
// sends WM_DPICHANGED: the test sends it as the system does on a move to a 192-DPI monitor.
TEST_F(EditorWindows, ScreenScaleIsTheWindowsDpiAndFollowsADpiChange) {
  IPlugView* view = OpenInAwareHost();
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(GetDpiForWindow(parent), 144u);
  HWND child = Child();
  ASSERT_NE(child, nullptr);
  auto clientIs = [&](int w, int h) {
    RECT rc{};
    GetClientRect(child, &rc);
    ViewRect size{};
    view->getSize(&size);
    return rc.right == w && rc.bottom == h && size.right - size.left == w && size.bottom - size.top == h;
  };
  EXPECT_TRUE(clientIs(960, 600));
  FrameImage image;
  ASSERT_TRUE(image.Read(child));
  EXPECT_TRUE(Near(image.At(15 * 3 / 2, 200 * 3 / 2), 20, 20, 20));

  RECT suggested{40, 40, 1320, 840};
  SendMessageW(child, WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));
  Pump(150);
  EXPECT_TRUE(clientIs(1280, 800));
  ASSERT_FALSE(frame->requests.empty());
  EXPECT_EQ(frame->requests.back().right - frame->requests.back().left, 1280);

  IPlugViewContentScaleSupport* scale = nullptr;
  ASSERT_EQ(view->queryInterface(IPlugViewContentScaleSupport::iid.data(), reinterpret_cast<void**>(&scale)),
            kResultOk);
  EXPECT_EQ(scale->setContentScaleFactor(1.0f), kResultOk);
  scale->release();
  Pump(150);
  EXPECT_TRUE(clientIs(640, 400));
  // With the host's scale set, the DPI no longer decides.
  SendMessageW(child, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  Pump(150);
  EXPECT_TRUE(clientIs(640, 400));

  Close(view);
}

// Moves the real cursor to a point of `w` (client coordinates), as the user's mouse would.
void MoveCursor(HWND w, int x, int y) {
  POINT p{x, y};
  ClientToScreen(w, &p);
  SetCursorPos(p.x, p.y);
  PostMessageW(w, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
}

// Pixels of `a` and `b` that differ inside a rectangle.
int Differing(const FrameImage& a, const FrameImage& b, int left, int top, int right, int bottom) {
  int n = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) {
      const Pixel p = a.At(x, y), q = b.At(x, y);
      n += p.r != q.r || p.g != q.g || p.b != q.b;
    }
  return n;
}

TEST_F(EditorWindows, HoverShowsTheHandCursorAndLeavingTheWindowEndsIt) {
  IPlugView* view = OpenInAwareHost();  // the editor at scale 1.5
  ASSERT_NE(view, nullptr);
  HWND child = Child();
  auto at = [](int design) { return design * 3 / 2; };
  FrameImage plain;
  ASSERT_TRUE(plain.Read(child));
  // The "Save as" button lights up under the mouse.
  const int l = at(kSaveAsX - 40), t = at(kSaveAsY - 12), r = at(kSaveAsX + 40), b = at(kSaveAsY + 12);
  MoveCursor(child, at(kSaveAsX), at(kSaveAsY));
  Pump(200);
  FrameImage hovered;
  ASSERT_TRUE(hovered.Read(child));
  EXPECT_GT(Differing(plain, hovered, l, t, r, b), 100);
  // The loudness panel takes a click: the hand over it, the arrow again off it (the cursor this
  // thread, the host's UI thread, shows over its windows).
  MoveCursor(child, at(560), at(120));
  Pump(200);
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_HAND));
  MoveCursor(child, at(kSaveAsX), at(kSaveAsY));
  Pump(200);
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_ARROW));
  // Out of the editor onto the host's window: no mouse message reaches the editor, only the
  // leave message it asked the system for, and the button is plain again.
  RECT area{};
  GetClientRect(parent, &area);
  POINT outside{area.right - 20, area.bottom - 20};
  ClientToScreen(parent, &outside);
  SetCursorPos(outside.x, outside.y);
  Pump(400);
  FrameImage left;
  ASSERT_TRUE(left.Read(child));
  EXPECT_EQ(Differing(plain, left, l, t, r, b), 0);
  Close(view);
}

// The learned target's name: the file's stem in UTF-8.
constexpr const char* kNoiseName =
    "ondivale-r\xC3\xA9"
    "f\xC3\xA9"
    "rence-noise";

// A short noise file as a reference (16-bit mono WAV), its name outside ASCII.
std::wstring WriteNoiseWav() {
  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  const std::wstring path = std::wstring(dir) + L"ondivale-r\u00E9f\u00E9rence-noise.wav";
  const int rate = 48000, frames = rate * 8;
  std::vector<std::int16_t> samples(static_cast<size_t>(frames));
  std::uint32_t seed = 12345;
  for (auto& v : samples) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<std::int16_t>(static_cast<std::int32_t>(seed >> 16) - 32768) / 3;
  }
  auto u32 = [](std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  auto u16 = [](std::string& s, std::uint16_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
  };
  std::string bytes = "RIFF";
  const auto data = static_cast<std::uint32_t>(samples.size() * 2);
  u32(bytes, 36 + data);
  bytes += "WAVEfmt ";
  u32(bytes, 16);
  u16(bytes, 1);
  u16(bytes, 1);
  u32(bytes, rate);
  u32(bytes, rate * 2);
  u16(bytes, 2);
  u16(bytes, 16);
  bytes += "data";
  u32(bytes, data);
  bytes.append(reinterpret_cast<const char*>(samples.data()), data);
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(f);
  return path;
}

// Opens the target chip's menu, chooses "Learn from reference file..." with the keyboard, and
// runs `inDialog` with the file dialog from inside the dialog's own loop.
void LearnFromFile(HWND child, std::function<void(HWND dialog)> inDialog) {
  bool done = false;
  Later(300, [child, inDialog, &done] {
    for (int i = 0; i < 8; ++i) PostMessageW(child, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(child, WM_KEYDOWN, VK_RETURN, 0);
    Later(1000, [inDialog, &done] {
      inDialog(OpenDialog());
      done = true;
    });
  });
  Click(child, kChipX, kChipY);
  Pump(3000, [&] { return done && OpenDialog() == nullptr; });
}

bool StateHolds(const Plugin& plugin, const std::string& text) {
  std::vector<std::uint8_t> bytes;
  if (!plugin.GetState(bytes)) return false;
  const std::string state(bytes.begin(), bytes.end());
  return state.find(text) != std::string::npos;
}

TEST_F(EditorWindows, FileDialogCancelledAndAnswered) {
  IPlugView* view = Open();
  ASSERT_NE(view, nullptr);
  HWND child = Child();
  bool shown = false;
  LearnFromFile(child, [&](HWND dialog) {
    shown = dialog != nullptr;
    if (dialog) PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  ASSERT_TRUE(shown) << "no file dialog";
  EXPECT_EQ(OpenDialog(), nullptr);
  Pump(300);
  EXPECT_FALSE(StateHolds(plugin, kNoiseName));

  const std::wstring file = WriteNoiseWav();
  shown = false;
  LearnFromFile(child, [&](HWND dialog) {
    shown = dialog != nullptr;
    if (!dialog) return;
    // The explorer-style dialog's file name box.
    SetDlgItemTextW(dialog, 0x047C, file.c_str());
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  });
  ASSERT_TRUE(shown) << "no file dialog";
  // The file is analysed in the background; the learned target takes the file's name (the wide
  // name from the dialog, UTF-8 inside, opened again by its wide name).
  Pump(8000, [&] { return StateHolds(plugin, kNoiseName); });
  EXPECT_TRUE(StateHolds(plugin, kNoiseName));
  Close(view);
  DeleteFileW(file.c_str());
}

// The same fixed states as the Linux build's editor view test, in the same order and with the same
// time to settle: the frames must be the Linux frames. Both draw with the same cairo, pixman and
// FreeType versions (Debian's sources) from the same code, and the logo's script replays the
// paths librsvg drew; the correcting state's curves come from an offline rendering, which does not
// depend on the worker's timing. Measured, every frame is identical to the bit, so no difference
// is allowed: even one level on one pixel has shown a fault (redraws that covered an edge pixel in
// part mixed old and new frames).
TEST_F(EditorWindows, FramesOfFixedStatesEqualTheLinuxFrames) {
#if !defined(ONDIVALE_NATIVE_FRAMES_DIR)
  GTEST_SKIP() << "no Linux build (ONDIVALE_NATIVE_BUILD) to compare with";
#else
  struct State {
    const char* name;
    int width;
    int height;
    bool bypassed;
    bool correcting;  // live curves from the fixed signal, correcting
  };
  for (const State& s : {State{"idle", 640, 400, false, false}, State{"idle-1.5", 960, 600, false, false},
                         State{"bypassed", 640, 400, true, false}, State{"correcting", 640, 400, false, true}}) {
    const std::string path = std::string(ONDIVALE_NATIVE_FRAMES_DIR "/") + s.name + ".png";
    cairo_surface_t* linux = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(linux) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(linux);
      GTEST_SKIP() << "the Linux build has no frame " << path;
    }
    ASSERT_EQ(plugin.Controller()->setParamNormalized(0, s.bypassed ? 1.0 : 0.0), kResultOk);  // Bypass
    IPlugView* view = Open();
    ASSERT_NE(view, nullptr);
    ViewRect r{0, 0, s.width, s.height};
    ASSERT_EQ(view->onSize(&r), kResultOk);
    if (s.correcting) {
      ASSERT_TRUE(test_support::RenderFixedSignalCorrecting(plugin, 4, 6, [](int ms) { Pump(ms); }));  // Correct
    }
    Pump(600);
    FrameImage image;
    ASSERT_TRUE(image.Read(Child()));
    ASSERT_EQ(image.width, cairo_image_surface_get_width(linux)) << s.name;
    ASSERT_EQ(image.height, cairo_image_surface_get_height(linux)) << s.name;
    cairo_surface_flush(linux);
    const unsigned char* data = cairo_image_surface_get_data(linux);
    const int stride = cairo_image_surface_get_stride(linux);
    int maxDiff = 0;
    long differing = 0;
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x) {
        const std::uint32_t l = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
        const std::uint32_t w =
            image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)];
        int d = 0;
        for (int shift : {0, 8, 16})
          d = std::max(d, std::abs(static_cast<int>((l >> shift) & 0xFF) - static_cast<int>((w >> shift) & 0xFF)));
        maxDiff = std::max(maxDiff, d);
        differing += d > 0;
      }
    cairo_surface_destroy(linux);
    const long pixels = static_cast<long>(image.width) * image.height;
    std::printf("%s: %ld of %ld pixels differ, at most %d levels\n", s.name, differing, pixels, maxDiff);
    EXPECT_EQ(maxDiff, 0) << s.name;
    EXPECT_EQ(differing, 0) << s.name;
    Close(view);
  }
#endif
}

}  // namespace
