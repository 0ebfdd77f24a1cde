// IGraphics: the editor's graphics object. It owns the controls (attach order is draw order,
// hit testing runs from the last attached to the first), routes the mouse, polls dirty
// controls once per frame and redraws their region, and offers the drawing primitives,
// text, SVG, menus, text entry, message boxes, file prompts and URLs. A platform object
// (headless for tests, X11 for a real window) supplies the surface and the native services.
//
// Coordinates are design units of the editor. The total scale is the draw scale times the
// platform window scale; positions reaching the platform are physical pixels.
//
// Everything here runs on the UI thread.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/graphics/canvas.h"
#include "framework/graphics/icontrol.h"
#include "framework/graphics/igraphics_delegate.h"
#include "framework/graphics/igraphics_types.h"
#include "framework/graphics/ipopupmenu.h"
#include "framework/graphics/isvg.h"
#include "framework/graphics/resources.h"
#include "framework/graphics/text_entry.h"

namespace iplug::igraphics {

class IGraphics;
class FontManager;

// The native side of one graphics object: surface, window size and native services.
class IGraphicsPlatform {
 public:
  virtual ~IGraphicsPlatform() = default;

  // The platform now serves `g` (called by IGraphics::SetPlatform).
  virtual void Attach(IGraphics& g) = 0;
  // The screen's own scale (always finite and > 0).
  virtual float GetScreenScale() const { return 1.0f; }
  // The window's physical size changed to `width` x `height` pixels (after a Resize).
  virtual void WindowSizeChanged(int width, int height) = 0;
  // Draws `region` (design units) of the graphics object and presents it.
  virtual void Render(IGraphics& g, const IRECT& region) = 0;
  // A frame's regions have all been rendered (what is presented may go out together).
  virtual void FrameRendered() {}
  virtual void SetCursor(ECursor cursor) = 0;

  // Shows a message box without waiting for it: the host's run loop keeps turning while it is
  // open. The platform later calls IGraphics::OnMessageBoxClosed exactly once with the button
  // chosen (closing the box is kNO, or kOK for an OK box), unless CancelPending drops the box
  // first. A platform whose native box keeps the host's windows alive while it waits may
  // answer before returning.
  virtual void ShowMessageBox(std::string_view text, std::string_view title, EMsgBoxType type) = 0;
  // Shows `menu` below `anchor` (design units). The platform later calls
  // IGraphics::OnPopupMenuClosed exactly once, unless the menu is cancelled first.
  virtual void OpenPopupMenu(IPopupMenu& menu, const IRECT& anchor) = 0;
  // Closes a menu the platform shows without calling back.
  virtual void CancelPopupMenu() = 0;
  // A text entry was opened or closed; the platform takes or gives back keyboard focus.
  virtual void TextEntryOpened() {}
  virtual void TextEntryClosed() {}
  // Prompts for a file; `done` runs later on the UI thread with the full path, or empty.
  virtual void PromptForFile(std::string_view fileName, std::string_view path, bool open, std::string_view extensions,
                             std::function<void(const std::string&)> done) = 0;
  // Opens an http or https address in the user's browser without blocking.
  virtual bool OpenURL(std::string_view url) = 0;
  // Drops every pending callback and closes an open message box without answering (the
  // graphics object is closing).
  virtual void CancelPending() {}
};

class IGraphics {
 public:
  using LayoutFunc = std::function<void(IGraphics*)>;
  // What runs when a message box closes: kOK for an OK box; kYES or kNO for a question.
  using MessageBoxDone = std::function<void(EMsgBoxResult)>;

  // `delegate` may be null (tests of drawing alone). `resources` are the embedded files.
  IGraphics(IGraphicsDelegate* delegate, int width, int height, int fps = 60, float scale = 1.0f,
            ResourceTable resources = {});
  ~IGraphics();
  IGraphics(const IGraphics&) = delete;
  IGraphics& operator=(const IGraphics&) = delete;

  // ---- platform ----
  // Replaces the platform (the default is headless). Pending menus and entries are cancelled.
  void SetPlatform(std::unique_ptr<IGraphicsPlatform> platform);
  // The headless platform when it is the current one, else null.
  class HeadlessPlatform* GetHeadless();

  IGraphicsDelegate* GetDelegate() const { return mDelegate; }
  // Makes the graphics object own `delegate` (the one it was made with).
  void AdoptDelegate(std::unique_ptr<IGraphicsDelegate> delegate) {
    mDelegate = delegate.get();
    mOwnedDelegate = std::move(delegate);
  }

