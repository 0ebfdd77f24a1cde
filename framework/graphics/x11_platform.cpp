// Linux only; the Windows window is win32_platform.cpp.
#if !defined(_WIN32)

#include "framework/graphics/x11_platform.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XShm.h>
#include <X11/keysym.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "framework/graphics/cairo_canvas.h"
#include "framework/graphics/fonts.h"
#include "framework/graphics/text_entry.h"

namespace iplug::igraphics {

namespace {

// X errors on our own connection (a parent the host destroyed first, say) must not end the
// host: while we make calls that can fail, errors are ignored and the previous handler is
// restored afterwards.
int gTrappedErrors = 0;
int IgnoreXError(Display*, XErrorEvent*) {
  ++gTrappedErrors;
  return 0;
}

class ScopedErrorTrap {
 public:
  explicit ScopedErrorTrap(Display* d) : mDisplay(d) {
    XSync(mDisplay, False);
    mPrevious = XSetErrorHandler(IgnoreXError);
    mErrorsBefore = gTrappedErrors;
  }
  // Whether a call since the trap was set failed (after an XSync).
  bool Failed() const { return gTrappedErrors != mErrorsBefore; }
  ~ScopedErrorTrap() {
    XSync(mDisplay, False);
    XSetErrorHandler(mPrevious);
  }
  ScopedErrorTrap(const ScopedErrorTrap&) = delete;
  ScopedErrorTrap& operator=(const ScopedErrorTrap&) = delete;

 private:
  Display* mDisplay;
  int (*mPrevious)(Display*, XErrorEvent*) = nullptr;
  int mErrorsBefore = 0;
};

// A keysym as Unicode text, or empty for keys that type nothing.
std::string KeysymText(KeySym sym) {
  char32_t cp = 0;
  if (sym >= 0x20 && sym <= 0x7E)
    cp = static_cast<char32_t>(sym);
  else if (sym >= 0xA0 && sym <= 0xFF)
    cp = static_cast<char32_t>(sym);
  else if ((sym & 0xFF000000) == 0x01000000)
    cp = static_cast<char32_t>(sym & 0x00FFFFFF);
  else if (sym >= XK_KP_0 && sym <= XK_KP_9)
    cp = static_cast<char32_t>('0' + (sym - XK_KP_0));
  else if (sym == XK_KP_Decimal)
    cp = '.';
  else if (sym == XK_KP_Subtract)
    cp = '-';
  else if (sym == XK_KP_Add)
    cp = '+';
  std::string out;
  if (cp >= 0x20) AppendUtf8(out, cp);
  return out;
}

unsigned FontCursorFor(ECursor c) {
  switch (c) {
    case ECursor::ARROW:
      return XC_left_ptr;
    case ECursor::IBEAM:
      return XC_xterm;
    case ECursor::WAIT:
      return XC_watch;
    case ECursor::CROSS:
      return XC_crosshair;
    case ECursor::UPARROW:
      return XC_sb_up_arrow;
    case ECursor::SIZENWSE:
      return XC_bottom_right_corner;
    case ECursor::SIZENESW:
      return XC_bottom_left_corner;
    case ECursor::SIZEWE:
      return XC_sb_h_double_arrow;
    case ECursor::SIZENS:
      return XC_sb_v_double_arrow;
    case ECursor::SIZEALL:
      return XC_fleur;
    case ECursor::INO:
      return XC_X_cursor;
    case ECursor::HAND:
      return XC_hand2;
  }
  return XC_left_ptr;
}

// Pass button 0 for motion and wheel events. In X, the state of a button event is the one just
// before it, so a fresh press is not yet in the mask and has to come from the button number.
IMouseMod ModFromState(unsigned state, unsigned button) {
  IMouseMod m;
  // The pressed button itself decides L and R; for motion, the held buttons.
  if (button != 0) {
    m.L = button == 1;
    m.R = button == 3;
  } else {
    m.L = (state & Button1Mask) != 0;
    m.R = (state & Button3Mask) != 0;
  }
  m.S = (state & ShiftMask) != 0;
  m.C = (state & ControlMask) != 0;
  m.A = (state & Mod1Mask) != 0;
  return m;
}

constexpr IColor kMenuBackground{255, 36, 36, 36};
constexpr IColor kMenuBorder{255, 70, 70, 70};
constexpr IColor kMenuHover{255, 60, 60, 60};
constexpr IColor kMenuText{255, 235, 235, 235};
constexpr IColor kMenuDisabled{255, 120, 120, 120};

}  // namespace

struct X11Platform::Impl {
  X11Platform& owner;
  Display* display = nullptr;
  int screen = 0;
  Window parent = 0;
  Window window = 0;
  Visual* visual = nullptr;
  int width = 1;  // the editor's size; the window may be larger (the host's frame)
  int height = 1;
  int hostWidth = 0;
  int hostHeight = 0;
  unsigned long bandPixel = 0;  // what the window shows beside the editor
  bool bandPixelSet = false;
  cairo_surface_t* back = nullptr;  // what the editor shows, at editor size
  // With MIT-SHM the back buffer lies in memory shared with a server on this machine, and a
  // frame goes to the window without being copied through the connection.
  XImage* shmImage = nullptr;
  XShmSegmentInfo shmInfo{};
  bool shmTried = false;
  bool shmUsable = false;
  struct PixelRect {
    int x, y, w, h;
  };
  std::vector<PixelRect> shmPending;  // puts of the shared image the server may not have done yet
  int shmCompletionType = -1;         // the event the server sends when it has done a put
  unsigned long lastPutSerial = 0;    // the request number of the last put
  unsigned long shmWaits = 0;
  bool inFrame = false;  // between a frame's first region and FrameRendered
  GC gc = nullptr;
  std::map<unsigned, Cursor> cursors;
  Atom wmProtocols = 0;
  Atom wmDelete = 0;
  bool keyboardGrabbed = false;
  bool pointerGrabbed = false;

  // ---- menus ----
  struct MenuWindow {
    Window win = 0;
    // Not owned: the menu passed to OpenPopupMenu, or one of its submenus, must stay alive while
    // this window is open.
    IPopupMenu* menu = nullptr;
    int x = 0, y = 0, w = 0, h = 0;  // root coordinates, physical pixels
    // Index of the item under the pointer, or -1 for none.
    int hover = -1;
    std::vector<int> itemTop;  // per item, and one more for the bottom
  };
  // Ordered by depth: the window at level n + 1 was opened from an item at level n. Closing
  // therefore works from the back.
  std::vector<MenuWindow> menus;  // the root menu, then open submenus
  // Set by the first press inside a menu and cleared when the last menu closes, so MenuClick can
  // tell a real choice from the release of the opening click.
  bool pressedInMenu = false;

  // ---- file chooser ----
  ChildProcess chooser;
  std::string chooserOutput;
  // Set while a chooser process is running; OnTimer takes it out before calling it.
  std::function<void(const std::string&)> chooserDone;
  std::vector<std::function<void(const std::string&)>> cancelled;  // answered empty on the next frame

  explicit Impl(X11Platform& o) : owner(o) {}

