// The band readouts under the spectrum display: tilt and four band offsets of the measured
// spectrum against the target, each with a deviation bar, or a HELD badge for a band whose
// measurement is not trusted.
#pragma once

#include <array>
#include <functional>
#include <optional>

#include "editor/panel_palette.h"
#include "engine/spectrum_analysis.h"
#include "framework/graphics/icontrol.h"

namespace ondivale_panel {

using iplug::igraphics::IControl;
using iplug::igraphics::IGraphics;
using iplug::igraphics::IRECT;
using iplug::igraphics::IText;

class ReadoutsControl : public IControl {
 public:
  using ReadoutsGetter = std::function<ondivale::dsp::SpectrumAnalysis::Readouts()>;
  using FadeGetter = std::function<double()>;

  // Ignores the mouse.
  ReadoutsControl(const IRECT& bounds, const std::array<float, 5>& columnX, const PanelPalette& palette,
                  const IText& headingText, const IText& valueText, const IText& unitText, ReadoutsGetter getReadouts,
                  FadeGetter getFade);

  void Draw(IGraphics& g) override;
  // Redrawn every frame; its pixels change only with the readouts and the fade.
  bool NeedsRedraw() override;
  // Its columns: the texts and bars are centred on them, well within 37 units either side.
  // (Its left edge lies under the switches beside it, which then need no drawing with it.)
  IRECT GetDrawnRECT() const override;

 private:
  struct Shown {
    ondivale::dsp::SpectrumAnalysis::Readouts readouts;
    double fade = 0.0;
  };
  Shown Current() const;
  static bool Same(const Shown& a, const Shown& b);
  std::optional<Shown> drawn;
  std::array<float, 5> columnX;
  PanelPalette palette;
  IText headingText;
  IText valueText;
  IText unitText;
  ReadoutsGetter getReadouts;
  FadeGetter getFade;
};

}  // namespace ondivale_panel
