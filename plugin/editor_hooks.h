// What the plug-in object takes from its editor: the make-graphics and layout hooks it installs
// in the framework, and the per-control steps its idle handler runs over the open editor. The
// plug-in knows the editor only through these functions; the module that wires the editor in
// (module/) provides them, and a plug-in built without an editor (the Windows build, the
// plug-in's own tests) gets none and opens no editor.
#pragma once

#include <functional>

namespace iplug::igraphics {
class IControl;
class IGraphics;
}  // namespace iplug::igraphics

namespace ondivale {

class Ondivale;

// A per-control function for IGraphics::ForAllControlsFunc.
using ControlStep = std::function<void(iplug::igraphics::IControl*)>;

struct EditorHooks {
  // A new graphics object for the plug-in (MakeGraphicsHook).
  iplug::igraphics::IGraphics* (*makeGraphics)(Ondivale& plugin) = nullptr;
  // Lays the editor out on an empty graphics object (LayoutEditorHook).
  void (*layoutEditor)(Ondivale& plugin, iplug::igraphics::IGraphics* graphics) = nullptr;
  // The bypass shade shown exactly while `bypassShown`.
  ControlStep (*bypassShade)(bool bypassShown) = nullptr;
  // The Correct and Freeze shades, and the captions redrawn while they follow the live gains.
  ControlStep (*correctFreezeShades)(bool correctOn, bool redrawCaptions, bool freezeShadeShown) = nullptr;
};

// The initial draw scale of the make-graphics hook for a stored size and a screen scale: the
// window reopens at the size it had; nothing stored (or nonsense) opens at 1.0.
float InitialDrawScale(int storedWidth, int storedHeight, float screenScale);

}  // namespace ondivale
