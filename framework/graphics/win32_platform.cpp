// Windows only; the Linux window is x11_platform.cpp.
#if defined(_WIN32)

#include "framework/graphics/win32_platform.h"

#include <windows.h>
#include <windowsx.h>
#include <commdlg.h>
// <windows.h> maps these names to their W forms; ours are methods of the graphics layer.
#undef DrawText
#undef FindResource

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "framework/graphics/cairo_canvas.h"
#include "framework/graphics/fonts.h"
#include "framework/graphics/text_entry.h"
#include "framework/platform/platform.h"

namespace iplug::igraphics {

namespace {

constexpr UINT_PTR kFrameTimer = 1;
constexpr UINT kFrameIntervalMs = 16;
// Work that must not run inside the event that asked for it: menus and file dialogs have modal
// loops of their own, and an entry must not be destroyed inside its own window procedure.
constexpr UINT kMsgOpenMenu = WM_APP + 1;
constexpr UINT kMsgOpenFileDialog = WM_APP + 2;
constexpr UINT kMsgCommitEntry = WM_APP + 3;
constexpr UINT kMsgCancelEntry = WM_APP + 4;
constexpr UINT kMsgShowBox = WM_APP + 5;
#ifndef WM_DPICHANGED_AFTERPARENT
constexpr UINT WM_DPICHANGED_AFTERPARENT = 0x02E3;
#endif
constexpr UINT kFirstMenuCommand = 1;

std::wstring Wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Narrow(const wchar_t* wide, int length = -1) {
  if (!wide) return {};
  if (length < 0) length = static_cast<int>(wcslen(wide));
  if (length == 0) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, length, out.data(), n, nullptr, nullptr);
  return out;
}

// Characters (code points) of UTF-16 text: a surrogate pair is one.
int CountChars(const std::wstring& text) {
  int n = 0;
  for (wchar_t c : text)
    if (c < 0xDC00 || c > 0xDFFF) ++n;
  return n;
}

LPCWSTR CursorFor(ECursor c) {
  switch (c) {
    case ECursor::ARROW:
      return IDC_ARROW;
    case ECursor::IBEAM:
      return IDC_IBEAM;
    case ECursor::WAIT:
      return IDC_WAIT;
    case ECursor::CROSS:
      return IDC_CROSS;
    case ECursor::UPARROW:
      return IDC_UPARROW;
    case ECursor::SIZENWSE:
      return IDC_SIZENWSE;
    case ECursor::SIZENESW:
      return IDC_SIZENESW;
    case ECursor::SIZEWE:
      return IDC_SIZEWE;
    case ECursor::SIZENS:
      return IDC_SIZENS;
    case ECursor::SIZEALL:
      return IDC_SIZEALL;
    case ECursor::INO:
      return IDC_NO;
    case ECursor::HAND:
      return IDC_HAND;
  }
  return IDC_ARROW;
}

IMouseMod ModFromWParam(WPARAM w, int button) {
  IMouseMod m;
  // The pressed button itself decides L and R; for motion, the held buttons.
  if (button != 0) {
    m.L = button == 1;
    m.R = button == 3;
  } else {
    m.L = (w & MK_LBUTTON) != 0;
    m.R = (w & MK_RBUTTON) != 0;
  }
  m.S = (w & MK_SHIFT) != 0;
  m.C = (w & MK_CONTROL) != 0;
  m.A = GetKeyState(VK_MENU) < 0;
  return m;
}

HMODULE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

COLORREF Ref(const IColor& c) {
  return RGB(c.R, c.G, c.B);
}

}  // namespace

struct Win32Platform::Impl {
  Win32Platform& owner;
  HWND parent = nullptr;
  HWND hwnd = nullptr;
  HDC memDC = nullptr;
  HBITMAP dib = nullptr;
  HGDIOBJ oldBitmap = nullptr;
  cairo_surface_t* back = nullptr;  // over the DIB's pixels
  int width = 1;
  int height = 1;
  float screenScale = 1.0f;
  bool fixedScale = false;  // the host set a content scale
  HCURSOR cursor = nullptr;
  bool trackingLeave = false;
  bool captured = false;
  std::function<void()> frameHook;
  std::function<void()> scaleChangedHook;
  // Set to false when the platform goes: a modal loop (menu, dialog) that returns after the
  // window was closed from inside it must not touch anything.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  // ---- menu ----
  IPopupMenu* pendingMenu = nullptr;  // posted, not shown yet
  IRECT menuAnchor;
  bool menuTracking = false;
  bool menuCancelled = false;

