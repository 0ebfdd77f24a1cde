#include "editor/update_pill_control.h"

#include <algorithm>
#include <mutex>

#include "framework/graphics/igraphics.h"
#include "updates/update_check.h"

namespace tessivar::controls {

using iplug::igraphics::ECursor;

UpdatePillControl::UpdatePillControl(const IRECT& bounds, const IColor& fillColour, const IColor& hover,
                                     const IColor& textCol, const IText& style, updates::UpdateCheck* updateCheck,
                                     std::function<void(const IRECT&)> movedHook)
    : IControl(bounds),
      fill(fillColour),
      hoverFill(hover),
      textColour(textCol),
      textStyle(style),
      check(updateCheck),
      moved(std::move(movedHook)) {
  mText = style;
}

void UpdatePillControl::RefreshFromCheck() {
  bool has = false;
  std::string version, page;
  if (check) {
    // The strings are copied and the lock released before measuring text or calling `moved`, so
    // neither runs while the check's mutex is held.
    std::lock_guard<std::mutex> lock(check->mutex);
    if (check->available.available) {
      has = true;
      version = check->available.version;
      page = check->available.url;
    }
  }
  text.clear();
  url.clear();
  IRECT next;
  IGraphics* g = GetUI();
  if (has && g) {
    text = version + " AVAILABLE";
    url = page;
    IRECT box = mRECT;
    const float w = g->MeasureText(textStyle, text, box);
    // At a height of 30 a text 100 wide gives a pill of 120, anchored at the right and never wider
    // than the bounds.
    const float pillWidth = 2.0f * mRECT.H() / 3.0f + w;
    next = IRECT(mRECT.R - std::min(pillWidth, mRECT.W()), mRECT.T, mRECT.R, mRECT.B);
  }
  if (!(next == pill)) {
    pill = next;
    if (moved) moved(pill);
  }
}

bool UpdatePillControl::IsDirty() {
  if (check) {
    std::int32_t count = 0;
    {
      // The lock must end before RefreshFromCheck, which takes the same non-recursive mutex.
      std::lock_guard<std::mutex> lock(check->mutex);
      count = check->changeCount;
    }
    if (count != lastChangeCount) {
      lastChangeCount = count;
      RefreshFromCheck();
      return true;
    }
  }
  return IControl::IsDirty();
}

void UpdatePillControl::Draw(IGraphics& g) {
  // Tries again when a previous refresh left no rectangle, for instance because there was no UI to
  // measure text with.
  if (pill.Empty()) RefreshFromCheck();
  if (pill.Empty()) return;
  const float h = pill.H();
  const IRECT drawn(pill.L, pill.T + 0.1f * h, pill.R, pill.B - 0.1f * h);
  g.FillRoundRect(hovering ? hoverFill : fill, drawn, drawn.H() / 6.0f, &mBlend);
  IText t = textStyle;
  t.mFGColor = textColour;
  t.mAlign = iplug::igraphics::EAlign::Center;
  g.DrawText(t, text, drawn, &mBlend);
}

bool UpdatePillControl::IsHit(float x, float y) const {
  // Only the pill takes the mouse, not the rest of the bounds.
  return !pill.Empty() && x >= pill.L && x < pill.R && y >= pill.T && y < pill.B;
}

void UpdatePillControl::OnMouseOver(float x, float y, const IMouseMod& mod) {
  const bool inside = IsHit(x, y);
  if (inside != hovering) {
    hovering = inside;
    if (IGraphics* g = GetUI()) g->SetMouseCursor(inside ? ECursor::HAND : ECursor::ARROW);
    SetDirty(false);
  }
  IControl::OnMouseOver(x, y, mod);
}

void UpdatePillControl::OnMouseOut() {
  if (hovering) {
    if (IGraphics* g = GetUI()) g->SetMouseCursor(ECursor::ARROW);
    hovering = false;
    SetDirty(false);
  }
  IControl::OnMouseOut();
}

void UpdatePillControl::OnMouseDown(float, float, const IMouseMod&) {
  if (url.empty()) return;
  IGraphics* g = GetUI();
  if (!g || g->OpenURL(url) || !IGraphics::IsWebAddress(url)) return;
  // No browser could be started (none installed, say): the address is shown instead, so the
  // click is not lost.
  g->ShowMessageBox("No web browser could be opened. The update is on this page:\n" + url, "Update available",
                    iplug::igraphics::kMB_OK);
}

void UpdatePillControl::OnResize() {
  // Clearing the rectangle first makes RefreshFromCheck call `moved` whenever a pill is shown,
  // even if it lands in the same place.
  pill = IRECT();
  RefreshFromCheck();
}

void UpdatePillControl::SetText(const IText& style) {
  textStyle = style;
  mText = style;
  pill = IRECT();
  RefreshFromCheck();
}

}  // namespace tessivar::controls