  // Physical pixels per layout unit, or 1 when no graphics object is attached.
  float Scale() const { return owner.mGraphics ? owner.mGraphics->GetTotalScale() : 1.0f; }

  void CreateBackBuffer() {
    if (back) cairo_surface_destroy(back);
    back = nullptr;
    DestroyShm();
    if (CreateShmBackBuffer()) return;
    back = cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(1, width), std::max(1, height));
  }

  void DestroyShm() {
    shmPending.clear();
    if (!shmImage) return;
    XShmDetach(display, &shmInfo);
    XSync(display, False);
    shmImage->data = nullptr;
    XDestroyImage(shmImage);
    shmImage = nullptr;
    shmdt(shmInfo.shmaddr);
    shmInfo = XShmSegmentInfo{};
  }

  // The back buffer as a shared-memory image the server reads directly; false (and nothing
  // made) when the server has no MIT-SHM, cannot attach the segment (a remote display), or its
  // image layout is not cairo's.
  bool CreateShmBackBuffer() {
    if (!display || !window) return false;
    if (!shmTried) {
      shmTried = true;
      shmUsable = XShmQueryExtension(display) == True;
      if (shmUsable) shmCompletionType = XShmGetEventBase(display) + ShmCompletion;
    }
    if (!shmUsable) return false;
    const int w = std::max(1, width);
    const int h = std::max(1, height);
    XImage* xi = XShmCreateImage(display, visual, static_cast<unsigned>(DefaultDepth(display, screen)), ZPixmap,
                                 nullptr, &shmInfo, static_cast<unsigned>(w), static_cast<unsigned>(h));
    if (!xi) return false;
    const bool layout = xi->bits_per_pixel == 32 && xi->byte_order == LSBFirst &&
                        xi->bytes_per_line == cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, w);
    const int id =
        layout ? shmget(IPC_PRIVATE, static_cast<size_t>(xi->bytes_per_line) * static_cast<size_t>(h), IPC_CREAT | 0600)
               : -1;
    void* addr = id >= 0 ? shmat(id, nullptr, 0) : reinterpret_cast<void*>(-1);
    bool attached = false;
    if (addr != reinterpret_cast<void*>(-1)) {
      shmInfo.shmid = id;
      shmInfo.shmaddr = static_cast<char*>(addr);
      shmInfo.readOnly = False;
      xi->data = shmInfo.shmaddr;
      // A server elsewhere refuses the segment with an error, which the trap swallows.
      {
        ScopedErrorTrap trap(display);
        attached = XShmAttach(display, &shmInfo) == True;
        XSync(display, False);
        attached = attached && !trap.Failed();
      }
    }
    // The segment goes away once both sides let go of it.
    if (id >= 0) shmctl(id, IPC_RMID, nullptr);
    if (!attached) {
      if (addr != reinterpret_cast<void*>(-1)) shmdt(addr);
      xi->data = nullptr;
      XDestroyImage(xi);
      shmInfo = XShmSegmentInfo{};
      shmUsable = false;  // nor the next time
      return false;
    }
    shmImage = xi;
    back = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(xi->data), CAIRO_FORMAT_RGB24, w, h,
                                               xi->bytes_per_line);
    if (cairo_surface_status(back) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(back);
      back = nullptr;
      DestroyShm();
      return false;
    }
    return true;
  }

  // Copies part of a cairo image (32 bits per pixel, native byte order) to a window: the
  // server converts it to the window's visual.
  void PutImage(Window win, cairo_surface_t* image, int x, int y, int w, int h) {
    // A missing image or window makes this a no-op, which lets Render and Present run when no
    // window was created.
    if (!image || !win) return;
    // Cairo must finish pending drawing before its pixel memory is read directly.
    cairo_surface_flush(image);
    const int iw = cairo_image_surface_get_width(image);
    const int ih = cairo_image_surface_get_height(image);
    // Limits the rectangle to the image, since callers round outwards and may pass an edge. With
    // an image 100 wide, x = 95 and w = 10 become x = 95 and w = 5. The order matters: the size
    // limits use the already clamped x and y.
    x = std::clamp(x, 0, iw);
    y = std::clamp(y, 0, ih);
    w = std::clamp(w, 0, iw - x);
    h = std::clamp(h, 0, ih - y);
    if (w == 0 || h == 0) return;
    // The XImage wraps cairo's memory without copying it, so the image must outlive the XPutImage
    // call. The stride comes from cairo because rows may be padded.
    XImage* xi = XCreateImage(display, visual, static_cast<unsigned>(DefaultDepth(display, screen)), ZPixmap, 0,
                              reinterpret_cast<char*>(cairo_image_surface_get_data(image)), static_cast<unsigned>(iw),
                              static_cast<unsigned>(ih), 32, cairo_image_surface_get_stride(image));
    if (!xi) return;
    xi->byte_order = LSBFirst;  // cairo's pixels are native 32-bit words: B, G, R, X in memory here
    XPutImage(display, win, gc, xi, x, y, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
    // XDestroyImage frees the data pointer as well; clearing it first leaves the pixels to the
    // cairo surface that owns them.
    xi->data = nullptr;  // cairo's
    XDestroyImage(xi);
    XFlush(display);
  }

  void Present(int x, int y, int w, int h) {
    if (!shmImage || !back) {
      PutImage(window, back, x, y, w, h);
      return;
    }
    cairo_surface_flush(back);
    x = std::clamp(x, 0, shmImage->width);
    y = std::clamp(y, 0, shmImage->height);
    w = std::clamp(w, 0, shmImage->width - x);
    h = std::clamp(h, 0, shmImage->height - y);
    if (w == 0 || h == 0) return;
    // The server tells when it is done with the pixels; the next frame's events usually bring it
    // before that frame draws, so that no round trip is needed.
    lastPutSerial = NextRequest(display);
    XShmPutImage(display, window, gc, shmImage, x, y, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), True);
    if (shmPending.size() >= 64) WaitForShm(0, 0, shmImage->width, shmImage->height);
    shmPending.push_back({x, y, w, h});
    // Sent with the frame's other regions (FrameRendered), or by the event loop after an expose.
    if (!inFrame) XFlush(display);
  }

  // The server has done every put up to the one `ev` answers.
  void ShmCompleted(const XEvent& ev) {
    const auto& done = reinterpret_cast<const XShmCompletionEvent&>(ev);
    if (shmImage && done.shmseg == shmInfo.shmseg && ev.xany.serial >= lastPutSerial) shmPending.clear();
  }

  // The server reads the shared pixels some time after the request: drawing over pixels of a
  // put it has not told done waits until it has (one round trip; the regions of one frame do
  // not overlap).
  void WaitForShm(int x, int y, int w, int h) {
    for (const PixelRect& p : shmPending) {
      if (x < p.x + p.w && p.x < x + w && y < p.y + p.h && p.y < y + h) {
        ++shmWaits;
        XSync(display, False);
        shmPending.clear();
        return;
      }
    }
  }

  // ---- the band beside the editor ----

  static unsigned long Channel(int v, unsigned long mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1UL) == 0) ++shift;
    const unsigned long max = mask >> shift;
    return ((static_cast<unsigned long>(std::clamp(v, 0, 255)) * max + 127) / 255) << shift;
  }

  void SizeWindow() {
    if (!display || !window) return;
    const int w = std::max(width, hostWidth);
    const int h = std::max(height, hostHeight);
    XResizeWindow(display, window, static_cast<unsigned>(w), static_cast<unsigned>(h));
    ClearBand();
  }

  // Follows the panel's colour; the server fills the band from the window's background.
  void UpdateBand() {
    if (!display || !window || !owner.mGraphics) return;
    const IColor& c = owner.mGraphics->GetPanelBackgroundColour();
    const unsigned long pixel =
        Channel(c.R, visual->red_mask) | Channel(c.G, visual->green_mask) | Channel(c.B, visual->blue_mask);
    if (bandPixelSet && pixel == bandPixel) return;
    bandPixel = pixel;
    bandPixelSet = true;
    XSetWindowBackground(display, window, pixel);
    ClearBand();
  }

  void ClearBand() {
    const int w = std::max(width, hostWidth);
    const int h = std::max(height, hostHeight);
    if (w > width)
      XClearArea(display, window, width, 0, static_cast<unsigned>(w - width), static_cast<unsigned>(h), False);
    if (h > height)
      XClearArea(display, window, 0, height, static_cast<unsigned>(width), static_cast<unsigned>(h - height), False);
    XFlush(display);
  }

  // ---- menus ----

  static constexpr float kItemH = 22.0f;
  static constexpr float kSepH = 9.0f;
  static constexpr float kPad = 4.0f;
  static constexpr float kTextSize = 13.0f;

  IText MenuText(const IColor& c) const { return IText(kTextSize, c, "Roboto-Regular", EAlign::Near); }

  // Fills itemTop, w and h in physical pixels from unscaled row heights. An item, a separator and
  // an item at scale 1 give tops 4, 26, 35 and 57 and height 61; at scale 1.5 they give 6, 39, 53
  // and 86 and height 92. Must run before Place, which needs the size.
  void Layout(MenuWindow& m) {
    const float s = Scale();
    FontManager& fonts = owner.mGraphics->GetFonts();
    float widest = 0.0f;
    float y = kPad;
    m.itemTop.clear();
    for (int i = 0; i < m.menu->NItems(); ++i) {
      const IPopupMenu::Item* item = m.menu->GetItem(i);
      // The running sum is rounded rather than each height, so rounding errors do not add up over
      // a long menu.
      m.itemTop.push_back(static_cast<int>(std::lround(y * s)));
      y += item->GetIsSeparator() ? kSepH : kItemH;
      widest = std::max(widest, fonts.MeasureText(MenuText(kMenuText), item->GetText()));
    }
    // The extra entry closes the last row, so row i always spans itemTop[i] to itemTop[i + 1]
    // without a special case.
    m.itemTop.push_back(static_cast<int>(std::lround(y * s)));
    // The 48 units added to the widest text cover the insets of 22 on the left and 20 on the right
    // that DrawMenu leaves for the check mark and the submenu arrow. Text of 50 units gives 98, so
    // the minimum of 120 applies; text of 100 gives 148.
    m.w = static_cast<int>(std::ceil((std::max(widest + 22.0f + 26.0f, 120.0f)) * s));
    m.h = static_cast<int>(std::ceil((y + kPad) * s));
  }

  // Chooses a position that keeps the menu on the screen. altX is the left edge to use when the
  // right side has no room, with a negative value meaning to push against the screen edge;
  // altBottom is the bottom edge to use when there is no room below.
  void Place(MenuWindow& m, int x, int y, int altX, int altBottom) {
    const int sw = DisplayWidth(display, screen);
    const int sh = DisplayHeight(display, screen);
    if (x + m.w > sw) x = altX >= 0 ? altX : sw - m.w;
    x = std::clamp(x, 0, std::max(0, sw - m.w));
    // With a screen 1080 high, y = 1000, a menu 200 high and altBottom = 980, the menu moves up to
    // y = 780. If it does not fit above either, it is pushed against the bottom edge.
    if (y + m.h > sh) y = (altBottom - m.h >= 0) ? altBottom - m.h : sh - m.h;
    y = std::max(0, std::min(y, sh - m.h));
    // A menu taller than the screen starts at 0 and is cut to the screen height; itemTop is left
    // as it was, so the rows beyond are not visible.
    m.h = std::min(m.h, sh);
    m.x = x;
    m.y = y;
  }

  void OpenMenuWindow(MenuWindow m) {
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = BlackPixel(display, screen);
    a.event_mask =
        ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | LeaveWindowMask | KeyPressMask;
    m.win = XCreateWindow(display, RootWindow(display, screen), m.x, m.y, static_cast<unsigned>(m.w),
                          static_cast<unsigned>(m.h), 0, CopyFromParent, InputOutput, CopyFromParent,
                          CWOverrideRedirect | CWBackPixel | CWEventMask, &a);
    XMapRaised(display, m.win);
    menus.push_back(m);
    DrawMenu(menus.back());
  }

  void DrawMenu(MenuWindow& m) {
    if (!m.win) return;
    const float s = Scale();
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(1, m.w), std::max(1, m.h));
    cairo_t* cr = cairo_create(image);
    {
      CairoCanvas canvas(cr, 1.0, owner.mGraphics->GetFonts());
      const IRECT all(0, 0, static_cast<float>(m.w), static_cast<float>(m.h));
      canvas.SetClip(all);
      canvas.FillRect(kMenuBackground, all, 1.0f);
      canvas.DrawRect(kMenuBorder, all.GetPadded(-0.5f), 1.0f, 1.0f);
      for (int i = 0; i < m.menu->NItems(); ++i) {
        const IPopupMenu::Item* item = m.menu->GetItem(i);
        const auto top = static_cast<float>(m.itemTop[static_cast<size_t>(i)]);
        const auto bottom = static_cast<float>(m.itemTop[static_cast<size_t>(i) + 1]);
        const IRECT row(1.0f, top, static_cast<float>(m.w) - 1.0f, bottom);
        if (item->GetIsSeparator()) {
          canvas.FillRect(kMenuBorder, IRECT(6.0f * s, row.MH() - 0.5f * s, row.R - 6.0f * s, row.MH() + 0.5f * s),
                          1.0f);
          continue;
        }
        const bool enabled = item->GetEnabled() && !item->GetIsTitle();
        if (i == m.hover && enabled) canvas.FillRect(kMenuHover, row, 1.0f);
        IText t = MenuText(enabled ? kMenuText : kMenuDisabled).WithSize(kTextSize * s);
        canvas.DrawText(t, item->GetText(), IRECT(22.0f * s, top, row.R - 20.0f * s, bottom));
        if (item->GetChecked()) {
          const float cx = 11.0f * s;
          const float cy = row.MH();
          canvas.PathClear();
          canvas.PathMoveTo(cx - 4.0f * s, cy);
          canvas.PathLineTo(cx - 1.0f * s, cy + 3.0f * s);
          canvas.PathLineTo(cx + 4.5f * s, cy - 3.5f * s);
          canvas.PathStroke(t.mFGColor, 1.5f * s, 1.0f);
        }
        if (item->GetSubmenu()) {
          const float ax = row.R - 10.0f * s;
          const float cy = row.MH();
          canvas.FillTriangle(t.mFGColor, ax - 3.0f * s, cy - 4.0f * s, ax - 3.0f * s, cy + 4.0f * s, ax + 2.0f * s, cy,
                              1.0f);
        }
      }
    }
    cairo_destroy(cr);
    PutImage(m.win, image, 0, 0, m.w, m.h);
    cairo_surface_destroy(image);
  }

  // Closes the deepest windows first until only level windows remain. Level 0 closes the whole
  // menu and also releases the grabs; it does so even if no menu was open. It tells mGraphics
  // nothing, which is left to MenuClick and Dismiss.
  void CloseMenusFrom(size_t level) {
    while (menus.size() > level) {
      MenuWindow& m = menus.back();
      XDestroyWindow(display, m.win);
      menus.pop_back();
    }
    if (menus.empty()) {
      XUngrabPointer(display, CurrentTime);
      if (!keyboardGrabbed) XUngrabKeyboard(display, CurrentTime);
      XFlush(display);
      pressedInMenu = false;
    }
  }

  // The menu window and item at root position (x, y); false when outside every menu.
  bool MenuAt(int x, int y, size_t& level, int& item) const {
    // Submenus overlap their parent by 2 pixels, so the search starts with the deepest one, which
    // lies on top.
    for (size_t l = menus.size(); l-- > 0;) {
      const MenuWindow& m = menus[l];
      if (x < m.x || y < m.y || x >= m.x + m.w || y >= m.y + m.h) continue;
      level = l;
      // Stays -1 over the padding above the first row or below the last, where the point is inside
      // the menu but on no item. With tops 4, 26, 35 and 57, ly = 30 gives item 1 and ly = 2 gives
      // -1.
      item = -1;
      const int ly = y - m.y;
      for (size_t i = 0; i + 1 < m.itemTop.size(); ++i)
        if (ly >= m.itemTop[i] && ly < m.itemTop[i + 1]) item = static_cast<int>(i);
      return true;
    }
    return false;
  }

  void MenuHover(int rx, int ry) {
    size_t level;
    int item;
    if (!MenuAt(rx, ry, level, item)) return;
    MenuWindow& m = menus[level];
    if (m.hover != item) {
      m.hover = item;
      DrawMenu(m);
    }
    IPopupMenu::Item* it = item >= 0 ? m.menu->GetItem(item) : nullptr;
    if (it && it->GetSubmenu() && it->GetEnabled()) {
      if (menus.size() > level + 1 && menus[level + 1].menu == it->GetSubmenu()) return;
      CloseMenusFrom(level + 1);
      MenuWindow sub;
      sub.menu = it->GetSubmenu();
      Layout(sub);
      const MenuWindow& parentMenu = menus[level];
      Place(sub, parentMenu.x + parentMenu.w - 2,
            parentMenu.y + parentMenu.itemTop[static_cast<size_t>(item)] - static_cast<int>(kPad * Scale()),
            parentMenu.x - sub.w + 2, parentMenu.y + parentMenu.itemTop[static_cast<size_t>(item) + 1]);
      OpenMenuWindow(sub);
    } else if (it) {
      CloseMenusFrom(level + 1);
    }
  }

  // A press or release at root (x, y) while a menu is open.
  void MenuClick(int rx, int ry, bool press) {
    size_t level;
    int item;
    if (!MenuAt(rx, ry, level, item)) {
      if (press) Dismiss();
      return;
    }
    if (press)
      pressedInMenu = true;
    else if (!pressedInMenu)
      return;  // the release of the click that opened the menu
    IPopupMenu* menu = menus[level].menu;
    IPopupMenu::Item* it = item >= 0 ? menu->GetItem(item) : nullptr;
    if (!it || !it->IsChoosable() || it->GetSubmenu()) return;
    menu->SetChosenItemIdx(item);
    CloseMenusFrom(0);
    if (owner.mGraphics) owner.mGraphics->OnPopupMenuClosed(menu);
  }

  // Closes all menus and reports null, meaning that nothing was chosen.
  void Dismiss() {
    CloseMenusFrom(0);
    if (owner.mGraphics) owner.mGraphics->OnPopupMenuClosed(nullptr);
  }

  bool IsMenuWindow(Window w) const {
    return std::any_of(menus.begin(), menus.end(), [w](const MenuWindow& m) { return m.win == w; });
  }

  MenuWindow* FindMenu(Window w) {
    for (auto& m : menus)
      if (m.win == w) return &m;
    return nullptr;
  }

  // ---- events ----

  void HandleEvent(XEvent& ev) {
    if (shmCompletionType >= 0 && ev.type == shmCompletionType) {
      ShmCompleted(ev);
      return;
    }
    IGraphics* g = owner.mGraphics;
    if (!g) return;
    if (box.win && ev.xany.window == box.win) {
      HandleBoxEvent(ev);
      return;
    }
    if (box.win && box.top && ev.xany.window == box.top) {
      if (ev.type == UnmapNotify) XUnmapWindow(display, box.win);
      if (ev.type == MapNotify) XMapRaised(display, box.win);
      XFlush(display);
      return;
    }
    if (!menus.empty() && (IsMenuWindow(ev.xany.window) || ev.xany.window == RootWindow(display, screen))) {
      HandleMenuEvent(ev);
      return;
    }
    if (ev.xany.window != window) return;
    switch (ev.type) {
      case Expose:
        Present(ev.xexpose.x, ev.xexpose.y, ev.xexpose.width, ev.xexpose.height);
        break;
      case ButtonPress: {
        const unsigned b = ev.xbutton.button;
        const auto x = static_cast<float>(ev.xbutton.x);
        const auto y = static_cast<float>(ev.xbutton.y);
        if (b == 4 || b == 5) {
          g->OnMouseWheel(x, y, ModFromState(ev.xbutton.state, 0), b == 4 ? 1.0f : -1.0f);
        } else if (b <= 3) {
          g->OnMouseDown(x, y, ModFromState(ev.xbutton.state, b), static_cast<double>(ev.xbutton.time));
        }
        break;
      }
      case ButtonRelease: {
        const unsigned b = ev.xbutton.button;
        if (b <= 3)
          g->OnMouseUp(static_cast<float>(ev.xbutton.x), static_cast<float>(ev.xbutton.y),
                       ModFromState(ev.xbutton.state, b));
        break;
      }
      case MotionNotify: {
        // Only the latest position of a burst matters.
        while (XCheckTypedWindowEvent(display, window, MotionNotify, &ev)) {}
        g->OnMouseMove(static_cast<float>(ev.xmotion.x), static_cast<float>(ev.xmotion.y),
                       ModFromState(ev.xmotion.state, 0));
        break;
      }
      case LeaveNotify:
        if (ev.xcrossing.mode == NotifyNormal) g->OnMouseLeave();
        break;
      case KeyPress:
        HandleKey(ev.xkey);
        break;
      case SelectionNotify:
        TakePaste(ev.xselection);
        break;
      default:
        break;
    }
  }

  void HandleMenuEvent(XEvent& ev) {
    switch (ev.type) {
      case Expose:
        if (MenuWindow* m = FindMenu(ev.xany.window)) DrawMenu(*m);
        break;
      case MotionNotify:
        while (XCheckTypedEvent(display, MotionNotify, &ev)) {}
        MenuHover(ev.xmotion.x_root, ev.xmotion.y_root);
        break;
      case ButtonPress:
        if (ev.xbutton.button >= 4) break;
        MenuClick(ev.xbutton.x_root, ev.xbutton.y_root, true);
        break;
      case ButtonRelease:
        if (ev.xbutton.button >= 4) break;
        MenuClick(ev.xbutton.x_root, ev.xbutton.y_root, false);
        break;
      case KeyPress: {
        KeySym sym = XLookupKeysym(&ev.xkey, 0);
        if (sym == XK_Escape) Dismiss();
        break;
      }
      default:
        break;
    }
  }

  void HandleKey(XKeyEvent& key) {
    IGraphics* g = owner.mGraphics;
    if (!g || !g->IsTextEntryOpen()) return;
    KeySym sym = 0;
    char buf[16];
    XLookupString(&key, buf, sizeof buf, &sym, nullptr);
    switch (sym) {
      case XK_Return:
      case XK_KP_Enter:
        g->OnKey(EKey::kEnter);
        break;
      case XK_Escape:
        g->OnKey(EKey::kEscape);
        break;
      case XK_BackSpace:
        g->OnKey(EKey::kBackspace);
        break;
      case XK_Delete:
      case XK_KP_Delete:
        g->OnKey(EKey::kDelete);
        break;
      case XK_Left:
      case XK_KP_Left:
        g->OnKey(EKey::kLeft);
        break;
      case XK_Right:
      case XK_KP_Right:
        g->OnKey(EKey::kRight);
        break;
      case XK_Home:
      case XK_KP_Home:
        g->OnKey(EKey::kHome);
        break;
      case XK_End:
      case XK_KP_End:
        g->OnKey(EKey::kEnd);
        break;
      case XK_Insert:
      case XK_KP_Insert:
        if (key.state & ShiftMask) RequestPaste(key.time);
        break;
      default: {
        if (key.state & ControlMask) {
          if (sym == XK_a || sym == XK_A) g->OnKey(EKey::kSelectAll);
          if (sym == XK_v || sym == XK_V) RequestPaste(key.time);
          break;
        }
        const std::string text = KeysymText(sym);
        if (!text.empty()) g->OnKey(EKey::kChar, text);
        break;
      }
    }
  }

  // ---- paste ----
  // The clipboard's text is asked for and arrives later as a SelectionNotify on the editor's
  // window; it is typed into the open entry (line breaks and tabs left out).

  void RequestPaste(Time time) {
    if (!display || !window) return;
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom selection = XGetSelectionOwner(display, clipboard) != 0 ? clipboard : XA_PRIMARY;
    XConvertSelection(display, selection, XInternAtom(display, "UTF8_STRING", False),
                      XInternAtom(display, "ONDIVALE_PASTE", False), window, time);
    XFlush(display);
  }

  void TakePaste(const XSelectionEvent& ev) {
    IGraphics* g = owner.mGraphics;
    if (ev.property == 0 || !g) return;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, ev.property, 0, 1 << 16, True, AnyPropertyType, &type, &format, &items,
                           &after, &data) != Success)
      return;
    std::string text;
    if (data && format == 8) {
      for (unsigned long i = 0; i < items; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c != '\n' && c != '\r' && c != '\t' && c != '\0') text += c;
      }
    }
    if (data) XFree(data);
    if (!text.empty() && g->IsTextEntryOpen()) g->OnKey(EKey::kChar, text);
  }

  // ---- message box ----
  // A window of its own, served from ProcessEvents like the editor's: the host's run loop goes
  // on while it is open, and the answer reaches IGraphics when it closes.

  static constexpr int kBoxLineH = 18;
  struct BoxButton {
    const char* label;
    EMsgBoxResult result;
    IRECT r;
  };
  struct Box {
    Window win = 0;
    Window top = 0;  // the host's top-level window, followed while the box is open
    EMsgBoxType type = kMB_OK;
    EMsgBoxResult closed = kOK;  // the answer when the box is closed without a button
    std::vector<std::string> lines;
    std::vector<BoxButton> buttons;
    int w = 0, h = 0;
    int focus = 0;
    int hover = -1;
    int pressed = -1;
    cairo_surface_t* image = nullptr;
  } box;

  void OpenBox(std::string_view text, std::string_view title, EMsgBoxType type);
  void DrawBox();
  int BoxButtonAt(int px, int py) const;
  void HandleBoxEvent(XEvent& ev);
  // Closes the window without answering.
  void CloseBox();
  void AnswerBox(EMsgBoxResult result);
};