  // ---- text entry ----
  HWND edit = nullptr;
  WNDPROC editProc = nullptr;
  HFONT editFont = nullptr;
  HBRUSH editBrush = nullptr;
  HANDLE fontResource = nullptr;
  bool closingEdit = false;
  std::wstring editAccepted;  // the last text within the limit

  // ---- message box ----
  struct BoxRequest {
    std::wstring text;
    std::wstring title;
    EMsgBoxType type = kMB_OK;
  };
  std::vector<BoxRequest> boxRequests;
  bool boxShowing = false;

  // The box runs its own loop from our window's message, not inside whatever asked for it (the
  // plug-in's idle handler, say), so the host's timers keep running without re-entering the
  // asker. Owned by the editor window: the system makes the window's top level its owner and
  // keeps the host behind it until it is answered.
  void ShowBoxes() {
    while (!boxRequests.empty() && !boxShowing) {
      BoxRequest req = std::move(boxRequests.front());
      boxRequests.erase(boxRequests.begin());
      const UINT style =
          req.type == kMB_YESNO ? (MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) : (MB_OK | MB_ICONINFORMATION);
      const std::shared_ptr<bool> stillAlive = alive;
      boxShowing = true;
      const int r = MessageBoxW(hwnd, req.text.c_str(), req.title.c_str(), style);
      if (!*stillAlive) return;  // the editor closed while the box was open
      boxShowing = false;
      if (G()) G()->OnMessageBoxClosed(req.type == kMB_YESNO ? (r == IDYES ? kYES : kNO) : kOK);
    }
  }

