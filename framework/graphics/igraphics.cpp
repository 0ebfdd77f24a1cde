#include "framework/graphics/igraphics.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "framework/graphics/controls.h"
#include "framework/graphics/fonts.h"
#include "framework/graphics/headless.h"
#include "framework/graphics/svg_impl.h"
#include "framework/platform/platform.h"

namespace iplug::igraphics {

namespace {

// Two presses of one button make a double-click when they are this close in time and place.
constexpr double kDoubleClickMs = 500.0;
constexpr float kDoubleClickPx = 4.0f;

int ButtonOf(const IMouseMod& mod) {
  return mod.L ? 1 : (mod.R ? 3 : 2);
}

}  // namespace

IGraphics::IGraphics(IGraphicsDelegate* delegate, int width, int height, int fps, float scale, ResourceTable resources)
    : mDelegate(delegate),
      mResources(resources),
      mFonts(std::make_unique<FontManager>()),
      mWidth(width),
      mHeight(height),
      mFPS(fps),
      mDrawScale(std::isfinite(scale) && scale > 0.0f ? std::clamp(scale, 0.5f, 4.0f) : 1.0f) {
  SetPlatform(std::make_unique<HeadlessPlatform>());
}

IGraphics::~IGraphics() {
  // Ends open gestures through the delegate, which must therefore still be alive here. The
  // controls go before the platform, while the services they may call still exist.
  CloseWindow();
  mControls.clear();
  mRemoved.clear();
  mPlatform.reset();
}

void IGraphics::SetPlatform(std::unique_ptr<IGraphicsPlatform> platform) {
  if (mPlatform) {
    CloseMenuSilently();
    CloseTextEntry();
    DropMessageBoxes();
    mPlatform->CancelPending();
  }
  mPlatform = std::move(platform);
  mPlatform->Attach(*this);
  mPlatform->WindowSizeChanged(WindowWidth(), WindowHeight());
  mPlatform->SetCursor(mCursor);
  if (mDelegate) mDelegate->EditorScalesChanged(GetScreenScale(), mDrawScale);
  // A new surface: nothing drawn so far is on it.
  for (auto& c : mControls) c->SetPixelsStand(false);
  SetAllControlsDirty();
}

HeadlessPlatform* IGraphics::GetHeadless() {
  return dynamic_cast<HeadlessPlatform*>(mPlatform.get());
}

// ---- size and scale ----

float IGraphics::GetScreenScale() const {
  const float s = mPlatform ? mPlatform->GetScreenScale() : 1.0f;
  // Zero, negative and non-finite scales count as 1, since window sizes are multiplied by the
  // result.
  return std::isfinite(s) && s > 0.0f ? s : 1.0f;
}

int IGraphics::WindowWidth() const {
  // Rounded to the nearest pixel: a width of 301 at draw scale 1.5 and screen scale 1 is 451.5,
  // which gives 452.
  return static_cast<int>(std::lround(static_cast<float>(mWidth) * mDrawScale * GetScreenScale()));
}
int IGraphics::WindowHeight() const {
  return static_cast<int>(std::lround(static_cast<float>(mHeight) * mDrawScale * GetScreenScale()));
}

void IGraphics::Resize(int width, int height, float scale, bool needsPlatformResize) {
  if (!std::isfinite(scale) || scale <= 0.0f) scale = 1.0f;
  mWidth = width;
  mHeight = height;
  mDrawScale = std::clamp(scale, 0.5f, 4.0f);
  const int w = WindowWidth();
  const int h = WindowHeight();
  if (needsPlatformResize && mDelegate) {
    mDelegate->EditorResizeFromUI(w, h);
    mDelegate->SetEditorSize(w, h);
  }
  mPlatform->WindowSizeChanged(w, h);
  if (mDelegate) mDelegate->EditorScalesChanged(GetScreenScale(), mDrawScale);
  if (mLayoutOnResize && mLayoutFunc) mLayoutFunc(this);
  for (auto& c : mControls) {
    c->OnResize();
    c->SetPixelsStand(false);
  }
  SetAllControlsDirty();
}

void IGraphics::RunLayout() {
  if (mLayoutFunc) mLayoutFunc(this);
}

// ---- controls ----

IControl* IGraphics::AttachPanelBackground(const IColor& colour) {
  mPanelColour = colour;
  auto* panel = new IPanelControl(GetBounds(), colour);
  panel->SetIgnoreMouse(true);
  return AttachControl(panel);
}

// Takes ownership of the control and places it on top: last drawn, first hit. The link to this
// object is set before the callbacks because they may use it, and bound values are loaded from the
// delegate first so that OnAttached and OnInit find them current. The closing SetDirty(false)
// clamps and redraws without reporting to the host.
IControl* IGraphics::AttachControl(IControl* control, int tag, std::string_view group) {
  if (!control) return nullptr;
  mControls.emplace_back(control);
  control->SetDelegateInfo(this, tag, group);
  if (mDelegate) {
    for (int v = 0; v < control->NVals(); ++v) {
      const int p = control->GetParamIdx(v);
      if (p >= 0) control->SetValueFromDelegate(mDelegate->GetParamNormalized(p), v);
    }
  }
  control->OnAttached();
  control->OnInit();
  control->SetDirty(false);
  return control;
}

IControl* IGraphics::GetControl(int idx) const {
  // Index -1 gives null, so the capture and hover indices can be passed without a test.
  return (idx >= 0 && idx < NControls()) ? mControls[static_cast<size_t>(idx)].get() : nullptr;
}

IControl* IGraphics::GetControlWithTag(int tag) const {
  // Untagged controls all carry kNoTag, so it cannot identify one.
  if (tag == kNoTag) return nullptr;
  for (const auto& c : mControls)
    if (c->GetTag() == tag) return c.get();
  return nullptr;
}

// Also answers -1 for null, which lets the result of GetMouseControl be passed straight in.
int IGraphics::GetControlIdx(const IControl* control) const {
  for (int i = 0; i < NControls(); ++i)
    if (mControls[static_cast<size_t>(i)].get() == control) return i;
  return -1;
}

void IGraphics::ForAllControlsFunc(const std::function<void(IControl*)>& func) {
  // Looping by index and reading the count on each pass lets the callback attach controls;
  // iterators would be invalidated when the vector grows.
  for (int i = 0; i < NControls(); ++i) func(mControls[static_cast<size_t>(i)].get());
}

void IGraphics::ForControlWithParam(int paramIdx, const std::function<void(IControl*)>& func) {
  for (int i = 0; i < NControls(); ++i) {
    IControl* c = mControls[static_cast<size_t>(i)].get();
    if (c->LinkedToParam(paramIdx) != kNoValIdx) func(c);
  }
}

void IGraphics::ForControlInGroup(std::string_view group, const std::function<void(IControl*)>& func) {
  for (int i = 0; i < NControls(); ++i) {
    IControl* c = mControls[static_cast<size_t>(i)].get();
    if (c->GetGroup() == group) func(c);
  }
}

void IGraphics::RemoveAllControls() {
  ReleaseMouseCapture();
  mMouseOverIdx = -1;
  CloseTextEntry();
  CloseMenuSilently();
  // Same reason as in RemoveControl: a caller further up the stack may still be inside one of
  // these controls.
  if (mDispatchDepth > 0) {
    for (auto& c : mControls) mRemoved.push_back(std::move(c));
  }
  mControls.clear();
  SetRegionDirty(GetBounds());
}

void IGraphics::SetAllControlsDirty() {
  // False keeps this a pure redraw: no parameters are sent and no actions run.
  for (auto& c : mControls) c->SetDirty(false);
}

void IGraphics::SetAllControlsClean() {
  for (auto& c : mControls) c->SetClean();
}

void IGraphics::SetControlValueAfterParamChange(int paramIdx, double normalisedValue) {
  for (int i = 0; i < NControls(); ++i) {
    // The control being dragged keeps the user's value, so a host echo cannot pull it back under
    // the mouse.
    if (i == mCaptureIdx) continue;
    IControl* c = mControls[static_cast<size_t>(i)].get();
    for (int v = 0; v < c->NVals(); ++v) {
      if (c->GetParamIdx(v) != paramIdx) continue;
      // Equal values are skipped, which spares a redraw for each repeated host update.
      if (c->GetValue(v) != normalisedValue) {
        c->SetValueFromDelegate(normalisedValue, v);
        c->SetDirty(false);
      }
    }
  }
}

// Brings other controls bound to the same parameter into line after an edit. They are marked with
// SetDirty(false), so they do not report the value again and no loop between peers can start.
void IGraphics::UpdatePeers(IControl* source, int valIdx) {
  const int p = source->GetParamIdx(valIdx);
  if (p < 0) return;
  const double value = source->GetValue(valIdx);
  for (auto& c : mControls) {
    if (c.get() == source) continue;
    for (int v = 0; v < c->NVals(); ++v) {
      if (c->GetParamIdx(v) == p && c->GetValue(v) != value) {
        c->SetValueFromDelegate(value, v);
        c->SetDirty(false);
      }
    }
  }
}

// Called from SetDirty after the values were clamped. With kNoValIdx it covers all of them,
// otherwise one; unbound values are passed over. Peers are updated even when there is no delegate.
void IGraphics::SendControlValuesFromUI(IControl* control, int valIdx) {
  const int first = valIdx == kNoValIdx ? 0 : valIdx;
  const int last = valIdx == kNoValIdx ? control->NVals() : std::min(valIdx + 1, control->NVals());
  for (int v = first; v < last; ++v) {
    const int p = control->GetParamIdx(v);
    if (p < 0) continue;
    if (mDelegate) mDelegate->SendParameterValueFromUI(p, control->GetValue(v));
    UpdatePeers(control, v);
  }
}

// ---- frame ----

bool IGraphics::IsDirty(IRECT& region) {
  std::vector<IRECT> regions;
  region = IRECT();
  if (!DirtyRegions(regions)) return false;
  for (const IRECT& r : regions) region = region.Union(r);
  return true;
}

IRECT IGraphics::OnWholePixels(const IRECT& r, bool outwards) const {
  const double s = static_cast<double>(GetTotalScale());
  // The edge of the device pixel at or beyond v, upwards or downwards.
  auto edge = [s](double v, bool up) {
    return static_cast<float>((up ? std::ceil(v * s - 1e-4) : std::floor(v * s + 1e-4)) / s);
  };
  return IRECT(edge(r.L, !outwards), edge(r.T, !outwards), edge(r.R, outwards), edge(r.B, outwards));
}

bool IGraphics::DirtyRegions(std::vector<IRECT>& regions) {
  regions.clear();
  if (!mPendingDirty.Empty()) regions.push_back(mPendingDirty);
  mPendingDirty = IRECT();
  for (auto& c : mControls) {
    if (!c->IsDirty()) continue;
    // A control whose pixels would come out as they are needs no region of its own.
    const bool redraw = !c->PixelsStand() || c->NeedsRedraw();
    c->SetClean();
    if (redraw) regions.push_back(c->GetDrawnRECT());
  }
  // Whole device pixels: a clip edge inside a pixel would blend the new drawing with the old
  // pixel, and what is drawn there in translucent layers would drift from frame to frame.
  const IRECT bounds = GetBounds();
  size_t kept = 0;
  for (const IRECT& r : regions) {
    // Out to whole pixels, the clip's anti-aliased edges are inside already.
    const IRECT p = r.Intersect(bounds);
    if (p.Empty()) continue;
    regions[kept++] = OnWholePixels(p);
  }
  regions.resize(kept);
  // Overlapping regions become one, so that nothing is drawn twice in a frame.
  for (bool merged = true; merged;) {
    merged = false;
    for (size_t i = 0; i < regions.size() && !merged; ++i) {
      for (size_t j = i + 1; j < regions.size(); ++j) {
        if (!regions[i].Intersects(regions[j])) continue;
        regions[i] = regions[i].Union(regions[j]);
        regions.erase(regions.begin() + static_cast<std::ptrdiff_t>(j));
        merged = true;
        break;
      }
    }
  }
  return !regions.empty();
}

bool IGraphics::OnFrame() {
  if (!DirtyRegions(mFrameRegions)) return false;
  for (const IRECT& r : mFrameRegions) mPlatform->Render(*this, r);
  mPlatform->FrameRendered();
  return true;
}

int IGraphics::UncoveredParts(int index, const IRECT& clip, IRECT* parts) const {
  // The largest opaque part of a control above that lies in the clip.
  IRECT cover;
  for (const auto& [j, opaque] : mOpaqueParts) {
    if (j <= index) continue;
    const IRECT in = opaque.Intersect(clip);
    if (!in.Empty() && in.W() * in.H() > cover.W() * cover.H()) cover = in;
  }
  if (cover.Empty()) {
    parts[0] = clip;
    return 1;
  }
  int n = 0;
  auto add = [&](const IRECT& r) {
    if (!r.Empty()) parts[n++] = r;
  };
  add(IRECT(clip.L, clip.T, clip.R, cover.T));
  add(IRECT(clip.L, cover.B, clip.R, clip.B));
  add(IRECT(clip.L, cover.T, cover.L, cover.B));
  add(IRECT(cover.R, cover.T, clip.R, cover.B));
  return n;
}

void IGraphics::DrawRegion(Canvas& canvas, const IRECT& region) {
  if (mCanvas) return;  // never draw re-entrantly
  Dispatch scope(*this);
  mCanvas = &canvas;
  const IRECT bounds = GetBounds();
  // The parts that shown controls always cover with opaque pixels, inwards to whole pixels.
  mOpaqueParts.clear();
  for (int j = 0; j < NControls(); ++j) {
    const IControl* c = mControls[static_cast<size_t>(j)].get();
    if (c->IsHidden()) continue;
    const IRECT o = c->GetOpaqueRECT();
    if (!o.Empty()) mOpaqueParts.emplace_back(j, OnWholePixels(o, false));
  }
  for (int i = 0; i < NControls(); ++i) {
    IControl* c = mControls[static_cast<size_t>(i)].get();
    if (c->IsHidden()) continue;
    // On whole device pixels too, as the regions are: a clip edge through a pixel would weigh
    // what is drawn there by its share of the pixel, and a text's or a badge's kept coverage
    // could not stand for it.
    const IRECT drawn = OnWholePixels(c->GetDrawnRECT());
    const IRECT clip = drawn.Intersect(region);
    if (clip.Empty()) continue;
    // Drawn in part, the control shows two states side by side until it is drawn whole; unless
    // its pixels stood and it would draw what it drew: then the part comes out as it was. (Else a
    // row of controls whose padded edges overlap would redraw one another in turn, frame after
    // frame, each drawing its neighbours in part.)
    const bool whole = region.Contains(drawn.Intersect(bounds));
    const bool stands = whole || (c->PixelsStand() && !c->NeedsRedraw());
    // Where a control above covers the clip with opaque pixels, this one is not drawn: only
    // the strips around that part are.
    IRECT parts[4];
    const int n = UncoveredParts(i, clip, parts);
    for (int k = 0; k < n; ++k) {
      mRegionClip = parts[k];
      canvas.SetClip(parts[k]);
      canvas.PathClear();
      c->Draw(*this);
    }
    c->SetPixelsStand(stands);
  }
  if (mTextEntryOpen) {
    mRegionClip = region;
    canvas.SetClip(region);
    DrawTextEntryOverlay(canvas, region);
  }
  mCanvas = nullptr;
}

// ---- mouse ----

IControl* IGraphics::GetMouseControl(float x, float y) const {
  for (int i = NControls() - 1; i >= 0; --i) {
    IControl* c = mControls[static_cast<size_t>(i)].get();
    // Disabled controls are passed over like those that ignore the mouse: the press, the wheel
    // and the hover reach whatever lies beneath.
    if (c->IsHidden() || c->GetIgnoreMouse() || c->IsDisabled()) continue;
    if (c->IsHit(x, y)) return c;
  }
  return nullptr;
}

void IGraphics::BeginGestures(IControl* control, float x, float y) {
  // An earlier gesture is ended first, so each begin sent to the host is matched by one end.
  EndGestures();
  if (!mDelegate) return;
  const int v = control->GetValIdxForPos(x, y);
  if (v < 0) return;
  const int p = control->GetParamIdx(v);
  if (p < 0) return;
  mGestureParams.push_back(p);
  mDelegate->BeginInformHostOfParamChangeFromUI(p);
}

void IGraphics::EndGestures() {
  std::vector<int> params;
  // The list is emptied before the delegate is called, so a nested call finds nothing to end and
  // no parameter is ended twice.
  params.swap(mGestureParams);
  if (mDelegate)
    for (int p : params) mDelegate->EndInformHostOfParamChangeFromUI(p);
}

// Drops the capture without sending OnMouseUp; later moves count as hovering, and the release is
// ignored.
void IGraphics::ReleaseMouseCapture() {
  EndGestures();
  mCaptureIdx = -1;
  mMouse.down = false;
}

void IGraphics::ClearMouseOver() {
  IControl* old = GetControl(mMouseOverIdx);
  // Reset before the callback, so code it runs no longer sees the old control as hovered.
  mMouseOverIdx = -1;
  if (old) old->OnMouseOut();
}

void IGraphics::MouseOverAt(float x, float y, const IMouseMod& mod) {
  if (!mEnableMouseOver) return;
  IControl* c = GetMouseControl(x, y);
  int idx = GetControlIdx(c);
  // Index 0, the bottom control, counts as no hover target, just like -1 for no hit.
  if (idx < 1) {
    idx = -1;
    c = nullptr;
  }
  if (idx != mMouseOverIdx) {
    ClearMouseOver();
    mMouseOverIdx = idx;
  }
  // Sent on each move and not just on entry, so a control can follow the pointer inside its area.
  if (c) c->OnMouseOver(x, y, mod);
}

void IGraphics::OnMouseDown(float x, float y, const IMouseMod& mod, double timeMs) {
  Press(x, y, mod, timeMs, false);
}

void IGraphics::OnMouseDblClick(float x, float y, const IMouseMod& mod) {
  Press(x, y, mod, 0.0, true);
}

void IGraphics::Press(float x, float y, const IMouseMod& mod, double timeMs, bool systemDouble) {
  if (mBoxOpen) return;  // the box waits for its answer
  Dispatch scope(*this);
  const float ts = GetTotalScale();
  const float dx = x / ts;
  const float dy = y / ts;
  if (mMenu) {
    // A click outside an open menu dismisses it and goes no further.
    mPlatform->CancelPopupMenu();
    OnPopupMenuClosed(nullptr);
  } else if (mTextEntryOpen) {
    if (mTextEntryRect.Contains(dx, dy)) {
      // Place the caret at the nearest character boundary, measured as the entry draws.
      IRECT box = TextEntryTextRect();
      MeasureText(mTextEntryStyle, mTextEntry.Text(), box);
      box.L -= TextEntryScroll(box);
      int best = 0;
      float bestDist = 1e30f;
      for (int i = 0; i <= mTextEntry.NChars(); ++i) {
        const float cx = box.L + Measurer().MeasureText(mTextEntryStyle, mTextEntry.Prefix(i));
        if (std::abs(cx - dx) < bestDist) {
          bestDist = std::abs(cx - dx);
          best = i;
        }
      }
      mTextEntry.SetCaret(best);
      SetRegionDirty(mTextEntryRect);
    } else if (!mPathPanel.Contains(dx, dy)) {
      // A click elsewhere commits the entry and is swallowed (a click on the path entry's
      // panel around it does nothing).
      CommitTextEntry();
    }
  } else {
    const int button = ButtonOf(mod);
    const bool dbl =
        systemDouble || (button == mMouse.lastPressButton && timeMs - mMouse.lastPressTime <= kDoubleClickMs &&
                         timeMs >= mMouse.lastPressTime && std::abs(x - mMouse.lastPressX) <= kDoubleClickPx &&
                         std::abs(y - mMouse.lastPressY) <= kDoubleClickPx);
    // A third press starts a new pair.
    mMouse.lastPressTime = dbl ? -1.0e9 : timeMs;
    mMouse.lastPressX = x;
    mMouse.lastPressY = y;
    mMouse.lastPressButton = button;
    mMouse.down = true;
    mMouse.x = x;
    mMouse.y = y;
    IControl* c = GetMouseControl(dx, dy);
    mCaptureIdx = GetControlIdx(c);
    if (c) {
      BeginGestures(c, dx, dy);
      if (dbl) {
        c->OnMouseDblClick(dx, dy, mod);
      } else {
        c->OnMouseDown(dx, dy, mod);
      }
    }
  }
}

void IGraphics::OnMouseUp(float x, float y, const IMouseMod& mod) {
  Dispatch scope(*this);
  const float ts = GetTotalScale();
  const float dx = x / ts;
  const float dy = y / ts;
  if (mMouse.down) {
    mMouse.down = false;
    // A control disabled during the press hears nothing more of it.
    IControl* c = GetControl(mCaptureIdx);
    if (c && !c->IsDisabled()) c->OnMouseUp(dx, dy, mod);
    EndGestures();
    mCaptureIdx = -1;
    if (!mTextEntryOpen && !mMenu) MouseOverAt(dx, dy, IMouseMod());
  }
}

void IGraphics::OnMouseMove(float x, float y, const IMouseMod& mod) {
  Dispatch scope(*this);
  const float ts = GetTotalScale();
  const float dx = x / ts;
  const float dy = y / ts;
  if (mMouse.down) {
    // Drags go to the captured control, in design units at the current scale.
    const float ddx = (x - mMouse.x) / ts;
    const float ddy = (y - mMouse.y) / ts;
    mMouse.x = x;
    mMouse.y = y;
    IControl* c = GetControl(mCaptureIdx);
    if (c && !c->IsDisabled() && !mTextEntryOpen && (ddx != 0.0f || ddy != 0.0f)) c->OnMouseDrag(dx, dy, ddx, ddy, mod);
  } else if (!mMenu) {
    mMouse.x = x;
    mMouse.y = y;
    MouseOverAt(dx, dy, mod);
  }
}

void IGraphics::OnMouseWheel(float x, float y, const IMouseMod& mod, float d) {
  if (mBoxOpen || mMenu) return;
  Dispatch scope(*this);
  if (mTextEntryOpen) {
    CancelTextEntry();
  } else if (!mMouse.down) {
    const float ts = GetTotalScale();
    IControl* c = GetMouseControl(x / ts, y / ts);
    if (c) {
      BeginGestures(c, x / ts, y / ts);
      c->OnMouseWheel(x / ts, y / ts, mod, d);
      EndGestures();
    }
  }
}

void IGraphics::OnMouseLeave() {
  Dispatch scope(*this);
  if (!mMouse.down) {
    SetMouseCursor(ECursor::ARROW);
    mMouseOverIdx = -1;
    for (int i = 0; i < NControls(); ++i) mControls[static_cast<size_t>(i)]->OnMouseOut();
  }
}

bool IGraphics::OnKey(EKey key, std::string_view utf8) {
  if (!mTextEntryOpen) return false;
  Dispatch scope(*this);
  if (key == EKey::kEnter) {
    CommitTextEntry();
  } else if (key == EKey::kEscape) {
    CancelTextEntry();
  } else {
    mTextEntry.Key(key, utf8);
    SetRegionDirty(mTextEntryRect.GetPadded(1.0f));
  }
  return true;
}

// Returns the previous cursor so that the caller can restore it.
ECursor IGraphics::SetMouseCursor(ECursor cursor) {
  const ECursor previous = mCursor;
  mCursor = cursor;
  mPlatform->SetCursor(cursor);
  return previous;
}

// ---- drawing ----

float IGraphics::Alpha(const IColor&, const IBlend* blend) const {
  // No blend means full strength; weights outside 0..1 are clamped.
  return blend ? std::clamp(blend->mWeight, 0.0f, 1.0f) : 1.0f;
}

void IGraphics::FillRect(const IColor& c, const IRECT& r, const IBlend* blend) {
  if (mCanvas) mCanvas->FillRect(c, r, Alpha(c, blend));
}
void IGraphics::DrawRect(const IColor& c, const IRECT& r, const IBlend* blend, float thickness) {
  if (mCanvas) mCanvas->DrawRect(c, r, Alpha(c, blend), thickness);
}
void IGraphics::FillRoundRect(const IColor& c, const IRECT& r, float radius, const IBlend* blend) {
  if (mCanvas) mCanvas->FillRoundRect(c, r, std::clamp(radius, 0.0f, 0.5f * std::min(r.W(), r.H())), Alpha(c, blend));
}
void IGraphics::DrawRoundRect(const IColor& c, const IRECT& r, float radius, const IBlend* blend, float thickness) {
  if (mCanvas)
    mCanvas->DrawRoundRect(c, r, std::clamp(radius, 0.0f, 0.5f * std::min(r.W(), r.H())), Alpha(c, blend), thickness);
}
void IGraphics::FillEllipse(const IColor& c, const IRECT& r, const IBlend* blend) {
  if (mCanvas) mCanvas->FillEllipse(c, r, Alpha(c, blend));
}
void IGraphics::DrawEllipse(const IColor& c, const IRECT& r, const IBlend* blend, float thickness) {
  if (mCanvas) mCanvas->DrawEllipse(c, r, Alpha(c, blend), thickness);
}
void IGraphics::FillCircle(const IColor& c, float cx, float cy, float r, const IBlend* blend) {
  FillEllipse(c, IRECT(cx - r, cy - r, cx + r, cy + r), blend);
}
void IGraphics::FillTriangle(const IColor& c, float x1, float y1, float x2, float y2, float x3, float y3,
                             const IBlend* blend) {
  if (mCanvas) mCanvas->FillTriangle(c, x1, y1, x2, y2, x3, y3, Alpha(c, blend));
}
void IGraphics::DrawLine(const IColor& c, float x1, float y1, float x2, float y2, const IBlend* blend,
                         float thickness) {
  if (mCanvas) mCanvas->DrawLine(c, x1, y1, x2, y2, Alpha(c, blend), thickness);
}

void IGraphics::DrawDottedLine(const IColor& c, float x1, float y1, float x2, float y2, const IBlend* blend,
                               float thickness, float dashLen) {
  if (!mCanvas || !(dashLen > 0.0f)) return;
  const float len = std::hypot(x2 - x1, y2 - y1);
  const long n = std::lround(len / dashLen);
  if (n <= 0) return;
  const float ux = (x2 - x1) / static_cast<float>(n);
  const float uy = (y2 - y1) / static_cast<float>(n);
  mDotEnds.clear();
  for (long k = 0; k < n; k += 2) {
    const auto a = static_cast<float>(k);
    mDotEnds.insert(mDotEnds.end(), {x1 + ux * a, y1 + uy * a, x1 + ux * (a + 1.0f), y1 + uy * (a + 1.0f)});
  }
  mCanvas->DrawLines(c, mDotEnds, Alpha(c, blend), thickness);
}

void IGraphics::DrawArc(const IColor& c, float cx, float cy, float r, float a1, float a2, const IBlend* blend,
                        float thickness) {
  if (mCanvas) mCanvas->DrawArc(c, cx, cy, r, a1, a2, Alpha(c, blend), thickness);
}
void IGraphics::FillArc(const IColor& c, float cx, float cy, float r, float a1, float a2, const IBlend* blend) {
  if (mCanvas) mCanvas->FillArc(c, cx, cy, r, a1, a2, Alpha(c, blend));
}

void IGraphics::DrawRadialLine(const IColor& c, float cx, float cy, float angle, float rMin, float rMax,
                               const IBlend* blend, float thickness) {
  // Degrees run clockwise from straight up, as y grows downwards: 0 points up, and 90 goes from
  // (cx + rMin, cy) to (cx + rMax, cy).
  const double a = static_cast<double>(angle) * std::numbers::pi / 180.0;
  const auto s = static_cast<float>(std::sin(a));
  const auto co = static_cast<float>(std::cos(a));
  DrawLine(c, cx + rMin * s, cy - rMin * co, cx + rMax * s, cy - rMax * co, blend, thickness);
}

void IGraphics::PathClear() {
  if (mCanvas) mCanvas->PathClear();
}
void IGraphics::PathMoveTo(float x, float y) {
  if (mCanvas) mCanvas->PathMoveTo(x, y);
}
void IGraphics::PathLineTo(float x, float y) {
  if (mCanvas) mCanvas->PathLineTo(x, y);
}
void IGraphics::PathClose() {
  if (mCanvas) mCanvas->PathClose();
}
void IGraphics::PathFill(const IColor& c, const IBlend* blend) {
  if (mCanvas) mCanvas->PathFill(c, Alpha(c, blend));
}
void IGraphics::PathStroke(const IColor& c, float thickness, const IBlend* blend) {
  if (mCanvas) mCanvas->PathStroke(c, thickness, Alpha(c, blend));
}
std::shared_ptr<PixelCopy> IGraphics::CopyPixels(const IRECT& r, std::shared_ptr<PixelCopy> reuse) {
  if (!mCanvas || !mPixelCopiesOn || !mRegionClip.Contains(r)) return nullptr;
  return mCanvas->CopyPixels(r, std::move(reuse));
}

bool IGraphics::PastePixels(const PixelCopy& copy) {
  return mCanvas && mPixelCopiesOn && mCanvas->PastePixels(copy);
}

void IGraphics::SetDrawCaches(bool on) {
  mPixelCopiesOn = on;
  GetFonts().SetTextMaskCache(on);
}

void IGraphics::PathClipRegion(const IRECT& r) {
  if (!mCanvas) return;
  mCanvas->SetClip(r.Empty() ? mRegionClip : r.Intersect(mRegionClip));
}

// ---- text ----

const IResource* IGraphics::FindResource(std::string_view name) const {
  // The result points into the resource table, and the first entry with the name wins.
  for (const IResource& r : mResources)
    if (r.name == name) return &r;
  return nullptr;
}

bool IGraphics::LoadFont(std::string_view fontID, std::string_view resourceName) {
  // A known id succeeds at once, without checking that the resource exists.
  if (mFonts->Has(fontID)) return true;
  const IResource* r = FindResource(resourceName);
  if (!r) return false;
  return mFonts->Load(fontID, r->data, r->size);
}

ITextMeasurer& IGraphics::Measurer() {
  // The override replaces the font manager for measuring; drawing still goes through the canvas.
  return mMeasurerOverride ? *mMeasurerOverride : static_cast<ITextMeasurer&>(*mFonts);
}

void IGraphics::DrawText(const IText& text, std::string_view utf8, const IRECT& r, const IBlend* blend) {
  if (!mCanvas || utf8.empty()) return;
  if (blend) {
    IText t = text;
    // The canvas call takes no opacity, so the blend is folded into a copy of the style: alpha 200
    // at weight 0.5 becomes 100.
    t.mFGColor.A = static_cast<int>(std::lround(static_cast<float>(t.mFGColor.A) * Alpha(t.mFGColor, blend)));
    mCanvas->DrawText(t, utf8, r);
  } else {
    mCanvas->DrawText(text, utf8, r);
  }
}

float IGraphics::MeasureText(const IText& text, std::string_view utf8, IRECT& r) {
  const float w = utf8.empty() ? 0.0f : Measurer().MeasureText(text, utf8);
  switch (text.mAlign) {
    case EAlign::Near:
      r.R = r.L + w;
      break;
    case EAlign::Center: {
      const float mid = r.MW();
      r.L = mid - 0.5f * w;
      r.R = mid + 0.5f * w;
      break;
    }
    case EAlign::Far:
      r.L = r.R - w;
      break;
  }
  return w;
}

// ---- SVG ----

ISVG IGraphics::LoadSVG(std::string_view resourceName, std::string_view units, float dpi) {
  const IResource* r = FindResource(resourceName);
  // A missing resource gives a default ISVG; DrawSVG tests validity before drawing.
  if (!r) return ISVG();
  return LoadSVGFromMemory(r->data, r->size, units, dpi);
}

void IGraphics::DrawSVG(const ISVG& svg, const IRECT& r, const IBlend* blend) {
  if (mCanvas && svg.IsValid()) mCanvas->DrawSVG(svg, r, blend ? Alpha(COLOR_BLACK, blend) : 1.0f);
}

// ---- services ----

void IGraphics::ShowMessageBox(std::string_view text, std::string_view title, EMsgBoxType type, MessageBoxDone done) {
  mBoxesWaiting.push_back({std::string(text), std::string(title), type, std::move(done)});
  OpenNextMessageBox();
}

void IGraphics::OpenNextMessageBox() {
  if (mBoxOpen || mBoxesWaiting.empty()) return;
  mBox = std::move(mBoxesWaiting.front());
  mBoxesWaiting.pop_front();
  mBoxOpen = true;
  // Menus and the text entry hold the pointer and the keyboard, which the box needs.
  if (mMenu) {
    mPlatform->CancelPopupMenu();
    OnPopupMenuClosed(nullptr);
  }
  CancelTextEntry();
  // The platform may answer before it returns (a native box that waits).
  mPlatform->ShowMessageBox(mBox.text, mBox.title, mBox.type);
}

void IGraphics::DropMessageBoxes() {
  // Their answers would reach an editor that is going away: the boxes and their continuations
  // go without running.
  mBoxOpen = false;
  mBox = PendingBox();
  mBoxesWaiting.clear();
}

void IGraphics::OnMessageBoxClosed(EMsgBoxResult result) {
  if (!mBoxOpen) return;
  MessageBoxDone done = std::move(mBox.done);
  const EMsgBoxType type = mBox.type;
  mBox = PendingBox();
  mBoxOpen = false;
  if (done) done(type == kMB_YESNO ? (result == kYES ? kYES : kNO) : kOK);
  OpenNextMessageBox();
}

void IGraphics::CloseMenuSilently() {
  if (!mMenu) return;
  // Cleared before the platform is told, so if it reports the closing, OnPopupMenuClosed finds no
  // menu and the control hears nothing.
  mMenu = nullptr;
  mMenuControl = nullptr;
  mPlatform->CancelPopupMenu();
}

void IGraphics::CreatePopupMenu(IControl& control, IPopupMenu& menu, const IRECT& anchor, int valIdx) {
  CloseMenuSilently();
  // The release that follows the opening press may go to the menu, so the drag is ended now
  // instead of waiting for it.
  ReleaseMouseCapture();
  // The menu is kept by pointer, so it must live until it closes. All state is set before the
  // platform call, in case the answer comes from within it.
  mMenu = &menu;
  mMenuControl = &control;
  mMenuValIdx = valIdx;
  // Removes an earlier choice, so a stale index cannot pass for a new one.
  menu.SetChosenItemIdx(-1);
  mPlatform->OpenPopupMenu(menu, anchor);
}

void IGraphics::OnPopupMenuClosed(IPopupMenu* chosen) {
  if (!mMenu) return;
  IControl* control = mMenuControl;
  const int valIdx = mMenuValIdx;
  // Cleared before the handler, which may open another menu.
  mMenu = nullptr;
  mMenuControl = nullptr;
  if (chosen) {
    const IPopupMenu::Item* item = chosen->GetChosenItem();
    // An item that cannot be chosen, or that just opens a submenu, counts as a dismissal. The
    // control is told either way, with null when nothing was chosen.
    if (!item || !item->IsChoosable() || item->GetSubmenu()) chosen = nullptr;
  }
  if (control) control->OnPopupMenuSelection(chosen, valIdx);
}

void IGraphics::CreateTextEntry(IControl& control, const IText& text, const IRECT& bounds, std::string_view initialText,
                                int valIdx) {
  if (mTextEntryOpen) return;  // one entry at a time
  OpenEntry(&control, text, bounds, initialText, control.GetTextEntryLength(), valIdx, nullptr);
}

void IGraphics::OpenPathEntry(std::string_view initialText, std::function<void(const std::string&)> done,
                              std::string_view prompt) {
  if (mTextEntryOpen) {
    if (done) done(std::string());
    return;
  }
  const float w = std::min(580.0f, static_cast<float>(mWidth) - 20.0f);
  const IRECT panel = GetBounds().GetCentredInside(w, 64.0f);
  const IRECT r(panel.L + 10.0f, panel.T + 30.0f, panel.R - 10.0f, panel.T + 54.0f);
  const IText style(12.0f, COLOR_WHITE, "Roboto-Regular", EAlign::Near, EVAlign::Middle, 0.0f, IColor(255, 14, 14, 14),
                    IColor(255, 250, 250, 250));
  std::string heading(prompt.empty() ? std::string_view(mFilePrompt) : prompt);
  if (heading.empty()) heading = "Path of a file:";
  OpenEntry(nullptr, style, r, initialText, 4096, 0, std::move(done));
  mPathPanel = panel;
  mPathPrompt = std::move(heading);
  SetRegionDirty(panel.GetPadded(1.0f));
}

// Shared start for both kinds of entry: one made for a control reports to it, and a path entry
// reports through done. The fields are set before the platform is told that an entry is open.
void IGraphics::OpenEntry(IControl* control, const IText& text, const IRECT& bounds, std::string_view initialText,
                          int maxChars, int valIdx, std::function<void(const std::string&)> done) {
  mTextEntryOpen = true;
  mTextEntryControl = control;
  mTextEntryDone = std::move(done);
  mTextEntryValIdx = valIdx;
  mTextEntryStyle = text;
  mTextEntryRect = bounds;
  mTextEntry.Open(initialText, maxChars);
  SetRegionDirty(bounds.GetPadded(1.0f));
  mPlatform->TextEntryOpened();
}

void IGraphics::CloseTextEntry() {
  if (!mTextEntryOpen) return;
  if (!mPathPanel.Empty()) SetRegionDirty(mPathPanel.GetPadded(1.0f));
  mPathPanel = IRECT();
  mPathPrompt.clear();
  mTextEntryOpen = false;
  mTextEntryControl = nullptr;
  mTextEntryDone = nullptr;
  SetRegionDirty(mTextEntryRect.GetPadded(1.0f));
  mPlatform->TextEntryClosed();
}

void IGraphics::SetTextEntryText(std::string_view utf8) {
  if (!mTextEntryOpen) return;
  mTextEntry.Open(utf8, mTextEntry.MaxChars());
}

void IGraphics::CommitTextEntry() {
  if (!mTextEntryOpen) return;
  IControl* control = mTextEntryControl;
  auto done = std::move(mTextEntryDone);
  const int valIdx = mTextEntryValIdx;
  // Copied, because the handler may open a new entry and replace the stored text while still
  // reading this one.
  const std::string text = mTextEntry.Text();
  // Closed before the handlers run; otherwise an entry they open would be refused as a second one.
  CloseTextEntry();
  if (control) control->OnTextEntryCompletion(text.c_str(), valIdx);
  if (done) done(text);
}

void IGraphics::CancelTextEntry() {
  if (!mTextEntryOpen) return;
  // Moved out first, since closing resets the callback. A control whose entry is cancelled is not
  // told.
  auto done = std::move(mTextEntryDone);
  CloseTextEntry();
  // The path entry reports a cancel as an empty answer.
  if (done) done(std::string());
}

float IGraphics::TextEntryScroll(const IRECT& placed) {
  if (mTextEntryStyle.mAlign != EAlign::Near) return 0.0f;
  const float caret = placed.L + Measurer().MeasureText(mTextEntryStyle, mTextEntry.Prefix(mTextEntry.Caret()));
  return std::max(0.0f, caret - (TextEntryTextRect().R - 2.0f));
}

void IGraphics::DrawTextEntryOverlay(Canvas& canvas, const IRECT& region) {
  if (!mPathPanel.Empty() && mPathPanel.Intersects(region)) {
    // The path entry's panel: what is asked for, and the keys that answer.
    canvas.SetClip(mPathPanel.GetPadded(1.0f).Intersect(region));
    canvas.FillRoundRect(IColor(255, 34, 34, 34), mPathPanel, 5.0f, 1.0f);
    canvas.DrawRoundRect(IColor(255, 96, 96, 96), mPathPanel.GetPadded(-0.5f), 5.0f, 1.0f, 1.0f);
    const IRECT head(mPathPanel.L + 10.0f, mPathPanel.T + 6.0f, mPathPanel.R - 10.0f, mPathPanel.T + 26.0f);
    canvas.DrawText(IText(12.0f, IColor(255, 235, 235, 235), "Roboto-Regular", EAlign::Near), mPathPrompt, head);
    canvas.DrawText(IText(11.0f, IColor(255, 150, 150, 150), "Roboto-Regular", EAlign::Far),
                    "Enter to open \u00B7 Esc to cancel", head);
    canvas.DrawRect(IColor(255, 120, 120, 120), mTextEntryRect.GetPadded(0.5f), 1.0f, 1.0f);
    canvas.SetClip(region);
  }
  if (!mTextEntryRect.Intersects(region)) return;
  const IText& style = mTextEntryStyle;
  canvas.FillRect(style.mTextEntryBGColor, mTextEntryRect, 1.0f);
  const std::string text = mTextEntry.Text();
  // Long text stays inside the entry.
  canvas.SetClip(mTextEntryRect.Intersect(region));
  IRECT box = TextEntryTextRect();
  MeasureText(style, text, box);
  // Text longer than the entry scrolls so that the caret stays in view.
  const float scroll = TextEntryScroll(box);
  box.L -= scroll;
  box.R -= scroll;
  auto xAt = [&](int chars) { return box.L + Measurer().MeasureText(style, mTextEntry.Prefix(chars)); };
  if (mTextEntry.HasSelection()) {
    const float a = xAt(mTextEntry.SelectionStart());
    const float b = xAt(mTextEntry.SelectionEnd());
    IColor sel = style.mTextEntryFGColor;
    sel.A = 70;
    canvas.FillRect(sel, IRECT(a, mTextEntryRect.T + 2.0f, b, mTextEntryRect.B - 2.0f), 1.0f);
  }
  IText t = style;
  t.mFGColor = style.mTextEntryFGColor;
  canvas.DrawText(t, text, box);
  if (!mTextEntry.HasSelection()) {
    const float cx = xAt(mTextEntry.Caret());
    // A bar 1.5 wide: a hairline between two pixels would show as a faint grey pair.
    canvas.FillRect(style.mTextEntryFGColor,
                    IRECT(cx - 0.75f, mTextEntryRect.T + 3.0f, cx + 0.75f, mTextEntryRect.B - 3.0f), 1.0f);
  }
}

void IGraphics::PromptForFile(std::string_view fileName, std::string_view path, bool open, std::string_view extensions,
                              std::function<void(const std::string&)> completion, std::string_view prompt) {
  mFilePrompt = std::string(prompt);
  mPlatform->PromptForFile(fileName, path, open, extensions, std::move(completion));
}

bool IGraphics::IsWebAddress(std::string_view url) {
  return iplug::platform::IsWebUrl(url);
}

bool IGraphics::OpenURL(std::string_view url) {
  if (!iplug::platform::IsWebUrl(url)) return false;
  return mPlatform->OpenURL(url);
}

void IGraphics::CloseWindow() {
  CloseMenuSilently();
  CloseTextEntry();
  DropMessageBoxes();
  if (mPlatform) mPlatform->CancelPending();
  ReleaseMouseCapture();
  mMouseOverIdx = -1;
}

}  // namespace iplug::igraphics
