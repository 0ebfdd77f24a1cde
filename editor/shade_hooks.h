// Per-control functions that the idle handler runs over all controls every editor frame to show
// and hide the shade panels (found by their groups).
#pragma once

#include <functional>

namespace iplug::igraphics {
class IControl;
}

namespace ondivale::editor {

// The "bypass-shade" panel is shown exactly while `bypassShown`. Controls already right are left
// untouched, so they are not redrawn every frame.
std::function<void(iplug::igraphics::IControl*)> ApplyBypassShade(bool bypassShown);

// "correct-shade" panels are hidden while `correctOn`; the "freeze-shade" panel is shown exactly
// while `freezeShadeShown`; with `redrawCaptions` the amount captions are redrawn so that they
// follow the live gains.
std::function<void(iplug::igraphics::IControl*)> ApplyCorrectFreezeShades(bool correctOn, bool redrawCaptions,
                                                                          bool freezeShadeShown);

}  // namespace ondivale::editor
