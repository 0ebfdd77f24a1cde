// The graphics object's view of a plug-in: parameters, gestures and the stored editor size
// of an iplug::IPluginBase, and the host-resize request of the editor view that shows it.
#pragma once

#include <functional>

#include "framework/graphics/igraphics.h"
#include "framework/plugin/plugin_base.h"

namespace iplug::igraphics {

class PluginGraphicsDelegate final : public IGraphicsDelegate {
 public:
  explicit PluginGraphicsDelegate(iplug::IPluginBase& plugin) : mPlugin(plugin) {}

  const iplug::IParam* GetParamForUI(int paramIdx) const override { return mPlugin.GetParam(paramIdx); }
  int NParamsForUI() const override { return mPlugin.NParams(); }
  double GetParamDefaultNormalized(int paramIdx) const override;
  double GetParamNormalized(int paramIdx) const override;
  void BeginInformHostOfParamChangeFromUI(int paramIdx) override {
    mPlugin.BeginInformHostOfParamChangeFromUI(paramIdx);
  }
  void SendParameterValueFromUI(int paramIdx, double v) override { mPlugin.SendParameterValueFromUI(paramIdx, v); }
  void EndInformHostOfParamChangeFromUI(int paramIdx) override { mPlugin.EndInformHostOfParamChangeFromUI(paramIdx); }
  int GetEditorWidth() const override { return mPlugin.GetEditorWidth(); }
  int GetEditorHeight() const override { return mPlugin.GetEditorHeight(); }
  void SetEditorSize(int width, int height) override { mPlugin.SetEditorSize(width, height); }
  bool EditorResizeFromUI(int width, int height) override { return mResizeHost && mResizeHost(width, height); }
  void EditorScalesChanged(float windowScale, float drawScale) override {
    mPlugin.SetEditorScales(windowScale, drawScale);
  }

  // Installed by the editor view while it is attached: asks the host for a window size.
  void SetResizeHost(std::function<bool(int width, int height)> f) { mResizeHost = std::move(f); }
  iplug::IPluginBase& Plugin() { return mPlugin; }

 private:
  iplug::IPluginBase& mPlugin;
  std::function<bool(int, int)> mResizeHost;
};

// A graphics object for `plugin` with the design size, frame rate, initial draw scale and
// embedded resources given; it owns its delegate.
IGraphics* MakePluginGraphics(iplug::IPluginBase& plugin, int width, int height, int fps, float scale,
                              ResourceTable resources);

}  // namespace iplug::igraphics
