// The editor's IPlugView on Windows: a Win32 child window ("HWND") that shows the plug-in's
// graphics object. The window's own 16 ms timer drives the frames from the host's message loop;
// the plug-in's 20 ms idle timer is a thread timer of the same thread (started here when the
// instance has not started it yet). The screen scale is the window's DPI unless the host sets a
// content scale.
#if defined(_WIN32)

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "framework/graphics/plugin_delegate.h"
#include "framework/graphics/win32_platform.h"
#include "framework/plugin/plug_vst3.h"
#include "framework/vst3/editor_view.h"
#include "framework/vst3/ref_counted.h"

namespace iplug::vst3 {
namespace {

using iplug::igraphics::IGraphics;
using iplug::igraphics::PluginGraphicsDelegate;
using iplug::igraphics::Win32Platform;

class EditorView final : public RefCounted<IPlugView, IPlugViewContentScaleSupport> {
 public:
  EditorView(iplug::IPlugVST3& plugin, FUnknown* owner, IdleTimer& idleTimer)
      : mPlugin(plugin), mOwner(owner), mIdleTimer(idleTimer) {
    if (mOwner) mOwner->addRef();
  }
  ~EditorView() override {
    Close();
    if (mOwner) mOwner->release();
  }

  // ---- FUnknown ----
  tresult VST3_API queryInterface(const TUID requested, void** obj) override {
    return Answer<IPlugView, IPlugViewContentScaleSupport>(requested, obj);
  }

  // ---- IPlugView ----
  tresult VST3_API isPlatformTypeSupported(FIDString type) override {
    return type && std::strcmp(type, kPlatformTypeHWND) == 0 ? kResultTrue : kResultFalse;
  }

  tresult VST3_API attached(void* parent, FIDString type) override {
    if (!parent || isPlatformTypeSupported(type) != kResultTrue) return kResultFalse;
    if (mGraphics) return kResultFalse;
    try {
      return Open(parent) ? kResultOk : kResultFalse;
    } catch (...) {
      Close();
      return kResultFalse;
    }
  }

  tresult VST3_API removed() override {
    try {
      Close();
    } catch (...) {
      return kInternalError;
    }
    return kResultOk;
  }

  tresult VST3_API onWheel(float) override { return kResultFalse; }
  // Keys reach the text entry (a native EDIT control with the focus) through the message loop.
  tresult VST3_API onKeyDown(char16, int16, int16) override { return kResultFalse; }
  tresult VST3_API onKeyUp(char16, int16, int16) override { return kResultFalse; }

  tresult VST3_API getSize(ViewRect* size) override {
    if (!size) return kInvalidArgument;
    int w = 0, h = 0;
    CurrentSize(w, h);
    size->left = 0;
    size->top = 0;
    size->right = w;
    size->bottom = h;
    return kResultOk;
  }

  tresult VST3_API onSize(ViewRect* newSize) override {
    if (!newSize) return kInvalidArgument;
    const int w = newSize->right - newSize->left;
    const int h = newSize->bottom - newSize->top;
    if (w <= 0 || h <= 0) return kInvalidArgument;
    try {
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

  tresult VST3_API onFocus(TBool) override { return kResultOk; }

  tresult VST3_API setFrame(IPlugFrame* frame) override {
    if (!frame) StopIdleTimer();
    mFrame = frame;
    return kResultOk;
  }

  tresult VST3_API canResize() override { return kResultTrue; }

  tresult VST3_API checkSizeConstraint(ViewRect* rect) override {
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

  // ---- IPlugViewContentScaleSupport ----
  tresult VST3_API setContentScaleFactor(float factor) override {
    if (!std::isfinite(factor) || factor <= 0.0f) return kInvalidArgument;
    mContentScale = factor;
    mContentScaleSet = true;
    if (mPlatform && mGraphics) {
      try {
        mPlatform->SetScreenScale(factor);
        mGraphics->Resize(mGraphics->Width(), mGraphics->Height(), mGraphics->GetDrawScale(), true);
      } catch (...) {
        return kInternalError;
      }
    }
    return kResultOk;
  }

 private:
  void CurrentSize(int& w, int& h) const {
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

  // Host automation may reach the plug-in through the processor only; the controls follow
  // every parameter's current value once per frame (a control that did not change stays clean).
  void FollowParameters() {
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

  bool Open(void* parent) {
    if (!mPlugin.mMakeGraphicsFunc) return false;
    IGraphics* g = mPlugin.mMakeGraphicsFunc();
    if (!g) return false;
    auto platform = std::make_unique<Win32Platform>(parent, mContentScaleSet ? mContentScale : 0.0f);
    if (!platform->IsOpen()) {
      delete g;
      return false;
    }
    mPlatform = platform.get();
    mGraphics = g;
    platform->SetFrameHook([this] { FollowParameters(); });
    platform->SetScaleChangedHook([this] {
      if (mGraphics) mGraphics->Resize(mGraphics->Width(), mGraphics->Height(), mGraphics->GetDrawScale(), true);
    });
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
    StartIdleTimer();
    g->SetAllControlsDirty();
    g->OnFrame();
    return true;
  }

  void Close() {
    StopIdleTimer();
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

  bool AskHost(int w, int h) {
    if (!mFrame || mAskingHost) return false;
    ViewRect r{0, 0, w, h};
    mAskingHost = true;
    const tresult res = mFrame->resizeView(this, &r);
    mAskingHost = false;
    return res == kResultOk;
  }

  // The plug-in's idle timer runs for the instance's life once the host initialised it; when it
  // does not run yet, it runs while the view is attached.
  void StartIdleTimer() {
    if (!mIdleTimer.Running()) mStartedIdleTimer = mIdleTimer.Start(mFrame);
  }

  void StopIdleTimer() {
    if (!mStartedIdleTimer) return;
    mIdleTimer.Stop();
    mStartedIdleTimer = false;
  }

  iplug::IPlugVST3& mPlugin;
  FUnknown* mOwner;
  IdleTimer& mIdleTimer;
  IPlugFrame* mFrame = nullptr;
  IGraphics* mGraphics = nullptr;
  Win32Platform* mPlatform = nullptr;  // owned by mGraphics
  bool mStartedIdleTimer = false;
  bool mAskingHost = false;
  float mContentScale = 1.0f;
  bool mContentScaleSet = false;    // the host gave a content scale: it wins over the DPI
  std::vector<double> mLastValues;  // normalised values the controls were last given
};

}  // namespace

IPlugView* CreateEditorView(iplug::IPlugVST3& plugin, FUnknown* owner, IdleTimer& idleTimer) {
  if (!plugin.GetConfig().plugHasUI || !plugin.mMakeGraphicsFunc) return nullptr;
  return new EditorView(plugin, owner, idleTimer);
}

}  // namespace iplug::vst3

#endif