  // ---- size and scale ----
  int Width() const { return mWidth; }
  int Height() const { return mHeight; }
  int WindowWidth() const;  // physical pixels: design x draw scale x screen scale
  int WindowHeight() const;
  float GetDrawScale() const { return mDrawScale; }
  float GetScreenScale() const;
  float GetPlatformWindowScale() const { return GetScreenScale(); }
  float GetTotalScale() const { return mDrawScale * GetScreenScale(); }
  IRECT GetBounds() const { return IRECT(0.0f, 0.0f, static_cast<float>(mWidth), static_cast<float>(mHeight)); }

  // Keeps the design size, sets the draw scale (0.5..4). With `needsPlatformResize` asks the
  // host for the new window size and stores it as the editor size. Calls every control's
  // OnResize and marks all dirty; a mouse drag in progress continues.
  void Resize(int width, int height, float scale, bool needsPlatformResize = true);
  void SetLayoutOnResize(bool layout) { mLayoutOnResize = layout; }
  void SetLayoutFunc(LayoutFunc f) { mLayoutFunc = std::move(f); }
  // Runs the layout function (after creation, or again after RemoveAllControls).
  void RunLayout();

  // ---- controls ----
  IControl* AttachPanelBackground(const IColor& colour);
  // The colour of the panel background (black before one is attached): a host window larger
  // than the editor shows it around the editor.
  const IColor& GetPanelBackgroundColour() const { return mPanelColour; }
  IControl* AttachControl(IControl* control, int tag = kNoTag, std::string_view group = "");
  IControl* GetControl(int idx) const;
  int NControls() const { return static_cast<int>(mControls.size()); }
  IControl* GetControlWithTag(int tag) const;
  int GetControlIdx(const IControl* control) const;
  void ForAllControlsFunc(const std::function<void(IControl* control)>& func);
  void ForControlWithParam(int paramIdx, const std::function<void(IControl* control)>& func);
  void ForControlInGroup(std::string_view group, const std::function<void(IControl* control)>& func);
  void RemoveAllControls();
  void SetAllControlsDirty();
  void SetAllControlsClean();
  void EnableMouseOver(bool enable) { mEnableMouseOver = enable; }

  // The host (or the plug-in) changed parameter `paramIdx`: every control bound to it gets
  // the normalised value, except the one holding the mouse; dirty only when it changed.
  void SetControlValueAfterParamChange(int paramIdx, double normalisedValue);
  // An editor change of `paramIdx` by `source`: the other controls bound to it follow.
  void UpdatePeers(IControl* source, int valIdx);
  // Sends the bound values of `control` to the host as an editor change.
  void SendControlValuesFromUI(IControl* control, int valIdx);

  // ---- frame ----
  // Marks a region for redrawing that no control covers any more (a control moved or shrank).
  void SetRegionDirty(const IRECT& r) { mPendingDirty = mPendingDirty.Union(r.GetPadded(0.75f)); }
  // Polls every control's IsDirty once; returns whether any region must be drawn, and their
  // union.
  bool IsDirty(IRECT& region);
  // Polls every control's IsDirty once and gives the regions to draw: the rectangle of each
  // dirty control that needs a redraw (padded as its drawing is clipped), overlapping ones
  // merged, each widened to whole device pixels so that drawing it repaints its pixels
  // completely. Returns whether there is any.
  bool DirtyRegions(std::vector<IRECT>& regions);
  // Out to whole device pixels (or in, for the pixels wholly inside).
  IRECT OnWholePixels(const IRECT& r, bool outwards = true) const;
  // The parts of control `index`'s clip that no control above it covers with opaque pixels
  // (at most four, into `parts`, from the opaque parts DrawRegion gathered); their number.
  int UncoveredParts(int index, const IRECT& clip, IRECT* parts) const;
  // Polls and renders each dirty region through the platform. Returns whether it drew.
  // The platform's frame timer calls this.
  bool OnFrame();
  // Draws `region` onto `canvas`: every visible control intersecting it, in attach order,
  // each clipped to where it draws (its rectangle padded by 0.75, out to whole device pixels) and
  // to the region. The platform calls it.
  void DrawRegion(Canvas& canvas, const IRECT& region);

