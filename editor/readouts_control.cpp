#include "editor/readouts_control.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "editor/format_decibels.h"
#include "framework/graphics/igraphics.h"

namespace ondivale_panel {

using iplug::igraphics::EAlign;
using iplug::igraphics::IColor;

namespace {

struct Column {
  const char* heading;
  const char* unit;
  double highlightAbove;  // |value| beyond this is drawn in the warning colour
  double fullScale;       // |value| that fills the 28-pixel half bar
};

// The order is fixed by Draw: entry 0 reads the tilt and entry i reads band i - 1. `columnX`
// follows the same order.
constexpr std::array<Column, 5> kColumns{{
    {"TILT", " dB/oct", 0.6, 1.5},
    {"LOW", " dB", 3.0, 6.0},
    {"LO-MID", " dB", 3.0, 6.0},
    {"HI-MID", " dB", 3.0, 6.0},
    {"HIGH", " dB", 3.0, 6.0},
}};

constexpr float kHalfBar = 28.0f;

}  // namespace

ReadoutsControl::ReadoutsControl(const IRECT& bounds, const std::array<float, 5>& columns, const PanelPalette& palettes,
                                 const IText& heading, const IText& value, const IText& unit, ReadoutsGetter readouts,
                                 FadeGetter fade)
    : IControl(bounds),
      columnX(columns),
      palette(palettes),
      headingText(heading),
      valueText(value),
      unitText(unit),
      getReadouts(std::move(readouts)),
      getFade(std::move(fade)) {
  SetIgnoreMouse(true);
}

ReadoutsControl::Shown ReadoutsControl::Current() const {
  return {getReadouts ? getReadouts() : ondivale::dsp::SpectrumAnalysis::Readouts{},
          std::clamp(getFade ? getFade() : 1.0, 0.0, 1.0)};
}

bool ReadoutsControl::Same(const Shown& a, const Shown& b) {
  // Without a measurement the columns show dashes whatever the numbers hold.
  if (a.readouts.valid != b.readouts.valid || a.fade != b.fade) return false;
  return !a.readouts.valid || (a.readouts.tilt == b.readouts.tilt && a.readouts.bandOffset == b.readouts.bandOffset &&
                               a.readouts.bandWeight == b.readouts.bandWeight);
}

bool ReadoutsControl::NeedsRedraw() {
  return !drawn || !Same(*drawn, Current());
}

IRECT ReadoutsControl::GetDrawnRECT() const {
  const IRECT all = IControl::GetDrawnRECT();
  return IRECT(std::max(all.L, columnX.front() - 35.0f), all.T, std::min(all.R, columnX.back() + 37.0f), all.B);
}

void ReadoutsControl::Draw(IGraphics& g) {
  drawn = Current();
  const ondivale::dsp::SpectrumAnalysis::Readouts r = drawn->readouts;
  const double fade = drawn->fade;
  auto faded = [fade](int a) { return static_cast<int>(std::lround(a * fade)); };
  const float T = mRECT.T;

  for (std::size_t i = 0; i < kColumns.size(); ++i) {
    const Column& col = kColumns[i];
    const float x = columnX[i];
    const double v = i == 0 ? r.tilt : r.bandOffset[i - 1];

    g.DrawText(headingText, col.heading, IRECT(x - 37.0f, T, x + 37.0f, T + 14.0f));

    const bool highlighted = r.valid && std::fabs(v) > col.highlightAbove;
    const bool held = r.valid && i >= 1 && r.bandWeight[i - 1] <= 0.5;
    IColor valueColour = !r.valid ? palette.secondary : highlighted ? palette.warning : palette.text;
    if (held) valueColour.A = 96;
    valueColour.A = faded(valueColour.A);

    const IRECT valueRect(x - 37.0f, T + 16.0f, x + 37.0f, T + 36.0f);
    if (!r.valid) {
      g.DrawText(valueText.WithFGColor(valueColour), "\xE2\x80\x93", valueRect);
    } else {
      const std::string s = FormatDecibels(v, true, false, -149.0);
      IColor unitColour = valueColour;
      if (i == 0) unitColour = WithAlpha(palette.secondary, faded(palette.secondary.A));
      IRECT measured;
      const float wv = g.MeasureText(valueText, s, measured);
      const float wu = g.MeasureText(unitText, col.unit, measured);
      const float x0 = x - (wv + wu) / 2.0f;
      g.DrawText(valueText.WithFGColor(valueColour).WithAlign(EAlign::Near), s,
                 IRECT(x0, T + 16.0f, x0 + wv + 2.0f, T + 36.0f));
      g.DrawText(unitText.WithFGColor(unitColour).WithAlign(EAlign::Near), col.unit,
                 IRECT(x0 + wv, T + 17.0f, x0 + wv + wu + 2.0f, T + 36.0f));
    }

    if (held) {
      const IText badgeText = unitText.WithSize(10.0f);
      IRECT measured;
      const float w = g.MeasureText(badgeText, "HELD", measured);
      const IRECT badge(x - (w + 14.0f) / 2.0f, T + 34.5f, x + (w + 14.0f) / 2.0f, T + 47.5f);
      g.FillRoundRect(IColor(faded(36), 250, 250, 250), badge, 6.5f);
      g.DrawText(badgeText.WithFGColor(IColor(faded(191), 250, 250, 250)).WithAlign(EAlign::Center), "HELD", badge);
      continue;
    }

    g.FillRoundRect(WithAlpha(palette.grid, faded(palette.grid.A)),
                    IRECT(x - kHalfBar, T + 39.0f, x + kHalfBar, T + 43.0f), 2.0f);
    if (r.valid) {
      const float length = static_cast<float>(std::min(std::fabs(v) / col.fullScale, 1.0)) * kHalfBar;
      if (length > 0.5f) {
        const IRECT bar =
            v < 0.0 ? IRECT(x - length, T + 39.0f, x, T + 43.0f) : IRECT(x, T + 39.0f, x + length, T + 43.0f);
        const IColor c = highlighted ? palette.warning : palette.text;
        g.FillRoundRect(WithAlpha(c, faded(c.A)), bar, 2.0f);
      }
    }
    g.FillRect(WithAlpha(palette.secondary, faded(palette.secondary.A)),
               IRECT(x - 0.5f, T + 36.0f, x + 0.5f, T + 46.0f));
  }
}

}  // namespace ondivale_panel
