// The editor's IPlugView on Linux: an X11 child window ("X11EmbedWindowID") that shows the
// plug-in's graphics object, driven by the host's run loop (Linux::IRunLoop): the X
// connection's file descriptor and a frame timer of about 16.7 ms while the view is
// attached, and the plug-in's 20 ms idle timer from the plug frame when the host context
// offered none.
#if !defined(_WIN32)

#include <cstdint>
#include <memory>
#include <string>

#include "framework/graphics/x11_platform.h"
#include "framework/plugin/plug_vst3.h"
#include "framework/vst3/editor_view_common.h"
#include "framework/vst3/factory.h"
#include "framework/vst3/ref_counted.h"

namespace iplug::vst3 {
namespace {

using iplug::igraphics::IGraphicsPlatform;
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

class EditorView final : public EditorViewBase {
 public:
  EditorView(iplug::IPlugVST3& plugin, FUnknown* owner, IdleTimer& idleTimer)
      : EditorViewBase(plugin, owner, idleTimer, kPlatformTypeX11EmbedWindowID) {}
  ~EditorView() override { Close(); }

  // Keys come through the X connection while a text entry holds the keyboard. A host that kept
  // the keyboard hands them here: characters and the control keys that carry a character code.
  tresult VST3_API onKeyDown(char16 key, int16, int16) override {
    if (!mGraphics || !mPlatform || !mGraphics->IsTextEntryOpen() || Platform()->HasKeyboard()) return kResultFalse;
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

  // Whether the user may resize the view through the host's frame. Most hosts then still follow
  // the sizes the view asks for. Ardour does not: while a view says it can be resized, its
  // window never gets smaller than the size the view opened at, so "Window 0.75x", the corner
  // grip and a smaller preset could not shrink it. A view of fixed size has Ardour's window
  // follow every size the view asks for, larger or smaller; there the editor's own grip and
  // window-scale menu resize it, and the window's frame does not.
  tresult VST3_API canResize() override { return HostFollowsOnlyFixedViews() ? kResultFalse : kResultTrue; }

  // ---- run loop ----
  void OnEvents() {
    if (mPlatform) Platform()->ProcessEvents();
  }
  void OnFrame() {
    FollowParameters();
    if (mPlatform) Platform()->OnTimer();
  }

 private:
  bool HostFollowsOnlyFixedViews() const { return mPlugin.GetHostName().rfind("Ardour", 0) == 0; }

  X11Platform* Platform() const { return static_cast<X11Platform*>(mPlatform); }

  std::unique_ptr<IGraphicsPlatform> MakePlatform(void* parent) override {
    auto platform = std::make_unique<X11Platform>(reinterpret_cast<uintptr_t>(parent), mContentScale);
    if (!platform->IsOpen()) return nullptr;
    return platform;
  }

  void SetPlatformScreenScale(float scale) override { Platform()->SetScreenScale(scale); }
  void HostSizeChanged(int w, int h) override { Platform()->SetHostSize(w, h); }

  void StartDriving() override { StartRunLoop(); }
  void StopDriving() override { StopRunLoop(); }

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
    mFdRegistered = mRunLoop->registerEventHandler(mHandler, Platform()->ConnectionFd()) == kResultOk;
    mTimerRegistered = mRunLoop->registerTimer(mHandler, kFrameIntervalMs) == kResultOk;
    // The plug-in's idle timer runs for the instance's life from the host context; when the
    // host offered none there, it runs from the plug frame while the view is attached.
    if (mFrame) StartIdleTimer();
  }

  void StopRunLoop() {
    StopIdleTimer();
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

  Linux::IRunLoop* mRunLoop = nullptr;
  RunLoopHandler* mHandler = nullptr;
  bool mFdRegistered = false;
  bool mTimerRegistered = false;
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

EditorViewBase* NewEditorView(iplug::IPlugVST3& plugin, FUnknown* owner, IdleTimer& idleTimer) {
  return new EditorView(plugin, owner, idleTimer);
}

}  // namespace iplug::vst3

#endif