  // ---- mouse input (physical pixel positions, time in milliseconds) ----
  void OnMouseDown(float x, float y, const IMouseMod& mod, double timeMs = 0.0);
  // A press that the system itself reports as the second of a double-click (Win32).
  void OnMouseDblClick(float x, float y, const IMouseMod& mod);
  void OnMouseUp(float x, float y, const IMouseMod& mod);
  void OnMouseMove(float x, float y, const IMouseMod& mod);
  void OnMouseWheel(float x, float y, const IMouseMod& mod, float d);
  void OnMouseLeave();
  // Keyboard input for an open text entry; returns whether it was used.
  bool OnKey(EKey key, std::string_view utf8 = "");
  void ReleaseMouseCapture();
  IControl* GetCapturedControl() const { return GetControl(mCaptureIdx); }
  // Topmost control hit at the design position, or null.
  IControl* GetMouseControl(float x, float y) const;

  ECursor SetMouseCursor(ECursor cursor);
  ECursor GetMouseCursor() const { return mCursor; }

  // ---- drawing (inside Draw) ----
  void FillRect(const IColor& c, const IRECT& r, const IBlend* blend = nullptr);
  void DrawRect(const IColor& c, const IRECT& r, const IBlend* blend = nullptr, float thickness = 1.0f);
  void FillRoundRect(const IColor& c, const IRECT& r, float radius = 5.0f, const IBlend* blend = nullptr);
  void DrawRoundRect(const IColor& c, const IRECT& r, float radius = 5.0f, const IBlend* blend = nullptr,
                     float thickness = 1.0f);
  void FillEllipse(const IColor& c, const IRECT& r, const IBlend* blend = nullptr);
  void DrawEllipse(const IColor& c, const IRECT& r, const IBlend* blend = nullptr, float thickness = 1.0f);
  void FillCircle(const IColor& c, float cx, float cy, float r, const IBlend* blend = nullptr);
  void FillTriangle(const IColor& c, float x1, float y1, float x2, float y2, float x3, float y3,
                    const IBlend* blend = nullptr);
  void DrawLine(const IColor& c, float x1, float y1, float x2, float y2, const IBlend* blend = nullptr,
                float thickness = 1.0f);
  // round(length / dashLen) segments alternating dash and gap of equal length, dash first.
  void DrawDottedLine(const IColor& c, float x1, float y1, float x2, float y2, const IBlend* blend = nullptr,
                      float thickness = 1.0f, float dashLen = 2.0f);
  void DrawArc(const IColor& c, float cx, float cy, float r, float a1, float a2, const IBlend* blend = nullptr,
               float thickness = 1.0f);
  void FillArc(const IColor& c, float cx, float cy, float r, float a1, float a2, const IBlend* blend = nullptr);
  // The line from radius rMin to rMax at `angle` degrees (0 at twelve o'clock, clockwise).
  void DrawRadialLine(const IColor& c, float cx, float cy, float angle, float rMin, float rMax,
                      const IBlend* blend = nullptr, float thickness = 1.0f);
  void PathClear();
  void PathMoveTo(float x, float y);
  void PathLineTo(float x, float y);
  void PathClose();
  void PathFill(const IColor& c, const IBlend* blend = nullptr);
  void PathStroke(const IColor& c, float thickness = 1.0f, const IBlend* blend = nullptr);
  // Clip = r intersected with the drawing control's region; an empty r returns to the region.
  void PathClipRegion(const IRECT& r = IRECT());
  // The window's pixels in `r` as this pass has drawn them so far, to be put back in a later
  // pass instead of drawing them again (a static picture under a changing one). Null when the
  // canvas keeps no pixels, `r` does not lie on whole device pixels, or the drawing control's
  // clip does not hold all of `r` (part of it would be old).
  // `reuse` (an earlier copy, handed over) spares making a new one of the same size.
  std::shared_ptr<PixelCopy> CopyPixels(const IRECT& r, std::shared_ptr<PixelCopy> reuse = nullptr);
  // Puts a copy back where it was taken, within the clip; false (nothing drawn) when it no
  // longer fits.
  bool PastePixels(const PixelCopy& copy);
  // Off: every draw makes everything from scratch: no pixel copies are taken or put back and
  // texts and shapes are filled rather than taken from their masks (a reference picture to
  // compare the frames with). The masks and copies already kept stay for when it is on again.
  void SetDrawCaches(bool on);
  // Whether controls may use the pixels they keep; when off they draw without touching them.
  bool DrawCachesOn() const { return mPixelCopiesOn; }

