#include "editor/shade_hooks.h"

#include "editor/amount_caption_control.h"
#include "framework/graphics/icontrol.h"

namespace ondivale::editor {

using iplug::igraphics::IControl;

namespace {

// Hides or shows `c` only when its visibility is wrong: Hide marks the control dirty.
void ShowExactly(IControl* c, bool shown) {
  if (c->IsHidden() == shown) c->Hide(!shown);
}

}  // namespace

std::function<void(IControl*)> ApplyBypassShade(bool bypassShown) {
  return [bypassShown](IControl* c) {
    if (c && c->GetGroup() == "bypass-shade") ShowExactly(c, bypassShown);
  };
}

std::function<void(IControl*)> ApplyCorrectFreezeShades(bool correctOn, bool redrawCaptions, bool freezeShadeShown) {
  return [=](IControl* c) {
    if (!c) return;
    if (c->GetGroup() == "correct-shade") {
      ShowExactly(c, !correctOn);
    } else if (c->GetGroup() == "freeze-shade") {
      ShowExactly(c, freezeShadeShown);
    } else if (redrawCaptions && dynamic_cast<ondivale_panel::AmountCaptionControl*>(c)) {
      // Asks for a redraw only; no parameter value is sent.
      c->SetDirty(false);
    }
  };
}

}  // namespace ondivale::editor
