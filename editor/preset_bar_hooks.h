// The preset bar's hooks over the plug-in's preset actions.
#pragma once

#include "editor/preset_bar_control.h"

namespace ondivale {
class EditorPort;
}

namespace ondivale::editor {

// The nine hooks, bound to `plugin`. Loading and deleting by name list the user presets again
// and act on the first of that name; a name no longer stored does nothing.
tessivar::controls::PresetBarCallbacks MakePresetBarCallbacks(EditorPort& plugin);

// The bar's look in the editor's layout.
tessivar::controls::PresetBarStyle MakePresetBarStyle(const iplug::igraphics::IText& textStyle);

}  // namespace ondivale::editor
