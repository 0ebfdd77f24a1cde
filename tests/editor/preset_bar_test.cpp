// The preset bar in the laid-out editor over real preset files in a temporary data folder.
#include "editor/layout.h"
#include "editor/preset_bar_control.h"
#include "editor/preset_bar_hooks.h"
#include "editor_fixture.h"
#include "text_fit.h"
#include "framework/graphics/text_entry.h"
#include "tests/userfiles/test_files.h"
#include "userfiles/preset_format.h"

using namespace ondivale;
using namespace ondivale::editor_testing;
using tessivar::controls::PresetBarCallbacks;
using tessivar::controls::PresetBarControl;
using tessivar::controls::PresetBarZone;
namespace fs = std::filesystem;

namespace {

using ondivale::testing::ReadFile;
using ondivale::testing::WriteFile;

// The tests below rely on this being the plugin's only factory preset: stepping on from it reaches
// the first user preset.
constexpr const char* kFactory = "Backing track balancer";

class PresetBar : public EditorFixture {
 protected:
  // Members are initialised before this body runs, so the data folder already points into the
  // temporary directory when the editor opens. The bar is found by its type and stays null if the
  // layout has none, which the first test checks.
  PresetBar() {
    OpenEditor();
    ui->ForAllControlsFunc([&](IControl* c) {
      if (auto* b = dynamic_cast<PresetBarControl*>(c)) bar = b;
    });
  }
  fs::path PresetsDir() const { return dir.path() / "Ondivale" / "Presets"; }
  // Clicks at a zone's centre (design coordinates at scale 1), each click its own press.
  void Click(PresetBarZone zone) {
    const tessivar::controls::PresetBarRects r = bar->Layout(bar->GetRECT());
    // The array is indexed by the enum's numeric value, so its order must follow PresetBarZone.
    // Slot 0 has no rectangle, and passing that zone would dereference null.
    const IRECT* rects[] = {nullptr, &r.previous, &r.name, &r.next, &r.save, &r.saveAs, &r.remove, &r.menu};
    const IRECT& z = *rects[static_cast<int>(zone)];
    // A second between clicks keeps two of them from counting as a double-click.
    clock += 1000.0;
    // The pointer moves to the zone first, as a real mouse would. Clicking another zone thus also
    // means leaving the previous one, which matters for the armed Delete button.
    Move(z.MW(), z.MH(), false);
    Press(z.MW(), z.MH(), clock);
    Release(z.MW(), z.MH());
  }
  void Type(const std::string& text) {
    // A failed assertion leaves only this helper; the calling test carries on.
    ASSERT_TRUE(ui->IsTextEntryOpen());
    ui->OnKey(EKey::kChar, text);
    ui->OnKey(EKey::kEnter);
  }
  std::vector<std::string> Ops() {
    RecordingCanvas rec;
    ui->DrawRegion(rec, bar->GetRECT());
    return rec.ops;
  }
  // The colour of the text drawn as `text`, or "" when it is not drawn.
  std::string TextColour(const std::string& text) {
    // The bar is drawn afresh for each call. The quotes make the whole text match, so a search for
    // My mix does not find My mix with the modified star.
    const auto ops = With(Ops(), "\"" + text + "\"");
    if (ops.empty()) return "";
    // The operation begins with DrawText and a space, 9 characters, so the colour starts at index
    // 9. With the closing bracket at index p, the length p - 8 includes the bracket.
    return ops[0].substr(9, ops[0].find(')') - 8);
  }
  // Writes the plugin's current state straight to disk, without going through the plugin's own
  // saving. The name in the file is independent of the file name, so two files can carry the same
  // preset name.
  void StoreUserPreset(const std::string& name, const fs::path& file) {
    iplug::IByteChunk chunk;
    ASSERT_TRUE(plugin->SerializeState(chunk));
    WriteFile(file, userfiles::FormatPresetText(userfiles::kPresetFormat, name,
                                                std::string(reinterpret_cast<const char*>(chunk.GetData()),
                                                            static_cast<std::size_t>(chunk.Size()))));
  }

