// The editor's IPlugView on Windows: a Win32 child window ("HWND") that shows the plug-in's
// graphics object. The window's own 16 ms timer drives the frames from the host's message loop;
// the plug-in's 20 ms idle timer is a thread timer of the same thread (started here when the
// instance has not started it yet). The screen scale is the window's DPI unless the host sets a
// content scale.
#if defined(_WIN32)

#include <memory>

#include "framework/graphics/win32_platform.h"
#include "framework/plugin/plug_vst3.h"
#include "framework/vst3/editor_view_common.h"

namespace iplug::vst3 {
namespace {

using iplug::igraphics::IGraphicsPlatform;
using iplug::igraphics::Win32Platform;

class EditorView final : public EditorViewBase {
 public:
  EditorView(iplug::IPlugVST3& plugin, FUnknown* owner, IdleTimer& idleTimer)
      : EditorViewBase(plugin, owner, idleTimer, kPlatformTypeHWND) {}
  ~EditorView() override { Close(); }

  // Keys reach the text entry (a native EDIT control with the focus) through the message loop.
  tresult VST3_API onKeyDown(char16, int16, int16) override { return kResultFalse; }

  tresult VST3_API canResize() override { return kResultTrue; }

 private:
  // A content scale the host gave wins over the DPI.
  std::unique_ptr<IGraphicsPlatform> MakePlatform(void* parent) override {
    auto platform = std::make_unique<Win32Platform>(parent, mContentScaleSet ? mContentScale : 0.0f);
    if (!platform->IsOpen()) return nullptr;
    platform->SetFrameHook([this] { FollowParameters(); });
    platform->SetScaleChangedHook([this] { ScreenScaleChanged(); });
    return platform;
  }

  void SetPlatformScreenScale(float scale) override { static_cast<Win32Platform*>(mPlatform)->SetScreenScale(scale); }

  void StartDriving() override { StartIdleTimer(); }
  void StopDriving() override { StopIdleTimer(); }
};

}  // namespace

EditorViewBase* NewEditorView(iplug::IPlugVST3& plugin, FUnknown* owner, IdleTimer& idleTimer) {
  return new EditorView(plugin, owner, idleTimer);
}

}  // namespace iplug::vst3

#endif
