// The spectrum display of the main panel: the target band, the input spectrum with the areas
// where it leaves the band, the output spectrum, the correction response, and three crossover
// handles the user drags along the frequency axis.
#pragma once

#include <functional>

#include "editor/panel_palette.h"
#include "engine/spectrum_view.h"
#include "framework/graphics/icontrol.h"

namespace ondivale_panel {

using iplug::igraphics::IControl;
using iplug::igraphics::IGraphics;
using iplug::igraphics::IMouseMod;
using iplug::igraphics::IRECT;
using iplug::igraphics::IText;

class SpectrumControl : public IControl {
 public:
  using ViewGetter = std::function<const ondivale::dsp::SpectrumView&()>;

  // `lowParam`, `midParam` and `highParam` are the crossover parameters; handle i drives value i.
  SpectrumControl(const IRECT& bounds, int lowParam, int midParam, int highParam, const PanelPalette& palette,
                  const IText& textStyle, ViewGetter getView);

  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) override;
  void OnMouseDblClick(float x, float y, const IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const IMouseMod& mod) override;
  void OnMouseOut() override;
  void Draw(IGraphics& g) override;
  // The handle within 10 pixels of x (the nearest; the lower one of two equally near), or -1.
  int GetValIdxForPos(float x, float y) const override;

  // x of a frequency on the logarithmic 20 Hz .. 20 kHz axis.
  float XOfFrequency(double f) const;
  // y of a level in the 48 dB window whose top is windowTopDb.
  float YOfLevel(double v) const;
  double WindowTopDb() const { return windowTopDb; }
  int HoverHandle() const { return hoverHandle; }
  int DragHandle() const { return dragHandle; }
  // A handle's badge text: "800", "1.5k", "2k", "9.9k", "10k".
  static std::string HandleLabel(double f);

 private:
  double HandleFrequency(int i) const;
  // Moves handle `h` to `f` Hz within the limits every move keeps (a drag or a reset): each
  // band between two handles stays at least an octave wide, and the parameter's own range.
  void MoveHandle(int h, double f);
  void UpdateWindow(const ondivale::dsp::SpectrumView& v, int n);
  void DrawDashedPolyline(IGraphics& g, const ondivale::dsp::Curve& curve, int n, const iplug::igraphics::IColor& c);

  PanelPalette palette;
  IText textStyle;
  ViewGetter getView;
  int hoverHandle = -1;
  int dragHandle = -1;
  double windowTopDb = 24.0;
};

}  // namespace ondivale_panel
