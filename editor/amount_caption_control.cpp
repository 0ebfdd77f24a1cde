#include "editor/amount_caption_control.h"

#include <cmath>

#include "editor/format_decibels.h"
#include "editor/parse_typed_number.h"
#include "engine/correction_filters.h"
#include "framework/graphics/igraphics.h"
#include "framework/graphics/igraphics_delegate.h"
#include "plugin/ondivale.h"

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
  if (!p || !ondivale::ParseTypedNumber(text, p->GetMin(), p->GetMax(), value)) return false;
  delegate->BeginInformHostOfParamChangeFromUI(paramIdx);
  delegate->SendParameterValueFromUI(paramIdx, p->ToNormalized(value));
  delegate->EndInformHostOfParamChangeFromUI(paramIdx);
  if (IGraphics* g = GetUI())
    g->ForControlWithParam(paramIdx, PushValueToControlHook(delegate->GetParamNormalized(paramIdx)));
  return true;
}

void AmountCaptionControl::Draw(IGraphics& g) {
  const iplug::IParam* p = GetParam();
  std::string text = prefix;
  if (p) text += p->GetDisplay();
  if (captionHook) text += captionHook();
  IText style = captionStyle;
  if (mMouseIsOver) style.mFGColor = hoverStyle.mFGColor;
  g.DrawText(style, text, mRECT, &mBlend);
}

CorrectionCaptionSource MakeCorrectionCaption(const ondivale::Ondivale& plugin,
                                              std::function<double(const ondivale::dsp::CorrectionGains&)> value,
                                              const char* suffix) {
  return CorrectionCaptionSource{&plugin, std::move(value), suffix};
}

std::string CorrectionCaptionText(const CorrectionCaptionSource& source) {
  if (!source.plugin || !source.value) return {};
  const iplug::IParam* correct = source.plugin->GetParam(ondivale::kCorrect);
  // A NaN Correct counts as off.
  if (!correct || !(correct->Value() >= 0.5)) return {};
  const double v = source.value(source.plugin->displayGains);
  return "\x20\xC2\xB7\x20" + FormatDecibels(v, true, false, -149.0) + (source.suffix ? source.suffix : "");
}

std::function<std::string()> AmountCaptionHook(CorrectionCaptionSource source) {
  return [source = std::move(source)] { return CorrectionCaptionText(source); };
}

double TiltSlopeAt(double tilt, double sampleRate) {
  ondivale::dsp::CorrectionGains gains;
  gains.tilt = tilt;
  const ondivale::dsp::CorrectionCascade sections =
      ondivale::dsp::DesignCorrectionFilters(gains, {200.0, 2000.0, 6000.0}, sampleRate);
  double n = 0.0, sx = 0.0, sy = 0.0, sxy = 0.0, sxx = 0.0;
  for (int i = 0; i < 180; ++i) {
    // The display grid: 20 Hz to 20 kHz in 180 log-spaced points.
    const double f = 20.0 * std::pow(1000.0, static_cast<double>(i) / 179.0);
    if (f < 40.0 || f > 16000.0 || f >= 0.45 * sampleRate) continue;
    const double x = std::log2(f / 1000.0);
    const double y = ondivale::dsp::CascadeResponseDb(sections, f, sampleRate);
    n += 1.0;
    sx += x;
    sy += y;
    sxy += x * y;
    sxx += x * x;
  }
  const double d = n * sxx - sx * sx;
  return d > 0.0 ? (n * sxy - sx * sy) / d : 0.0;
}

double TiltSlopeFromGains::operator()(const ondivale::dsp::CorrectionGains& gains) const {
  return TiltSlopeAt(gains.tilt, plugin ? plugin->hostSampleRate.load() : 48000.0);
}

double BandGainFromGains::operator()(const ondivale::dsp::CorrectionGains& gains) const {
  return ondivale::dsp::GainAt(gains, band + 1);
}

std::function<void(IControl*)> PushValueToControlHook(double normalised) {
  return [normalised](IControl* c) {
    if (!c) return;
    c->SetValue(normalised, 0);
    c->SetDirty(false);
  };
}

}  // namespace ondivale_panel
