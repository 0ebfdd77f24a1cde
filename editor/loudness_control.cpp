#include "editor/loudness_control.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "editor/format_decibels.h"
#include "framework/graphics/igraphics.h"

namespace ondivale_panel {

using iplug::igraphics::EAlign;
using iplug::igraphics::ECursor;
using iplug::igraphics::IColor;

namespace {

// The no-reading value of the meters is -150; everything at or below -149 reads as none.
constexpr double kNoReadingFloor = -149.0;
// The bar spans -30 to -6 LUFS, the range where programme loudness targets lie.
constexpr double kBarLowLufs = -30.0;
constexpr double kBarSpanLu = 24.0;
// -1 dBTP: the usual ceiling for true peaks ahead of lossy encoding (EBU R 128).
constexpr double kPeakCeilingDb = -1.0;

constexpr const char* kMiddleDot = "\xC2\xB7";

std::string TwoDigits(long v) {
  std::string s = std::to_string(v);
  return v < 10 ? "0" + s : s;
}

std::string OneDecimal(double v) {
  char buffer[48];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 1);
  return std::string(buffer, r.ec == std::errc() ? r.ptr : buffer);
}

}  // namespace

LoudnessControl::LoudnessControl(const IRECT& bounds, const PanelPalette& palettes, const IText& heading,
                                 const IText& value, const IText& status, const IText& scale,
                                 std::function<LoudnessReading()> reading, std::function<void()> click,
                                 std::function<void()> doubleClick)
    : IControl(bounds),
      palette(palettes),
      headingText(heading),
      valueText(value),
      statusText(status),
      scaleText(scale),
      getReading(std::move(reading)),
      onClick(std::move(click)),
      onDoubleClick(std::move(doubleClick)) {}

// Only the top 118 units, the part with the reading and the bar, react to the mouse. The
// loudness-target chip starts 148 units below the top in the editor layout, so a press there does
// not switch the view.
bool LoudnessControl::IsHit(float x, float y) const {
  return x >= mRECT.L && x <= mRECT.R && y >= mRECT.T && y <= mRECT.T + 118.0f;
}

void LoudnessControl::OnMouseDown(float, float, const IMouseMod& mod) {
  if (mod.L && onClick) onClick();
  SetDirty(false);
}

void LoudnessControl::OnMouseDblClick(float, float, const IMouseMod&) {
  if (onDoubleClick) onDoubleClick();
  SetDirty(false);
}

void LoudnessControl::OnMouseOver(float x, float y, const IMouseMod& mod) {
  IControl::OnMouseOver(x, y, mod);
  if (mGraphics) mGraphics->SetMouseCursor(ECursor::HAND);
  SetDirty(false);
}

void LoudnessControl::OnMouseOut() {
  IControl::OnMouseOut();
  if (mGraphics) mGraphics->SetMouseCursor(ECursor::ARROW);
  SetDirty(false);
}

std::string LoudnessControl::HeadingText(const LoudnessReading& r) {
  if (!r.integratedView) return "SHORT-TERM";
  // Truncated whole seconds; a nonsense duration reads as none.
  const double seconds = std::isfinite(r.integratedSeconds) ? std::clamp(r.integratedSeconds, 0.0, 1.0e9) : 0.0;
  const long s = static_cast<long>(seconds);
  std::string text = std::string("INTEGRATED ") + kMiddleDot + " ";
  // Hours appear only from 3600 seconds on: 125 gives 2:05 and 3725 gives 1:02:05.
  if (s < 3600) return text + std::to_string(s / 60) + ":" + TwoDigits(s % 60);
  return text + std::to_string(s / 3600) + ":" + TwoDigits((s / 60) % 60) + ":" + TwoDigits(s % 60);
}

std::string LoudnessControl::StatusText(double value, double target) {
  // Written as a negated comparison so that NaN also counts as no signal.
  if (!(value > kNoReadingFloor)) return "no signal";
  const double diff = value - target;
  // Below 0.05 the difference would print as 0.0 LU. For a target of -14, a value of -13.96 is on
  // target and -12.5 reads 1.5 LU above target.
  if (std::fabs(diff) < 0.05) return "on target";
  return OneDecimal(std::fabs(diff)) + " LU " + (diff > 0.0 ? "above" : "below") + " target";
}

// What the panel's pixels depend on: the view's own reading and peak (the other view's go
// unseen), the target, the heading (whole seconds of the integration time) and the hover.
LoudnessControl::Shown LoudnessControl::ShownOf(const LoudnessReading& r, bool hover) {
  Shown s;
  s.integratedView = r.integratedView;
  s.value = r.integratedView ? r.integratedLufs : r.shortTermLufs;
  s.peak = r.integratedView ? r.truePeakMaxDb : r.truePeakRecentDb;
  s.targetLufs = r.targetLufs;
  s.heading = HeadingText(r);
  s.hover = hover;
  return s;
}

bool LoudnessControl::NeedsRedraw() {
  if (!drawn || !getReading) return true;
  const Shown now = ShownOf(getReading(), GetMouseIsOver());
  const Shown& d = *drawn;
  // Not-a-number readings compare unequal and are drawn again: never a stale picture.
  return now.integratedView != d.integratedView || now.value != d.value || now.peak != d.peak ||
         now.targetLufs != d.targetLufs || now.heading != d.heading || now.hover != d.hover;
}

