#include "plugin/editor_hooks.h"

#include <algorithm>
#include <cmath>

#include "plugin/ondivale.h"

#if !defined(_WIN32)
#include "framework/graphics/controls.h"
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
  const float scale = InitialDrawScale(plugin.GetEditorWidth(), plugin.GetEditorHeight(), plugin.screenScale);
  return MakePluginGraphics(plugin, kEditorWidth, kEditorHeight, 60, scale, EmbeddedResources());
}

void LayoutEditorHook(Ondivale& plugin, IGraphics* g) {
  if (!g) return;
  g->LoadFont("Roboto-Regular", "Roboto-Regular.ttf");
  g->LoadFont("RobotoCondensed-Bold", "RobotoCondensed-Bold.ttf");
  g->SetLayoutOnResize(false);
  g->AttachPanelBackground(IColor(255, 10, 10, 10));
  g->EnableMouseOver(true);
  const IText title(21.0f, IColor(255, 250, 250, 250), "RobotoCondensed-Bold", EAlign::Near, EVAlign::Middle);
  g->AttachControl(new ITextControl(IRECT(20, 41, 504, 69), plugin.trackLabel.empty() ? "ONDIVALE" : plugin.trackLabel,
                                    title, COLOR_TRANSPARENT),
                   0);
}

void Ondivale::InstallEditorHooks() {
  mMakeGraphicsFunc = [this] { return MakeGraphicsHook(*this); };
  mLayoutFunc = [this](IGraphics* g) { LayoutEditorHook(*this, g); };
}

#else

// The Windows build has no editor.
void Ondivale::InstallEditorHooks() {}

#endif

}  // namespace ondivale