  ondivale::testing::TempDir dir;
  // Takes its path from dir and must therefore be declared after it. It is also destroyed first,
  // while the folder object still exists.
  ondivale::testing::ScopedEnv dataHome{"XDG_DATA_HOME", dir.path().c_str()};
  PresetBarControl* bar = nullptr;
  double clock = 0.0;
};

TEST_F(PresetBar, WithoutAPresetOnlySaveAsActs) {
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->GetRECT(), IRECT(0, 0, 640, 32));
  const auto r = bar->Layout(bar->GetRECT());
  EXPECT_NEAR(r.previous.L, 14.27f, 0.01f);
  EXPECT_NEAR(r.name.R, 244.75f, 0.01f);
  EXPECT_NEAR(r.remove.R, 490.92f, 0.01f);
  EXPECT_NEAR(r.save.T, 5.76f, 0.01f);
  EXPECT_NEAR(r.menu.L, 605.05f, 0.01f);

  const std::string dim = "(107,250,250,250)";
  EXPECT_EQ(TextColour("no preset"), dim);
  EXPECT_EQ(TextColour("Save"), dim);
  EXPECT_EQ(TextColour("Delete"), dim);
  EXPECT_EQ(TextColour("Save as"), "(255,250,250,250)");
  Click(PresetBarZone::Save);
  Click(PresetBarZone::Delete);
  // The label still reads Delete: without a preset the click did not arm the button. Neither click
  // created the presets folder.
  EXPECT_EQ(TextColour("Delete"), dim);
  EXPECT_FALSE(fs::exists(PresetsDir()));

  Click(PresetBarZone::SaveAs);
  ASSERT_TRUE(ui->IsTextEntryOpen());
  EXPECT_EQ(ui->GetTextEntry()->Text(), "");
  EXPECT_NEAR(ui->GetTextEntryRect().L, 29.75f, 0.01f);
  EXPECT_NEAR(ui->GetTextEntryRect().R, 249.75f, 0.01f);
  // Spaces and tabs alone trim to an empty name, and then no file is written.
  Type(" \t ");
  EXPECT_FALSE(fs::exists(PresetsDir()));
}

TEST_F(PresetBar, SaveAsSavesTheTrimmedNameAndModifiedMarksIt) {
  Click(PresetBarZone::SaveAs);
  // Only the outer spaces go; the one inside the name stays, both in the file name and in the bar.
  Type("  My mix  ");
  EXPECT_TRUE(fs::exists(PresetsDir() / "My mix.odpreset"));
  EXPECT_EQ(plugin->CurrentPresetName(), "My mix");
  EXPECT_EQ(TextColour("My mix"), "(255,250,250,250)");
  EXPECT_EQ(TextColour("Save"), "(255,250,250,250)");

  plugin->OnIdle();  // takes the baseline
  // The change counts as a modification only against the baseline taken by the idle call before
  // it, and the star appears after the next idle call has compared them.
  SetParam(kCorrectTilt, 12.0);
  plugin->OnIdle();
  EXPECT_EQ(TextColour("My mix*"), "(255,250,250,250)");
  // Save replaces the file at once and clears the mark.
  const std::string before = ReadFile(PresetsDir() / "My mix.odpreset");
  Click(PresetBarZone::Save);
  EXPECT_NE(ReadFile(PresetsDir() / "My mix.odpreset"), before);
  plugin->OnIdle();
  EXPECT_EQ(TextColour("My mix"), "(255,250,250,250)");
  EXPECT_TRUE(Headless().messageBoxes.empty());

  // Replacing another stored preset asks at the next idle call; the bar then shows the name.
  plugin->RequestPresetSave("Other");
  Click(PresetBarZone::SaveAs);
  Type("My mix");
  EXPECT_EQ(plugin->CurrentPresetName(), "Other");
  // The answer has to be queued before the idle call, because the question is asked and answered
  // inside it. Until then the current name stays Other.
  Headless().messageBoxAnswers = {kYES};
  // Clearing the dirty flag first means that the flag checked below can only come from the idle
  // call. Without that redraw the bar would go on showing the old name.
  bar->SetClean();
  plugin->OnIdle();
  EXPECT_EQ(plugin->CurrentPresetName(), "My mix");
  EXPECT_TRUE(bar->IsDirty());
  EXPECT_EQ(TextColour("My mix"), "(255,250,250,250)");

  // Save as starts with the current name.
  Click(PresetBarZone::SaveAs);
  EXPECT_EQ(ui->GetTextEntry()->Text(), "My mix");
  ui->OnKey(EKey::kEscape);
}

