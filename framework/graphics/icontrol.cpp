#include "framework/graphics/icontrol.h"

#include <algorithm>

#include "framework/graphics/igraphics.h"

namespace iplug::igraphics {

IControl::IControl(const IRECT& bounds, int paramIdx, IActionFunction action)
    : mRECT(bounds), mTargetRECT(bounds), mActionFunction(std::move(action)) {
  mVals.push_back(Val{paramIdx, 0.0});
}

IControl::IControl(const IRECT& bounds, std::initializer_list<int> params, IActionFunction action)
    : mRECT(bounds), mTargetRECT(bounds), mActionFunction(std::move(action)) {
  for (int p : params) mVals.push_back(Val{p, 0.0});
  // An empty list still gives one unbound value, so index 0 exists in a newly built control.
  if (mVals.empty()) mVals.push_back(Val{});
}

IGraphicsDelegate* IControl::GetDelegate() const {
  return mGraphics ? mGraphics->GetDelegate() : nullptr;
}

void IControl::OnMouseDown(float, float, const IMouseMod&) {}
void IControl::OnMouseUp(float, float, const IMouseMod&) {}
void IControl::OnMouseDrag(float, float, float, float, const IMouseMod&) {}
void IControl::OnMouseDblClick(float x, float y, const IMouseMod& mod) {
  OnMouseDown(x, y, mod);
}

void IControl::OnMouseOver(float, float, const IMouseMod&) {
  // Dirty only on the change, so moving within the control does not redraw it each time.
  if (!mMouseIsOver) {
    mMouseIsOver = true;
    SetDirty(false);
  }
}

void IControl::OnMouseOut() {
  if (mMouseIsOver) {
    mMouseIsOver = false;
    SetDirty(false);
  }
}

void IControl::OnMouseWheel(float, float, const IMouseMod&, float) {}
void IControl::OnPopupMenuSelection(IPopupMenu*, int) {}
void IControl::OnTextEntryCompletion(const char*, int) {}

int IControl::GetValIdxForPos(float, float) const {
  return NVals() == 1 ? 0 : kNoValIdx;
}

// Clamping comes first so that the host, the peers and the action see a value in 0..1. The action
// runs last, after the parameters were sent. Before attachment there is no graphics object and
// only the action runs.
void IControl::SetDirty(bool triggerAction, int valIdx) {
  for (int v = 0; v < NVals(); ++v) {
    if (valIdx == kNoValIdx || valIdx == v) {
      double& value = mVals[static_cast<size_t>(v)].value;
      value = std::clamp(value, 0.0, 1.0);
    }
  }
  mDirty = true;
  if (triggerAction) {
    if (mGraphics) mGraphics->SendControlValuesFromUI(this, valIdx);
    if (mActionFunction) mActionFunction(this);
  }
}

void IControl::SetValueToDefault(int valIdx) {
  const int first = valIdx == kNoValIdx ? 0 : valIdx;
  // An index past the end leaves the range empty: index 5 of 2 values gives first 5, last 2.
  const int last = valIdx == kNoValIdx ? NVals() : std::min(valIdx + 1, NVals());
  IGraphicsDelegate* d = mGraphics ? mGraphics->GetDelegate() : nullptr;
  for (int v = first; v < last; ++v) {
    const int p = GetParamIdx(v);
    if (p >= 0 && d) mVals[static_cast<size_t>(v)].value = d->GetParamDefaultNormalized(p);
  }
  SetDirty(true, valIdx);
}

int IControl::GetParamIdx(int valIdx) const {
  return (valIdx >= 0 && valIdx < NVals()) ? mVals[static_cast<size_t>(valIdx)].paramIdx : kNoParameter;
}

const iplug::IParam* IControl::GetParam(int valIdx) const {
  const int p = GetParamIdx(valIdx);
  if (p < 0 || !mGraphics || !mGraphics->GetDelegate()) return nullptr;
  return mGraphics->GetDelegate()->GetParamForUI(p);
}

int IControl::LinkedToParam(int paramIdx) const {
  // Unbound values hold -1, so without this test a search for -1 would match them.
  if (paramIdx < 0) return kNoValIdx;
  for (int v = 0; v < NVals(); ++v)
    if (mVals[static_cast<size_t>(v)].paramIdx == paramIdx) return v;
  return kNoValIdx;
}

double IControl::GetValue(int valIdx) const {
  return (valIdx >= 0 && valIdx < NVals()) ? mVals[static_cast<size_t>(valIdx)].value : 0.0;
}

// Neither clamps nor marks dirty; callers follow with SetDirty, which does both. Indices out of
// range are ignored.
void IControl::SetValue(double value, int valIdx) {
  if (valIdx == kNoValIdx) {
    for (auto& v : mVals) v.value = value;
  } else if (valIdx >= 0 && valIdx < NVals()) {
    mVals[static_cast<size_t>(valIdx)].value = value;
  }
}

void IControl::SetValueFromDelegate(double value, int valIdx) {
  SetValue(value, valIdx);
}

void IControl::SetRECT(const IRECT& r) {
  if (mGraphics && !(r == mRECT)) mGraphics->SetRegionDirty(mRECT);
  if (!(r == mRECT)) mPixelsStand = false;
  mRECT = r;
  SetDirty(false);
}

void IControl::Hide(bool hide) {
  if (hide != mHide) mPixelsStand = false;
  mHide = hide;
  SetDirty(false);
}

}  // namespace iplug::igraphics