void LoudnessControl::Draw(IGraphics& g) {
  drawn.reset();
  if (!getReading) return;
  const LoudnessReading r = getReading();
  drawn = ShownOf(r, GetMouseIsOver());
  const float L = mRECT.L, T = mRECT.T, R = mRECT.R;

  const double v = r.integratedView ? r.integratedLufs : r.shortTermLufs;
  const double tolerance = r.integratedView ? 1.0 : 2.0;
  const double p = r.integratedView ? r.truePeakMaxDb : r.truePeakRecentDb;
  const bool noSignal = !(v > kNoReadingFloor);
  const double diff = v - r.targetLufs;
  const bool outside = !noSignal && std::fabs(diff) > tolerance;
  const bool over = p > kPeakCeilingDb;

  if (GetMouseIsOver()) g.FillRoundRect(IColor(10, 250, 250, 250), IRECT(L, T - 2.0f, R, T + 118.0f), 6.0f);

  // Heading and the swap icon after it, centred together.
  const std::string heading = HeadingText(r);
  IRECT measured;
  const float w = g.MeasureText(headingText, heading, measured);
  const float x0 = 0.5f * (L + R) - (w + 12.0f) / 2.0f;
  g.DrawText(headingText.WithAlign(EAlign::Near), heading, IRECT(x0, T, x0 + w + 2.0f, T + 14.0f));
  const IColor icon = WithAlpha(headingText.mFGColor, 153);
  const float ix = x0 + w + 4.0f;
  const float cy = T + 7.0f;
  g.DrawLine(icon, ix, cy - 1.5f, ix + 7.0f, cy - 1.5f);
  g.FillTriangle(icon, ix + 8.0f, cy - 1.5f, ix + 6.0f, cy - 3.5f, ix + 6.0f, cy + 0.5f);
  g.DrawLine(icon, ix + 1.0f, cy + 1.5f, ix + 8.0f, cy + 1.5f);
  g.FillTriangle(icon, ix, cy + 1.5f, ix + 2.0f, cy - 0.5f, ix + 2.0f, cy + 3.5f);

  g.DrawText(valueText.WithFGColor(outside ? palette.warning : palette.text),
             FormatDecibels(v, false, false, kNoReadingFloor), IRECT(L, T + 16.0f, R, T + 58.0f));
  g.DrawText(headingText, "LUFS", IRECT(L, T + 58.0f, R, T + 72.0f));

  // The bar from -30 to -6 LUFS with the tolerance band and the target marker.
  const float x1 = L + 6.0f;
  const float x2 = L + 116.0f;
  auto px = [&](double lufs) {
    const double frac = std::clamp((lufs - kBarLowLufs) / kBarSpanLu, 0.0, 1.0);
    return x1 + static_cast<float>(frac) * (x2 - x1);
  };
  g.FillRoundRect(palette.grid, IRECT(x1, T + 80.0f, x2, T + 86.0f), 3.0f);
  g.FillRect(IColor(31, 250, 250, 250),
             IRECT(px(r.targetLufs - tolerance), T + 80.0f, px(r.targetLufs + tolerance), T + 86.0f));
  if (!noSignal) {
    const float end = px(v);
    if (end > x1 + 1.0f)
      g.FillRoundRect(outside ? palette.warning : palette.accent, IRECT(x1, T + 80.0f, end, T + 86.0f), 3.0f);
  }
  const float marker = px(r.targetLufs);
  g.FillRect(palette.text, IRECT(marker - 1.0f, T + 76.0f, marker + 1.0f, T + 90.0f));
  for (double x : {-30.0, -18.0, -6.0}) {
    const float sx = px(x);
    g.DrawText(scaleText, FormatDecibels(x, false, true, kNoReadingFloor),
               IRECT(sx - 16.0f, T + 89.0f, sx + 16.0f, T + 100.0f));
  }

  g.DrawText(statusText.WithFGColor(outside ? palette.warning : palette.secondary), StatusText(v, r.targetLufs),
             IRECT(L, T + 100.0f, R, T + 114.0f));

  g.DrawText(headingText, "TARGET", IRECT(L, T + 126.0f, R, T + 140.0f));
  g.FillRect(palette.grid, IRECT(L + 2.0f, T + 184.0f, R - 2.0f, T + 185.0f));
  g.DrawText(headingText, "TRUE PEAK", IRECT(L, T + 194.0f, R, T + 208.0f));
  g.DrawText(valueText.WithSize(28.0f).WithFGColor(over ? palette.alert : palette.text),
             FormatDecibels(p, true, false, kNoReadingFloor), IRECT(L, T + 210.0f, R, T + 240.0f));
  std::string caption = std::string("dBTP ") + kMiddleDot + " ";
  if (r.integratedView)
    caption += "since reset";
  else if (over)
    caption += std::string("above ") + kMinusSign + "1";
  else
    caption += "last 3 s";
  g.DrawText(statusText.WithFGColor(over ? palette.alert : palette.secondary), caption,
             IRECT(L, T + 244.0f, R, T + 258.0f));
}

}  // namespace ondivale_panel