TEST_F(PresetBar, AFactoryPresetCanOnlyBeSavedAs) {
  plugin->LoadFactoryPreset(kFactory);
  EXPECT_EQ(TextColour(kFactory), "(255,250,250,250)");
  EXPECT_EQ(TextColour("Save"), "(107,250,250,250)");
  EXPECT_EQ(TextColour("Delete"), "(107,250,250,250)");
  Click(PresetBarZone::Delete);
  // An empty pending name means the button is not armed, so a second click could not delete
  // anything.
  EXPECT_TRUE(bar->PendingDelete().empty());
  Click(PresetBarZone::SaveAs);
  EXPECT_EQ(ui->GetTextEntry()->Text(), kFactory);
}

TEST_F(PresetBar, DeleteTakesTwoClicksAndActsOnTheFirstOfThatName) {
  StoreUserPreset("Mix", PresetsDir() / "Mix.odpreset");
  StoreUserPreset("Mix", PresetsDir() / "Mix-1.odpreset");
  plugin->LoadUserPresetReporting(plugin->ListUserPresets()[0]);
  ASSERT_EQ(plugin->CurrentPresetName(), "Mix");
  // Both files carry the same name, so the test remembers which one the list puts first instead of
  // assuming an order.
  const fs::path first = plugin->ListUserPresets()[0].path;

  Click(PresetBarZone::Delete);
  EXPECT_EQ(TextColour("Sure?"), "(255,255,157,46)");
  Headless().RenderAll();
  EXPECT_TRUE(Headless().WritePNG(PngPath("preset-bar-armed")));
  // Moving off the button disarms it.
  Move(100, 16, false);
  EXPECT_EQ(TextColour("Delete"), "(255,250,250,250)");
  // So does a click elsewhere, and leaving the bar.
  Click(PresetBarZone::Delete);
  Click(PresetBarZone::Previous);
  EXPECT_TRUE(bar->PendingDelete().empty());
  // The arrow click may have loaded another preset, and a factory preset cannot arm the button, so
  // the first user preset is loaded again.
  plugin->LoadUserPresetReporting(plugin->ListUserPresets()[0]);
  Click(PresetBarZone::Delete);
  Move(320, 200, false);
  EXPECT_TRUE(bar->PendingDelete().empty());

  Click(PresetBarZone::Delete);
  const auto r = bar->Layout(bar->GetRECT());
  // The confirming press comes without a mouse move, two seconds after the arming one: too late
  // for a double-click, but the button is still armed.
  Press(r.remove.MW(), r.remove.MH(), clock + 2000.0);
  Release(r.remove.MW(), r.remove.MH());
  EXPECT_FALSE(fs::exists(first));
  EXPECT_EQ(plugin->ListUserPresets().size(), 1u);
  EXPECT_EQ(plugin->CurrentPresetName(), "Mix");
  // The two clicks are the whole confirmation; no message box is shown.
  EXPECT_TRUE(Headless().messageBoxes.empty());
}

