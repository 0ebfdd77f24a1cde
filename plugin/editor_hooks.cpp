#include "plugin/editor_hooks.h"

#include <algorithm>
#include <cmath>

#include "plugin/ondivale.h"

#if !defined(_WIN32)
#include "editor/layout.h"
#include "framework/graphics/igraphics.h"
#include "framework/graphics/plugin_delegate.h"
#include "resources/embedded_resources.h"
#endif

namespace ondivale {

float InitialDrawScale(int storedWidth, int storedHeight, float screenScale) {
  const float s = screenScale > 0.0f ? screenScale : 1.0f;
  const float scale = std::min(static_cast<float>(storedHeight) / (s * static_cast<float>(kEditorHeight)),
                               static_cast<float>(storedWidth) / (s * static_cast<float>(kEditorWidth)));
  // The window reopens at the size it had; nothing stored (or nonsense) opens at 1.0.
  return scale > 0.0f && std::isfinite(scale) ? scale : 1.0f;
}

#if !defined(_WIN32)

using namespace iplug::igraphics;

IGraphics* MakeGraphicsHook(Ondivale& plugin) {
  const float scale = InitialDrawScale(plugin.GetEditorWidth(), plugin.GetEditorHeight(), plugin.ScreenScale());
  return MakePluginGraphics(plugin, kEditorWidth, kEditorHeight, 60, scale, EmbeddedResources());
}

void LayoutEditorHook(Ondivale& plugin, IGraphics* g) {
  editor::LayoutEditor(plugin, g);
}

void Ondivale::InstallEditorHooks() {
  mMakeGraphicsFunc = [this] { return MakeGraphicsHook(*this); };
  mLayoutFunc = [this](IGraphics* g) { LayoutEditorHook(*this, g); };
}

void Ondivale::SetWindowScale(float windowScale) {
  int w = static_cast<int>(std::lroundf(windowScale * static_cast<float>(kEditorWidth)));
  int h = static_cast<int>(std::lroundf(windowScale * static_cast<float>(kEditorHeight)));
  ConstrainEditorResize(w, h);
  if (IGraphics* g = GetUI()) {
    const float drawScale = std::min(static_cast<float>(h) / static_cast<float>(kEditorHeight),
                                     static_cast<float>(w) / static_cast<float>(kEditorWidth));
    g->Resize(kEditorWidth, kEditorHeight, drawScale, true);
  }
}

#else

// The Windows build has no editor.
void Ondivale::InstallEditorHooks() {}
void Ondivale::SetWindowScale(float) {}

#endif

}  // namespace ondivale
