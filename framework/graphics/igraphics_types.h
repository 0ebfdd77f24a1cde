// Plain value types of the graphics layer: colours, rectangles, text styles, mouse
// modifiers, cursors, message-box kinds and the vector style of the stock controls.
// All coordinates are design units; the graphics object scales them to the window.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace iplug::igraphics {

// A colour with straight (not premultiplied) alpha, every channel 0..255.
struct IColor {
  int A = 255;
  int R = 0;
  int G = 0;
  int B = 0;

  constexpr IColor() = default;
  constexpr IColor(int a, int r, int g, int b) : A(a), R(r), G(g), B(b) {}

  constexpr bool operator==(const IColor&) const = default;
};

inline constexpr IColor COLOR_TRANSPARENT{0, 0, 0, 0};
inline constexpr IColor COLOR_BLACK{255, 0, 0, 0};
inline constexpr IColor COLOR_WHITE{255, 255, 255, 255};
inline constexpr IColor COLOR_GRAY{255, 127, 127, 127};
inline constexpr IColor COLOR_LIGHT_GRAY{255, 240, 240, 240};
inline constexpr IColor COLOR_MID_GRAY{255, 200, 200, 200};
inline constexpr IColor COLOR_DARK_GRAY{255, 70, 70, 70};

// Blend of a drawing call: a weight on the colour's own alpha.
struct IBlend {
  float mWeight = 1.0f;
  constexpr IBlend() = default;
  constexpr explicit IBlend(float weight) : mWeight(weight) {}
};

// A rectangle (left, top, right, bottom). Hit tests are half-open: L <= x < R, T <= y < B.
struct IRECT {
  float L = 0.0f;
  float T = 0.0f;
  float R = 0.0f;
  float B = 0.0f;

  constexpr IRECT() = default;
  constexpr IRECT(float l, float t, float r, float b) : L(l), T(t), R(r), B(b) {}

  constexpr bool operator==(const IRECT&) const = default;

  constexpr float W() const { return R - L; }
  constexpr float H() const { return B - T; }
  constexpr float MW() const { return 0.5f * (L + R); }
  constexpr float MH() const { return 0.5f * (T + B); }
  constexpr bool Empty() const { return !(R > L && B > T); }

  constexpr bool Contains(float x, float y) const { return x >= L && x < R && y >= T && y < B; }
  constexpr bool Contains(const IRECT& r) const { return r.L >= L && r.R <= R && r.T >= T && r.B <= B; }
  constexpr bool Intersects(const IRECT& r) const {
    return !Empty() && !r.Empty() && r.L < R && L < r.R && r.T < B && T < r.B;
  }
  constexpr IRECT Intersect(const IRECT& r) const {
    IRECT o(std::max(L, r.L), std::max(T, r.T), std::min(R, r.R), std::min(B, r.B));
    return o.Empty() ? IRECT() : o;
  }
  constexpr IRECT Union(const IRECT& r) const {
    if (Empty()) return r;
    if (r.Empty()) return *this;
    return IRECT(std::min(L, r.L), std::min(T, r.T), std::max(R, r.R), std::max(B, r.B));
  }
  constexpr IRECT GetPadded(float p) const { return IRECT(L - p, T - p, R + p, B + p); }
  constexpr IRECT GetPadded(float l, float t, float r, float b) const { return IRECT(L + l, T + t, R + r, B + b); }
  constexpr IRECT GetCentredInside(float w, float h) const {
    return IRECT(MW() - 0.5f * w, MH() - 0.5f * h, MW() + 0.5f * w, MH() + 0.5f * h);
  }
  // Scaled by `s` about the rectangle's own centre.
  constexpr IRECT GetScaledAboutCentre(float s) const { return GetCentredInside(W() * s, H() * s); }
};

enum class EAlign { Near, Center, Far };
enum class EVAlign { Top, Middle, Bottom };

// A text style. `mSize` is the font's ascender-to-descender height in design units (not the
// em size): the drawing code derives the em size from the font's own metrics.
struct IText {
  static constexpr std::size_t kMaxFontName = 48;

  float mSize = 14.0f;
  IColor mFGColor = COLOR_BLACK;
  char mFont[kMaxFontName] = "Roboto-Regular";  // font id, zero-terminated
  EAlign mAlign = EAlign::Center;
  EVAlign mVAlign = EVAlign::Middle;
  float mAngle = 0.0f;
  IColor mTextEntryBGColor = COLOR_WHITE;
  IColor mTextEntryFGColor = COLOR_BLACK;

  constexpr IText() = default;
  constexpr IText(float size, const IColor& colour = COLOR_BLACK, std::string_view font = "Roboto-Regular",
                  EAlign align = EAlign::Center, EVAlign valign = EVAlign::Middle, float angle = 0.0f,
                  const IColor& entryBG = COLOR_WHITE, const IColor& entryFG = COLOR_BLACK)
      : mSize(size),
        mFGColor(colour),
        mAlign(align),
        mVAlign(valign),
        mAngle(angle),
        mTextEntryBGColor(entryBG),
        mTextEntryFGColor(entryFG) {
    SetFont(font);
  }
  constexpr IText(float size, EVAlign valign, const IColor& colour = COLOR_BLACK)
      : mSize(size), mFGColor(colour), mVAlign(valign) {}
  constexpr IText(float size, EAlign align, const IColor& colour = COLOR_BLACK)
      : mSize(size), mFGColor(colour), mAlign(align) {}

