// The editor layout: every control of the 640 x 400 design, attached once in drawing order, and
// the text styles, colours and hooks that tie the controls to the plug-in.
#pragma once

#include "editor/panel_palette.h"
#include "framework/graphics/igraphics_types.h"

namespace iplug::igraphics {
class IGraphics;
}

namespace ondivale {
class EditorPort;
}

namespace ondivale::editor {

// The text styles of the editor.
struct EditorTextStyles {
  iplug::igraphics::IText title;
  iplug::igraphics::IText wordmark;
  iplug::igraphics::IText status;
  iplug::igraphics::IText sectionLabel;
  iplug::igraphics::IText chip;
  iplug::igraphics::IText smallCentred;
  iplug::igraphics::IText legend;
  iplug::igraphics::IText readout12;
  iplug::igraphics::IText readout15;
  iplug::igraphics::IText readout10;
  iplug::igraphics::IText caption;
  iplug::igraphics::IText captionHover;
  iplug::igraphics::IText loudnessHeading;
  iplug::igraphics::IText loudnessValue;
  iplug::igraphics::IText loudnessStatus;
  iplug::igraphics::IText loudnessScale;
  iplug::igraphics::IText presetBar;
};
const EditorTextStyles& TextStyles();

// What the six amount knobs of one layout share.
struct KnobRowStyle {
  iplug::igraphics::IGraphics* graphics = nullptr;
  iplug::igraphics::IVStyle knobStyle;
  iplug::igraphics::IColor ringColour;
  iplug::igraphics::IText captionText;
  iplug::igraphics::IText captionHoverText;
};
KnobRowStyle MakeKnobRowStyle(iplug::igraphics::IGraphics* graphics, const iplug::igraphics::IColor& accent);

// The palette for an accent colour (alpha 255) and its complementary colour.
ondivale_panel::PanelPalette MakePanelPalette(const iplug::igraphics::IColor& accent);

// Attaches the whole editor to an empty graphics object.
void LayoutEditor(EditorPort& plugin, iplug::igraphics::IGraphics* graphics);

// The window scale of the settings menu: of the open editor, else of the stored editor size,
// else 1.0.
float GetWindowScaleHook(EditorPort& plugin);
void SetWindowScaleHook(EditorPort& plugin, float scale);
// The accent colour mode 0..5; a mode outside counts as 0. A change lays the editor out again at
// the next idle call.
int GetAccentColourHook(const EditorPort& plugin);
void SetAccentColourHook(EditorPort& plugin, int mode);

}  // namespace ondivale::editor