  // ---- text ----
  bool LoadFont(std::string_view fontID, std::string_view resourceName);
  void DrawText(const IText& text, std::string_view utf8, const IRECT& r, const IBlend* blend = nullptr);
  // Width of the text in design units; an empty string measures 0. Works outside Draw.
  // `r` is set to the text's box placed in `r` by the alignment.
  float MeasureText(const IText& text, std::string_view utf8, IRECT& r);
  // Replaces the font measurer (tests); null returns to the fonts.
  void SetTextMeasurer(ITextMeasurer* measurer) { mMeasurerOverride = measurer; }
  FontManager& GetFonts() { return *mFonts; }

  // ---- SVG ----
  // Loads an embedded SVG by resource name; a zero-sized or unreadable one is not valid.
  ISVG LoadSVG(std::string_view resourceName, std::string_view units = "px", float dpi = 72.0f);
  void DrawSVG(const ISVG& svg, const IRECT& r, const IBlend* blend = nullptr);
  const IResource* FindResource(std::string_view name) const;

  // ---- services ----
  // Shows a message box and returns at once. `done` runs once on the UI thread when the box
  // closes: kOK for an OK box; for a question kYES only for the Yes button, else kNO. A box
  // asked for while another is open waits for it. While a box is open the editor takes no
  // clicks (an open menu is dismissed, an open text entry cancelled) but keeps drawing.
  // Closing the editor drops the open and the waiting boxes without running their `done`.
  void ShowMessageBox(std::string_view text, std::string_view title, EMsgBoxType type, MessageBoxDone done = nullptr);
  bool IsMessageBoxOpen() const { return mBoxOpen; }
  // The platform's answer to the open message box.
  void OnMessageBoxClosed(EMsgBoxResult result);
  void CreatePopupMenu(IControl& control, IPopupMenu& menu, const IRECT& anchor, int valIdx = 0);
  IPopupMenu* GetActiveMenu() const { return mMenu; }
  // The platform's answer to an open menu: the menu or submenu chosen in (its chosen index
  // set), or null when dismissed.
  void OnPopupMenuClosed(IPopupMenu* chosen);
  void CreateTextEntry(IControl& control, const IText& text, const IRECT& bounds, std::string_view initialText = "",
                       int valIdx = 0);
  IControl* GetControlInTextEntry() const { return mTextEntryControl; }
  bool IsTextEntryOpen() const { return mTextEntryOpen; }
  const TextEntry* GetTextEntry() const { return mTextEntryOpen ? &mTextEntry : nullptr; }
  const IRECT& GetTextEntryRect() const { return mTextEntryRect; }
  const IText& GetTextEntryStyle() const { return mTextEntryStyle; }
  // A native entry control edits the text itself: it hands every change here, so that a commit
  // (Enter, a click elsewhere) sends what it shows.
  void SetTextEntryText(std::string_view utf8);
  // A text entry for a file path over the middle of the editor (the file prompt's fallback
  // when no chooser is installed), in a panel headed by `prompt` (the last file prompt's, or
  // "Path of a file:" when empty) with the keys it takes: Enter or a click outside the panel
  // answers the text, Escape an empty answer. `done` never runs after the window closed.
  void OpenPathEntry(std::string_view initialText, std::function<void(const std::string&)> done,
                     std::string_view prompt = "");
  // The panel around an open path entry (empty for other entries).
  const IRECT& GetPathEntryPanel() const { return mPathPanel; }
  const std::string& GetPathEntryPrompt() const { return mPathPrompt; }
  // Enter: ends the entry and calls the control's OnTextEntryCompletion.
  void CommitTextEntry();
  // Escape: ends the entry without calling back.
  void CancelTextEntry();
  // `prompt` heads the typed fallback when no file chooser is installed ("Path of a reference
  // file:", say).
  void PromptForFile(std::string_view fileName, std::string_view path, bool open, std::string_view extensions,
                     std::function<void(const std::string& path)> completion, std::string_view prompt = "");
  // Opens an http or https address in the browser; false for other addresses and when no
  // browser could be started.
  bool OpenURL(std::string_view url);
  static bool IsWebAddress(std::string_view url);

  // Closing: cancels any open menu, entry, prompt and capture without calling controls.
  void CloseWindow();

