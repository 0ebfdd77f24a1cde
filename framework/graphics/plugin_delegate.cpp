/*
 * Turns parameter lookups into normalised numbers and builds a graphics object that owns the
 * plug-in delegate it talks through.
 */
#include "framework/graphics/plugin_delegate.h"

namespace iplug::igraphics {

double PluginGraphicsDelegate::GetParamDefaultNormalized(int paramIdx) const {
  const iplug::IParam* p = mPlugin.GetParam(paramIdx);
  return p ? p->GetDefault(true) : 0.0;
}

double PluginGraphicsDelegate::GetParamNormalized(int paramIdx) const {
  const iplug::IParam* p = mPlugin.GetParam(paramIdx);
  return p ? p->GetNormalized() : 0.0;
}

IGraphics* MakePluginGraphics(iplug::IPluginBase& plugin, int width, int height, int fps, float scale,
                              ResourceTable resources) {
  // The constructor takes the raw pointer before ownership moves; the delegate keeps its heap
  // address, so that pointer stays good.
  auto delegate = std::make_unique<PluginGraphicsDelegate>(plugin);
  auto* g = new IGraphics(delegate.get(), width, height, fps, scale, resources);
  g->AdoptDelegate(std::move(delegate));
  return g;
}

}  // namespace iplug::igraphics
