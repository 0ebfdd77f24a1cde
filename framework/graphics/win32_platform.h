// The Win32 platform: the editor as a child window of the host's parent window (the VST3
// platform type "HWND"). Frames are drawn with cairo into a DIB section and put on the window in
// WM_PAINT, for the dirty region only; a 16 ms timer on the window drives the frames. The native
// services are the system's own: TrackPopupMenuEx menus, an EDIT control for the text entry,
// MessageBoxW boxes owned by the editor window, the open-file dialog, and the shell for web
// addresses. The screen scale follows the window's DPI (per monitor) unless the host sets a
// content scale.
//
// Everything runs on the thread that made the window (the host's UI thread), from its message loop.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "framework/graphics/igraphics.h"

namespace iplug::igraphics {

class Win32Platform final : public IGraphicsPlatform {
 public:
  // Creates the child window inside `parent` (an HWND). A `contentScale` > 0 is the host's
  // content scale and fixes the screen scale; otherwise it follows the window's DPI. Check IsOpen().
  Win32Platform(void* parent, float contentScale);
  ~Win32Platform() override;
  Win32Platform(const Win32Platform&) = delete;
  Win32Platform& operator=(const Win32Platform&) = delete;

  bool IsOpen() const;
  // The editor's own window (an HWND).
  void* WindowHandle() const;
  // Runs on every frame tick before the graphics object's frame (the view follows parameters).
  void SetFrameHook(std::function<void()> hook);
  // Runs after the screen scale changed with the window's DPI; the caller resizes the graphics
  // object.
  void SetScaleChangedHook(std::function<void()> hook);
  // The host's content scale; the caller resizes the graphics object afterwards.
  void SetScreenScale(float s);

  // ---- IGraphicsPlatform ----
  void Attach(IGraphics& g) override { mGraphics = &g; }
  float GetScreenScale() const override;
  void WindowSizeChanged(int width, int height) override;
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
};

}  // namespace iplug::igraphics
