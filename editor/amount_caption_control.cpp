#include "editor/amount_caption_control.h"

#include "editor/format_decibels.h"
#include "editor/parse_typed_number.h"
#include "engine/correction_types.h"
#include "framework/graphics/igraphics.h"
#include "framework/graphics/igraphics_delegate.h"
#include "framework/plugin/iparam.h"
#include "plugin/editor_port.h"

namespace ondivale_panel {

using iplug::igraphics::IGraphicsDelegate;

namespace {

constexpr int kEntryLength = 16;
constexpr float kEntryHalfHeight = 9.0f;

}  // namespace

AmountCaptionControl::AmountCaptionControl(const IRECT& bounds, int paramIdx, const IText& caption, const IText& hover,
                                           std::function<std::string()> hook, std::string text)
    : IControl(bounds, paramIdx),
      captionStyle(caption),
      hoverStyle(hover),
      captionHook(std::move(hook)),
      prefix(std::move(text)) {}

// Both single and double clicks arrive here, so the check for an open entry keeps the second press
// from starting another one. The entry is 18 units tall around the caption's middle, whatever the
// caption's own height, and starts with the current display text.
void AmountCaptionControl::OpenEntry(const IMouseMod& mod) {
  IGraphics* g = GetUI();
  const iplug::IParam* p = GetParam();
  if (!mod.L || !g || !p || g->IsTextEntryOpen()) return;
  SetTextEntryLength(kEntryLength);
  const IRECT entry(mRECT.L, mRECT.MH() - kEntryHalfHeight, mRECT.R, mRECT.MH() + kEntryHalfHeight);
  g->CreateTextEntry(*this, hoverStyle, entry, p->GetDisplay(), 0);
}

void AmountCaptionControl::OnMouseDown(float, float, const IMouseMod& mod) {
  OpenEntry(mod);
}

void AmountCaptionControl::OnMouseDblClick(float, float, const IMouseMod& mod) {
  OpenEntry(mod);
}

void AmountCaptionControl::OnMouseOver(float x, float y, const IMouseMod& mod) {
  IControl::OnMouseOver(x, y, mod);
  // False requests a redraw without running the control's action, so hovering never changes the
  // parameter.
  SetDirty(false);
}

void AmountCaptionControl::OnMouseOut() {
  IControl::OnMouseOut();
  SetDirty(false);
}

void AmountCaptionControl::OnTextEntryCompletion(const char* str, int) {
  ApplyTypedValue(GetParamIdx(0), str);
  SetDirty(false);
}

bool AmountCaptionControl::ApplyTypedValue(int paramIdx, const char* text) {
  IGraphicsDelegate* delegate = GetDelegate();
  if (paramIdx < 0 || !text || !delegate) return false;
  const iplug::IParam* p = delegate->GetParamForUI(paramIdx);
  double value = 0.0;
  if (!p || !ondivale::editor::ParseTypedNumber(text, p->GetMin(), p->GetMax(), value)) return false;
  delegate->BeginInformHostOfParamChangeFromUI(paramIdx);
  delegate->SendParameterValueFromUI(paramIdx, p->ToNormalized(value));
  delegate->EndInformHostOfParamChangeFromUI(paramIdx);
  if (IGraphics* g = GetUI())
    g->ForControlWithParam(paramIdx, PushValueToControlHook(delegate->GetParamNormalized(paramIdx)));
  return true;
}

std::string AmountCaptionControl::Text() const {
  const iplug::IParam* p = GetParam();
  std::string text = prefix;
  if (p) text += p->GetDisplay();
  if (captionHook) text += captionHook();
  return text;
}

bool AmountCaptionControl::NeedsRedraw() {
  return drawnHover != mMouseIsOver || drawnText != Text();
}

void AmountCaptionControl::Draw(IGraphics& g) {
  const std::string text = Text();
  drawnText = text;
  drawnHover = mMouseIsOver;
  IText style = captionStyle;
  if (mMouseIsOver) style.mFGColor = hoverStyle.mFGColor;
  g.DrawText(style, text, mRECT, &mBlend);
}

CorrectionCaptionSource MakeCorrectionCaption(const ondivale::EditorPort& plugin,
                                              std::function<double(const ondivale::EditorPort&)> value,
                                              const char* suffix) {
  return CorrectionCaptionSource{&plugin, std::move(value), suffix};
}

std::string CorrectionCaptionText(const CorrectionCaptionSource& source) {
  if (!source.plugin || !source.value) return {};
  // A NaN Correct counts as off.
  if (!(source.plugin->ParamValue(ondivale::kCorrect) >= 0.5)) return {};
  const double v = source.value(*source.plugin);
  return "\x20\xC2\xB7\x20" + FormatDecibels(v, true, false, -149.0) + (source.suffix ? source.suffix : "");
}

std::function<std::string()> AmountCaptionHook(CorrectionCaptionSource source) {
  return [source = std::move(source)] { return CorrectionCaptionText(source); };
}

double TiltSlopeFromGains::operator()(const ondivale::EditorPort& plugin) const {
  return plugin.DisplayTiltSlope();
}

double BandGainFromGains::operator()(const ondivale::EditorPort& plugin) const {
  return ondivale::dsp::GainAt(plugin.DisplayGains(), band + 1);
}

std::function<void(IControl*)> PushValueToControlHook(double normalised) {
  return [normalised](IControl* c) {
    if (!c) return;
    c->SetValue(normalised, 0);
    c->SetDirty(false);
  };
}

}  // namespace ondivale_panel
