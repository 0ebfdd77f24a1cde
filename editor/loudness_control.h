// The loudness panel at the right of the spectrum: short-term or integrated loudness against the
// loudness target, with its bar and status line, and the true peak. A click toggles the view; a
// double-click resets the meters.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "editor/panel_palette.h"
#include "engine/decibels.h"
#include "framework/graphics/icontrol.h"

namespace ondivale_panel {

using iplug::igraphics::IControl;
using iplug::igraphics::IGraphics;
using iplug::igraphics::IMouseMod;
using iplug::igraphics::IRECT;
using iplug::igraphics::IText;

// The panel's snapshot of the meters. -150 means no reading.
struct LoudnessReading {
  double shortTermLufs = ondivale::dsp::kNoReadingDb;
  double targetLufs = -14.0;
  double truePeakRecentDb = ondivale::dsp::kNoReadingDb;
  double integratedLufs = ondivale::dsp::kNoReadingDb;
  double integratedSeconds = 0.0;
  double truePeakMaxDb = ondivale::dsp::kNoReadingDb;
  bool integratedView = false;
};

class LoudnessControl : public IControl {
 public:
  LoudnessControl(const IRECT& bounds, const PanelPalette& palette, const IText& headingText, const IText& valueText,
                  const IText& statusText, const IText& scaleText, std::function<LoudnessReading()> getReading,
                  std::function<void()> onClick, std::function<void()> onDoubleClick);

  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void OnMouseDblClick(float x, float y, const IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const IMouseMod& mod) override;
  void OnMouseOut() override;
  void Draw(IGraphics& g) override;
  // Redrawn every frame; its pixels change only with the reading and the hover.
  bool NeedsRedraw() override;
  // Only the loudness part (the top 118 pixels) takes the mouse.
  bool IsHit(float x, float y) const override;

  // "INTEGRATED · 1:05", "INTEGRATED · 1:00:00"; "SHORT-TERM" outside the integrated view.
  static std::string HeadingText(const LoudnessReading& r);
  // "no signal", "on target" or "2.0 LU above target".
  static std::string StatusText(double value, double target);

 private:
  struct Shown {
    bool integratedView = false;
    double value = 0.0;
    double peak = 0.0;
    double targetLufs = 0.0;
    std::string heading;
    bool hover = false;
  };
  static Shown ShownOf(const LoudnessReading& r, bool hover);
  std::optional<Shown> drawn;
  PanelPalette palette;
  IText headingText;
  IText valueText;
  IText statusText;
  IText scaleText;
  std::function<LoudnessReading()> getReading;
  std::function<void()> onClick;
  std::function<void()> onDoubleClick;
};

}  // namespace ondivale_panel
