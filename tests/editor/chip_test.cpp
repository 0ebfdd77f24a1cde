// The target chip and the loudness-target chip in the laid-out editor, their menus and actions.
#include "editor/chip_control.h"
#include "editor/chip_hooks.h"
#include "editor/layout.h"
#include "editor_fixture.h"
#include "text_fit.h"
#include "framework/graphics/text_entry.h"
#include "tests/userfiles/test_files.h"
#include "userfiles/target_format.h"
#include "tests/support/ondivale_probe.h"

using namespace ondivale;
using namespace ondivale::editor_testing;
using ondivale_panel::ChipControl;
using Item = IPopupMenu::Item;

namespace {

// The base class makes the plug-in before dataHome takes effect, while the constructor body opens
// the editor after it, so code that runs from the opening on sees the temporary data directory.
class Chips : public EditorFixture {
 protected:
  Chips() { OpenEditor(); }
  // The cast is dereferenced unchecked, so the tag must belong to a ChipControl: 7 for the target
  // chip, 6 for the loudness chip.
  ChipControl& Chip(int tag) { return *dynamic_cast<ChipControl*>(ui->GetControlWithTag(tag)); }
  // Opens a chip's menu with a click and returns the items as "flags text".
  std::vector<std::string> OpenMenu(int tag) {
    const IRECT r = Chip(tag).GetRECT();
    // Each press comes a second after the one before, so that opening a menu twice at the same
    // spot does not count as a double-click.
    clock += 1000.0;
    Press(r.MW(), r.MH(), clock);
    Release(r.MW(), r.MH());
    std::vector<std::string> items;
    // The menu is still open when this returns; the caller ends it with AnswerMenu.
    IPopupMenu* m = Headless().OpenMenu();
    if (!m) return items;
    for (int i = 0; i < m->NItems(); ++i) {
      // In the flags 1 is disabled, 4 is checked and 8 is a separator; a missing item gives -1.
      const Item* it = m->GetItem(i);
      items.push_back(std::to_string(it ? it->GetFlags() : -1) + " " + m->GetItemText(i));
    }
    return items;
  }
  std::string Label(int tag) {
    RecordingCanvas rec;
    ui->DrawRegion(rec, Chip(tag).GetRECT());
    // The chip draws after what lies beneath it.
    const auto texts = With(rec.ops, "DrawText");
    // The cut starts at the opening quote and keeps the closing one, which is why the expected
    // labels contain escaped quotes.
    return texts.empty() ? "" : texts.back().substr(texts.back().find('"'));
  }