 private:
  struct Mouse {
    float x = 0.0f;  // last physical position
    float y = 0.0f;
    bool down = false;
    bool leftButton = false;
    bool rightButton = false;
    double lastPressTime = -1.0e9;
    float lastPressX = 0.0f;
    float lastPressY = 0.0f;
    int lastPressButton = -1;
  };

  void Press(float x, float y, const IMouseMod& mod, double timeMs, bool systemDouble);
  float Alpha(const IColor& c, const IBlend* blend) const;
  ITextMeasurer& Measurer();
  void BeginGestures(IControl* control, float x, float y);
  void EndGestures();
  void MouseOverAt(float dx, float dy, const IMouseMod& mod);
  void ClearMouseOver();
  void DrawTextEntryOverlay(Canvas& canvas, const IRECT& region);
  // How far the entry's text, placed at `placed`, moves left to keep the caret in view.
  float TextEntryScroll(const IRECT& placed);
  void CloseTextEntry();
  // Where the entry's text goes: the entry less a small margin on each side.
  IRECT TextEntryTextRect() const { return mTextEntryRect.GetPadded(2.0f, 0.0f, -2.0f, 0.0f); }
  void OpenEntry(IControl* control, const IText& text, const IRECT& bounds, std::string_view initialText, int maxChars,
                 int valIdx, std::function<void(const std::string&)> done);
  void CloseMenuSilently();
  void OpenNextMessageBox();
  void DropMessageBoxes();
  // Keeps controls removed during an event or a draw pass alive until the outermost returns.
  struct Dispatch {
    IGraphics& g;
    explicit Dispatch(IGraphics& graphics) : g(graphics) { ++g.mDispatchDepth; }
    ~Dispatch() {
      if (--g.mDispatchDepth == 0) g.mRemoved.clear();
    }
    Dispatch(const Dispatch&) = delete;
    Dispatch& operator=(const Dispatch&) = delete;
  };

  IGraphicsDelegate* mDelegate;
  std::unique_ptr<IGraphicsDelegate> mOwnedDelegate;
  ResourceTable mResources;
  std::unique_ptr<FontManager> mFonts;
  std::unique_ptr<IGraphicsPlatform> mPlatform;
  std::vector<std::unique_ptr<IControl>> mControls;
  LayoutFunc mLayoutFunc;
  ITextMeasurer* mMeasurerOverride = nullptr;

  int mWidth;
  int mHeight;
  int mFPS;
  float mDrawScale;
  bool mLayoutOnResize = false;
  IColor mPanelColour = COLOR_BLACK;
  bool mEnableMouseOver = false;

  int mCaptureIdx = -1;
  int mMouseOverIdx = -1;
  std::vector<int> mGestureParams;
  Mouse mMouse;
  ECursor mCursor = ECursor::ARROW;

  // Drawing pass state.
  Canvas* mCanvas = nullptr;
  IRECT mRegionClip;  // the drawing control's clip (its rectangle + 0.75, within the region)

  IRECT mPendingDirty;                              // regions to redraw that belong to no control (the text entry)
  std::vector<IRECT> mFrameRegions;                 // OnFrame's, kept to spare an allocation per frame
  std::vector<std::pair<int, IRECT>> mOpaqueParts;  // DrawRegion's: control index, opaque part
  bool mPixelCopiesOn = true;
  std::vector<float> mDotEnds;                      // DrawDottedLine's, likewise
  int mDispatchDepth = 0;                           // > 0 while an event or a draw pass runs
  std::vector<std::unique_ptr<IControl>> mRemoved;  // removed during dispatch, freed after

  // Services.
  struct PendingBox {
    std::string text;
    std::string title;
    EMsgBoxType type = kMB_OK;
    MessageBoxDone done;
  };
  bool mBoxOpen = false;
  PendingBox mBox;                       // the open one
  std::deque<PendingBox> mBoxesWaiting;  // asked for while one was open
  IPopupMenu* mMenu = nullptr;
  IControl* mMenuControl = nullptr;
  int mMenuValIdx = 0;
  bool mTextEntryOpen = false;
  IControl* mTextEntryControl = nullptr;
  std::function<void(const std::string&)> mTextEntryDone;
  int mTextEntryValIdx = 0;
  IText mTextEntryStyle;
  IRECT mTextEntryRect;
  TextEntry mTextEntry;
  IRECT mPathPanel;         // the path entry's panel, empty for other entries
  std::string mPathPrompt;  // what heads it
  std::string mFilePrompt;  // the last file prompt's heading for the fallback
};

}  // namespace iplug::igraphics
