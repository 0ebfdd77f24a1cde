#include "editor/legend_control.h"

#include <algorithm>
#include <array>

#include "framework/graphics/igraphics.h"

namespace ondivale_panel {

LegendControl::LegendControl(const IRECT& bounds, const IText& text, const IColor& accentColour,
                             std::function<bool()> correction)
    : IControl(bounds), textStyle(text), accent(accentColour), showCorrection(std::move(correction)) {
  SetIgnoreMouse(true);
}

bool LegendControl::NeedsRedraw() {
  return drawnEntries != (showCorrection && showCorrection() ? 4 : 2);
}

void LegendControl::Draw(IGraphics& g) {
  static constexpr std::array<const char*, 4> kEntries{"INPUT", "TARGET", "OUTPUT", "CORRECTION"};
  const std::size_t count = showCorrection && showCorrection() ? 4 : 2;
  drawnEntries = static_cast<int>(count);
  std::array<float, 4> widths{};
  float textWidths = 0.0f;
  for (std::size_t j = 0; j < count; ++j) {
    IRECT measured;
    widths[j] = g.MeasureText(textStyle, kEntries[j], measured);
    textWidths += widths[j];
  }
  // Each entry is a 14-pixel swatch, a 4-pixel gap and its name, 10 pixels from the next. Where
  // four entries do not fit the bounds, the spaces shrink (to 3 and at least 4 pixels) before
  // anything is cut.
  const float n = static_cast<float>(count);
  float textGap = 4.0f;
  float spacing = 10.0f;
  if (textWidths + n * (14.0f + textGap) + (n - 1.0f) * spacing > mRECT.W()) {
    textGap = 3.0f;
    spacing = std::max(4.0f, (mRECT.W() - textWidths - n * (14.0f + textGap)) / (n - 1.0f));
  }
  const float total = textWidths + n * (14.0f + textGap) + (n - 1.0f) * spacing;
  const float T = mRECT.T, B = mRECT.B;
  const float yc = 0.5f * (T + B);
  float x = std::max(mRECT.L, mRECT.R - total);
  for (std::size_t j = 0; j < count; ++j) {
    switch (j) {
      case 0:
        g.DrawLine(IColor(235, 250, 250, 250), x, yc, x + 14.0f, yc, nullptr, 1.5f);
        break;
      case 1:
        g.FillRect(IColor(114, accent.R, accent.G, accent.B), IRECT(x, yc - 4.0f, x + 14.0f, yc + 4.0f));
        break;
      case 2:
        for (float k : {0.0f, 5.0f, 10.0f})
          g.DrawLine(IColor(190, 250, 250, 250), x + k, yc, x + std::min(14.0f, k + 3.0f), yc, nullptr, 1.5f);
        break;
      default:
        g.DrawLine(accent, x, yc, x + 14.0f, yc, nullptr, 2.0f);
        break;
    }
    const float textX = x + 14.0f + textGap;
    g.DrawText(textStyle, kEntries[j], IRECT(textX, T, textX + widths[j] + 2.0f, B));
    x = textX + widths[j] + spacing;
  }
}

}  // namespace ondivale_panel