namespace {

// Greedy word wrap by measured width; words longer than a line stay whole.
std::vector<std::string> Wrap(FontManager& fonts, const IText& style, std::string_view text, float width) {
  std::vector<std::string> lines;
  size_t start = 0;
  // The test includes the end position, so empty text gives one empty line and a trailing newline
  // gives a last empty line. MessageBox thus has at least one line to size itself by.
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view para = text.substr(start, nl - start);
    std::string line;
    size_t p = 0;
    while (p < para.size()) {
      size_t sp = para.find(' ', p);
      if (sp == std::string_view::npos) sp = para.size();
      const std::string word(para.substr(p, sp - p));
      std::string candidate = line;
      if (!candidate.empty()) candidate += ' ';
      candidate += word;
      // A line breaks only if it already holds something; a word wider than the limit therefore
      // gets its own line instead of causing an endless or empty break.
      if (!line.empty() && fonts.MeasureText(style, candidate) > width) {
        lines.push_back(line);
        line = word;
      } else {
        line = candidate;
      }
      p = sp + 1;
    }
    lines.push_back(line);
    start = nl + 1;
  }
  return lines;
}

}  // namespace

void X11Platform::Impl::OpenBox(std::string_view text, std::string_view title, EMsgBoxType type) {
  CloseBox();
  const EMsgBoxResult closed = type == kMB_YESNO ? kNO : kOK;
  if (!display || !owner.mGraphics) {
    if (owner.mGraphics) owner.mGraphics->OnMessageBoxClosed(closed);
    return;
  }
  FontManager& fonts = owner.mGraphics->GetFonts();
  const IText body(13.0f, IColor(255, 235, 235, 235), "Roboto-Regular", EAlign::Near);
  box.lines = Wrap(fonts, body, text, 380.0f);
  box.type = type;
  box.closed = closed;
  const int w = 420;
  const int h = 24 + kBoxLineH * static_cast<int>(box.lines.size()) + 24 + 28 + 16;
  box.w = w;
  box.h = h;

  // Centred over the editor.
  int ex = 0, ey = 0;
  Window child;
  XTranslateCoordinates(display, window, RootWindow(display, screen), 0, 0, &ex, &ey, &child);
  const int x = std::clamp(ex + (width - w) / 2, 0, std::max(0, DisplayWidth(display, screen) - w));
  const int y = std::clamp(ey + (height - h) / 2, 0, std::max(0, DisplayHeight(display, screen) - h));

  XSetWindowAttributes a{};
  a.background_pixel = BlackPixel(display, screen);
  a.event_mask =
      ExposureMask | ButtonPressMask | ButtonReleaseMask | KeyPressMask | StructureNotifyMask | PointerMotionMask;
  box.win =
      XCreateWindow(display, RootWindow(display, screen), x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), 0,
                    CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &a);
  const std::string titleText(title);
  XStoreName(display, box.win, titleText.c_str());
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  XChangeProperty(display, box.win, XInternAtom(display, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(titleText.data()), static_cast<int>(titleText.size()));
  Atom dialog = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
  XChangeProperty(display, box.win, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&dialog), 1);
  // Transient for the host's top-level window: the first ancestor that the window manager
  // manages (it carries WM_STATE), else the child of the root (no window manager). The frame a
  // window manager wraps around it is its own, and is made anew each time the window shows.
  Window top = parent;
  {
    ScopedErrorTrap trap(display);
    const Atom wmState = XInternAtom(display, "WM_STATE", False);
    for (Window at = parent;;) {
      Atom propType = 0;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      const bool managed = XGetWindowProperty(display, at, wmState, 0, 0, False, AnyPropertyType, &propType, &format,
                                              &items, &after, &data) == Success &&
                           propType != 0;
      if (data) XFree(data);
      top = at;
      if (managed) break;
      Window root = 0, up = 0;
      Window* kids = nullptr;
      unsigned n = 0;
      if (!XQueryTree(display, at, &root, &up, &kids, &n)) break;
      if (kids) XFree(kids);
      if (up == root || up == 0) break;
      at = up;
    }
  }
  XSetTransientForHint(display, box.win, top);
  // The box belongs to the editor's window: when the host hides that window (and keeps the view),
  // the box hides with it and comes back with it.
  if (top != 0) {
    ScopedErrorTrap trap(display);
    box.top = top;
    XSelectInput(display, top, StructureNotifyMask);
  }
  XSetWMProtocols(display, box.win, &wmDelete, 1);
  XSizeHints hints{};
  hints.flags = PPosition | PMinSize | PMaxSize;
  hints.x = x;
  hints.y = y;
  hints.min_width = hints.max_width = w;
  hints.min_height = hints.max_height = h;
  XSetWMNormalHints(display, box.win, &hints);
  XMapRaised(display, box.win);

  box.buttons.clear();
  const float by = static_cast<float>(h - 16 - 28);
  if (type == kMB_YESNO) {
    box.buttons.push_back(
        {"Yes", kYES,
         IRECT(static_cast<float>(w - 16 - 88 - 8 - 88), by, static_cast<float>(w - 16 - 88 - 8), by + 28)});
    box.buttons.push_back({"No", kNO, IRECT(static_cast<float>(w - 16 - 88), by, static_cast<float>(w - 16), by + 28)});
  } else {
    box.buttons.push_back({"OK", kOK, IRECT(static_cast<float>(w - 16 - 88), by, static_cast<float>(w - 16), by + 28)});
  }
  // The safe answer has the focus: Enter on a question means No.
  box.focus = static_cast<int>(box.buttons.size()) - 1;
  box.hover = -1;
  box.pressed = -1;
  box.image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  XFlush(display);
}