  // Ends an open box without an answer (the editor is closing): its loop returns, and finding
  // the platform gone, does nothing more.
  void EndBox() {
    if (!boxShowing) return;
    HWND top = GetAncestor(hwnd, GA_ROOT);
    struct Search {
      HWND owner;
      HWND box;
    } search{top, nullptr};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND w, LPARAM l) -> BOOL {
          auto* s = reinterpret_cast<Search*>(l);
          wchar_t cls[16] = {};
          GetClassNameW(w, cls, 16);
          if (wcscmp(cls, L"#32770") == 0 && GetWindow(w, GW_OWNER) == s->owner) {
            s->box = w;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (search.box) EndDialog(search.box, IDNO);
  }

  // ---- file dialog ----
  struct FileRequest {
    std::wstring fileName;
    std::wstring folder;
    bool open = true;
    std::string extensions;
    std::function<void(const std::string&)> done;
  };
  std::vector<FileRequest> fileRequests;

  explicit Impl(Win32Platform& o) : owner(o) {}

  IGraphics* G() const { return owner.mGraphics; }
  float TotalScale() const { return G() ? G()->GetTotalScale() : screenScale; }

  static const wchar_t* ClassName();
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l);
  static LRESULT CALLBACK EditProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l);

  // The screen scale from `dpi`, or from the window's own DPI when it is 0.
  void UpdateDpiScale(UINT dpi = 0) {
    if (fixedScale || !hwnd) return;
    if (dpi == 0) dpi = GetDpiForWindow(hwnd);
    const float s = dpi > 0 ? static_cast<float>(dpi) / 96.0f : 1.0f;
    if (std::isfinite(s) && s > 0.0f && s < 16.0f) screenScale = s;
  }

  void CreateBackBuffer() {
    if (back) cairo_surface_destroy(back);
    back = nullptr;
    if (dib) {
      SelectObject(memDC, oldBitmap);
      DeleteObject(dib);
      dib = nullptr;
    }
    if (!memDC) memDC = CreateCompatibleDC(nullptr);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;  // top-down, as cairo's rows
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    dib = CreateDIBSection(memDC, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!dib || !bits) return;
    oldBitmap = SelectObject(memDC, dib);
    // A 32-bit DIB holds B, G, R, X per pixel: cairo's RGB24 in memory on this little-endian
    // system, rows of width x 4 bytes.
    back = cairo_image_surface_create_for_data(static_cast<unsigned char*>(bits), CAIRO_FORMAT_RGB24, width, height,
                                               width * 4);
  }

  // ---- mouse ----
  void Press(int button, WPARAM w, LPARAM l, bool dbl) {
    IGraphics* g = G();
    if (!g) return;
    if (!captured) {
      SetCapture(hwnd);
      captured = true;
    }
    const auto x = static_cast<float>(GET_X_LPARAM(l));
    const auto y = static_cast<float>(GET_Y_LPARAM(l));
    if (dbl)
      g->OnMouseDblClick(x, y, ModFromWParam(w, button));
    else
      g->OnMouseDown(x, y, ModFromWParam(w, button), static_cast<double>(GetMessageTime()));
  }

  void Release(int button, WPARAM w, LPARAM l) {
    IGraphics* g = G();
    if ((w & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) == 0 && captured) {
      captured = false;
      ReleaseCapture();
    }
    if (g)
      g->OnMouseUp(static_cast<float>(GET_X_LPARAM(l)), static_cast<float>(GET_Y_LPARAM(l)), ModFromWParam(w, button));
  }

  void Move(WPARAM w, LPARAM l) {
    IGraphics* g = G();
    if (!g) return;
    if (!trackingLeave) {
      TRACKMOUSEEVENT t{};
      t.cbSize = sizeof t;
      t.dwFlags = TME_LEAVE;
      t.hwndTrack = hwnd;
      trackingLeave = TrackMouseEvent(&t) != FALSE;
    }
    g->OnMouseMove(static_cast<float>(GET_X_LPARAM(l)), static_cast<float>(GET_Y_LPARAM(l)), ModFromWParam(w, 0));
  }

  void Wheel(WPARAM w, LPARAM l) {
    IGraphics* g = G();
    if (!g) return;
    POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};  // screen coordinates
    ScreenToClient(hwnd, &p);
    const float notches = static_cast<float>(GET_WHEEL_DELTA_WPARAM(w)) / static_cast<float>(WHEEL_DELTA);
    g->OnMouseWheel(static_cast<float>(p.x), static_cast<float>(p.y), ModFromWParam(GET_KEYSTATE_WPARAM(w), 0),
                    notches);
  }

  // ---- menus ----
  struct MenuCommand {
    IPopupMenu* menu;
    int index;
  };

  HMENU BuildMenu(IPopupMenu& menu, std::vector<MenuCommand>& commands) {
    HMENU h = CreatePopupMenu();
    if (!h) return nullptr;
    for (int i = 0; i < menu.NItems(); ++i) {
      const IPopupMenu::Item* item = menu.GetItem(i);
      if (item->GetIsSeparator()) {
        AppendMenuW(h, MF_SEPARATOR, 0, nullptr);
        continue;
      }
      // Item text is literal: an ampersand would otherwise mark a mnemonic.
      std::wstring text;
      for (wchar_t c : Wide(item->GetText())) {
        if (c == L'&') text += L'&';
        text += c;
      }
      UINT flags = MF_STRING;
      if (!item->GetEnabled() || item->GetIsTitle()) flags |= MF_GRAYED;
      if (item->GetChecked()) flags |= MF_CHECKED;
      if (IPopupMenu* sub = item->GetSubmenu()) {
        HMENU subMenu = BuildMenu(*sub, commands);
        AppendMenuW(h, flags | MF_POPUP, reinterpret_cast<UINT_PTR>(subMenu), text.c_str());
      } else {
        commands.push_back({&menu, i});
        AppendMenuW(h, flags, kFirstMenuCommand + commands.size() - 1, text.c_str());
      }
    }
    return h;
  }

  void ShowPendingMenu() {
    IPopupMenu* menu = pendingMenu;
    pendingMenu = nullptr;
    if (!menu || !G()) return;
    std::vector<MenuCommand> commands;
    HMENU h = BuildMenu(*menu, commands);
    if (!h) {
      G()->OnPopupMenuClosed(nullptr);
      return;
    }
    const float s = TotalScale();
    POINT below{static_cast<LONG>(std::lround(menuAnchor.L * s)), static_cast<LONG>(std::lround(menuAnchor.B * s))};
    POINT top{static_cast<LONG>(std::lround(menuAnchor.L * s)), static_cast<LONG>(std::lround(menuAnchor.T * s))};
    POINT right{static_cast<LONG>(std::lround(menuAnchor.R * s)), 0};
    ClientToScreen(hwnd, &below);
    ClientToScreen(hwnd, &top);
    ClientToScreen(hwnd, &right);
    // Below the anchor; the system keeps it on screen and, when it must move it, off the anchor.
    TPMPARAMS params{};
    params.cbSize = sizeof params;
    params.rcExclude = RECT{top.x, top.y, std::max(right.x, top.x + 1), below.y};
    menuTracking = true;
    menuCancelled = false;
    const std::shared_ptr<bool> stillAlive = alive;
    const BOOL chosen =
        TrackPopupMenuEx(h, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN | TPM_VERTICAL | TPM_RIGHTBUTTON, below.x,
                         below.y, hwnd, &params);
    DestroyMenu(h);
    if (!*stillAlive) return;  // closed from inside the menu's loop
    menuTracking = false;
    if (menuCancelled || !G()) return;
    const auto idx = static_cast<size_t>(chosen) - kFirstMenuCommand;
    if (chosen > 0 && idx < commands.size()) {
      commands[idx].menu->SetChosenItemIdx(commands[idx].index);
      G()->OnPopupMenuClosed(commands[idx].menu);
    } else {
      G()->OnPopupMenuClosed(nullptr);
    }
  }

  // ---- text entry ----
  void OpenEdit() {
    IGraphics* g = G();
    const TextEntry* entry = g ? g->GetTextEntry() : nullptr;
    if (!entry || !hwnd) return;
    CloseEdit();
    const IText& style = g->GetTextEntryStyle();
    const float s = TotalScale();
    const IRECT r = g->GetTextEntryRect();
    const int x = static_cast<int>(std::floor(r.L * s));
    const int y = static_cast<int>(std::floor(r.T * s));
    const int w = std::max(1, static_cast<int>(std::ceil(r.R * s)) - x);
    const int h = std::max(1, static_cast<int>(std::ceil(r.B * s)) - y);
    DWORD align = ES_LEFT;
    if (style.mAlign == EAlign::Center) align = ES_CENTER;
    if (style.mAlign == EAlign::Far) align = ES_RIGHT;
    edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL | align, x, y, w, h, hwnd, nullptr,
                           ThisModule(), nullptr);
    if (!edit) return;
    SetWindowLongPtrW(edit, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    editProc =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Impl::EditProc)));
    // The entry's own font: the embedded Roboto, made known to GDI for this process only.
    if (!fontResource) {
      if (const IResource* res = g->FindResource("Roboto-Regular.ttf")) {
        DWORD installed = 0;
        fontResource = AddFontMemResourceEx(const_cast<unsigned char*>(res->data), static_cast<DWORD>(res->size),
                                            nullptr, &installed);
      }
    }
    // The style's size is the ascender-to-descender height; GDI's negative height is the em.
    const int em = std::max(1, static_cast<int>(std::lround(style.mSize * 0.8533f * s)));
    editFont = CreateFontW(-em, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_TT_PRECIS,
                           CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, L"Roboto");
    if (editFont) SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(editFont), FALSE);
    editBrush = CreateSolidBrush(Ref(style.mTextEntryBGColor));
    SendMessageW(edit, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN,
                 MAKELPARAM(static_cast<int>(2 * s), static_cast<int>(2 * s)));
    // The limit is in characters, which EM_LIMITTEXT (UTF-16 units) cannot say: EN_CHANGE keeps it.
    SendMessageW(edit, EM_LIMITTEXT, 0x7FFFFFFE, 0);
    editAccepted = Wide(entry->Text());
    SetWindowTextW(edit, editAccepted.c_str());
    SendMessageW(edit, EM_SETSEL, 0, -1);
    SetFocus(edit);
  }

  void CloseEdit() {
    if (!edit) return;
    closingEdit = true;
    HWND e = edit;
    edit = nullptr;
    if (GetFocus() == e) SetFocus(hwnd);
    DestroyWindow(e);
    closingEdit = false;
    if (editFont) DeleteObject(editFont);
    if (editBrush) DeleteObject(editBrush);
    editFont = nullptr;
    editBrush = nullptr;
  }

  void EditChanged() {
    if (!edit) return;
    const int n = GetWindowTextLengthW(edit);
    std::wstring text(static_cast<size_t>(std::max(0, n)) + 1, L'\0');
    GetWindowTextW(edit, text.data(), n + 1);
    text.resize(static_cast<size_t>(std::max(0, n)));
    IGraphics* g = G();
    const TextEntry* entry = g ? g->GetTextEntry() : nullptr;
    const int limit = entry ? entry->MaxChars() : 0;
    const int chars = CountChars(text);
    // Only growth beyond the limit is refused: an initial text longer than it stays editable.
    if (limit > 0 && chars > limit && chars > CountChars(editAccepted)) {
      DWORD start = 0;
      SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), 0);
      const int excess = static_cast<int>(text.size()) - static_cast<int>(editAccepted.size());
      SetWindowTextW(edit, editAccepted.c_str());
      const int caret = std::max(0, static_cast<int>(start) - excess);
      SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(caret), caret);
      return;
    }
    editAccepted = text;
    if (g) g->SetTextEntryText(Narrow(text.c_str(), static_cast<int>(text.size())));
  }

  // ---- file dialog ----
  void ShowFileDialogs() {
    while (!fileRequests.empty()) {
      FileRequest req = std::move(fileRequests.front());
      fileRequests.erase(fileRequests.begin());
      // The filter: the extensions as one pattern list, then everything.
      std::wstring patterns;
      const std::string& ext = req.extensions;
      for (size_t p = 0; p < ext.size();) {
        size_t e = ext.find(' ', p);
        if (e == std::string::npos) e = ext.size();
        if (e > p) {
          if (!patterns.empty()) patterns += L';';
          patterns += L"*." + Wide(std::string_view(ext).substr(p, e - p));
        }
        p = e + 1;
      }
      std::wstring filter;
      if (!patterns.empty()) {
        filter += L"Audio files (" + patterns + L")";
        filter.push_back(L'\0');
        filter += patterns;
        filter.push_back(L'\0');
      }
      filter += L"All files (*.*)";
      filter.push_back(L'\0');
      filter += L"*.*";
      filter.push_back(L'\0');
      filter.push_back(L'\0');
      std::vector<wchar_t> file(32768, L'\0');
      std::copy_n(req.fileName.begin(), std::min(req.fileName.size(), file.size() - 1), file.begin());
      OPENFILENAMEW ofn{};
      ofn.lStructSize = sizeof ofn;
      ofn.hwndOwner = hwnd;
      ofn.lpstrFilter = filter.c_str();
      ofn.nFilterIndex = 1;
      ofn.lpstrFile = file.data();
      ofn.nMaxFile = static_cast<DWORD>(file.size());
      ofn.lpstrInitialDir = req.folder.empty() ? nullptr : req.folder.c_str();
      ofn.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY |
                  (req.open ? OFN_FILEMUSTEXIST : OFN_OVERWRITEPROMPT);
      const std::shared_ptr<bool> stillAlive = alive;
      const BOOL ok = req.open ? GetOpenFileNameW(&ofn) : GetSaveFileNameW(&ofn);
      if (!*stillAlive) return;
      const std::string path = ok ? Narrow(file.data()) : std::string();
      if (req.done) req.done(path);
    }
  }

  LRESULT Handle(UINT msg, WPARAM w, LPARAM l) {
    IGraphics* g = G();
    switch (msg) {
      case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        if (dc && memDC && dib) {
          BitBlt(dc, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
                 ps.rcPaint.bottom - ps.rcPaint.top, memDC, ps.rcPaint.left, ps.rcPaint.top, SRCCOPY);
        }
        EndPaint(hwnd, &ps);
        return 0;
      }
      case WM_PRINTCLIENT: {
        // The frame as it is in the DIB (for screenshots and tests).
        if (memDC && dib) BitBlt(reinterpret_cast<HDC>(w), 0, 0, width, height, memDC, 0, 0, SRCCOPY);
        return 0;
      }
      case WM_ERASEBKGND:
        return 1;
      case WM_TIMER:
        if (w == kFrameTimer) {
          if (frameHook) frameHook();
          if (G()) G()->OnFrame();
          return 0;
        }
        break;
      case WM_LBUTTONDOWN:
        Press(1, w, l, false);
        return 0;
      case WM_RBUTTONDOWN:
        Press(3, w, l, false);
        return 0;
      case WM_MBUTTONDOWN:
        Press(2, w, l, false);
        return 0;
      case WM_LBUTTONDBLCLK:
        Press(1, w, l, true);
        return 0;
      case WM_RBUTTONDBLCLK:
        Press(3, w, l, true);
        return 0;
      case WM_MBUTTONDBLCLK:
        Press(2, w, l, true);
        return 0;
      case WM_LBUTTONUP:
        Release(1, w, l);
        return 0;
      case WM_RBUTTONUP:
        Release(3, w, l);
        return 0;
      case WM_MBUTTONUP:
        Release(2, w, l);
        return 0;
      case WM_MOUSEMOVE:
        Move(w, l);
        return 0;
      case WM_MOUSEWHEEL:
        Wheel(w, l);
        return 0;
      case WM_MOUSELEAVE:
        trackingLeave = false;
        if (g) g->OnMouseLeave();
        return 0;
      case WM_CAPTURECHANGED:
        // Capture taken away mid-drag (a menu, a dialog, the host): the drag ends where it is.
        if (captured) {
          captured = false;
          POINT p{};
          GetCursorPos(&p);
          ScreenToClient(hwnd, &p);
          if (g) g->OnMouseUp(static_cast<float>(p.x), static_cast<float>(p.y), IMouseMod());
        }
        return 0;
      case WM_SETCURSOR:
        if (LOWORD(l) == HTCLIENT && reinterpret_cast<HWND>(w) == hwnd) {
          ::SetCursor(cursor ? cursor : LoadCursorW(nullptr, IDC_ARROW));
          return TRUE;
        }
        break;
      case WM_CTLCOLOREDIT:
        if (reinterpret_cast<HWND>(l) == edit && edit && g) {
          const IText& style = g->GetTextEntryStyle();
          HDC dc = reinterpret_cast<HDC>(w);
          SetTextColor(dc, Ref(style.mTextEntryFGColor));
          SetBkColor(dc, Ref(style.mTextEntryBGColor));
          return reinterpret_cast<LRESULT>(editBrush);
        }
        break;
      case WM_COMMAND:
        if (reinterpret_cast<HWND>(l) == edit && edit) {
          if (HIWORD(w) == EN_CHANGE) EditChanged();
          // Focus leaving the entry (to the host, another window) commits it, as a click
          // elsewhere does.
          if (HIWORD(w) == EN_KILLFOCUS && !closingEdit) PostMessageW(hwnd, kMsgCommitEntry, 0, 0);
          return 0;
        }
        break;
      case kMsgCommitEntry:
        if (g && g->IsTextEntryOpen() && edit) {
          EditChanged();
          g->CommitTextEntry();
        }
        return 0;
      case kMsgCancelEntry:
        if (g && g->IsTextEntryOpen()) g->CancelTextEntry();
        return 0;
      case kMsgOpenMenu:
        ShowPendingMenu();
        return 0;
      case kMsgOpenFileDialog:
        ShowFileDialogs();
        return 0;
      case kMsgShowBox:
        ShowBoxes();
        return 0;
      case WM_DPICHANGED:
      case WM_DPICHANGED_AFTERPARENT: {
        // A top-level window hears of its new DPI in the message itself; a child, once its
        // parent has moved to the new monitor, from its own DPI.
        const float before = screenScale;
        UpdateDpiScale(msg == WM_DPICHANGED ? LOWORD(w) : 0);
        if (screenScale != before && scaleChangedHook) scaleChangedHook();
        return 0;
      }
      case WM_GETDLGCODE:
        return DLGC_WANTALLKEYS;
      default:
        break;
    }
    return DefWindowProcW(hwnd, msg, w, l);
  }
};

