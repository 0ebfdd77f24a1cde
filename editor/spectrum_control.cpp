#include "editor/spectrum_control.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "framework/graphics/igraphics.h"
#include "framework/plugin/iparam.h"

namespace ondivale_panel {

using iplug::igraphics::EAlign;
using iplug::igraphics::ECursor;
using iplug::igraphics::IColor;
using ondivale::dsp::kGridPoints;

namespace {

// The display's background is a rectangle with corners of this radius.
constexpr float kCornerRadius = 3.0f;

constexpr IColor White(int alpha) {
  return IColor(alpha, 250, 250, 250);
}

// The level window is 48 dB high; values are clamped 24 dB beyond either edge so that the
// paths stay finite while the clip region cuts what lies outside.
constexpr double kWindowDb = 48.0;
// The correction scale spans -6 dB at the bottom to +12 dB at the top.
constexpr double kCorrectionSpanDb = 18.0;
// In pixels. The hit test compares strictly, so a pointer exactly 10 pixels away misses.
constexpr float kHandleReach = 10.0f;

float F(double v) {
  return static_cast<float>(v);
}

// The last index of the leading run of active grid points (0 when point 0 itself is inactive).
int LastDrawnPoint(const ondivale::dsp::SpectrumView& v) {
  // The result is also 0 when point 0 alone is active, so callers cannot tell the two cases apart;
  // their paths then have no width.
  int n = 0;
  while (n + 1 < kGridPoints && v.active[static_cast<std::size_t>(n + 1)] && v.active[0]) ++n;
  return n;
}

// Where each grid point lies along the frequency axis, 0 .. 1, as XOfFrequency places it.
const std::array<float, kGridPoints>& GridRatios() {
  static const std::array<float, kGridPoints> ratios = [] {
    std::array<float, kGridPoints> r{};
    for (std::size_t i = 0; i < r.size(); ++i)
      r[i] = F(std::log(ondivale::dsp::kGridFrequencies[i] / 20.0) / std::log(1000.0));
    return r;
  }();
  return ratios;
}

// Point i of a curve.
double At(const ondivale::dsp::Curve& c, int i) {
  return c[static_cast<std::size_t>(i)];
}

// The target band's half width at point i: the target's spread, at least 3 dB.
double Spread(const ondivale::dsp::SpectrumView& v, int i) {
  return std::max(At(v.targetSpread, i), 3.0);
}

// An alpha faded with the view's measured curves (fadeShown, 0 .. 1).
int Faded(const ondivale::dsp::SpectrumView& v, int alpha) {
  return static_cast<int>(std::lround(alpha * std::clamp(v.fadeShown, 0.0, 1.0)));
}

// std::to_chars ignores the locale, so the decimal separator is a point, which HandleLabel relies
// on when it looks for ".0k". A number too long for the buffer gives an empty string.
std::string Fixed(double value, int decimals) {
  char buffer[32];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return std::string(buffer, r.ec == std::errc() ? r.ptr : buffer);
}

}  // namespace

// The base class holds the three parameters as values 0 to 2 in this order, which is also the
// handle numbering; the neighbour limits in OnMouseDrag need it to run from low to high.
SpectrumControl::SpectrumControl(const IRECT& bounds, int lowParam, int midParam, int highParam,
                                 const PanelPalette& palettes, const IText& text, ViewGetter viewGetter)
    : IControl(bounds, {lowParam, midParam, highParam}),
      palette(palettes),
      textStyle(text),
      getView(std::move(viewGetter)) {}

// The axis spans a factor of 1000, so 20 Hz gives ratio 0, about 632 Hz gives 0.5 and 20 kHz gives
// 1. The ratio is not clamped: other frequencies land outside the bounds.
float SpectrumControl::XOfFrequency(double f) const {
  const float ratio = F(std::log(f / 20.0) / std::log(1000.0));
  return mRECT.L + mRECT.W() * ratio;
}

float SpectrumControl::XOfPoint(int i) const {
  return mRECT.L + mRECT.W() * GridRatios()[static_cast<std::size_t>(i)];
}

// With the window top at 24 dB and a height of 240 pixels, a level of 0 dB lies 24/48 of the
// height down, 120 pixels below the top edge.
float SpectrumControl::YOfLevel(double v) const {
  const double top = windowTopDb;
  // A level that is not a number (a damaged target file, say) sits at the lowest clamp, so that
  // no path coordinate is ever non-finite.
  const double clamped = std::isnan(v) ? top - 72.0 : std::clamp(v, top - 72.0, top + 24.0);
  return F(static_cast<double>(mRECT.T) + static_cast<double>(mRECT.H()) * (top - clamped) / kWindowDb);
}

// Without a linked parameter the normalized value is read as a position on the axis, the inverse
// of XOfFrequency: 0.5 gives about 632 Hz.
double SpectrumControl::HandleFrequency(int i) const {
  if (const iplug::IParam* p = GetParam(i)) return p->Value();
  return 20.0 * std::pow(1000.0, GetValue(i));
}

std::string SpectrumControl::HandleLabel(double f) {
  std::string label;
  if (f < 1000.0) {
    label = Fixed(f, 0);
  } else {
    // From 9950 Hz one decimal could round up to "10.0k", so the decimal is dropped there: 9949
    // gives "9.9k" and 9950 gives "10k".
    label = Fixed(f / 1000.0, f < 9950.0 ? 1 : 0) + "k";
  }
  if (label.size() > 15) label.resize(15);
  // Removes the two characters before the "k", turning "2.0k" into "2k".
  if (label.size() > 3 && label.ends_with(".0k")) label.erase(label.size() - 3, 2);
  return label;
}

// The height is ignored, so a handle can be taken anywhere along its line.
int SpectrumControl::GetValIdxForPos(float x, float) const {
  float best = kHandleReach;
  int handle = -1;
  for (int i = 0; i < 3; ++i) {
    const float d = std::fabs(XOfFrequency(HandleFrequency(i)) - x);
    if (best > d) {
      handle = i;
      best = d;
    }
  }
  return handle;
}

void SpectrumControl::UpdateWindow(const ondivale::dsp::SpectrumView& v, int n) {
  // Keep the band, floored at 3 dB either side, in view: centred when it fits with 3 dB to
  // spare at each end, else hung 3 dB below the top edge.
  double hi = -1e9;
  // The limits start inverted, so if no point qualifies `hi` stays below `lo` and the window keeps
  // its previous position.
  double lo = 1e9;
  const auto& freqs = ondivale::dsp::kGridFrequencies;
  for (int i = 0; i <= n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (!v.active[k] || freqs[k] < 30.0 || freqs[k] > 16000.0) continue;
    // Same 3 dB floor as `spread` in Draw; the two must match or the window would be fitted to a
    // band other than the one painted.
    const double s = std::max(v.targetSpread[k], 3.0);
    // A point that is not finite (a damaged target) cannot place the window.
    if (!std::isfinite(v.targetCurve[k]) || !std::isfinite(s)) continue;
    hi = std::max(hi, v.targetCurve[k] + s);
    lo = std::min(lo, v.targetCurve[k] - s);
  }
  // A band from -15 to 5 dB needs 26 dB and is centred: top = -5 + 24 = 19. One from -40 to 10 dB
  // needs 56, so top = 13 and its lower end is cut off. At exactly 48 both formulas give the same
  // top, so the window does not jump between them.
  if (hi > lo) windowTopDb = (hi - lo + 6.0 <= kWindowDb) ? (lo + hi) / 2.0 + 24.0 : hi + 3.0;
}

void SpectrumControl::DrawDashedPolyline(IGraphics& g, const ondivale::dsp::Curve& curve, int n, const IColor& c) {
  constexpr double kDash = 4.0;
  constexpr double kGap = 3.0;
  bool on = true;
  double left = kDash;  // length still to walk in the current dash or gap
  // One path of all the dashes, each a polyline of its own with mitred joins where it turns at
  // a grid point: a fraction of the strokes of one line per piece.
  g.PathClear();
  bool any = false;
  for (int i = 0; i < n; ++i) {
    const double x0 = XOfPoint(i);
    const double y0 = YOfLevel(curve[static_cast<std::size_t>(i)]);
    const double x1 = XOfPoint(i + 1);
    const double y1 = YOfLevel(curve[static_cast<std::size_t>(i + 1)]);
    const double len = std::hypot(x1 - x0, y1 - y0);
    if (!(len > 0.0)) continue;
    double pos = 0.0;
    while (pos < len) {
      const double step = std::min(left, len - pos);
      if (on) {
        const double a = pos / len;
        const double b = (pos + step) / len;
        if (left == kDash || !any) g.PathMoveTo(F(x0 + (x1 - x0) * a), F(y0 + (y1 - y0) * a));
        g.PathLineTo(F(x0 + (x1 - x0) * b), F(y0 + (y1 - y0) * b));
        any = true;
      }
      pos += step;
      left -= step;
      if (left <= 0.001) {
        on = !on;
        left = on ? kDash : kGap;
      }
    }
  }
  if (any) g.PathStroke(c, 1.4f);
}

bool SpectrumControl::SameAsDrawn(const ondivale::dsp::SpectrumView& v) const {
  if (!drawn) return false;
  const Shown& d = *drawn;
  if (d.hover != hoverHandle || d.drag != dragHandle) return false;
  for (int i = 0; i < 3; ++i)
    if (d.handles[static_cast<std::size_t>(i)] != HandleFrequency(i)) return false;
  const ondivale::dsp::SpectrumView& w = d.view;
  // Only what is drawn counts: the measured curves while there is a signal (the output's while
  // it is valid too), the correction while correcting.
  if (v.inputValid != w.inputValid || v.outputValid != w.outputValid || v.correcting != w.correcting ||
      v.frozen != w.frozen || v.active != w.active || v.targetCurve != w.targetCurve ||
      v.targetSpread != w.targetSpread)
    return false;
  if (v.inputValid && (v.fadeShown != w.fadeShown || v.inputCurve != w.inputCurve ||
                       v.inputFastCurve != w.inputFastCurve || (v.outputValid && v.outputCurve != w.outputCurve)))
    return false;
  return !v.correcting || v.correctionCurve == w.correctionCurve;
}

bool SpectrumControl::NeedsRedraw() {
  return !getView || !SameAsDrawn(getView());
}

IRECT SpectrumControl::GetOpaqueRECT() const {
  if (palette.dark.A != 255) return IRECT();
  return IRECT(mRECT.L + kCornerRadius, mRECT.T, mRECT.R - kCornerRadius, mRECT.B);
}

void SpectrumControl::Draw(IGraphics& g) {
  drawn.reset();
  if (!getView) return;
  const ondivale::dsp::SpectrumView& v = getView();
  drawn = Shown{v, {HandleFrequency(0), HandleFrequency(1), HandleFrequency(2)}, hoverHandle, dragHandle};
  const int n = LastDrawnPoint(v);

  UpdateWindow(v, kGridPoints - 1);
  const double top = windowTopDb;

  // Background, grids, labels and the target band change only with the level window, the
  // target and the scale: while they stay, their pixels come back from a copy.
  if (!g.DrawCachesOn()) {
    DrawBackdrop(g, v, n);
    DrawInput(g, v, n);
    DrawLive(g, v, n);
    return;
  }
  const Backdrop backdrop{top, n, v.targetCurve, v.targetSpread, palette.accent, g.GetTotalScale(), mRECT};
  const bool sameBackdrop = SameBackdrop(backdrop, drawnBackdrop);
  // The input's layers too change only with the input analysis, while the output's curve and
  // the correction over them change at other hops: between input hops they come back with the
  // backdrop.
  InputLayer input{v.inputValid, n, v.inputValid ? v.fadeShown : 0.0, {}, {}, palette.complementary};
  if (v.inputValid) {
    input.input = v.inputCurve;
    input.fast = v.inputFastCurve;
  }
  if (inputPixels && sameBackdrop && SameInputLayer(input, drawnInput) && g.PastePixels(*inputPixels)) {
    g.PathClipRegion(mRECT);
  } else {
    if (backdropPixels && sameBackdrop && g.PastePixels(*backdropPixels)) {
      g.PathClipRegion(mRECT);
    } else {
      DrawBackdrop(g, v, n);
      backdropPixels = g.CopyPixels(mRECT, std::move(backdropPixels));
      drawnBackdrop = backdrop;
    }
    DrawInput(g, v, n);
    inputPixels = v.inputValid ? g.CopyPixels(mRECT, std::move(inputPixels)) : nullptr;
    drawnInput = input;
  }
  DrawLive(g, v, n);
}

bool SpectrumControl::SameInputLayer(const InputLayer& a, const InputLayer& b) {
  return a.valid == b.valid && a.n == b.n && a.fade == b.fade && a.input == b.input && a.fast == b.fast &&
         a.complementary == b.complementary;
}

bool SpectrumControl::SameBackdrop(const Backdrop& a, const Backdrop& b) {
  return a.top == b.top && a.n == b.n && a.target == b.target && a.spread == b.spread && a.accent == b.accent &&
         a.scale == b.scale && a.rect == b.rect;
}

void SpectrumControl::DrawBackdrop(IGraphics& g, const ondivale::dsp::SpectrumView& v, int n) {
  const float L = mRECT.L, T = mRECT.T, R = mRECT.R, B = mRECT.B;
  const double top = windowTopDb;

  g.FillRoundRect(palette.dark, mRECT, kCornerRadius);
  g.PathClipRegion(mRECT);

  // Level grid every 6 dB, frequency grid at the decade and half-decade marks.
  for (double d = std::floor(top / 6.0) * 6.0; d > top - kWindowDb; d -= 6.0) {
    const float y = std::round(YOfLevel(d)) + 0.5f;
    g.DrawLine(White(13), L, y, R, y);
  }
  for (double f : {50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0}) {
    const float x = std::round(XOfFrequency(f)) + 0.5f;
    g.DrawLine(White(13), x, T, x, B);
  }
  const IText labelText = textStyle.WithFGColor(White(77)).WithAlign(EAlign::Near);
  for (const auto& [f, label] : {std::pair{100.0, "100"}, std::pair{1000.0, "1k"}, std::pair{10000.0, "10k"}}) {
    const float x = XOfFrequency(f);
    g.DrawText(labelText, label, IRECT(x + 3.0f, B - 14.0f, x + 40.0f, B - 3.0f));
  }

  // Target band: upper edge left to right, lower edge back.
  g.PathClear();
  g.PathMoveTo(XOfPoint(0), YOfLevel(At(v.targetCurve, 0) + Spread(v, 0)));
  for (int i = 0; i <= n; ++i) g.PathLineTo(XOfPoint(i), YOfLevel(At(v.targetCurve, i) + Spread(v, i)));
  for (int i = n; i >= 0; --i) g.PathLineTo(XOfPoint(i), YOfLevel(At(v.targetCurve, i) - Spread(v, i)));
  g.PathClose();
  g.PathFill(WithAlpha(palette.accent, 71));
}

void SpectrumControl::DrawInput(IGraphics& g, const ondivale::dsp::SpectrumView& v, int n) {
  if (!v.inputValid) return;
  const float B = mRECT.B;
  const float L = mRECT.L;

  g.PathClear();
  g.PathMoveTo(L, B);
  for (int i = 0; i <= n; ++i) g.PathLineTo(XOfPoint(i), YOfLevel(At(v.inputFastCurve, i)));
  g.PathLineTo(XOfPoint(n), B);
  g.PathClose();
  g.PathFill(White(Faded(v, 46)));

  // Where the input leaves the band, the area between it and the band edge: per segment a
  // quadrilateral from the edge to the input where it lies outside. The segments of one run
  // outside the band (above, or below) are filled as one area, so that no seam shows between
  // them.
  const IColor excess = WithAlpha(palette.complementary, Faded(v, 204));
  for (int sign : {1, -1}) {
    auto edge = [&](int i) { return At(v.targetCurve, i) + sign * Spread(v, i); };
    auto outside = [&](int i) { return sign > 0 ? At(v.inputCurve, i) > edge(i) : At(v.inputCurve, i) < edge(i); };
    for (int i = 0; i < n;) {
      if (!outside(i) && !outside(i + 1)) {
        ++i;
        continue;
      }
      int last = i;  // the run's segments are i .. last - 1
      while (last < n && (outside(last) || outside(last + 1))) ++last;
      g.PathClear();
      for (int k = i; k <= last; ++k) {
        const float x = XOfPoint(k);
        const float y = YOfLevel(outside(k) ? At(v.inputCurve, k) : edge(k));
        if (k == i)
          g.PathMoveTo(x, y);
        else
          g.PathLineTo(x, y);
      }
      for (int k = last; k >= i; --k) g.PathLineTo(XOfPoint(k), YOfLevel(edge(k)));
      g.PathClose();
      g.PathFill(excess);
      i = last;
    }
  }

  g.PathClear();
  g.PathMoveTo(XOfPoint(0), YOfLevel(At(v.inputCurve, 0)));
  for (int i = 1; i <= n; ++i) g.PathLineTo(XOfPoint(i), YOfLevel(At(v.inputCurve, i)));
  g.PathStroke(White(Faded(v, 235)), 1.5f);
}

void SpectrumControl::DrawLive(IGraphics& g, const ondivale::dsp::SpectrumView& v, int n) {
  const float L = mRECT.L, T = mRECT.T, R = mRECT.R, B = mRECT.B;

  if (v.inputValid) {
    if (v.outputValid) DrawDashedPolyline(g, v.outputCurve, n, White(Faded(v, 190)));
  } else {
    const float cx = 0.5f * (L + R);
    const float cy = 0.5f * (T + B);
    g.DrawText(textStyle.WithFGColor(palette.secondary), "NO SIGNAL",
               IRECT(cx - 60.0f, cy - 7.0f, cx + 60.0f, cy + 7.0f));
  }

  if (v.correcting) {
    const float y0 = std::round(T + 2.0f * (B - T) / 3.0f);
    const double dbToPixels = static_cast<double>(B - T) / kCorrectionSpanDb;
    // Correction values are not clamped to the control; only what is not a number, or beyond any
    // response the filters can have, is held back so that the path stays finite.
    auto yc = [&](int i) {
      const double gain = At(v.correctionCurve, i);
      return F(static_cast<double>(y0) - (std::isnan(gain) ? 0.0 : std::clamp(gain, -200.0, 200.0)) * dbToPixels);
    };
    g.DrawLine(White(41), L, y0 + 0.5f, R, y0 + 0.5f);
    g.PathClear();
    g.PathMoveTo(XOfPoint(0), y0);
    for (int i = 0; i <= n; ++i) g.PathLineTo(XOfPoint(i), yc(i));
    g.PathLineTo(XOfPoint(n), y0);
    g.PathClose();
    g.PathFill(WithAlpha(palette.accent, 40));
    g.PathClear();
    g.PathMoveTo(XOfPoint(0), yc(0));
    for (int i = 1; i <= n; ++i) g.PathLineTo(XOfPoint(i), yc(i));
    g.PathStroke(palette.accent, 2.0f);

    const char* badge = v.frozen ? "FROZEN" : "0 dB";
    IRECT measured;
    const float w = g.MeasureText(textStyle, badge, measured);
    const IRECT box(R - 4.0f - (w + 10.0f), y0 - 6.5f, R - 4.0f, y0 + 6.5f);
    g.FillRoundRect(v.frozen ? palette.accent : IColor(230, 42, 42, 42), box, 6.5f);
    g.DrawText(textStyle.WithFGColor(v.frozen ? IColor(255, 10, 10, 10) : White(153)), badge, box);
  }

  g.PathClipRegion(IRECT());

  for (int i = 0; i < 3; ++i) {
    const double f = HandleFrequency(i);
    const float x = std::round(XOfFrequency(f)) + 0.5f;
    const bool lit = i == hoverHandle || i == dragHandle;
    g.DrawDottedLine(White(lit ? 179 : 82), x, T + 14.0f, x, B, nullptr, 1.0f, 2.5f);
    const std::string label = HandleLabel(f);
    IRECT measured;
    const float w = g.MeasureText(textStyle, label, measured);
    const IRECT box(x - (w + 10.0f) / 2.0f, T + 1.0f, x + (w + 10.0f) / 2.0f, T + 14.0f);
    g.FillRoundRect(lit ? palette.text : IColor(255, 42, 42, 42), box, 6.5f);
    g.DrawText(textStyle.WithFGColor(lit ? IColor(255, 10, 10, 10) : White(217)), label, box);
  }
}

void SpectrumControl::OnMouseDown(float x, float y, const IMouseMod&) {
  dragHandle = GetValIdxForPos(x, y);
}

void SpectrumControl::OnMouseUp(float, float, const IMouseMod&) {
  dragHandle = -1;
  SetDirty(false);
}

void SpectrumControl::OnMouseDrag(float x, float, float, float, const IMouseMod&) {
  if (dragHandle < 0) return;
  const double t = std::clamp(static_cast<double>((x - mRECT.L) / mRECT.W()), 0.0, 1.0);
  if (!GetParam(dragHandle)) {
    SetValue(t, dragHandle);
    SetDirty(true, dragHandle);
    return;
  }
  MoveHandle(dragHandle, 20.0 * std::pow(1000.0, t));
}

void SpectrumControl::MoveHandle(int h, double f) {
  const iplug::IParam* p = GetParam(h);
  if (!p) return;
  if (h >= 1) f = std::max(f, 2.0 * HandleFrequency(h - 1));
  if (h <= 1) f = std::min(f, 0.5 * HandleFrequency(h + 1));
  f = std::clamp(f, p->GetMin(), p->GetMax());
  SetValue(p->ToNormalized(f), h);
  SetDirty(true, h);
}

void SpectrumControl::OnMouseDblClick(float x, float y, const IMouseMod&) {
  const int h = GetValIdxForPos(x, y);
  if (h < 0) return;
  // The default, as near as the neighbours let it (mid at 2000 Hz beside a high handle at
  // 2.5 kHz stops at 1250 Hz, so the badges never overlap).
  if (const iplug::IParam* p = GetParam(h)) {
    MoveHandle(h, p->GetDefault());
  } else {
    SetValueToDefault(h);
  }
}

void SpectrumControl::OnMouseOver(float x, float y, const IMouseMod& mod) {
  const int h = GetValIdxForPos(x, y);
  // Acting only on a change avoids a redraw for each mouse movement.
  if (h != hoverHandle) {
    hoverHandle = h;
    if (mGraphics) mGraphics->SetMouseCursor(h >= 0 ? ECursor::SIZEWE : ECursor::ARROW);
    SetDirty(false);
  }
  IControl::OnMouseOver(x, y, mod);
}

// dragHandle is left alone, so leaving the control does not itself end a drag.
void SpectrumControl::OnMouseOut() {
  hoverHandle = -1;
  if (mGraphics) mGraphics->SetMouseCursor(ECursor::ARROW);
  SetDirty(false);
  IControl::OnMouseOut();
}

}  // namespace ondivale_panel