void X11Platform::Impl::DrawBox() {
  if (!box.win || !box.image || !owner.mGraphics) return;
  FontManager& fonts = owner.mGraphics->GetFonts();
  const IText body(13.0f, IColor(255, 235, 235, 235), "Roboto-Regular", EAlign::Near);
  const IText button(13.0f, IColor(255, 235, 235, 235), "Roboto-Regular", EAlign::Center);
  cairo_t* cr = cairo_create(box.image);
  {
    CairoCanvas canvas(cr, 1.0, fonts);
    const IRECT all(0, 0, static_cast<float>(box.w), static_cast<float>(box.h));
    canvas.SetClip(all);
    canvas.FillRect(IColor(255, 30, 30, 30), all, 1.0f);
    float ty = 24.0f;
    for (const auto& line : box.lines) {
      canvas.DrawText(body, line, IRECT(20.0f, ty, static_cast<float>(box.w - 20), ty + static_cast<float>(kBoxLineH)));
      ty += static_cast<float>(kBoxLineH);
    }
    for (int i = 0; i < static_cast<int>(box.buttons.size()); ++i) {
      const BoxButton& b = box.buttons[static_cast<size_t>(i)];
      canvas.FillRoundRect(i == box.hover ? IColor(255, 70, 70, 70) : IColor(255, 52, 52, 52), b.r, 4.0f, 1.0f);
      canvas.DrawRoundRect(i == box.focus ? IColor(255, 21, 232, 121) : IColor(255, 90, 90, 90), b.r.GetPadded(-0.5f),
                           4.0f, 1.0f, 1.0f);
      canvas.DrawText(button, b.label, b.r);
    }
  }
  cairo_destroy(cr);
  PutImage(box.win, box.image, 0, 0, box.w, box.h);
}