namespace {
int gWindows = 0;  // windows of our class: the class goes with the last one
}

const wchar_t* Win32Platform::Impl::ClassName() {
  // One class per loaded copy of the module: two copies must not share a window procedure.
  static const std::wstring name = [] {
    wchar_t buf[64];
    swprintf(buf, 64, L"OndivaleEditor%p", reinterpret_cast<void*>(&ThisModule));
    return std::wstring(buf);
  }();
  return name.c_str();
}

LRESULT CALLBACK Win32Platform::Impl::WndProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(l);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    static_cast<Impl*>(cs->lpCreateParams)->hwnd = hwnd;
  }
  auto* impl = reinterpret_cast<Impl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!impl) return DefWindowProcW(hwnd, msg, w, l);
  try {
    return impl->Handle(msg, w, l);
  } catch (...) {
    // Nothing may escape into the host's message loop.
    return 0;
  }
}

LRESULT CALLBACK Win32Platform::Impl::EditProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  auto* impl = reinterpret_cast<Impl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!impl) return DefWindowProcW(hwnd, msg, w, l);
  if (msg == WM_KEYDOWN && (w == VK_RETURN || w == VK_ESCAPE)) {
    PostMessageW(impl->hwnd, w == VK_RETURN ? kMsgCommitEntry : kMsgCancelEntry, 0, 0);
    return 0;
  }
  if (msg == WM_CHAR && (w == L'\r' || w == 0x1B || w == L'\n')) return 0;  // no beep
  if (msg == WM_GETDLGCODE) return DLGC_WANTALLKEYS | CallWindowProcW(impl->editProc, hwnd, msg, w, l);
  return CallWindowProcW(impl->editProc, hwnd, msg, w, l);
}

