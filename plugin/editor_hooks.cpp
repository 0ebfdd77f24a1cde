#include "plugin/editor_hooks.h"

#include <algorithm>
#include <cmath>

#include "plugin/ondivale.h"

#include "framework/graphics/igraphics.h"

namespace ondivale {

float InitialDrawScale(int storedWidth, int storedHeight, float screenScale) {
  const float s = screenScale > 0.0f ? screenScale : 1.0f;
  const float scale = std::min(static_cast<float>(storedHeight) / (s * static_cast<float>(kEditorHeight)),
                               static_cast<float>(storedWidth) / (s * static_cast<float>(kEditorWidth)));
  return scale > 0.0f && std::isfinite(scale) ? scale : 1.0f;
}

void Ondivale::InstallEditorHooks() {
  if (editorHooks.makeGraphics) mMakeGraphicsFunc = [this] { return editorHooks.makeGraphics(*this); };
  if (editorHooks.layoutEditor) {
    mLayoutFunc = [this](iplug::igraphics::IGraphics* g) { editorHooks.layoutEditor(*this, g); };
  }
}

void Ondivale::SetWindowScale(float windowScale) {
  int w = static_cast<int>(std::lroundf(windowScale * static_cast<float>(kEditorWidth)));
  int h = static_cast<int>(std::lroundf(windowScale * static_cast<float>(kEditorHeight)));
  ConstrainEditorResize(w, h);
  if (iplug::igraphics::IGraphics* g = GetUI()) {
    const float drawScale = std::min(static_cast<float>(h) / static_cast<float>(kEditorHeight),
                                     static_cast<float>(w) / static_cast<float>(kEditorWidth));
    g->Resize(kEditorWidth, kEditorHeight, drawScale, true);
  }
}

}  // namespace ondivale
