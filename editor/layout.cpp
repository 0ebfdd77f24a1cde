#include "editor/layout.h"

#include <array>
#include <functional>
#include <string>

#include "editor/amount_caption_control.h"
#include "editor/chip_control.h"
#include "editor/chip_hooks.h"
#include "editor/corner_scale_control.h"
#include "editor/layout_hooks.h"
#include "editor/legend_control.h"
#include "editor/loudness_control.h"
#include "editor/pill_toggle_control.h"
#include "editor/preset_bar_hooks.h"
#include "editor/readouts_control.h"
#include "editor/settings_hooks.h"
#include "editor/ring_knob_control.h"
#include "editor/spectrum_control.h"
#include "framework/graphics/controls.h"
#include "framework/graphics/igraphics.h"
#include "plugin/editor_port.h"

namespace ondivale::editor {

using namespace iplug::igraphics;

namespace {

constexpr const char* kRegular = "Roboto-Regular";
constexpr const char* kCondensedBold = "RobotoCondensed-Bold";

constexpr IColor White(int alpha) {
  return IColor(alpha, 250, 250, 250);
}
constexpr IColor kEntryBackground{255, 30, 30, 30};
// Dims what lies beneath a shade without hiding it.
constexpr IColor kShadeColour{173, 20, 20, 20};

// With entryColours the style also carries the background and text colour of the entry box that
// opens for typing; chip, captionHover and presetBar use this.
constexpr IText Style(const char* font, float size, int alpha, EAlign align, bool entryColours = false) {
  return entryColours ? IText(size, White(alpha), font, align, EVAlign::Middle, 0.0f, kEntryBackground, White(255))
                      : IText(size, White(alpha), font, align, EVAlign::Middle);
}

constexpr EditorTextStyles kStyles{
    Style(kCondensedBold, 21.0f, 255, EAlign::Near),   Style(kCondensedBold, 14.0f, 107, EAlign::Near),
    Style(kRegular, 12.0f, 77, EAlign::Far),           Style(kRegular, 12.0f, 107, EAlign::Near),
    Style(kRegular, 11.5f, 255, EAlign::Near, true),   Style(kRegular, 10.0f, 255, EAlign::Center),
    Style(kRegular, 10.0f, 107, EAlign::Near),         Style(kRegular, 12.0f, 255, EAlign::Center),
    Style(kRegular, 15.0f, 255, EAlign::Center),       Style(kRegular, 10.0f, 107, EAlign::Center),
    Style(kRegular, 10.0f, 107, EAlign::Center),       Style(kRegular, 10.0f, 255, EAlign::Center, true),
    Style(kRegular, 12.0f, 107, EAlign::Center),       Style(kCondensedBold, 40.0f, 255, EAlign::Center),
    Style(kRegular, 11.0f, 107, EAlign::Center),       Style(kRegular, 10.0f, 77, EAlign::Center),
    Style(kRegular, 11.0f, 255, EAlign::Center, true),
};

bool IsOn(const EditorPort& plugin, int paramIdx) {
  return plugin.ParamValue(paramIdx) >= 0.5;
}

// The shade ignores the mouse, so presses go through to the controls beneath and a dimmed knob can
// still be turned. The group name lets the shade be found and shown or hidden after the layout.
IControl* AttachShade(IGraphics& g, const IRECT& bounds, const char* group, bool shown) {
  IControl* shade = g.AttachControl(new IPanelControl(bounds, kShadeColour), kNoTag, group);
  shade->SetIgnoreMouse(true);
  shade->Hide(!shown);
  return shade;
}

}  // namespace

const EditorTextStyles& TextStyles() {
  return kStyles;
}

KnobRowStyle MakeKnobRowStyle(IGraphics* graphics, const IColor& accent) {
  // The knob's own label and value are switched off because AddAmountKnob puts a separate caption
  // control under it.
  IVStyle knob = DefaultStyle()
                     .WithColor(kBG, COLOR_TRANSPARENT)
                     .WithDrawFrame(false)
                     .WithDrawShadows(false)
                     .WithShowLabel(false)
                     .WithShowValue(false)
                     .WithColor(kFG, IColor(255, 19, 19, 19))
                     .WithColor(kPR, IColor(255, 34, 34, 34))
                     .WithColor(kX1, accent)
                     .WithColor(kFR, White(255))
                     .WithHideCursor(false)
                     .WithWidgetFrac(0.92f);
  return KnobRowStyle{graphics, knob, White(36), kStyles.caption, kStyles.captionHover};
}

ondivale_panel::PanelPalette MakePanelPalette(const IColor& accent) {
  // Only the accent and its complement are set here; the other colours keep the defaults of
  // PanelPalette.
  ondivale_panel::PanelPalette palette;
  palette.accent = IColor(255, accent.R, accent.G, accent.B);
  int r = 0, g = 0, b = 0;
  ComplementaryAccentColour(accent.R, accent.G, accent.B, r, g, b);
  palette.complementary = IColor(255, r, g, b);
  return palette;
}

void LayoutEditor(EditorPort& plugin, IGraphics* graphics) {
  if (!graphics) return;
  IGraphics& g = *graphics;
  EditorPort* p = &plugin;
  const EditorTextStyles& st = kStyles;

  g.LoadFont(kRegular, "Roboto-Regular.ttf");
  g.LoadFont(kCondensedBold, "RobotoCondensed-Bold.ttf");
  g.SetLayoutOnResize(false);
  const Argb a = plugin.AccentColour(255);
  const IColor accent(255, a.r, a.g, a.b);
  g.AttachPanelBackground(IColor(255, 10, 10, 10));
  g.EnableMouseOver(true);
  const ondivale_panel::PanelPalette palette = MakePanelPalette(accent);
  const KnobRowStyle knobRow = MakeKnobRowStyle(&g, accent);
  // One knob and the caption under it, centred on x.
  const auto AddAmountKnob = [&g, &knobRow](int paramIdx, float x, std::function<std::string()> captionHook,
                                            std::string prefix) {
    g.AttachControl(
        new RingKnobControl(IRECT(x - 16, 310, x + 16, 342), paramIdx, knobRow.knobStyle, knobRow.ringColour));
    g.AttachControl(new ondivale_panel::AmountCaptionControl(IRECT(x - 37, 344, x + 37, 358), paramIdx,
                                                             knobRow.captionText, knobRow.captionHoverText,
                                                             std::move(captionHook), std::move(prefix)));
  };

  const bool correct = IsOn(plugin, kCorrect);
  const bool frozen = correct && IsOn(plugin, kFreeze);
  const bool bypassShown = IsOn(plugin, kBypass) || plugin.IsHostBypassed();

  // 1, 2: the main panel and the target heading.
  g.AttachControl(new IPanelControl(IRECT(10, 74, 630, 360), IColor(255, 20, 20, 20)));
  g.AttachControl(new ITextControl(IRECT(22, 80, 72, 104), "TARGET", st.sectionLabel, COLOR_TRANSPARENT));

  // 3: the target chip.
  g.AttachControl(new ondivale_panel::ChipControl(
                      IRECT(72, 81, 250, 103), st.chip, palette, [p] { return TargetChipLabelHook(*p); },
                      [p](IPopupMenu& menu) { BuildTargetMenu(*p, menu); },
                      [p](ondivale_panel::ChipControl&, int index) { TargetChipSelectHook(*p, index); },
                      [p](const char* text) { TargetChipTextHook(*p, text); }),
                  7);

  // 4, 5, 6: legend, spectrum display and readouts.
  g.AttachControl(new ondivale_panel::LegendControl(IRECT(256, 80, 478, 104), st.legend, accent,
                                                    [p] { return ShowCorrectionLegendHook(*p); }),
                  3);
  g.AttachControl(new ondivale_panel::SpectrumControl(
                      IRECT(22, 108, 478, 252), kLowCrossover, kMidCrossover, kHighCrossover, palette, st.smallCentred,
                      [p]() -> const dsp::SpectrumView& { return SpectrumViewHook(*p); }),
                  2);
  g.AttachControl(
      new ondivale_panel::ReadoutsControl(
          IRECT(110, 260, 482, 306), {149.0f, 223.0f, 297.0f, 371.0f, 445.0f}, palette, st.readout12, st.readout15,
          st.readout10, [p] { return ReadoutsHook(*p); }, [p] { return DisplayFadeHook(*p); }),
      4);

  // 7, 8: the Correct and Freeze switches.
  g.AttachControl(new PillToggleControl(IRECT(20, 256, 112, 278), kCorrect, "CORRECT", "CORRECT", st.smallCentred, 1.0f,
                                        accent, false));
  g.AttachControl(new PillToggleControl(IRECT(20, 282, 112, 304), kFreeze, "FREEZE", "FROZEN", st.smallCentred, 1.0f,
                                        accent, false));

  // 9-20: the six amount knobs with their captions.
  AddAmountKnob(kCorrectSpeed, 66.0f, nullptr, "Speed ");
  AddAmountKnob(kCorrectTilt, 149.0f,
                ondivale_panel::AmountCaptionHook(
                    ondivale_panel::MakeCorrectionCaption(plugin, ondivale_panel::TiltSlopeFromGains{}, "/oct")),
                "");
  constexpr std::array<int, 4> kBandParams{kCorrectLow, kCorrectLoMid, kCorrectHiMid, kCorrectHigh};
  for (int band = 0; band < 4; ++band) {
    AddAmountKnob(kBandParams[static_cast<std::size_t>(band)], 223.0f + 74.0f * static_cast<float>(band),
                  ondivale_panel::AmountCaptionHook(
                      ondivale_panel::MakeCorrectionCaption(plugin, ondivale_panel::BandGainFromGains{band}, " dB")),
                  "");
  }

  // 21, 22, 23: shades over the knob row while Correct is off, and over Speed while frozen.
  AttachShade(g, IRECT(20, 308, 112, 360), "correct-shade", !correct);
  AttachShade(g, IRECT(112, 308, 482, 360), "correct-shade", !correct);
  AttachShade(g, IRECT(20, 308, 112, 360), "freeze-shade", frozen);

  // 24, 25: divider and loudness panel.
  g.AttachControl(new IPanelControl(IRECT(490, 82, 491, 352), White(18)));
  g.AttachControl(
      new ondivale_panel::LoudnessControl(
          IRECT(498, 82, 620, 354), palette, st.loudnessHeading, st.loudnessValue, st.loudnessStatus, st.loudnessScale,
          [p] { return LoudnessReadingHook(*p); }, [p] { ToggleLoudnessViewHook(*p); }, [p] { ResetLoudnessHook(*p); }),
      5);

  // 26: the loudness-target chip.
  g.AttachControl(new ondivale_panel::ChipControl(
                      IRECT(509, 230, 609, 252), st.chip, palette, [p] { return LoudnessChipLabelHook(*p); },
                      [p](IPopupMenu& menu) { BuildLoudnessTargetMenu(*p, menu); },
                      [p](ondivale_panel::ChipControl& chip, int index) { LoudnessChipSelectHook(*p, chip, index); },
                      [p](const char* text) { LoudnessChipTextHook(*p, text); }),
                  6);

  // 27: the title.
  g.AttachControl(
      new ITextControl(IRECT(20, 41, 504, 69), plugin.TrackLabel().empty() ? "ONDIVALE" : plugin.TrackLabel(), st.title,
                       COLOR_TRANSPARENT),
      0);

  // 28: the Bypass switch, lit while the plug-in is active.
  g.AttachControl(new PillToggleControl(IRECT(534, 41, 620, 65), kBypass, "ACTIVE", "BYPASSED", st.smallCentred, 1.0f,
                                        accent, true));

  // 29, 30: the settings menu (invisible until the preset bar opens it) and the update notice. The
  // menu's update items act on the pill, which is made first.
  auto* pill = new tessivar::controls::UpdatePillControl(
      IRECT(364, 41, 524, 65), IColor(255, 252, 120, 92), IColor(255, 253, 146, 124), IColor(255, 10, 10, 10),
      st.smallCentred, plugin.UpdateChecker(),
      [p](const IRECT& rect) { UpdatePillMovedHook(*p, 534.0f, 20.0f, rect); });
  auto* settings = new SettingsMenuControl(MakeSettingsMenuCallbacks(plugin, pill), kVersionText);
  g.AttachControl(settings);
  g.AttachControl(pill);

  // 31: the bypass shade over the main panel.
  AttachShade(g, IRECT(10, 74, 630, 360), "bypass-shade", bypassShown);

  // 32: the preset bar.
  g.AttachControl(new tessivar::controls::PresetBarControl(
      IRECT(0, 0, 640, 32), MakePresetBarStyle(st.presetBar), MakePresetBarCallbacks(plugin),
      [settings](const IRECT& at) { OpenSettingsMenuHook(*settings, at); }));

  // 33: the logo, or the wordmark in its place.
  const ISVG logo = g.LoadSVG("ondivale-lockup.svg", "px", 72.0f);
  if (logo.IsValid()) {
    g.AttachControl(new ISVGControl(IRECT(20, 371, 20 + 18 * logo.W() / logo.H(), 389), logo, false));
  } else {
    g.AttachControl(new ITextControl(IRECT(20, 371, 300, 389), "ONDIVALE", st.wordmark, COLOR_TRANSPARENT));
  }

  // 34: the status line; the next idle call writes it.
  g.AttachControl(new ITextControl(IRECT(300, 373, 620, 387), "", st.status, COLOR_TRANSPARENT), 1);
  plugin.RestartStatusLine();

  // 35: the corner scale grip.
  g.AttachControl(new CornerScaleControl(IRECT(626, 386, 638, 398), static_cast<float>(kEditorWidth), 0.75f, 2.0f,
                                         White(36), White(90)));
}

float GetWindowScaleHook(EditorPort& plugin) {
  return plugin.WindowScale();
}

void SetWindowScaleHook(EditorPort& plugin, float scale) {
  plugin.SetWindowScale(scale);
}

int GetAccentColourHook(const EditorPort& plugin) {
  return plugin.AccentColourMode();
}

void SetAccentColourHook(EditorPort& plugin, int mode) {
  plugin.SetAccentColourMode(mode);
}

}  // namespace ondivale::editor