  // Font ids longer than the field are cut (ours are short).
  constexpr void SetFont(std::string_view font) {
    std::size_t n = std::min(font.size(), kMaxFontName - 1);
    for (std::size_t i = 0; i < n; ++i) mFont[i] = font[i];
    for (std::size_t i = n; i < kMaxFontName; ++i) mFont[i] = '\0';
  }
  constexpr std::string_view Font() const { return std::string_view(mFont); }

  constexpr IText WithFGColor(const IColor& c) const {
    IText t(*this);
    t.mFGColor = c;
    return t;
  }
  constexpr IText WithSize(float s) const {
    IText t(*this);
    t.mSize = s;
    return t;
  }
  constexpr IText WithAlign(EAlign a) const {
    IText t(*this);
    t.mAlign = a;
    return t;
  }
  constexpr IText WithTEColors(const IColor& bg, const IColor& fg) const {
    IText t(*this);
    t.mTextEntryBGColor = bg;
    t.mTextEntryFGColor = fg;
    return t;
  }
};

// Mouse-button and keyboard modifiers of a mouse event.
struct IMouseMod {
  bool L = false;
  bool R = false;
  bool S = false;  // Shift
  bool C = false;  // Ctrl
  bool A = false;  // Alt
  constexpr IMouseMod() = default;
  constexpr IMouseMod(bool l, bool r = false, bool s = false, bool c = false, bool a = false)
      : L(l), R(r), S(s), C(c), A(a) {}
  constexpr bool operator==(const IMouseMod&) const = default;
};

// Cursor kinds, in the order the editor code stores them.
enum class ECursor {
  ARROW = 0,
  IBEAM,
  WAIT,
  CROSS,
  UPARROW,
  SIZENWSE,
  SIZENESW,
  SIZEWE,
  SIZENS,
  SIZEALL,
  INO,
  HAND,
};

enum EMsgBoxType { kMB_OK = 0, kMB_YESNO = 1 };
enum EMsgBoxResult { kOK = 1, kCANCEL = 2, kYES = 6, kNO = 7 };

// Colour slots of the vector style.
enum EVColor {
  kBG = 0,  // background
  kFG,      // foreground (knob body)
  kPR,      // pressed
  kFR,      // frame (knob pointer)
  kHL,      // highlight / hover overlay
  kSH,      // shadow
  kX1,      // extra 1 (value arc)
  kX2,
  kX3,
  kNumVColors,
};

// Vector style of the stock vector controls.
struct IVStyle {
  bool showLabel = true;
  bool showValue = true;
  IColor colors[kNumVColors] = {
      IColor(255, 200, 200, 200),  // kBG
      IColor(255, 200, 200, 200),  // kFG
      IColor(255, 240, 240, 240),  // kPR
      IColor(255, 70, 70, 70),     // kFR
      IColor(10, 0, 0, 0),         // kHL: hover overlay
      IColor(51, 0, 0, 0),         // kSH
      IColor(255, 255, 0, 0),      // kX1
      IColor(255, 0, 255, 0),      // kX2
      IColor(255, 0, 0, 255),      // kX3
  };
  IText labelText = IText(14.0f, EVAlign::Top);
  IText valueText = IText(14.0f, EVAlign::Bottom);
  bool hideCursor = true;
  bool drawFrame = true;
  bool drawShadows = true;
  bool emboss = false;
  float roundness = 0.0f;
  float frameThickness = 1.0f;
  float shadowOffset = 3.0f;
  float widgetFrac = 1.0f;
  float angle = 0.0f;

  constexpr const IColor& GetColor(EVColor c) const { return colors[c]; }
  constexpr IVStyle WithColor(EVColor c, const IColor& v) const {
    IVStyle s(*this);
    s.colors[c] = v;
    return s;
  }
  constexpr IVStyle WithShowLabel(bool v = true) const {
    IVStyle s(*this);
    s.showLabel = v;
    return s;
  }
  constexpr IVStyle WithShowValue(bool v = true) const {
    IVStyle s(*this);
    s.showValue = v;
    return s;
  }
  constexpr IVStyle WithHideCursor(bool v = true) const {
    IVStyle s(*this);
    s.hideCursor = v;
    return s;
  }
  constexpr IVStyle WithDrawFrame(bool v = true) const {
    IVStyle s(*this);
    s.drawFrame = v;
    return s;
  }
  constexpr IVStyle WithDrawShadows(bool v = true) const {
    IVStyle s(*this);
    s.drawShadows = v;
    return s;
  }
  constexpr IVStyle WithWidgetFrac(float v) const {
    IVStyle s(*this);
    s.widgetFrac = std::clamp(v, 0.0f, 1.0f);
    return s;
  }
};

// The default style. Constant-initialised, so it costs the module no load-time constructor.
inline constexpr IVStyle DEFAULT_STYLE{};
inline constexpr const IVStyle& DefaultStyle() {
  return DEFAULT_STYLE;
}

enum class EDirection { Vertical, Horizontal };

}  // namespace iplug::igraphics