// The joined list is the factory preset, A, B. From no preset, four times Next gives factory, A, B
// and, wrapping, factory again; Previous then wraps backwards to B.
TEST_F(PresetBar, ArrowsStepAcrossBothGroupsAndWrap) {
  StoreUserPreset("A", PresetsDir() / "A.odpreset");
  StoreUserPreset("B", PresetsDir() / "B.odpreset");
  // Not in the list: Next loads the first entry, Previous the last.
  Click(PresetBarZone::Next);
  EXPECT_EQ(plugin->CurrentPresetName(), kFactory);
  EXPECT_TRUE(plugin->IsFactoryPresetCurrent());
  Click(PresetBarZone::Next);
  EXPECT_EQ(plugin->CurrentPresetName(), "A");
  EXPECT_FALSE(plugin->IsFactoryPresetCurrent());
  Click(PresetBarZone::Next);
  Click(PresetBarZone::Next);
  EXPECT_EQ(plugin->CurrentPresetName(), kFactory);
  Click(PresetBarZone::Previous);
  EXPECT_EQ(plugin->CurrentPresetName(), "B");

  // A file deleted since the bar listed it: the hook lists again and finds nothing.
  plugin->RequestPresetSave("Gone");
  fs::remove(PresetsDir() / "Gone.odpreset");
  // Gone is current but no longer in the fresh list, so the rule for an unlisted preset applies
  // and Previous loads the last entry, B.
  Click(PresetBarZone::Previous);
  EXPECT_EQ(plugin->CurrentPresetName(), "B");
}

TEST_F(PresetBar, ThePresetMenuHoldsTheFactorySubmenuThenTheUserPresets) {
  StoreUserPreset("A", PresetsDir() / "A.odpreset");
  StoreUserPreset("B", PresetsDir() / "B.odpreset");
  plugin->LoadFactoryPreset(kFactory);
  Click(PresetBarZone::Name);
  IPopupMenu* menu = Headless().OpenMenu();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->NItems(), 4);
  // Missing items give -1, because 0 is the valid value of an item without flags. A wrong menu
  // then fails the comparison instead of crashing the test.
  const auto flags = [](const IPopupMenu* m, int i) {
    const IPopupMenu::Item* item = m ? m->GetItem(i) : nullptr;
    return item ? item->GetFlags() : -1;
  };
  const auto tag = [](const IPopupMenu* m, int i) {
    const IPopupMenu::Item* item = m ? m->GetItem(i) : nullptr;
    return item ? item->GetTag() : -99;
  };
  const IPopupMenu::Item* first = menu->GetItem(0);
  const IPopupMenu* factory = first ? first->GetSubmenu() : nullptr;
  EXPECT_EQ(menu->GetItemText(0), "Factory presets");
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(factory->GetItemText(0), kFactory);
  EXPECT_EQ(flags(factory, 0), IPopupMenu::Item::kChecked);
  EXPECT_EQ(tag(factory, 0), 0);
  EXPECT_EQ(flags(menu, 1), IPopupMenu::Item::kSeparator);
  EXPECT_EQ(menu->GetItemText(2), "A");
  EXPECT_EQ(flags(menu, 2), 0);
  // The tag is the position in the joined list of factory and user presets, not the menu row: B is
  // row 3 here but entry 2 after the factory preset and A.
  EXPECT_EQ(tag(menu, 3), 2);
  EXPECT_EQ(Headless().MenuAnchor(), bar->Layout(bar->GetRECT()).name);
  // The answer is a path of row indices. A single 3 picks B in the main menu, and 0, 0 further
  // down opens the submenu in row 0 and picks its first entry.
  ASSERT_TRUE(Headless().AnswerMenu({3}));
  EXPECT_EQ(plugin->CurrentPresetName(), "B");

  Click(PresetBarZone::Name);
  ASSERT_TRUE(Headless().AnswerMenu({0, 0}));
  EXPECT_EQ(plugin->CurrentPresetName(), kFactory);
}