  // Must stay above dataHome, which reads this path when it is made and is destroyed first.
  ondivale::testing::TempDir dir;
  ondivale::testing::ScopedEnv dataHome{"XDG_DATA_HOME", dir.path().c_str()};
  double clock = 0.0;
};

TEST_F(Chips, TheTargetMenuFollowsLearningAndTheSavedTargets) {
  EXPECT_EQ(Label(7), "\"Balanced\"");
  auto items = OpenMenu(7);
  ASSERT_EQ(items.size(), 13u);
  EXPECT_EQ(items[0], "4 Balanced (pink noise)");
  EXPECT_EQ(items[1], "0 " + Probe(*plugin).factoryTargets()[0].name);
  EXPECT_EQ(items[6], "8 ");
  EXPECT_EQ(items[7], "0 Learn from input");
  EXPECT_EQ(items[8], "0 Learn from reference file\xE2\x80\xA6");
  EXPECT_EQ(items[10], "1 No saved targets");
  EXPECT_EQ(items[12], "0 Save target\xE2\x80\xA6");
  EXPECT_EQ(Probe(*plugin).menuActions().size(), items.size());
  // A disabled item and a separator run nothing.
  Headless().AnswerMenu({10});
  Headless().AnswerMenu({});

  // A factory target, then learning from the input.
  OpenMenu(7);
  Headless().AnswerMenu({2});
  EXPECT_EQ(plugin->CopyCurrentTarget().name, Probe(*plugin).factoryTargets()[1].name);
  EXPECT_EQ(OpenMenu(7)[2], "4 " + Probe(*plugin).factoryTargets()[1].name);
  Headless().AnswerMenu({7});
  ASSERT_TRUE(Probe(*plugin).learningFromInput());
  Probe(*plugin).liveLearner().totalSeconds = 14.9;
  EXPECT_EQ(Label(7), "\"Learning 14 s\"");
  items = OpenMenu(7);
  EXPECT_EQ(items[7], "1 Learning\xE2\x80\xA6 14 of 15 s");
  EXPECT_EQ(items[8], "0 Cancel learning");
  EXPECT_EQ(items[9], "1 Learn from reference file\xE2\x80\xA6");
  EXPECT_EQ(items[13], "1 Save target\xE2\x80\xA6");
  Headless().AnswerMenu({});
  Probe(*plugin).liveLearner().totalSeconds = 15.0;
  EXPECT_EQ(OpenMenu(7)[7], "0 Finish learning (15 s)");
  Headless().AnswerMenu({8});
  EXPECT_FALSE(Probe(*plugin).learningFromInput());

  // While a file is analysed.
  Probe(*plugin).referenceBusy() = true;
  EXPECT_EQ(Label(7), "\"Analysing\xE2\x80\xA6\"");
  items = OpenMenu(7);
  EXPECT_EQ(items[7], "1 Learn from input");
  EXPECT_EQ(items[8], "1 Analysing a file\xE2\x80\xA6");
  Headless().AnswerMenu({});
  Probe(*plugin).referenceBusy() = false;
}

TEST_F(Chips, SavedTargetsAreChosenSavedAndDeletedFromTheMenu) {
  dsp::CurrentTarget learned;
  learned.kind = static_cast<std::int32_t>(dsp::TargetKind::Learned);
  learned.name = "Learned from input";
  plugin->SetCurrentTarget(learned);
  auto items = OpenMenu(7);
  Headless().AnswerMenu({static_cast<int>(items.size()) - 1});  // "Save target…"
  ASSERT_TRUE(ui->IsTextEntryOpen());
  EXPECT_EQ(ui->GetTextEntry()->Text(), "Learned target");
  EXPECT_EQ(ui->GetTextEntryRect(), IRECT(72, 81, 250, 103));
  ui->OnKey(EKey::kChar, "Club");
  ui->OnKey(EKey::kEnter);
  EXPECT_EQ(Probe(*plugin).pendingTargetSave(), std::optional<std::string>("Club"));
  plugin->OnIdle();
  EXPECT_EQ(plugin->CopyCurrentTarget().kind, static_cast<std::int32_t>(dsp::TargetKind::Saved));

  items = OpenMenu(7);
  ASSERT_EQ(items.size(), 14u);
  EXPECT_EQ(items[10], "4 Club");
  EXPECT_EQ(items[13],
            "0 Delete \xE2\x80\x9C"
            "Club\xE2\x80\x9D\xE2\x80\xA6");
  Headless().AnswerMenu({0});
  EXPECT_EQ(plugin->CopyCurrentTarget().name, "Balanced");
  OpenMenu(7);
  Headless().AnswerMenu({10});
  EXPECT_EQ(plugin->CopyCurrentTarget().name, "Club");
  Headless().messageBoxAnswers = {kYES};
  OpenMenu(7);
  Headless().AnswerMenu({13});
  EXPECT_TRUE(plugin->ListUserTargets().empty());
  EXPECT_EQ(plugin->CopyCurrentTarget().kind, static_cast<std::int32_t>(dsp::TargetKind::Learned));

  // The index of a menu built since runs nothing beyond the list.
  TargetChipSelectHook(*plugin, 99);
  TargetChipSelectHook(*plugin, -1);
}

TEST_F(Chips, TheLoudnessChipSetsCommonAndTypedTargets) {
  SetParam(kLoudnessTarget, -14.5);
  EXPECT_EQ(Label(6),
            "\"\xE2\x88\x92"
            "14.5 LUFS\"");
  auto items = OpenMenu(6);
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0],
            "0 \xE2\x88\x92"
            "14 LUFS \xC2\xB7 streaming");
  EXPECT_EQ(items[2],
            "0 \xE2\x88\x92"
            "23 LUFS \xC2\xB7 broadcast");
  EXPECT_EQ(items[3], "8 ");
  Headless().AnswerMenu({2});
  EXPECT_EQ(plugin->GetParam(kLoudnessTarget)->Value(), -23.0);
  EXPECT_EQ(Label(6),
            "\"\xE2\x88\x92"
            "23 LUFS\"");
  EXPECT_EQ(OpenMenu(6)[2],
            "4 \xE2\x88\x92"
            "23 LUFS \xC2\xB7 broadcast");
  Headless().AnswerMenu({4});
  ASSERT_TRUE(ui->IsTextEntryOpen());
  EXPECT_EQ(ui->GetTextEntry()->Text(), "-23.0");
  ui->OnKey(EKey::kEscape);

  struct Case {
    const char* text;
    double value;
  };
  for (const Case& c : {Case{"12", -12.0}, Case{"14.3", -14.5}, Case{"14.2", -14.0}, Case{"40", -36.0}, Case{"3", -6.0},
                        Case{"0", -6.0}, Case{"-20 LUFS", -20.0}, Case{"abc", -20.0}}) {
    LoudnessChipTextHook(*plugin, c.text);
    EXPECT_EQ(plugin->GetParam(kLoudnessTarget)->Value(), c.value) << c.text;
  }
}