Win32Platform::Win32Platform(void* parent, float contentScale) : mImpl(std::make_unique<Impl>(*this)) {
  Impl& m = *mImpl;
  m.parent = static_cast<HWND>(parent);
  if (std::isfinite(contentScale) && contentScale > 0.0f && contentScale < 16.0f) {
    m.screenScale = contentScale;
    m.fixedScale = true;
  }
  HINSTANCE instance = ThisModule();
  if (gWindows == 0) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = &Impl::WndProc;
    wc.hInstance = instance;
    wc.hCursor = nullptr;  // WM_SETCURSOR sets ours
    wc.lpszClassName = Impl::ClassName();
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return;
  }
  HWND h = CreateWindowExW(0, Impl::ClassName(), L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 1, 1, m.parent,
                           nullptr, instance, &m);
  if (!h) {
    if (gWindows == 0) UnregisterClassW(Impl::ClassName(), instance);
    return;
  }
  ++gWindows;
  m.hwnd = h;
  m.UpdateDpiScale();
  m.cursor = LoadCursorW(nullptr, IDC_ARROW);
  SetTimer(h, kFrameTimer, kFrameIntervalMs, nullptr);
}

Win32Platform::~Win32Platform() {
  Impl& m = *mImpl;
  *m.alive = false;
  if (m.menuTracking) EndMenu();
  m.EndBox();
  m.CloseEdit();
  if (m.hwnd) {
    KillTimer(m.hwnd, kFrameTimer);
    SetWindowLongPtrW(m.hwnd, GWLP_USERDATA, 0);
    if (m.captured) ReleaseCapture();
    DestroyWindow(m.hwnd);
    if (--gWindows == 0) UnregisterClassW(Impl::ClassName(), ThisModule());
  }
  if (m.back) cairo_surface_destroy(m.back);
  if (m.dib) {
    SelectObject(m.memDC, m.oldBitmap);
    DeleteObject(m.dib);
  }
  if (m.memDC) DeleteDC(m.memDC);
  if (m.fontResource) RemoveFontMemResourceEx(m.fontResource);
}

