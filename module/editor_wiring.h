// The editor wired into the plug-in: the hooks the plug-in object installs and runs.
#pragma once

#include "editor/shade_hooks.h"
#include "plugin/editor_hooks.h"

namespace ondivale {

// A new graphics object of the 640 x 400 design at 60 frames per second, at the draw scale
// that gives the stored editor size on this screen (1.0 when nothing is stored).
iplug::igraphics::IGraphics* MakeGraphicsHook(Ondivale& plugin);
// Lays the editor out on an empty graphics object.
void LayoutEditorHook(Ondivale& plugin, iplug::igraphics::IGraphics* graphics);

// The editor's hooks, for every plug-in object the module builds.
inline constexpr EditorHooks kEditorHooks{MakeGraphicsHook, LayoutEditorHook, editor::ApplyBypassShade,
                                          editor::ApplyCorrectFreezeShades};

}  // namespace ondivale