TEST(ChipLabel, ALongLabelEndsInAnEllipsisOnAWholeCharacter) {
  Ondivale plugin{iplug::InstanceInfo{}, kEditorHooks};
  BareEditor e(plugin);
  std::string label = "Target \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
  auto* chip = e.Attach(new ChipControl(
      IRECT(0, 0, 100, 22), TextStyles().chip, ondivale_panel::PanelPalette{}, [&] { return label; }, nullptr, nullptr,
      nullptr));
  auto text = With(e.Record(*chip), "DrawText")[0];
  const std::string drawn = text.substr(text.find('"') + 1, text.rfind('"') - text.find('"') - 1);
  ASSERT_GE(drawn.size(), 3u);
  EXPECT_EQ(drawn.substr(drawn.size() - 3), "\xE2\x80\xA6");
  EXPECT_EQ(label.rfind(drawn.substr(0, drawn.size() - 3), 0), 0u);
  EXPECT_EQ((drawn.size() - 3 - 7) % 2, 0u) << drawn;  // whole two-byte characters only
  label = "Club";
  text = With(e.Record(*chip), "DrawText")[0];
  EXPECT_NE(text.find("\"Club\""), std::string::npos);
}

// The label drawn is what shortening one character at a time gives, for names of every kind
// and chips of many widths; a label of 8,000 characters is fitted with a few dozen measurements
// and not measured again on the next draw.
TEST(ChipLabel, TheCutIsTheOneOfTheCharacterByCharacterRule) {
  Ondivale plugin{iplug::InstanceInfo{}, kEditorHooks};
  BareEditor e(plugin);
  VariedMeasurer measurer;
  e.g->SetTextMeasurer(&measurer);
  const IText t = TextStyles().chip;
  const auto width = [&](std::string_view s) { return measurer.MeasureText(t, s); };
  std::string label;
  std::vector<ChipControl*> chips;
  for (int w = 24; w <= 240; w += 3) {
    chips.push_back(e.Attach(new ChipControl(
        IRECT(0, static_cast<float>(w) * 30.0f, static_cast<float>(w), static_cast<float>(w) * 30.0f + 22.0f), t,
        ondivale_panel::PanelPalette{}, [&] { return label; }, nullptr, nullptr, nullptr)));
  }
  const auto drawn = [&](ChipControl& chip) {
    const std::string op = With(e.Record(chip), "DrawText")[0];
    return op.substr(op.find('"') + 1, op.rfind('"') - op.find('"') - 1);
  };
  for (const std::string& name : kFitNames) {
    label = name;
    for (ChipControl* chip : chips) {
      const float area = chip->GetRECT().W() - 32.0f;
      ASSERT_EQ(drawn(*chip), FitOneCharacterAtATime(name, area, width)) << name << " in " << area;
    }
  }

  label.clear();
  while (label.size() < 8000) label += "Target \xC3\xA9 curve \xE2\x99\xAA ";
  ChipControl& wide = *chips.back();
  const float area = wide.GetRECT().W() - 32.0f;
  const std::string expected = FitOneCharacterAtATime(label.substr(0, 400), area, width);
  measurer.calls = 0;
  EXPECT_EQ(drawn(wide), expected);
  EXPECT_LE(measurer.calls, 40);
  measurer.calls = 0;
  EXPECT_EQ(drawn(wide), expected);
  EXPECT_LE(measurer.calls, 1);
}

}  // namespace