bool Win32Platform::IsOpen() const {
  return mImpl->hwnd != nullptr;
}

void* Win32Platform::WindowHandle() const {
  return mImpl->hwnd;
}

void Win32Platform::SetFrameHook(std::function<void()> hook) {
  mImpl->frameHook = std::move(hook);
}

void Win32Platform::SetScaleChangedHook(std::function<void()> hook) {
  mImpl->scaleChangedHook = std::move(hook);
}

void Win32Platform::SetScreenScale(float s) {
  if (std::isfinite(s) && s > 0.0f && s < 16.0f) {
    mImpl->screenScale = s;
    mImpl->fixedScale = true;
  }
}

float Win32Platform::GetScreenScale() const {
  return mImpl->screenScale;
}

void Win32Platform::WindowSizeChanged(int width, int height) {
  Impl& m = *mImpl;
  m.width = std::max(1, width);
  m.height = std::max(1, height);
  if (!m.hwnd) return;
  SetWindowPos(m.hwnd, nullptr, 0, 0, m.width, m.height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
  m.CreateBackBuffer();
  // An open entry follows the new scale.
  if (m.edit) m.OpenEdit();
}

void Win32Platform::Render(IGraphics& g, const IRECT& region) {
  Impl& m = *mImpl;
  if (!m.back) m.CreateBackBuffer();
  if (!m.back) return;
  cairo_t* cr = cairo_create(m.back);
  {
    CairoCanvas canvas(cr, static_cast<double>(g.GetTotalScale()), g.GetFonts());
    g.DrawRegion(canvas, region);
  }
  cairo_destroy(cr);
  cairo_surface_flush(m.back);
  GdiFlush();
  const float s = g.GetTotalScale();
  RECT r{static_cast<LONG>(std::floor(region.L * s)), static_cast<LONG>(std::floor(region.T * s)),
         static_cast<LONG>(std::ceil(region.R * s)), static_cast<LONG>(std::ceil(region.B * s))};
  if (m.hwnd) InvalidateRect(m.hwnd, &r, FALSE);
}

void Win32Platform::SetCursor(ECursor cursor) {
  Impl& m = *mImpl;
  m.cursor = LoadCursorW(nullptr, CursorFor(cursor));
  if (!m.hwnd) return;
  // The mouse is over the window from its first move until the leave message, or held by a drag;
  // later WM_SETCURSOR messages keep the shape.
  POINT p{};
  if (m.trackingLeave || m.captured || (GetCursorPos(&p) && WindowFromPoint(p) == m.hwnd)) ::SetCursor(m.cursor);
}

void Win32Platform::ShowMessageBox(std::string_view text, std::string_view title, EMsgBoxType type) {
  Impl& m = *mImpl;
  if (!m.hwnd) return;
  m.boxRequests.push_back({Wide(text), Wide(title), type});
  PostMessageW(m.hwnd, kMsgShowBox, 0, 0);
}

void Win32Platform::OpenPopupMenu(IPopupMenu& menu, const IRECT& anchor) {
  Impl& m = *mImpl;
  if (!m.hwnd) return;
  m.pendingMenu = &menu;
  m.menuAnchor = anchor;
  PostMessageW(m.hwnd, kMsgOpenMenu, 0, 0);
}

void Win32Platform::CancelPopupMenu() {
  Impl& m = *mImpl;
  m.pendingMenu = nullptr;
  if (m.menuTracking) {
    m.menuCancelled = true;
    EndMenu();
  }
}

void Win32Platform::TextEntryOpened() {
  mImpl->OpenEdit();
}

void Win32Platform::TextEntryClosed() {
  mImpl->CloseEdit();
}

void Win32Platform::PromptForFile(std::string_view fileName, std::string_view path, bool open,
                                  std::string_view extensions, std::function<void(const std::string&)> done) {
  Impl& m = *mImpl;
  if (!m.hwnd) return;
  Impl::FileRequest req;
  req.fileName = Wide(fileName);
  req.folder = Wide(path);
  std::replace(req.folder.begin(), req.folder.end(), L'/', L'\\');
  req.open = open;
  req.extensions = std::string(extensions);
  req.done = std::move(done);
  m.fileRequests.push_back(std::move(req));
  PostMessageW(m.hwnd, kMsgOpenFileDialog, 0, 0);
}

bool Win32Platform::OpenURL(std::string_view url) {
  return iplug::platform::OpenWebPage(url);
}

void Win32Platform::CancelPending() {
  Impl& m = *mImpl;
  m.fileRequests.clear();
  m.boxRequests.clear();
  m.EndBox();
  CancelPopupMenu();
  m.CloseEdit();
}

}  // namespace iplug::igraphics

#endif  // _WIN32
