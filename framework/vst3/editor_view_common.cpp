#include "framework/vst3/editor_view_common.h"

#include <cmath>
#include <cstring>

#include "framework/graphics/igraphics.h"
#include "framework/graphics/plugin_delegate.h"
#include "framework/plugin/plug_vst3.h"
#include "framework/vst3/editor_view.h"

namespace iplug::vst3 {

using iplug::igraphics::IGraphics;
using iplug::igraphics::PluginGraphicsDelegate;

EditorViewBase::EditorViewBase(iplug::IPlugVST3& plugin, FUnknown* owner, IdleTimer& idleTimer, FIDString platformType)
    : mPlugin(plugin), mOwner(owner), mPlatformType(platformType), mIdleTimer(idleTimer) {
  if (mOwner) mOwner->addRef();
}

EditorViewBase::~EditorViewBase() {
  if (mOwner) mOwner->release();
}

tresult EditorViewBase::queryInterface(const TUID requested, void** obj) {
  return Answer<IPlugView, IPlugViewContentScaleSupport>(requested, obj);
}

tresult EditorViewBase::isPlatformTypeSupported(FIDString type) {
  return type && std::strcmp(type, mPlatformType) == 0 ? kResultTrue : kResultFalse;
}

tresult EditorViewBase::attached(void* parent, FIDString type) {
  if (!parent || isPlatformTypeSupported(type) != kResultTrue) return kResultFalse;
  if (mGraphics) return kResultFalse;
  try {
    return Open(parent) ? kResultOk : kResultFalse;
  } catch (...) {
    Close();
    return kResultFalse;
  }
}

tresult EditorViewBase::removed() {
  try {
    Close();
  } catch (...) {
    return kInternalError;
  }
  return kResultOk;
}

tresult EditorViewBase::getSize(ViewRect* size) {
  if (!size) return kInvalidArgument;
  int w = 0, h = 0;
  CurrentSize(w, h);
  size->left = 0;
  size->top = 0;
  size->right = w;
  size->bottom = h;
  return kResultOk;
}

tresult EditorViewBase::onSize(ViewRect* newSize) {
  if (!newSize) return kInvalidArgument;
  const int w = newSize->right - newSize->left;
  const int h = newSize->bottom - newSize->top;
  if (w <= 0 || h <= 0) return kInvalidArgument;
  try {
    if (mPlatform) HostSizeChanged(w, h);
    if (!mGraphics || mAskingHost) {
      // Our own request coming back, or no window yet: only the stored size follows.
      mPlugin.SetEditorSize(w, h);
    } else {
      mPlugin.OnParentWindowResize(w, h);
    }
  } catch (...) {
    return kInternalError;
  }
  return kResultOk;
}

tresult EditorViewBase::setFrame(IPlugFrame* frame) {
  if (!frame) StopDriving();
  mFrame = frame;
  return kResultOk;
}

tresult EditorViewBase::checkSizeConstraint(ViewRect* rect) {
  if (!rect) return kInvalidArgument;
  int w = rect->right - rect->left;
  int h = rect->bottom - rect->top;
  try {
    mPlugin.ConstrainEditorResize(w, h);
  } catch (...) {
    return kInternalError;
  }
  rect->right = rect->left + w;
  rect->bottom = rect->top + h;
  return kResultTrue;
}

tresult EditorViewBase::setContentScaleFactor(float factor) {
  if (!std::isfinite(factor) || factor <= 0.0f) return kInvalidArgument;
  mContentScale = factor;
  mContentScaleSet = true;
  if (mPlatform && mGraphics) {
    try {
      SetPlatformScreenScale(factor);
      ScreenScaleChanged();
    } catch (...) {
      return kInternalError;
    }
  }
  return kResultOk;
}

void EditorViewBase::CurrentSize(int& w, int& h) const {
  if (mGraphics) {
    w = mGraphics->WindowWidth();
    h = mGraphics->WindowHeight();
    return;
  }
  w = mPlugin.GetEditorWidth();
  h = mPlugin.GetEditorHeight();
  if (w <= 0 || h <= 0) {
    const iplug::Config& c = mPlugin.GetConfig();
    w = static_cast<int>(std::lround(static_cast<float>(c.plugWidth) * mContentScale));
    h = static_cast<int>(std::lround(static_cast<float>(c.plugHeight) * mContentScale));
  }
}

void EditorViewBase::FollowParameters() {
  if (!mGraphics) return;
  const int n = mPlugin.NParams();
  mLastValues.resize(static_cast<size_t>(n), -1.0);
  for (int i = 0; i < n; ++i) {
    const iplug::IParam* p = mPlugin.GetParam(i);
    const double v = p ? p->GetNormalized() : 0.0;
    if (v != mLastValues[static_cast<size_t>(i)]) {
      mLastValues[static_cast<size_t>(i)] = v;
      mGraphics->SetControlValueAfterParamChange(i, v);
    }
  }
}

void EditorViewBase::ScreenScaleChanged() {
  if (mGraphics) mGraphics->Resize(mGraphics->Width(), mGraphics->Height(), mGraphics->GetDrawScale(), true);
}

bool EditorViewBase::Open(void* parent) {
  if (!mPlugin.mMakeGraphicsFunc) return false;
  IGraphics* g = mPlugin.mMakeGraphicsFunc();
  if (!g) return false;
  std::unique_ptr<iplug::igraphics::IGraphicsPlatform> platform = MakePlatform(parent);
  if (!platform) {
    delete g;
    return false;
  }
  mPlatform = platform.get();
  mGraphics = g;
  g->SetPlatform(std::move(platform));
  if (auto* d = dynamic_cast<PluginGraphicsDelegate*>(g->GetDelegate())) {
    d->SetResizeHost([this](int w, int h) { return AskHost(w, h); });
  }
  g->SetLayoutFunc(mPlugin.mLayoutFunc);
  mPlugin.SetUI(g);
  mPlugin.mEditorParamSink = [g](int paramIdx, double v) { g->SetControlValueAfterParamChange(paramIdx, v); };
  mPlugin.mResizeEditorFunc = [g](float scale) { g->Resize(g->Width(), g->Height(), scale, false); };
  mPlugin.SetEditorScales(g->GetScreenScale(), g->GetDrawScale());
  g->RunLayout();
  mPlugin.SendCurrentParamValuesFromDelegate();
  mPlugin.OnUIOpen();
  mLastValues.clear();
  FollowParameters();
  // The window's size is the editor's, whatever the host's window is now.
  int w = g->WindowWidth(), h = g->WindowHeight();
  if (w != mPlugin.GetEditorWidth() || h != mPlugin.GetEditorHeight()) {
    mPlugin.SetEditorSize(w, h);
    AskHost(w, h);
  }
  StartDriving();
  g->SetAllControlsDirty();
  g->OnFrame();
  return true;
}

void EditorViewBase::Close() {
  StopDriving();
  if (!mGraphics) return;
  IGraphics* g = mGraphics;
  // Menus, entries and prompts end first, so nothing calls back into the controls.
  g->CloseWindow();
  mPlugin.OnUIClose();
  mPlugin.mEditorParamSink = nullptr;
  mPlugin.mResizeEditorFunc = nullptr;
  mPlugin.SetUI(nullptr);
  mPlugin.SetEditorScales(1.0f, 1.0f);
  mGraphics = nullptr;
  mPlatform = nullptr;
  delete g;
}

bool EditorViewBase::AskHost(int w, int h) {
  if (!mFrame || mAskingHost) return false;
  ViewRect r{0, 0, w, h};
  mAskingHost = true;
  const tresult res = mFrame->resizeView(this, &r);
  mAskingHost = false;
  return res == kResultOk;
}

void EditorViewBase::StartIdleTimer() {
  if (!mIdleTimer.Running()) mStartedIdleTimer = mIdleTimer.Start(mFrame);
}

void EditorViewBase::StopIdleTimer() {
  if (!mStartedIdleTimer) return;
  mIdleTimer.Stop();
  mStartedIdleTimer = false;
}

IPlugView* CreateEditorView(iplug::IPlugVST3& plugin, FUnknown* owner, IdleTimer& idleTimer) {
  if (!plugin.GetConfig().plugHasUI || !plugin.mMakeGraphicsFunc) return nullptr;
  return NewEditorView(plugin, owner, idleTimer);
}

}  // namespace iplug::vst3
