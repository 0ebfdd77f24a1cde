// The caption under each amount knob: a prefix, the parameter's display text and, for the
// correction amounts, the live correction the amount drives. A click opens a value entry.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "framework/graphics/icontrol.h"

namespace ondivale {
class EditorPort;
}

namespace ondivale_panel {

using iplug::igraphics::IControl;
using iplug::igraphics::IGraphics;
using iplug::igraphics::IMouseMod;
using iplug::igraphics::IRECT;
using iplug::igraphics::IText;

class AmountCaptionControl : public IControl {
 public:
  // `hoverStyle` gives the caption colour under the mouse and is the style of the value entry.
  AmountCaptionControl(const IRECT& bounds, int paramIdx, const IText& captionStyle, const IText& hoverStyle,
                       std::function<std::string()> captionHook, std::string prefix);

  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void OnMouseDblClick(float x, float y, const IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const IMouseMod& mod) override;
  void OnMouseOut() override;
  void OnTextEntryCompletion(const char* str, int valIdx) override;
  void Draw(IGraphics& g) override;
  // Redrawn every frame while correcting; its pixels change only with its text and the hover.
  bool NeedsRedraw() override;

  // Sets the parameter from typed text as one host gesture, and the controls bound to it follow.
  // False (nothing changes) for a negative index, no text, or text that holds no number.
  bool ApplyTypedValue(int paramIdx, const char* text);

 private:
  void OpenEntry(const IMouseMod& mod);
  std::string Text() const;
  std::string drawnText;
  bool drawnHover = false;

  IText captionStyle;
  IText hoverStyle;
  std::function<std::string()> captionHook;
  std::string prefix;
};

// What one correction caption shows: a value of the shown correction, read through the
// plug-in's port, and its unit.
struct CorrectionCaptionSource {
  const ondivale::EditorPort* plugin = nullptr;
  std::function<double(const ondivale::EditorPort&)> value;
  const char* suffix = "";
};

CorrectionCaptionSource MakeCorrectionCaption(const ondivale::EditorPort& plugin,
                                              std::function<double(const ondivale::EditorPort&)> value,
                                              const char* suffix);
// Empty while "Correct" is off, else " · " and the signed value with one decimal and the suffix.
std::string CorrectionCaptionText(const CorrectionCaptionSource& source);
// The caption hook over a source.
std::function<std::string()> AmountCaptionHook(CorrectionCaptionSource source);

// The slope in dB per octave that the shown tilt gain gives at the host's rate.
struct TiltSlopeFromGains {
  double operator()(const ondivale::EditorPort& plugin) const;
};

// Shown band gain i + 1 in band order (band 0 the low gain .. band 3 the high gain), in dB.
struct BandGainFromGains {
  int band = 0;
  double operator()(const ondivale::EditorPort& plugin) const;
};

// Sets a control's value (value index 0) to `normalised` and redraws it without its action.
std::function<void(IControl*)> PushValueToControlHook(double normalised);

}  // namespace ondivale_panel