int X11Platform::Impl::BoxButtonAt(int px, int py) const {
  for (int i = 0; i < static_cast<int>(box.buttons.size()); ++i)
    if (box.buttons[static_cast<size_t>(i)].r.Contains(static_cast<float>(px), static_cast<float>(py))) return i;
  return -1;
}

void X11Platform::Impl::CloseBox() {
  if (box.image) cairo_surface_destroy(box.image);
  box.image = nullptr;
  if (box.win && display) {
    XDestroyWindow(display, box.win);
    XFlush(display);
  }
  box.win = 0;
  if (box.top && display) {
    ScopedErrorTrap trap(display);
    XSelectInput(display, box.top, NoEventMask);
  }
  box.top = 0;
  box.buttons.clear();
  box.lines.clear();
}

void X11Platform::Impl::AnswerBox(EMsgBoxResult result) {
  CloseBox();
  // Last: the answer may open the next box.
  if (owner.mGraphics) owner.mGraphics->OnMessageBoxClosed(result);
}

void X11Platform::Impl::HandleBoxEvent(XEvent& ev) {
  switch (ev.type) {
    case Expose:
      if (ev.xexpose.count == 0) DrawBox();
      break;
    case MapNotify: {
      ScopedErrorTrap trap(display);
      XSetInputFocus(display, box.win, RevertToParent, CurrentTime);
      break;
    }
    case MotionNotify: {
      const int hv = BoxButtonAt(ev.xmotion.x, ev.xmotion.y);
      if (hv != box.hover) {
        box.hover = hv;
        DrawBox();
      }
      break;
    }
    case ButtonPress:
      if (ev.xbutton.button == 1) box.pressed = BoxButtonAt(ev.xbutton.x, ev.xbutton.y);
      break;
    case ButtonRelease:
      if (ev.xbutton.button == 1 && box.pressed >= 0 && BoxButtonAt(ev.xbutton.x, ev.xbutton.y) == box.pressed) {
        AnswerBox(box.buttons[static_cast<size_t>(box.pressed)].result);
        return;
      }
      box.pressed = -1;
      break;
    case KeyPress: {
      const KeySym sym = XLookupKeysym(&ev.xkey, 0);
      if (sym == XK_Escape) {
        AnswerBox(box.closed);
      } else if (sym == XK_Return || sym == XK_KP_Enter || sym == XK_space) {
        AnswerBox(box.buttons[static_cast<size_t>(box.focus)].result);
      } else if (sym == XK_Tab || sym == XK_Left || sym == XK_Right) {
        box.focus = (box.focus + 1) % static_cast<int>(box.buttons.size());
        DrawBox();
      } else if (box.type == kMB_YESNO && sym == XK_y) {
        AnswerBox(kYES);
      } else if (box.type == kMB_YESNO && sym == XK_n) {
        AnswerBox(kNO);
      }
      break;
    }
    case ClientMessage:
      if (static_cast<Atom>(ev.xclient.data.l[0]) == wmDelete) AnswerBox(box.closed);
      break;
    case DestroyNotify:
      // Destroyed by someone else: counts as closed.
      if (ev.xdestroywindow.window == box.win) {
        box.win = 0;
        AnswerBox(box.closed);
      }
      break;
    default:
      break;
  }
}

