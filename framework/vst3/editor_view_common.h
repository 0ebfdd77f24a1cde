#pragma once
// The plug-in side of the editor's IPlugView, the same on every system: opening the plug-in's
// graphics object in a platform window and closing it, the sizes the host and the editor agree
// on, the content scale and the controls following the parameters. A system's view adds its
// window (the platform object), its platform type and what drives the frames and the idle
// timer while the view is attached.

#include <memory>
#include <vector>

#include "framework/vst3/abi.h"
#include "framework/vst3/idle_timer.h"
#include "framework/vst3/ref_counted.h"

namespace iplug {
class IPlugVST3;
}

namespace iplug::igraphics {
class IGraphics;
class IGraphicsPlatform;
}  // namespace iplug::igraphics

namespace iplug::vst3 {

class EditorViewBase : public RefCounted<IPlugView, IPlugViewContentScaleSupport> {
 public:
  // A system's view calls Close() in its own destructor, while its platform parts still run.
  ~EditorViewBase() override;

  // ---- FUnknown ----
  tresult VST3_API queryInterface(const TUID requested, void** obj) override;

  // ---- IPlugView ----
  tresult VST3_API isPlatformTypeSupported(FIDString type) override;
  tresult VST3_API attached(void* parent, FIDString type) override;
  tresult VST3_API removed() override;
  tresult VST3_API onWheel(float) override { return kResultFalse; }
  tresult VST3_API onKeyUp(char16, int16, int16) override { return kResultFalse; }
  tresult VST3_API getSize(ViewRect* size) override;
  tresult VST3_API onSize(ViewRect* newSize) override;
  tresult VST3_API onFocus(TBool) override { return kResultOk; }
  tresult VST3_API setFrame(IPlugFrame* frame) override;
  tresult VST3_API checkSizeConstraint(ViewRect* rect) override;

  // ---- IPlugViewContentScaleSupport ----
  tresult VST3_API setContentScaleFactor(float factor) override;

 protected:
  // The view holds a reference to `owner` while it lives; `platformType` is the one kind of
  // parent window it opens in.
  EditorViewBase(iplug::IPlugVST3& plugin, FUnknown* owner, IdleTimer& idleTimer, FIDString platformType);

  // The system's window inside `parent` for a new graphics object, or null when it could not
  // be opened. The graphics object is not set yet.
  virtual std::unique_ptr<iplug::igraphics::IGraphicsPlatform> MakePlatform(void* parent) = 0;
  // The host set the content scale: the platform's screen scale follows.
  virtual void SetPlatformScreenScale(float scale) = 0;
  // The host gave the view a new size (before the editor follows it).
  virtual void HostSizeChanged(int, int) {}
  // What drives the open editor: started once it is open, stopped before it closes and when
  // the plug frame goes.
  virtual void StartDriving() = 0;
  virtual void StopDriving() = 0;

  void Close();
  // Host automation may reach the plug-in through the processor only; the controls follow
  // every parameter's current value once per frame (a control that did not change stays clean).
  void FollowParameters();
  // The screen scale changed: the graphics object keeps its size in design units.
  void ScreenScaleChanged();

  // The plug-in's idle timer runs for the instance's life once the host initialised it; when it
  // does not run yet, it runs from the plug frame while the view is attached.
  void StartIdleTimer();
  void StopIdleTimer();

  iplug::IPlugVST3& mPlugin;
  IPlugFrame* mFrame = nullptr;
  iplug::igraphics::IGraphics* mGraphics = nullptr;
  iplug::igraphics::IGraphicsPlatform* mPlatform = nullptr;  // the system's platform, owned by mGraphics
  float mContentScale = 1.0f;
  bool mContentScaleSet = false;  // the host gave a content scale

 private:
  bool Open(void* parent);
  bool AskHost(int w, int h);
  void CurrentSize(int& w, int& h) const;

  FUnknown* mOwner;
  FIDString mPlatformType;
  IdleTimer& mIdleTimer;
  bool mStartedIdleTimer = false;
  bool mAskingHost = false;
  std::vector<double> mLastValues;  // normalised values the controls were last given
};

// The system's view, with one reference (CreateEditorView has checked that there is an editor).
EditorViewBase* NewEditorView(iplug::IPlugVST3& plugin, FUnknown* owner, IdleTimer& idleTimer);

}  // namespace iplug::vst3
