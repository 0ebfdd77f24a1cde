// The editor's make-graphics and layout hooks of the plug-in.
#pragma once

#include "framework/plugin/plugin_base.h"

namespace ondivale {

class Ondivale;

// A new graphics object of the 640 x 400 design at 60 frames per second, at the draw scale
// that gives the stored editor size on this screen (1.0 when nothing is stored).
iplug::igraphics::IGraphics* MakeGraphicsHook(Ondivale& plugin);
// Lays the editor out on an empty graphics object.
void LayoutEditorHook(Ondivale& plugin, iplug::igraphics::IGraphics* graphics);
// The initial draw scale of MakeGraphicsHook for a stored size and a screen scale.
float InitialDrawScale(int storedWidth, int storedHeight, float screenScale);

}  // namespace ondivale