X11Platform::X11Platform(uintptr_t parent, float screenScale)
    : mImpl(std::make_unique<Impl>(*this)),
      mScreenScale(std::isfinite(screenScale) && screenScale > 0.0f ? screenScale : 1.0f) {
  Impl& m = *mImpl;
  m.display = XOpenDisplay(nullptr);
  if (!m.display) return;
  m.screen = DefaultScreen(m.display);
  m.parent = static_cast<Window>(parent);
  m.visual = DefaultVisual(m.display, m.screen);
  // Frames go to the window as 32-bit pixels: a true-colour screen of depth 24 or 32.
  const int depth = DefaultDepth(m.display, m.screen);
  if ((depth != 24 && depth != 32) || m.visual->c_class != TrueColor) return;
  m.wmProtocols = XInternAtom(m.display, "WM_PROTOCOLS", False);
  m.wmDelete = XInternAtom(m.display, "WM_DELETE_WINDOW", False);
  ScopedErrorTrap trap(m.display);
  XSetWindowAttributes a{};
  a.background_pixel = BlackPixel(m.display, m.screen);
  a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask |
                 LeaveWindowMask | KeyPressMask | StructureNotifyMask | FocusChangeMask;
  const Window w = XCreateWindow(m.display, m.parent, 0, 0, 1, 1, 0, CopyFromParent, InputOutput, CopyFromParent,
                                 CWBackPixel | CWEventMask, &a);
  // XEmbed: version 0, mapped.
  const long info[2] = {0, 1};
  Atom xembed = XInternAtom(m.display, "_XEMBED_INFO", False);
  XChangeProperty(m.display, w, xembed, xembed, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(info), 2);
  m.gc = XCreateGC(m.display, w, 0, nullptr);
  XMapWindow(m.display, w);
  XSync(m.display, False);
  XWindowAttributes wa;
  if (XGetWindowAttributes(m.display, w, &wa)) {
    m.window = w;
    mWindow = w;
  }
}

