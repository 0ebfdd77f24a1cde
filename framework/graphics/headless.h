// The headless platform: draws into a cairo image surface, writes PNG files, and answers
// message boxes, menus and file prompts from a script. Every editor test runs on it.
#pragma once

#include <cairo.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/graphics/igraphics.h"

namespace iplug::igraphics {

class HeadlessPlatform final : public IGraphicsPlatform {
 public:
  struct MessageBoxRecord {
    std::string text;
    std::string title;
    EMsgBoxType type;
    EMsgBoxResult answer;
  };
  struct FilePromptRecord {
    std::string fileName;
    std::string path;
    bool open;
    std::string extensions;
  };
  // A scripted menu answer: item indices from the root through submenus to the chosen item,
  // or empty to dismiss the menu.
  using MenuPath = std::vector<int>;

  explicit HeadlessPlatform(float screenScale = 1.0f);
  ~HeadlessPlatform() override;

  // ---- script ----
  // Answers for the next message boxes; without one an OK box answers kOK and a Yes/No box
  // answers as if closed (kNO). `kCANCEL` scripts a closed box. A box is answered as soon as
  // it opens, as a native box that waits would be, unless `holdMessageBoxes` is set: then it
  // stays open until AnswerMessageBox (a person who answers later).
  std::deque<EMsgBoxResult> messageBoxAnswers;
  bool holdMessageBoxes = false;
  // Whether OpenURL finds a browser (it records the address either way).
  bool canOpenURLs = true;
  // Answers for menus opened later, delivered by RunPending().
  std::deque<MenuPath> menuAnswers;
  // Answers for file prompts (a path, or empty for cancel), delivered by RunPending().
  std::deque<std::string> fileAnswers;

  // ---- what happened ----
  std::vector<MessageBoxRecord> messageBoxes;
  std::vector<FilePromptRecord> filePrompts;
  std::vector<std::string> openedURLs;
  std::vector<ECursor> cursors;
  bool textEntryFocused = false;

  // The menu open now (null when none) and where it was anchored.
  IPopupMenu* OpenMenu() const { return mMenu; }
  const IRECT& MenuAnchor() const { return mMenuAnchor; }
  // Chooses along `path` in the open menu (empty dismisses). Returns false when no menu is
  // open or the path does not lead to an item.
  bool AnswerMenu(const MenuPath& path);
  // Whether a held message box is open; answering it closes it with `answer` (false when none).
  bool MessageBoxOpen() const { return mBoxOpen; }
  bool AnswerMessageBox(EMsgBoxResult answer);
  // Delivers scripted menu and file answers that are due.
  void RunPending();

  void SetScreenScale(float s) { mScreenScale = s; }

  // ---- pixels ----
  // Redraws the whole window now.
  void RenderAll();
  cairo_surface_t* Surface() const { return mSurface; }
  int SurfaceWidth() const { return mWidth; }
  int SurfaceHeight() const { return mHeight; }
  // The colour at physical pixel (x, y), straight alpha.
  IColor Pixel(int x, int y) const;
  bool WritePNG(const std::string& path) const;

  // ---- IGraphicsPlatform ----
  void Attach(IGraphics& g) override { mGraphics = &g; }
  float GetScreenScale() const override { return mScreenScale; }
  void WindowSizeChanged(int width, int height) override;
  void Render(IGraphics& g, const IRECT& region) override;
  void SetCursor(ECursor cursor) override { cursors.push_back(cursor); }
  void ShowMessageBox(std::string_view text, std::string_view title, EMsgBoxType type) override;
  void OpenPopupMenu(IPopupMenu& menu, const IRECT& anchor) override;
  void CancelPopupMenu() override { mMenu = nullptr; }
  void TextEntryOpened() override { textEntryFocused = true; }
  void TextEntryClosed() override { textEntryFocused = false; }
  void PromptForFile(std::string_view fileName, std::string_view path, bool open, std::string_view extensions,
                     std::function<void(const std::string&)> done) override;
  bool OpenURL(std::string_view url) override;
  void CancelPending() override;

 private:
  IGraphics* mGraphics = nullptr;
  float mScreenScale;
  cairo_surface_t* mSurface = nullptr;
  int mWidth = 0;
  int mHeight = 0;
  IPopupMenu* mMenu = nullptr;
  IRECT mMenuAnchor;
  bool mBoxOpen = false;
  std::vector<std::function<void(const std::string&)>> mFileCallbacks;
};

}  // namespace iplug::igraphics
