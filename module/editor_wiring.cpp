#include "module/editor_wiring.h"

#include "editor/layout.h"
#include "framework/graphics/igraphics.h"
#include "framework/graphics/plugin_delegate.h"
#include "plugin/ondivale.h"
#include "resources/embedded_resources.h"

namespace ondivale {

using iplug::igraphics::IGraphics;

IGraphics* MakeGraphicsHook(Ondivale& plugin) {
  const float scale = InitialDrawScale(plugin.GetEditorWidth(), plugin.GetEditorHeight(), plugin.ScreenScale());
  return iplug::igraphics::MakePluginGraphics(plugin, kEditorWidth, kEditorHeight, 60, scale, EmbeddedResources());
}

void LayoutEditorHook(Ondivale& plugin, IGraphics* graphics) {
  editor::LayoutEditor(plugin, graphics);
}

}  // namespace ondivale