X11Platform::~X11Platform() {
  Impl& m = *mImpl;
  m.chooser.Kill();
  if (!m.display) return;
  {
    ScopedErrorTrap trap(m.display);
    m.CloseMenusFrom(0);
    m.CloseBox();
    if (m.keyboardGrabbed) XUngrabKeyboard(m.display, CurrentTime);
    if (m.gc) XFreeGC(m.display, m.gc);
    if (m.back) cairo_surface_destroy(m.back);
    m.back = nullptr;
    m.DestroyShm();
    for (auto& [shape, cursor] : m.cursors) XFreeCursor(m.display, cursor);
    if (m.window) XDestroyWindow(m.display, m.window);
  }
  XCloseDisplay(m.display);
}

bool X11Platform::PresentsThroughSharedMemory() const {
  return mImpl->shmImage != nullptr;
}

unsigned long X11Platform::SharedMemoryWaits() const {
  return mImpl->shmWaits;
}

bool X11Platform::HasKeyboard() const {
  return mImpl->keyboardGrabbed;
}

int X11Platform::ConnectionFd() const {
  return mImpl->display ? ConnectionNumber(mImpl->display) : -1;
}

void X11Platform::ProcessEvents() {
  Impl& m = *mImpl;
  if (!m.display) return;
  // XPending is asked again on each pass, since a handler may itself take events from the queue,
  // as the message box loop does.
  while (XPending(m.display)) {
    XEvent ev;
    XNextEvent(m.display, &ev);
    m.HandleEvent(ev);
  }
}

// The order counts: input first, then answers to file prompts, then the frame, so the frame can
// show what both changed.
void X11Platform::OnTimer() {
  Impl& m = *mImpl;
  ProcessEvents();
  std::vector<std::function<void(const std::string&)>> cancelled;
  // Callbacks run from a local list. One that asks for another file can add to m.cancelled without
  // disturbing this loop, and is answered on the next tick.
  cancelled.swap(m.cancelled);
  for (auto& done : cancelled) done(std::string());
  if (m.chooser.Running()) {
    int code = 0;
    if (m.chooser.Poll(m.chooserOutput, code)) {
      // A non-zero exit code counts as cancelled and gives an empty path. The chooser's output
      // ends in a newline, which is stripped: "/a/b.wav\n" becomes "/a/b.wav".
      std::string path = code == 0 ? m.chooserOutput : std::string();
      while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
      // The callback is moved out and the member cleared before the call, so it can start a new
      // prompt without its own callback being overwritten.
      auto done = std::move(m.chooserDone);
      m.chooserDone = nullptr;
      if (done) done(path);
    }
  }
  if (mGraphics) mGraphics->OnFrame();
}

void X11Platform::WindowSizeChanged(int width, int height) {
  Impl& m = *mImpl;
  m.width = std::max(1, width);
  m.height = std::max(1, height);
  if (!m.display || !m.window) return;
  m.SizeWindow();
  m.CreateBackBuffer();
  XFlush(m.display);
}

void X11Platform::SetHostSize(int width, int height) {
  Impl& m = *mImpl;
  m.hostWidth = std::max(0, width);
  m.hostHeight = std::max(0, height);
  m.SizeWindow();
}

void X11Platform::Render(IGraphics& g, const IRECT& region) {
  Impl& m = *mImpl;
  if (!m.back) m.CreateBackBuffer();
  m.UpdateBand();
  const float s = g.GetTotalScale();
  const int x0 = static_cast<int>(std::floor(region.L * s));
  const int y0 = static_cast<int>(std::floor(region.T * s));
  const int x1 = static_cast<int>(std::ceil(region.R * s));
  const int y1 = static_cast<int>(std::ceil(region.B * s));
  m.inFrame = true;
  m.WaitForShm(x0, y0, x1 - x0, y1 - y0);
  cairo_t* cr = cairo_create(m.back);
  {
    CairoCanvas canvas(cr, static_cast<double>(g.GetTotalScale()), g.GetFonts());
    g.DrawRegion(canvas, region);
  }
  cairo_destroy(cr);
  cairo_surface_flush(m.back);
  m.Present(x0, y0, x1 - x0, y1 - y0);
}

