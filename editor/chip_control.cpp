#include "editor/chip_control.h"

#include "editor/utf8_text.h"
#include "framework/graphics/igraphics.h"

namespace ondivale_panel {

ChipControl::ChipControl(const IRECT& bounds, const IText& text, const PanelPalette& colours,
                         std::function<std::string()> label, std::function<void(IPopupMenu&)> build,
                         std::function<void(ChipControl&, int)> select, std::function<void(const char*)> typed)
    : IControl(bounds),
      labelText(text),
      palette(colours),
      getLabel(std::move(label)),
      buildMenu(std::move(build)),
      onSelect(std::move(select)),
      onText(std::move(typed)) {}

void ChipControl::OnMouseDown(float, float, const IMouseMod& mod) {
  IGraphics* g = GetUI();
  if (!mod.L || !g || g->IsTextEntryOpen()) return;
  // The menu object is reused, so without clearing, old items would pile up and shift the indices
  // that onSelect receives.
  menu.Clear();
  if (buildMenu) buildMenu(menu);
  g->CreatePopupMenu(*this, menu, mRECT, 0);
}

void ChipControl::OnPopupMenuSelection(IPopupMenu* chosen, int) {
  // A null menu or a negative index means that nothing was chosen.
  if (chosen && chosen->GetChosenItemIdx() >= 0 && onSelect) onSelect(*this, chosen->GetChosenItemIdx());
}

void ChipControl::OnTextEntryCompletion(const char* str, int) {
  if (onText) onText(str);
  SetDirty(false);
}

std::string ChipControl::Label() const {
  return getLabel ? getLabel() : std::string();
}

bool ChipControl::NeedsRedraw() {
  return drawnHover != mMouseIsOver || drawnLabel != Label();
}

const std::string& ChipControl::FitLabel(IGraphics& g, std::string label, float maxWidth) {
  if (label == fitLabel && maxWidth == fitWidth) return fitResult;
  fitWidth = maxWidth;
  IRECT box;
  if (g.MeasureText(labelText, label, box) > maxWidth) {
    fitResult = FitWithEllipsis(label, maxWidth, [&](std::string_view s) { return g.MeasureText(labelText, s, box); });
  } else {
    fitResult = label;
  }
  fitLabel = std::move(label);
  return fitResult;
}

void ChipControl::Draw(IGraphics& g) {
  const IRECT& b = mRECT;
  drawnHover = mMouseIsOver;
  g.DrawRoundRect(mMouseIsOver ? palette.secondary : palette.tertiary,
                  IRECT(b.L + 0.5f, b.T + 0.5f, b.R - 0.5f, b.B - 0.5f), (b.B - b.T) / 2.0f, &mBlend, 1.0f);
  drawnLabel = Label();
  const IRECT area(b.L + 10.0f, b.T, b.R - 22.0f, b.B);
  g.DrawText(labelText, FitLabel(g, drawnLabel, area.W()), area, &mBlend);
  const float cx = b.R - 12.0f;
  const float cy = (b.T + b.B) / 2.0f + 1.0f;
  g.FillTriangle(palette.secondary, cx - 4.0f, cy - 2.5f, cx + 4.0f, cy - 2.5f, cx, cy + 2.5f, &mBlend);
}

}  // namespace ondivale_panel
