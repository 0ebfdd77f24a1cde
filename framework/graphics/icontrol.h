// The control base class. A control has a draw rectangle and a target (hit) rectangle,
// zero or more values bound to parameters, and receives the mouse events IGraphics routes.
// Controls are owned by the graphics object once attached; everything runs on the UI thread.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "framework/graphics/igraphics_types.h"
#include "framework/graphics/ipopupmenu.h"

namespace iplug {
class IParam;
}

namespace iplug::igraphics {

class IGraphics;
class IGraphicsDelegate;
class IControl;

inline constexpr int kNoParameter = -1;
inline constexpr int kNoValIdx = -1;
inline constexpr int kNoTag = -1;

using IActionFunction = std::function<void(IControl*)>;

class IControl {
 public:
  explicit IControl(const IRECT& bounds, int paramIdx = kNoParameter, IActionFunction action = nullptr);
  IControl(const IRECT& bounds, std::initializer_list<int> params, IActionFunction action = nullptr);
  virtual ~IControl() = default;
  IControl(const IControl&) = delete;
  IControl& operator=(const IControl&) = delete;

  virtual void Draw(IGraphics& g) = 0;

  // Mouse events; positions are in design units.
  virtual void OnMouseDown(float x, float y, const IMouseMod& mod);
  virtual void OnMouseUp(float x, float y, const IMouseMod& mod);
  virtual void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod);
  // A second press of the same button close in time and place. Defaults to a press.
  virtual void OnMouseDblClick(float x, float y, const IMouseMod& mod);
  virtual void OnMouseOver(float x, float y, const IMouseMod& mod);
  virtual void OnMouseOut();
  virtual void OnMouseWheel(float x, float y, const IMouseMod& mod, float d);
  // `chosenMenu` is the menu or submenu the choice was made in, or null when dismissed.
  virtual void OnPopupMenuSelection(IPopupMenu* chosenMenu, int valIdx);
  virtual void OnTextEntryCompletion(const char* str, int valIdx);
  virtual void OnResize() {}
  virtual void OnInit() {}
  virtual void OnAttached() {}

  // The value index the position concerns, or kNoValIdx.
  virtual int GetValIdxForPos(float x, float y) const;
  virtual bool IsHit(float x, float y) const { return mTargetRECT.Contains(x, y); }
  // Polled once per frame.
  virtual bool IsDirty() { return mDirty; }
  // Asked of a dirty control once per frame while its last drawing is on screen whole: false
  // when what it would draw now is exactly what it drew last time, so that its pixels stand and
  // its region need not be drawn (for controls marked dirty every frame whatever changed).
  virtual bool NeedsRedraw() { return true; }
  // Whether the control's last drawing covered all of it and is still on screen: IGraphics sets
  // it after a whole draw, and clears it when the control is hidden, shown or moved, or the
  // window's pixels are made anew.
  bool PixelsStand() const { return mPixelsStand; }
  void SetPixelsStand(bool stand) { mPixelsStand = stand; }

  // Clips values to 0..1 and marks dirty. With `triggerAction` each bound parameter goes to
  // the host as an editor change, other controls bound to it follow, and the action runs.
  virtual void SetDirty(bool triggerAction = true, int valIdx = kNoValIdx);
  void SetClean() { mDirty = false; }
  // The parameter's default, then SetDirty(true, valIdx).
  virtual void SetValueToDefault(int valIdx = kNoValIdx);

  // Values and parameters.
  int NVals() const { return static_cast<int>(mVals.size()); }
  int GetParamIdx(int valIdx = 0) const;
  const iplug::IParam* GetParam(int valIdx = 0) const;
  // The value index bound to `paramIdx`, or kNoValIdx.
  int LinkedToParam(int paramIdx) const;
  double GetValue(int valIdx = 0) const;
  virtual void SetValue(double value, int valIdx = 0);
  void SetValueFromDelegate(double value, int valIdx = 0);

  // Geometry.
  const IRECT& GetRECT() const { return mRECT; }
  // Where the control's drawing may change pixels: its bounds with a margin for anti-aliased
  // edges that lie on them. Its drawing is clipped to this, and a change of it draws this
  // again. A control that draws in less of its bounds may say so, to leave its neighbours be.
  virtual IRECT GetDrawnRECT() const { return mRECT.GetPadded(kDrawnPad); }
  static constexpr float kDrawnPad = 0.75f;
  // A part of the control that its drawing always covers with opaque pixels, whatever it
  // shows (none by default): what lies beneath there is not drawn.
  virtual IRECT GetOpaqueRECT() const { return IRECT(); }
  // Moving a control redraws where it was and where it is.
  void SetRECT(const IRECT& r);
  void SetTargetAndDrawRECTs(const IRECT& r) {
    SetRECT(r);
    mTargetRECT = r;
  }

  // Visibility and mouse.
  virtual void Hide(bool hide);
  bool IsHidden() const { return mHide; }
  // A disabled control still draws but takes no mouse events (IGraphics passes over it).
  virtual void SetDisabled(bool disable) {
    mDisabled = disable;
    SetDirty(false);
  }
  bool IsDisabled() const { return mDisabled; }
  void SetIgnoreMouse(bool ignore) { mIgnoreMouse = ignore; }
  bool GetIgnoreMouse() const { return mIgnoreMouse; }
  bool GetMouseIsOver() const { return mMouseIsOver; }

  // Text.
  virtual void SetText(const IText& text) {
    mText = text;
    SetDirty(false);
  }
  const IText& GetText() const { return mText; }
  void SetTextEntryLength(int length) { mTextEntryLength = length; }
  int GetTextEntryLength() const { return mTextEntryLength; }

  // Identity.
  int GetTag() const { return mTag; }
  const std::string& GetGroup() const { return mGroup; }
  IGraphics* GetUI() const { return mGraphics; }
  IGraphics* GetUI() { return mGraphics; }
  // The plug-in behind the graphics object (parameters, host gestures), or null.
  IGraphicsDelegate* GetDelegate() const;

  // Used by IGraphics when attaching.
  void SetDelegateInfo(IGraphics* g, int tag, std::string_view group) {
    mGraphics = g;
    mTag = tag;
    mGroup = group;
  }

 protected:
  struct Val {
    int paramIdx = kNoParameter;
    double value = 0.0;
  };

  IGraphics* mGraphics = nullptr;
  IRECT mRECT;
  IRECT mTargetRECT;
  std::vector<Val> mVals;
  IText mText;
  IBlend mBlend;
  IActionFunction mActionFunction;
  std::string mGroup;
  int mTag = kNoTag;
  int mTextEntryLength = 0;
  bool mDirty = true;
  bool mHide = false;
  bool mDisabled = false;
  bool mIgnoreMouse = false;
  bool mMouseIsOver = false;
  bool mPixelsStand = false;
};

}  // namespace iplug::igraphics