TEST_F(PresetBar, WithoutFactoryNamesTheMenuShowsOnlyUserPresets) {
  StoreUserPreset("A", PresetsDir() / "A.odpreset");
  PresetBarCallbacks hooks = MakePresetBarCallbacks(*plugin);
  // Without this hook the submenu and its separator disappear, so the menu has one item and A
  // moves from row 2 to row 0.
  hooks.factoryPresetNames = nullptr;
  bool menuOpened = false;
  auto* own = new PresetBarControl(IRECT(0, 100, 640, 132), MakePresetBarStyle(TextStyles().presetBar), hooks,
                                   [&](const IRECT&) { menuOpened = true; });
  ui->AttachControl(own);
  const auto r = own->Layout(own->GetRECT());
  EXPECT_NEAR(r.menu.L, 605.05f, 0.01f);
  EXPECT_NEAR(r.menu.R, 625.53f, 0.01f);
  EXPECT_EQ(own->HitZone(r.menu.MW(), r.menu.MH()), PresetBarZone::Menu);
  // The second bar is called directly, with no pointer movement or click times involved.
  own->OnMouseDown(r.name.MW(), r.name.MH(), IMouseMod(true));
  ASSERT_NE(Headless().OpenMenu(), nullptr);
  ASSERT_EQ(Headless().OpenMenu()->NItems(), 1);
  EXPECT_EQ(Headless().OpenMenu()->GetItemText(0), "A");
  // The open preset menu is closed without a choice before the menu button is pressed.
  Headless().AnswerMenu({});
  own->OnMouseDown(r.menu.MW(), r.menu.MH(), IMouseMod(true));
  EXPECT_TRUE(menuOpened);
}

TEST(PresetBarFit, LongNamesEndInAnEllipsisOnWholeCharacters) {
  Ondivale plugin{iplug::InstanceInfo{}, kEditorHooks};
  BareEditor e(plugin);
  auto* bar =
      e.Attach(new PresetBarControl(IRECT(0, 0, 640, 32), MakePresetBarStyle(TextStyles().presetBar), {}, nullptr));
  const IText t = TextStyles().presetBar;
  IRECT box;
  const float six = e.g->MeasureText(t, "abcdef", box);
  const float five = e.g->MeasureText(t, "abcde", box);
  EXPECT_EQ(bar->FitName(*e.g, t, "Short", 100.0f), "Short");
  // "\xC3\xA9" is one character of two bytes: cut before it, never inside.
  const std::string name =
      "abcd\xC3\xA9"
      "fghij";
  const std::string fitted = bar->FitName(*e.g, t, name, six);
  EXPECT_EQ(fitted, "abcd\xC3\xA9\xE2\x80\xA6");
  EXPECT_EQ(bar->FitName(*e.g, t, name, five), "abcd\xE2\x80\xA6");
  EXPECT_EQ(bar->FitName(*e.g, t, name, 1.0f), "\xE2\x80\xA6");
}

// Every width from nothing to more than the name needs gives what shortening one character at a
// time gives; a name of 16,000 characters takes a few dozen measurements, not thousands, and is
// not measured again while the name and the width stay.
TEST(PresetBarFit, TheCutIsTheOneOfTheCharacterByCharacterRule) {
  Ondivale plugin{iplug::InstanceInfo{}, kEditorHooks};
  BareEditor e(plugin);
  VariedMeasurer measurer;
  e.g->SetTextMeasurer(&measurer);
  auto* bar =
      e.Attach(new PresetBarControl(IRECT(0, 0, 640, 32), MakePresetBarStyle(TextStyles().presetBar), {}, nullptr));
  const IText t = TextStyles().presetBar;
  const auto width = [&](std::string_view s) { return measurer.MeasureText(t, s); };
  for (const std::string& name : kFitNames) {
    const float full = width(name);
    for (float w = -1.0f; w < full + 3.0f; w += 0.61f) {
      ASSERT_EQ(bar->FitName(*e.g, t, name, w), FitOneCharacterAtATime(name, w, width)) << name << " in " << w;
    }
  }

  std::string name;
  while (name.size() < 16000) name += "Long Ã© name âª ";
  const std::string expected = FitOneCharacterAtATime(name.substr(0, 400), 300.0f, width);
  ASSERT_LT(width(expected), 300.0f);
  measurer.calls = 0;
  EXPECT_EQ(bar->FitName(*e.g, t, name, 300.0f), expected);
  EXPECT_LE(measurer.calls, 40);
  measurer.calls = 0;
  EXPECT_EQ(bar->FitName(*e.g, t, name, 300.2f), expected);
  EXPECT_EQ(measurer.calls, 0);
}

}  // namespace
