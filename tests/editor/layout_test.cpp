#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "editor/amount_caption_control.h"
#include "editor/chip_control.h"
#include "editor/corner_scale_control.h"
#include "editor/layout.h"
#include "editor/legend_control.h"
#include "editor/loudness_control.h"
#include "editor/pill_toggle_control.h"
#include "editor/preset_bar_control.h"
#include "editor/readouts_control.h"
#include "editor/ring_knob_control.h"
#include "editor/settings_menu_control.h"
#include "editor/spectrum_control.h"
#include "editor/update_pill_control.h"
#include "editor_fixture.h"
#include "framework/graphics/controls.h"
#include "plugin/editor_hooks.h"
#include "tests/support/ondivale_probe.h"

namespace ondivale::editor_testing {
namespace {

enum class Kind {
  Panel,
  Text,
  Svg,
  Chip,
  Legend,
  Spectrum,
  Readouts,
  Pill,
  Knob,
  Caption,
  Loudness,
  Settings,
  Update,
  PresetBar,
  Corner
};

struct Row {
  int row;
  Kind kind;
  IRECT bounds;
  int tag;
  const char* group;
  int param = kNoParameter;
};

// A knob and its caption, as the layout places them by the knob's centre x.
Row KnobRow(int row, float x, int param) {
  return {row, Kind::Knob, IRECT(x - 16, 310, x + 16, 342), kNoTag, "", param};
}
Row CaptionRow(int row, float x, int param) {
  return {row, Kind::Caption, IRECT(x - 37, 344, x + 37, 358), kNoTag, "", param};
}

// Every control in attach order.
const std::vector<Row> kRows = {
    {1, Kind::Panel, IRECT(10, 74, 630, 360), kNoTag, ""},
    {2, Kind::Text, IRECT(22, 80, 72, 104), kNoTag, ""},
    {3, Kind::Chip, IRECT(72, 81, 250, 103), 7, ""},
    {4, Kind::Legend, IRECT(256, 80, 478, 104), 3, ""},
    {5, Kind::Spectrum, IRECT(22, 108, 478, 252), 2, "", kLowCrossover},
    {6, Kind::Readouts, IRECT(110, 260, 482, 306), 4, ""},
    {7, Kind::Pill, IRECT(20, 256, 112, 278), kNoTag, "", kCorrect},
    {8, Kind::Pill, IRECT(20, 282, 112, 304), kNoTag, "", kFreeze},
    KnobRow(9, 66, kCorrectSpeed),
    CaptionRow(10, 66, kCorrectSpeed),
    KnobRow(11, 149, kCorrectTilt),
    CaptionRow(12, 149, kCorrectTilt),
    KnobRow(13, 223, kCorrectLow),
    CaptionRow(14, 223, kCorrectLow),
    KnobRow(15, 297, kCorrectLoMid),
    CaptionRow(16, 297, kCorrectLoMid),
    KnobRow(17, 371, kCorrectHiMid),
    CaptionRow(18, 371, kCorrectHiMid),
    KnobRow(19, 445, kCorrectHigh),
    CaptionRow(20, 445, kCorrectHigh),
    {21, Kind::Panel, IRECT(20, 308, 112, 360), kNoTag, "correct-shade"},
    {22, Kind::Panel, IRECT(112, 308, 482, 360), kNoTag, "correct-shade"},
    {23, Kind::Panel, IRECT(20, 308, 112, 360), kNoTag, "freeze-shade"},
    {24, Kind::Panel, IRECT(490, 82, 491, 352), kNoTag, ""},
    {25, Kind::Loudness, IRECT(498, 82, 620, 354), 5, ""},
    {26, Kind::Chip, IRECT(509, 230, 609, 252), 6, ""},
    {27, Kind::Text, IRECT(20, 41, 504, 69), 0, ""},
    {28, Kind::Pill, IRECT(534, 41, 620, 65), kNoTag, "", kBypass},
    {29, Kind::Settings, IRECT(), kNoTag, ""},
    {30, Kind::Update, IRECT(364, 41, 524, 65), kNoTag, ""},
    {31, Kind::Panel, IRECT(10, 74, 630, 360), kNoTag, "bypass-shade"},
    {32, Kind::PresetBar, IRECT(0, 0, 640, 32), kNoTag, ""},
    {33, Kind::Svg, IRECT(20, 371, 20, 389), kNoTag, ""},  // right edge from the logo's aspect
    {34, Kind::Text, IRECT(300, 373, 620, 387), 1, ""},
    {35, Kind::Corner, IRECT(626, 386, 638, 398), kNoTag, ""},
};

bool IsKind(IControl* c, Kind k) {
  switch (k) {
    case Kind::Panel:
      return dynamic_cast<IPanelControl*>(c) != nullptr;
    case Kind::Text:
      return dynamic_cast<ITextControl*>(c) != nullptr;
    case Kind::Svg:
      return dynamic_cast<ISVGControl*>(c) != nullptr;
    case Kind::Chip:
      return dynamic_cast<ondivale_panel::ChipControl*>(c) != nullptr;
    case Kind::Legend:
      return dynamic_cast<ondivale_panel::LegendControl*>(c) != nullptr;
    case Kind::Spectrum:
      return dynamic_cast<ondivale_panel::SpectrumControl*>(c) != nullptr;
    case Kind::Readouts:
      return dynamic_cast<ondivale_panel::ReadoutsControl*>(c) != nullptr;
    case Kind::Pill:
      return dynamic_cast<PillToggleControl*>(c) != nullptr;
    case Kind::Knob:
      return dynamic_cast<RingKnobControl*>(c) != nullptr;
    case Kind::Caption:
      return dynamic_cast<ondivale_panel::AmountCaptionControl*>(c) != nullptr;
    case Kind::Loudness:
      return dynamic_cast<ondivale_panel::LoudnessControl*>(c) != nullptr;
    case Kind::Settings:
      return dynamic_cast<SettingsMenuControl*>(c) != nullptr;
    case Kind::Update:
      return dynamic_cast<tessivar::controls::UpdatePillControl*>(c) != nullptr;
    case Kind::PresetBar:
      return dynamic_cast<tessivar::controls::PresetBarControl*>(c) != nullptr;
    case Kind::Corner:
      return dynamic_cast<CornerScaleControl*>(c) != nullptr;
  }
  return false;
}

// "row kind tag group L,T,R,B" of every attached control after the background.
std::vector<std::string> Describe(IGraphics& g) {
  std::vector<std::string> out;
  for (int i = 1; i < g.NControls(); ++i) {
    IControl* c = g.GetControl(i);
    const IRECT& r = c->GetRECT();
    out.push_back(std::string(typeid(*c).name()) + " " + std::to_string(c->GetTag()) + " " + c->GetGroup() + " " +
                  std::to_string(r.L) + "," + std::to_string(r.T) + "," + std::to_string(r.R) + "," +
                  std::to_string(r.B));
  }
  return out;
}

class Layout : public EditorFixture {};

TEST_F(Layout, EveryControlAtItsRectangleWithItsTagAndGroupInAttachOrder) {
  IGraphics& g = OpenEditor();
  // Control 0 is the window background.
  ASSERT_GE(g.NControls(), 1);
  EXPECT_EQ(g.GetControl(0)->GetRECT(), IRECT(0, 0, 640, 400));

  ASSERT_EQ(static_cast<std::size_t>(g.NControls()), kRows.size() + 1);
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    const Row& row = kRows[i];
    IControl* c = g.GetControl(static_cast<int>(i) + 1);
    EXPECT_TRUE(IsKind(c, row.kind)) << "row " << row.row;
    EXPECT_EQ(c->GetTag(), row.tag) << "row " << row.row;
    EXPECT_EQ(c->GetGroup(), row.group) << "row " << row.row;
    EXPECT_EQ(c->GetParamIdx(), row.param) << "row " << row.row;
    if (row.kind == Kind::Svg) {
      EXPECT_FLOAT_EQ(c->GetRECT().L, 20.0f);
      EXPECT_FLOAT_EQ(c->GetRECT().T, 371.0f);
      EXPECT_FLOAT_EQ(c->GetRECT().B, 389.0f);
      EXPECT_GT(c->GetRECT().R, 40.0f) << "the logo is wider than high";
    } else {
      EXPECT_EQ(c->GetRECT(), row.bounds) << "row " << row.row;
    }
  }
  EXPECT_TRUE(g.GetControlWithTag(3)->GetIgnoreMouse());
  EXPECT_TRUE(g.GetControlWithTag(4)->GetIgnoreMouse());
  EXPECT_FALSE(g.GetControlWithTag(2)->GetIgnoreMouse());
}

TEST_F(Layout, LayingOutAgainGivesTheSameControls) {
  IGraphics& g = OpenEditor();
  const std::vector<std::string> first = Describe(g);
  g.RemoveAllControls();
  plugin->mLayoutFunc(&g);
  // Compares class, tag, group, rectangle and order; texts and colours are not part of the
  // description.
  EXPECT_EQ(Describe(g), first);
}

TEST_F(Layout, ShadesFollowCorrectFreezeAndBypass) {
  struct Case {
    double correct, freeze, bypass;
    bool hostBypass;
    bool correctShade, freezeShade, bypassShade;
  };
  const Case cases[] = {
      {0, 0, 0, false, true, false, false},
      {0, 1, 0, false, true, false, false},  // Freeze without Correct shades
                                             // nothing more
      {1, 0, 0, false, false, false, false},
      {1, 1, 0, false, false, true, false},
      {1, 0, 1, false, false, false, true},
      {1, 0, 0, true, false, false, true},  // the host bypasses while Bypass is off
  };
  auto apply = [&](const Case& k) {
    plugin->GetParam(kCorrect)->Set(k.correct);
    plugin->GetParam(kFreeze)->Set(k.freeze);
    plugin->GetParam(kBypass)->Set(k.bypass);
    plugin->SetBypassed(k.hostBypass);
  };
  auto check = [&](IGraphics& g, const Case& k, const char* road) {
    int shades = 0;
    g.ForAllControlsFunc([&](IControl* c) {
      const std::string& group = c->GetGroup();
      if (group.empty()) return;
      ++shades;
      EXPECT_TRUE(c->GetIgnoreMouse()) << group;
      const bool want = group == "correct-shade"  ? k.correctShade
                        : group == "freeze-shade" ? k.freezeShade
                                                  : k.bypassShade;
      EXPECT_EQ(!c->IsHidden(), want) << group << " " << k.correct << k.freeze << k.bypass << k.hostBypass << road;
    });
    EXPECT_EQ(shades, 4);
  };
  for (const Case& k : cases) {
    // The layout sets them once...
    apply(k);
    check(OpenEditor(), k, " layout");
    CloseEditor();
    // ...and every idle call keeps them right, from the opposite of each state.
    apply(Case{1.0 - k.correct, 1.0 - k.freeze, 1.0 - k.bypass, !k.hostBypass, false, false, false});
    IGraphics& g = OpenEditor();
    apply(k);
    plugin->OnIdle();
    check(g, k, " idle");
    CloseEditor();
  }
}

TEST_F(Layout, TitleShowsTheTrackLabelOrTheName) {
  IGraphics& g = OpenEditor();
  EXPECT_EQ(TextOf(g, 0), "ONDIVALE");
  CloseEditor();
  Probe(*plugin).trackLabel() = "#3: Vox";
  IGraphics& g2 = OpenEditor();
  EXPECT_EQ(TextOf(g2, 0), "#3: Vox");
}

TEST_F(Layout, WithoutTheLogoTheWordmarkTakesItsPlace) {
  // The same graphics object, but its resources hold the fonts only.
  std::vector<IResource> fontsOnly;
  // Made just to take the two fonts from it; the layout under test runs on g.
  std::unique_ptr<IGraphics> full(plugin->mMakeGraphicsFunc());
  for (const char* name : {"Roboto-Regular.ttf", "RobotoCondensed-Bold.ttf"}) {
    const IResource* r = full->FindResource(name);
    ASSERT_NE(r, nullptr);
    fontsOnly.push_back(*r);
  }
  // Calls the layout directly on a local graphics object, so the fixture's own editor stays closed
  // in this test.
  IGraphics g(nullptr, kEditorWidth, kEditorHeight, 60, 1.0f, fontsOnly);
  LayoutEditor(*plugin, &g);
  int wordmarks = 0;
  g.ForAllControlsFunc([&](IControl* c) {
    EXPECT_EQ(dynamic_cast<ISVGControl*>(c), nullptr);
    auto* t = dynamic_cast<ITextControl*>(c);
    // The wordmark has the logo's left, top and bottom edges and ends at 300, where the status
    // line begins.
    if (t && t->GetRECT() == IRECT(20, 371, 300, 389)) {
      ++wordmarks;
      EXPECT_EQ(t->GetStr(), "ONDIVALE");
      EXPECT_EQ(t->GetText().Font(), "RobotoCondensed-Bold");
      EXPECT_FLOAT_EQ(t->GetText().mSize, 14.0f);
      EXPECT_EQ(t->GetText().mFGColor, IColor(107, 250, 250, 250));
    }
  });
  // Counted outside the callback, so a missing wordmark fails too and not just a wrong one.
  EXPECT_EQ(wordmarks, 1);
}

TEST_F(Layout, StatusLineIsWrittenByTheNextIdleCallAfterEveryLayout) {
  IGraphics& g = OpenEditor();
  auto status = [&] { return TextOf(g, 1); };
  EXPECT_EQ(status(), "");
  plugin->OnIdle();
  EXPECT_EQ(status(), "Ondivale 0.4.17 \xC2\xB7 0 samples latency");
  EXPECT_EQ(Probe(*plugin).footerText(), status());
  g.RemoveAllControls();
  plugin->mLayoutFunc(&g);
  EXPECT_EQ(Probe(*plugin).footerText(), "");
  plugin->OnIdle();
  EXPECT_EQ(status(), "Ondivale 0.4.17 \xC2\xB7 0 samples latency");
}

TEST_F(Layout, PaletteAndKnobStyleFollowTheAccent) {
  const ondivale_panel::PanelPalette p = MakePanelPalette(IColor(255, 21, 232, 121));
  EXPECT_EQ(p.accent, IColor(255, 21, 232, 121));
  int r = 0, gr = 0, b = 0;
  // The expected colour comes from the same function, so this checks that the palette uses it, not
  // that the colour itself is right.
  ComplementaryAccentColour(21, 232, 121, r, gr, b);
  EXPECT_EQ(p.complementary, IColor(255, r, gr, b));
  EXPECT_EQ(p.dark, IColor(255, 15, 15, 15));
  const KnobRowStyle k = MakeKnobRowStyle(nullptr, IColor(255, 0, 184, 255));
  // The accent colours one entry of the knob style; the ones below are fixed and do not depend on
  // it.
  EXPECT_EQ(k.knobStyle.GetColor(kX1), IColor(255, 0, 184, 255));
  EXPECT_EQ(k.knobStyle.GetColor(kBG), COLOR_TRANSPARENT);
  EXPECT_EQ(k.knobStyle.GetColor(kFG), IColor(255, 19, 19, 19));
  EXPECT_EQ(k.knobStyle.GetColor(kPR), IColor(255, 34, 34, 34));
  EXPECT_EQ(k.knobStyle.GetColor(kFR), IColor(255, 250, 250, 250));
  EXPECT_FALSE(k.knobStyle.drawFrame || k.knobStyle.drawShadows || k.knobStyle.showLabel || k.knobStyle.showValue ||
               k.knobStyle.hideCursor);
  EXPECT_FLOAT_EQ(k.knobStyle.widgetFrac, 0.92f);
  EXPECT_EQ(k.ringColour, IColor(36, 250, 250, 250));
  EXPECT_EQ(k.captionHoverText.mTextEntryBGColor, IColor(255, 30, 30, 30));
}

TEST_F(Layout, AccentColourHookClampsAndOnlyAChangeRethemes) {
  // A new plug-in starts in "DAW color".
  EXPECT_EQ(GetAccentColourHook(*plugin), kAccentDawColour);
  SetAccentColourHook(*plugin, 7);
  EXPECT_EQ(GetAccentColourHook(*plugin), 0);
  EXPECT_TRUE(Probe(*plugin).themeDirty().exchange(false));
  SetAccentColourHook(*plugin, 0);
  EXPECT_FALSE(Probe(*plugin).themeDirty().exchange(false)) << "0 was already set";
  SetAccentColourHook(*plugin, 3);
  EXPECT_EQ(GetAccentColourHook(*plugin), 3);
  EXPECT_TRUE(Probe(*plugin).themeDirty().exchange(false));
  SetAccentColourHook(*plugin, 3);
  EXPECT_FALSE(Probe(*plugin).themeDirty().load());
  SetAccentColourHook(*plugin, -1);
  EXPECT_EQ(GetAccentColourHook(*plugin), 0);

  // The next idle call lays the open editor out again in the new colour.
  // (A mark on the old title shows whether the controls are new.)
  IGraphics& g = OpenEditor();
  plugin->OnIdle();
  auto* title = dynamic_cast<ITextControl*>(g.GetControlWithTag(0));
  ASSERT_NE(title, nullptr);
  title->SetStr("old");
  plugin->OnIdle();
  EXPECT_EQ(TextOf(g, 0), "old");
  SetAccentColourHook(*plugin, 1);
  plugin->OnIdle();
  EXPECT_EQ(TextOf(g, 0), "ONDIVALE");
}

TEST_F(Layout, WindowScaleHooks) {
  EXPECT_FLOAT_EQ(GetWindowScaleHook(*plugin), 1.0f) << "no editor, nothing stored";
  plugin->SetEditorSize(960, 600);
  EXPECT_FLOAT_EQ(GetWindowScaleHook(*plugin), 1.5f);
  Probe(*plugin).screenScale().store(2.0f);
  EXPECT_FLOAT_EQ(GetWindowScaleHook(*plugin), 0.75f);
  Probe(*plugin).screenScale().store(1.0f);

  // Without an editor SetWindowScale changes nothing.
  plugin->SetWindowScale(2.0f);
  EXPECT_EQ(plugin->GetEditorWidth(), 960);
  EXPECT_EQ(plugin->GetEditorHeight(), 600);

  // The window reopens at the stored size; 0 x 0 opens at 1.0.
  IGraphics& g = OpenEditor();
  EXPECT_FLOAT_EQ(g.GetDrawScale(), 1.5f);
  SetWindowScaleHook(*plugin, 1.25f);
  EXPECT_FLOAT_EQ(g.GetDrawScale(), 1.25f);
  EXPECT_FLOAT_EQ(GetWindowScaleHook(*plugin), 1.25f);
  EXPECT_EQ(plugin->GetEditorWidth(), 800);
  EXPECT_EQ(plugin->GetEditorHeight(), 500);
  // The size rules hold: 3 x 640 is beyond the largest window.
  SetWindowScaleHook(*plugin, 3.0f);
  EXPECT_FLOAT_EQ(g.GetDrawScale(), 2.0f);
  CloseEditor();
  plugin->SetEditorSize(0, 0);
  EXPECT_FLOAT_EQ(OpenEditor().GetDrawScale(), 1.0f);
}

}  // namespace
}  // namespace ondivale::editor_testing

namespace ondivale::editor_testing {
namespace {

TEST(InitialDrawScale, ReopensAtTheStoredSizeOnThisScreen) {
  struct Case {
    int w, h;
    float screen, scale;
  };
  const Case cases[] = {
      {0, 0, 1.0f, 1.0f},                                 // nothing stored
      {-640, -400, 1.0f, 1.0f},                           // nonsense stored
      {960, 600, 1.0f, 1.5f},   {1280, 800, 2.0f, 1.0f},  // the same window on a screen of twice the density
      {1280, 600, 1.0f, 1.5f},                            // the smaller of the two ratios
      {800, 500, 0.0f, 1.25f},                            // no screen scale counts as 1
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(InitialDrawScale(c.w, c.h, c.screen), c.scale) << c.w << "x" << c.h;
}

}  // namespace
}  // namespace ondivale::editor_testing
