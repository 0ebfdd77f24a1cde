// What the graphics layer needs of the plug-in it edits: parameter access, the host
// gestures for editor changes, and the stored editor size. The plug-in base implements it.
// All calls happen on the UI thread.
#pragma once

namespace iplug {
class IParam;
}

namespace iplug::igraphics {

class IGraphicsDelegate {
 public:
  virtual ~IGraphicsDelegate() = default;

  // Parameter `paramIdx`, or null when there is none.
  virtual const iplug::IParam* GetParamForUI(int paramIdx) const = 0;
  virtual int NParamsForUI() const = 0;
  // Default and current value of a parameter, normalised 0..1 (0 for an unknown index).
  virtual double GetParamDefaultNormalized(int paramIdx) const = 0;
  virtual double GetParamNormalized(int paramIdx) const = 0;

  // One host gesture around editor changes of a parameter.
  virtual void BeginInformHostOfParamChangeFromUI(int paramIdx) = 0;
  // Sets the value, tells the plug-in (editor as the source) and the host.
  virtual void SendParameterValueFromUI(int paramIdx, double normalisedValue) = 0;
  virtual void EndInformHostOfParamChangeFromUI(int paramIdx) = 0;

  // The stored editor size in physical pixels.
  virtual int GetEditorWidth() const = 0;
  virtual int GetEditorHeight() const = 0;
  virtual void SetEditorSize(int width, int height) = 0;
  // Asks the host to resize the editor's window to `width` x `height` physical pixels.
  // Returns true when the host agreed.
  virtual bool EditorResizeFromUI(int width, int height) = 0;
  // The editor now draws at `drawScale` on a screen of `windowScale`.
  virtual void EditorScalesChanged(float windowScale, float drawScale) {
    (void)windowScale;
    (void)drawScale;
  }
};

}  // namespace iplug::igraphics
