// The editor's IPlugView on Linux: an X11 child window ("X11EmbedWindowID") that shows the
// plug-in's graphics object, driven by the host's run loop (Linux::IRunLoop): the X
// connection's file descriptor and a frame timer of about 16.7 ms while the view is
// attached, and the plug-in's 20 ms idle timer from the plug frame when the host context
// offered none.
#if !defined(_WIN32)

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "framework/graphics/plugin_delegate.h"
#include "framework/graphics/x11_platform.h"
#include "framework/plugin/plug_vst3.h"
#include "framework/vst3/editor_view.h"
#include "framework/vst3/ref_counted.h"

namespace iplug::vst3 {
namespace {

using iplug::igraphics::IGraphics;
using iplug::igraphics::PluginGraphicsDelegate;
using iplug::igraphics::X11Platform;

constexpr Linux::TimerInterval kFrameIntervalMs = 16;

class EditorView;

// Run-loop callbacks, reference-counted on their own: a host may keep them a little longer
// than the view. Once detached they no longer reach it.
class RunLoopHandler final : public RefCounted<Linux::IEventHandler, Linux::ITimerHandler> {
 public:
  explicit RunLoopHandler(EditorView* view) : mView(view) {}

  tresult VST3_API queryInterface(const TUID requested, void** obj) override {
    return Answer<Linux::IEventHandler, Linux::ITimerHandler>(requested, obj);
  }
  void VST3_API onFDIsSet(Linux::FileDescriptor fd) override;
  void VST3_API onTimer() override;
  void Detach() { mView = nullptr; }

 private:
  EditorView* mView;
};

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
    return type && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue : kResultFalse;
  }