void X11Platform::FrameRendered() {
  Impl& m = *mImpl;
  if (!m.inFrame) return;
  m.inFrame = false;
  if (m.display) XFlush(m.display);
}

void X11Platform::SetCursor(ECursor cursor) {
  Impl& m = *mImpl;
  if (!m.display || !m.window) return;
  const unsigned shape = FontCursorFor(cursor);
  auto it = m.cursors.find(shape);
  if (it == m.cursors.end()) it = m.cursors.emplace(shape, XCreateFontCursor(m.display, shape)).first;
  XDefineCursor(m.display, m.window, it->second);
  XFlush(m.display);
}

void X11Platform::ShowMessageBox(std::string_view text, std::string_view title, EMsgBoxType type) {
  mImpl->OpenBox(text, title, type);
}

void X11Platform::OpenPopupMenu(IPopupMenu& menu, const IRECT& anchor) {
  Impl& m = *mImpl;
  if (!m.display || !mGraphics) return;
  m.CloseMenusFrom(0);
  const float s = mGraphics->GetTotalScale();
  int ax = 0, ay = 0, atop = 0, tx = 0;
  Window child;
  XTranslateCoordinates(m.display, m.window, RootWindow(m.display, m.screen),
                        static_cast<int>(std::lround(anchor.L * s)), static_cast<int>(std::lround(anchor.B * s)), &ax,
                        &ay, &child);
  XTranslateCoordinates(m.display, m.window, RootWindow(m.display, m.screen), 0,
                        static_cast<int>(std::lround(anchor.T * s)), &tx, &atop, &child);
  Impl::MenuWindow root;
  root.menu = &menu;
  m.Layout(root);
  m.Place(root, ax, ay, -1, atop);
  m.OpenMenuWindow(root);
  // Clicks anywhere go to us while the menu is open, so a click outside dismisses it.
  XGrabPointer(m.display, m.menus.front().win, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
               GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
  XGrabKeyboard(m.display, m.menus.front().win, True, GrabModeAsync, GrabModeAsync, CurrentTime);
  XFlush(m.display);
}

// Closes the menu without calling OnPopupMenuClosed, unlike Dismiss; the caller already knows.
void X11Platform::CancelPopupMenu() {
  Impl& m = *mImpl;
  if (m.display) m.CloseMenusFrom(0);
}

void X11Platform::TextEntryOpened() {
  Impl& m = *mImpl;
  if (!m.display || !m.window) return;
  // Keys must reach the entry even when the host holds the focus; the pointer is grabbed too,
  // so that a click anywhere else commits the entry instead of leaving the keyboard taken.
  m.keyboardGrabbed =
      XGrabKeyboard(m.display, m.window, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
  m.pointerGrabbed = XGrabPointer(m.display, m.window, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                                  GrabModeAsync, GrabModeAsync, 0, 0, CurrentTime) == GrabSuccess;
  // A grab fails when another client holds the keyboard; asking for the focus is the fallback. The
  // request can raise an error if the window is not viewable, hence the trap.
  if (!m.keyboardGrabbed) {
    ScopedErrorTrap trap(m.display);
    XSetInputFocus(m.display, m.window, RevertToParent, CurrentTime);
  }
  XFlush(m.display);
}

void X11Platform::TextEntryClosed() {
  Impl& m = *mImpl;
  if (!m.display) return;
  if (m.keyboardGrabbed) XUngrabKeyboard(m.display, CurrentTime);
  // An open menu has taken over the pointer grab, and releasing it here would cut the menu off;
  // CloseMenusFrom releases it later.
  if (m.pointerGrabbed && m.menus.empty()) XUngrabPointer(m.display, CurrentTime);
  m.keyboardGrabbed = false;
  m.pointerGrabbed = false;
  XFlush(m.display);
}

void X11Platform::PromptForFile(std::string_view fileName, std::string_view path, bool open,
                                std::string_view extensions, std::function<void(const std::string&)> done) {
  Impl& m = *mImpl;
  // One prompt at a time; a second one is answered as cancelled, later, like any answer.
  if (m.chooser.Running() || (mGraphics && mGraphics->IsTextEntryOpen())) {
    if (done) m.cancelled.push_back(std::move(done));
    return;
  }
  // Joins directory and name with exactly one added slash where needed: "/home/a" and "x.wav" give
  // "/home/a/x.wav". An empty path leaves the bare name.
  std::string start(path);
  if (!start.empty() && start.back() != '/') start += '/';
  start += fileName;
  std::vector<std::string> argv;
  std::string patterns;
  // Turns a space-separated list into patterns in both cases, since file names are case-sensitive:
  // "wav aif" becomes "*.wav *.WAV *.aif *.AIF". Repeated spaces are skipped.
  for (size_t p = 0; p < extensions.size();) {
    size_t e = extensions.find(' ', p);
    if (e == std::string_view::npos) e = extensions.size();
    if (e > p) {
      const std::string ext(extensions.substr(p, e - p));
      std::string upper = ext;
      for (char& ch : upper)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
      if (!patterns.empty()) patterns += ' ';
      patterns += "*.";
      patterns += ext;
      patterns += " *.";
      patterns += upper;
    }
    p = e + 1;
  }
  const std::string zenity = FindExecutable("zenity");
  const std::string kdialog = zenity.empty() ? FindExecutable("kdialog") : std::string();
  if (!zenity.empty()) {
    argv = {zenity, "--file-selection"};
    if (!open) argv.emplace_back("--save");
    if (!start.empty()) argv.push_back(std::string("--filename=").append(start));
    if (!patterns.empty()) argv.push_back(std::string("--file-filter=").append(patterns));
  } else if (!kdialog.empty()) {
    argv = {kdialog, open ? "--getopenfilename" : "--getsavefilename", start.empty() ? std::string(".") : start};
    if (!patterns.empty()) argv.push_back(patterns);
  }
  // The callback is moved only after the process has started; if Start fails, done is still intact
  // for the text entry below.
  if (!argv.empty() && m.chooser.Start(argv)) {
    m.chooserOutput.clear();
    m.chooserDone = std::move(done);
    return;
  }
  // No chooser installed: the path is typed into a text entry.
  if (mGraphics) mGraphics->OpenPathEntry(start, std::move(done));
}

// Returns false when xdg-open is not found. The URL is passed as a single argument of its own.
bool X11Platform::OpenURL(std::string_view url) {
  const std::string opener = FindExecutable("xdg-open");
  if (opener.empty()) return false;
  return SpawnDetached({opener, std::string(url)});
}

void X11Platform::CancelPending() {
  Impl& m = *mImpl;
  m.chooser.Kill();
  m.chooserDone = nullptr;
  m.cancelled.clear();
  if (m.display) m.CloseMenusFrom(0);
  m.CloseBox();
}

}  // namespace iplug::igraphics

#endif  // !_WIN32
