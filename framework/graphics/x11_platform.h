// The X11 platform: the editor as a child window of the host's parent window (the VST3
// platform type "X11EmbedWindowID"), drawn with cairo into a back buffer and copied to the
// window; popup menus in their own override-redirect windows (kept on screen), the text
// entry drawn over the editor with the keyboard grabbed while it is open, message boxes in
// windows of their own that never hold up the host (their answer arrives later), a file
// chooser process with a text-entry fallback, and xdg-open for web addresses.
//
// The platform has its own X connection. The host's run loop calls ProcessEvents when the
// connection's file descriptor is readable and the frame timer calls OnTimer; every X call
// happens on that (the UI) thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/graphics/child_process.h"
#include "framework/graphics/igraphics.h"

namespace iplug::igraphics {

class X11Platform final : public IGraphicsPlatform {
 public:
  // Opens the connection and creates the child window inside `parent` (an X window id).
  // `screenScale` is the screen's scale (1.0 unless configured). Check IsOpen().
  explicit X11Platform(uintptr_t parent, float screenScale = 1.0f);
  ~X11Platform() override;
  X11Platform(const X11Platform&) = delete;
  X11Platform& operator=(const X11Platform&) = delete;

  bool IsOpen() const { return mWindow != 0; }
  // The connection's file descriptor, for the host's run loop.
  int ConnectionFd() const;
  uintptr_t WindowId() const { return mWindow; }

  // Handles every queued X event.
  void ProcessEvents();
  // The frame timer: events, finished helper processes, then the frame.
  void OnTimer();
  // Whether the open text entry holds the keyboard grab (else the host keeps the keys and may
  // hand them to the view).
  bool HasKeyboard() const;

  // ---- IGraphicsPlatform ----
  void Attach(IGraphics& g) override { mGraphics = &g; }
  float GetScreenScale() const override { return mScreenScale; }
  // The host's content scale; the caller resizes the graphics object afterwards.
  void SetScreenScale(float s) {
    if (s > 0.0f && s < 16.0f) mScreenScale = s;
  }
  void WindowSizeChanged(int width, int height) override;
  // The size the host's frame gives the view (physical pixels). Where it is larger than the
  // editor, the window covers it and the band beside the editor shows the panel's colour.
  void SetHostSize(int width, int height);
  void Render(IGraphics& g, const IRECT& region) override;
  void SetCursor(ECursor cursor) override;
  void ShowMessageBox(std::string_view text, std::string_view title, EMsgBoxType type) override;
  void OpenPopupMenu(IPopupMenu& menu, const IRECT& anchor) override;
  void CancelPopupMenu() override;
  void TextEntryOpened() override;
  void TextEntryClosed() override;
  void PromptForFile(std::string_view fileName, std::string_view path, bool open, std::string_view extensions,
                     std::function<void(const std::string&)> done) override;
  bool OpenURL(std::string_view url) override;
  void CancelPending() override;

  struct Impl;

 private:
  std::unique_ptr<Impl> mImpl;
  IGraphics* mGraphics = nullptr;
  uintptr_t mWindow = 0;
  float mScreenScale;
};

}  // namespace iplug::igraphics
