// The spectrum display of the main panel: the target band, the input spectrum with the areas
// where it leaves the band, the output spectrum, the correction response, and three crossover
// handles the user drags along the frequency axis.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "editor/panel_palette.h"
#include "engine/spectrum_view.h"
#include "framework/graphics/canvas.h"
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
  // Its dark background, but for the rounded corners.
  IRECT GetOpaqueRECT() const override;
  void Draw(IGraphics& g) override;
  // Redrawn every frame; its pixels change only with the view's curves and flags, the handles'
  // frequencies and the hover and drag.
  bool NeedsRedraw() override;
  // The handle within 10 pixels of x (the nearest; the lower one of two equally near), or -1.
  int GetValIdxForPos(float x, float y) const override;

  // x of a frequency on the logarithmic 20 Hz .. 20 kHz axis.
  float XOfFrequency(double f) const;
  // x of grid point i: XOfFrequency of its frequency.
  float XOfPoint(int i) const;
  // y of a level in the 48 dB window whose top is windowTopDb.
  float YOfLevel(double v) const;
  double WindowTopDb() const { return windowTopDb; }
  int HoverHandle() const { return hoverHandle; }
  int DragHandle() const { return dragHandle; }
  // A handle's badge text: "800", "1.5k", "2k", "9.9k", "10k".
  static std::string HandleLabel(double f);

 private:
  struct Shown {
    ondivale::dsp::SpectrumView view;
    std::array<double, 3> handles{};
    int hover = -1;
    int drag = -1;
  };
  bool SameAsDrawn(const ondivale::dsp::SpectrumView& v) const;
  // What the background, the grids, the labels and the target band are drawn from.
  struct Backdrop {
    double top = 0.0;
    int n = -1;
    ondivale::dsp::Curve target{};
    ondivale::dsp::Curve spread{};
    iplug::igraphics::IColor accent;
    float scale = 0.0f;
    IRECT rect;
  };
  static bool SameBackdrop(const Backdrop& a, const Backdrop& b);
  // What the measured input's area, excess areas and curve are drawn from, over the backdrop.
  struct InputLayer {
    bool valid = false;
    int n = -1;
    double fade = -1.0;
    ondivale::dsp::Curve input{};
    ondivale::dsp::Curve fast{};
    iplug::igraphics::IColor complementary;
  };
  static bool SameInputLayer(const InputLayer& a, const InputLayer& b);
  void DrawBackdrop(IGraphics& g, const ondivale::dsp::SpectrumView& v, int n);
  void DrawInput(IGraphics& g, const ondivale::dsp::SpectrumView& v, int n);
  void DrawLive(IGraphics& g, const ondivale::dsp::SpectrumView& v, int n);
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
  std::optional<Shown> drawn;
  std::shared_ptr<iplug::igraphics::PixelCopy> backdropPixels;
  Backdrop drawnBackdrop;
  // The backdrop with the input layer over it, while both stay.
  std::shared_ptr<iplug::igraphics::PixelCopy> inputPixels;
  InputLayer drawnInput;
};

}  // namespace ondivale_panel