  tresult VST3_API attached(void* parent, FIDString type) override {
    if (!parent || isPlatformTypeSupported(type) != kResultTrue) return kResultFalse;
    if (mGraphics) return kResultFalse;
    try {
      return Open(reinterpret_cast<uintptr_t>(parent)) ? kResultOk : kResultFalse;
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
  // Keys come through the X connection while a text entry holds the keyboard. A host that kept
  // the keyboard hands them here: characters and the control keys that carry a character code.
  tresult VST3_API onKeyDown(char16 key, int16, int16) override {
    if (!mGraphics || !mPlatform || !mGraphics->IsTextEntryOpen() || mPlatform->HasKeyboard()) return kResultFalse;
    try {
      using iplug::igraphics::EKey;
      switch (key) {
        case 13:
          mGraphics->OnKey(EKey::kEnter);
          return kResultTrue;
        case 27:
          mGraphics->OnKey(EKey::kEscape);
          return kResultTrue;
        case 8:
          mGraphics->OnKey(EKey::kBackspace);
          return kResultTrue;
        case 127:
          mGraphics->OnKey(EKey::kDelete);
          return kResultTrue;
        default:
          break;
      }
      if (key < 0x20 || (key >= 0xD800 && key <= 0xDFFF)) return kResultFalse;
      std::string text;
      iplug::igraphics::AppendUtf8(text, static_cast<char32_t>(key));
      mGraphics->OnKey(EKey::kChar, text);
      return kResultTrue;
    } catch (...) {
      return kResultFalse;
    }
  }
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
      if (mPlatform) mPlatform->SetHostSize(w, h);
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
    if (!frame) StopRunLoop();
    mFrame = frame;
    return kResultOk;
  }

  // Whether the user may resize the view through the host's frame. Most hosts then still follow
  // the sizes the view asks for. Ardour does not: while a view says it can be resized, its
  // window never gets smaller than the size the view opened at, so "Window 0.75x", the corner
  // grip and a smaller preset could not shrink it. A view of fixed size has Ardour's window
  // follow every size the view asks for, larger or smaller; there the editor's own grip and
  // window-scale menu resize it, and the window's frame does not.
  tresult VST3_API canResize() override { return HostFollowsOnlyFixedViews() ? kResultFalse : kResultTrue; }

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

  // ---- run loop ----
  void OnEvents() {
    if (mPlatform) mPlatform->ProcessEvents();
  }
  void OnFrame() {
    FollowParameters();
    if (mPlatform) mPlatform->OnTimer();
  }

 private:
  bool HostFollowsOnlyFixedViews() const { return mPlugin.GetHostName().rfind("Ardour", 0) == 0; }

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

  bool Open(uintptr_t parent) {
    if (!mPlugin.mMakeGraphicsFunc) return false;
    IGraphics* g = mPlugin.mMakeGraphicsFunc();
    if (!g) return false;
    auto platform = std::make_unique<X11Platform>(parent, mContentScale);
    if (!platform->IsOpen()) {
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
    StartRunLoop();
    g->SetAllControlsDirty();
    g->OnFrame();
    return true;
  }

  void Close() {
    StopRunLoop();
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

  // The run loop of the plug frame, else of the host context.
  Linux::IRunLoop* FindRunLoop() {
    auto query = [](FUnknown* source) -> Linux::IRunLoop* {
      void* obj = nullptr;
      if (source && source->queryInterface(Linux::IRunLoop::iid.data(), &obj) == kResultOk && obj)
        return static_cast<Linux::IRunLoop*>(obj);
      return nullptr;
    };
    if (Linux::IRunLoop* loop = query(mFrame)) return loop;
    FUnknown* context = AcquireHostContext();
    Linux::IRunLoop* loop = query(context);
    if (context) context->release();
    return loop;
  }

  static FUnknown* AcquireHostContext();

  void StartRunLoop() {
    if (mRunLoop || !mPlatform) return;
    mRunLoop = FindRunLoop();
    if (!mRunLoop) return;
    mHandler = new RunLoopHandler(this);
    mFdRegistered = mRunLoop->registerEventHandler(mHandler, mPlatform->ConnectionFd()) == kResultOk;
    mTimerRegistered = mRunLoop->registerTimer(mHandler, kFrameIntervalMs) == kResultOk;
    // The plug-in's idle timer runs for the instance's life from the host context; when the
    // host offered none there, it runs from the plug frame while the view is attached.
    if (!mIdleTimer.Running() && mFrame) mStartedIdleTimer = mIdleTimer.Start(mFrame);
  }

  void StopRunLoop() {
    if (mStartedIdleTimer) {
      mIdleTimer.Stop();
      mStartedIdleTimer = false;
    }
    if (!mRunLoop) return;
    if (mFdRegistered) mRunLoop->unregisterEventHandler(mHandler);
    if (mTimerRegistered) mRunLoop->unregisterTimer(mHandler);
    mFdRegistered = mTimerRegistered = false;
    mHandler->Detach();
    mHandler->release();
    mHandler = nullptr;
    mRunLoop->release();
    mRunLoop = nullptr;
  }

  iplug::IPlugVST3& mPlugin;
  FUnknown* mOwner;
  IdleTimer& mIdleTimer;
  IPlugFrame* mFrame = nullptr;
  IGraphics* mGraphics = nullptr;
  X11Platform* mPlatform = nullptr;  // owned by mGraphics
  Linux::IRunLoop* mRunLoop = nullptr;
  RunLoopHandler* mHandler = nullptr;
  bool mFdRegistered = false;
  bool mTimerRegistered = false;
  bool mStartedIdleTimer = false;
  bool mAskingHost = false;
  float mContentScale = 1.0f;
  std::vector<double> mLastValues;  // normalised values the controls were last given
};

FUnknown* EditorView::AcquireHostContext() {
  return AcquireFactoryHostContext();
}

void RunLoopHandler::onFDIsSet(Linux::FileDescriptor) {
  try {
    if (mView) mView->OnEvents();
  } catch (...) {
    // Nothing may escape into the host's run loop.
  }
}

void RunLoopHandler::onTimer() {
  try {
    if (mView) mView->OnFrame();
  } catch (...) {}
}

}  // namespace

IPlugView* CreateEditorView(iplug::IPlugVST3& plugin, FUnknown* owner, IdleTimer& idleTimer) {
  if (!plugin.GetConfig().plugHasUI || !plugin.mMakeGraphicsFunc) return nullptr;
  return new EditorView(plugin, owner, idleTimer);
}

}  // namespace iplug::vst3

#endif
