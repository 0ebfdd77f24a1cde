// The settings menu from the preset bar's menu button, and the update notice.
#include <mutex>

#include "editor/layout.h"
#include "editor/preset_bar_control.h"
#include "editor/settings_hooks.h"
#include "editor_fixture.h"
#include "tests/userfiles/test_files.h"
#include "updates/update_check.h"
#include "tests/support/ondivale_probe.h"

using namespace ondivale;
using namespace ondivale::editor_testing;
using tessivar::controls::PresetBarControl;
using tessivar::controls::UpdatePillControl;
using Item = IPopupMenu::Item;

namespace {

class Settings : public EditorFixture {
 protected:
  Settings() {
    OpenEditor();
    ui->ForAllControlsFunc([&](IControl* c) {
      if (auto* b = dynamic_cast<PresetBarControl*>(c)) bar = b;
      if (auto* u = dynamic_cast<UpdatePillControl*>(c)) pill = u;
    });
  }
  IPopupMenu* OpenSettings() {
    const IRECT r = bar->Layout(bar->GetRECT()).menu;
    clock += 1000.0;
    Press(r.MW(), r.MH(), clock);
    Release(r.MW(), r.MH());
    return Headless().OpenMenu();
  }
  int Flags(IPopupMenu* m, int i) {
    const Item* it = m ? m->GetItem(i) : nullptr;
    return it ? it->GetFlags() : -1;
  }
  void Publish(const std::string& version) {
    tessivar::updates::UpdateCheck& check = *Probe(*plugin).updateCheck();
    std::lock_guard<std::mutex> lock(check.mutex);
    check.available = {version, "https://example.invalid/update", !version.empty()};
    ++check.changeCount;
  }
  IRECT TitleRect() { return ui->GetControlWithTag(0)->GetRECT(); }

  ondivale::testing::TempDir dir;
  ondivale::testing::ScopedEnv dataHome{"XDG_DATA_HOME", dir.path().c_str()};
  PresetBarControl* bar = nullptr;
  UpdatePillControl* pill = nullptr;
  double clock = 0.0;
};

TEST_F(Settings, TheMenuChecksTheCurrentChoicesAndActsOnThem) {
  IPopupMenu* m = OpenSettings();
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->NItems(), 20);
  EXPECT_EQ(Headless().MenuAnchor(), bar->Layout(bar->GetRECT()).menu);
  EXPECT_EQ(m->GetItemText(0), "Resolution: fine (1/3 octave)");
  EXPECT_EQ(Flags(m, 2), Item::kChecked);  // the default resolution
  EXPECT_EQ(Flags(m, 3), Item::kSeparator);
  EXPECT_EQ(m->GetItemText(9), "DAW color");
  for (int i = 4; i <= 9; ++i)
    EXPECT_EQ(Flags(m, i), i - 4 == Probe(*plugin).accentColourMode() ? Item::kChecked : 0) << i;
  EXPECT_EQ(m->GetItemText(12), "Window 1x");
  EXPECT_EQ(Flags(m, 12), Item::kChecked);
  EXPECT_EQ(m->GetItemText(17), "Check for updates");
  EXPECT_EQ(Flags(m, 17), Item::kChecked);
  EXPECT_EQ(m->GetItemText(19), "Ondivale 0.4.17");
  EXPECT_EQ(Flags(m, 19), Item::kDisabled);

  // The version line and the separators do nothing.
  const int modeBefore = Probe(*plugin).accentColourMode();
  Headless().AnswerMenu({19});
  for (const int separator : {3, 10, 16, 18}) {
    OpenSettings();
    Headless().AnswerMenu({separator});
  }
  Headless().AnswerMenu({});
  EXPECT_EQ(Probe(*plugin).viewResolution(), 2);
  EXPECT_EQ(Probe(*plugin).accentColourMode(), modeBefore);
  EXPECT_FLOAT_EQ(ui->GetDrawScale(), 1.0f);
  EXPECT_TRUE(Probe(*plugin).updateCheck()->IsEnabled());
  OpenSettings();
  ASSERT_TRUE(Headless().AnswerMenu({0}));
  EXPECT_EQ(Probe(*plugin).viewResolution(), 0);
  OpenSettings();
  ASSERT_TRUE(Headless().AnswerMenu({7}));
  EXPECT_EQ(Probe(*plugin).accentColourMode(), 3);
  EXPECT_TRUE(Probe(*plugin).themeDirty());
  OpenSettings();
  ASSERT_TRUE(Headless().AnswerMenu({14}));
  EXPECT_FLOAT_EQ(ui->GetDrawScale(), 1.5f);
  m = OpenSettings();
  EXPECT_EQ(Flags(m, 0), Item::kChecked);
  EXPECT_EQ(Flags(m, 7), Item::kChecked);
  EXPECT_EQ(Flags(m, 14), Item::kChecked);
  EXPECT_EQ(Flags(m, 12), 0);
  Headless().AnswerMenu({});

  // A scale 1.01 checks "Window 1x"; 1.1 checks none.
  ui->Resize(kEditorWidth, kEditorHeight, 1.01f, true);
  EXPECT_EQ(Flags(OpenSettings(), 12), Item::kChecked);
  Headless().AnswerMenu({});
  ui->Resize(kEditorWidth, kEditorHeight, 1.1f, true);
  m = OpenSettings();
  for (int i = 11; i <= 15; ++i) EXPECT_EQ(Flags(m, i), 0) << i;
  Headless().AnswerMenu({});

  SetResolutionHook(*plugin, 7);
  EXPECT_EQ(Probe(*plugin).viewResolution(), 2);
  SetResolutionHook(*plugin, -3);
  EXPECT_EQ(Probe(*plugin).viewResolution(), 0);
}

TEST_F(Settings, TheUpdatePillShowsANewerVersionAndMovesTheTitle) {
  ASSERT_NE(pill, nullptr);
  EXPECT_TRUE(pill->PillRect().Empty());
  EXPECT_FALSE(pill->IsHit(500, 53));
  EXPECT_EQ(TitleRect().R, 504.0f);

  Publish("0.5.0");
  EXPECT_TRUE(pill->IsDirty());
  EXPECT_EQ(pill->Text(), "0.5.0 AVAILABLE");
  IRECT box;
  const float w = ui->MeasureText(TextStyles().smallCentred, "0.5.0 AVAILABLE", box);
  EXPECT_NEAR(pill->PillRect().L, 524.0f - (16.0f + w), 0.01f);
  EXPECT_EQ(pill->PillRect().R, 524.0f);
  EXPECT_NEAR(TitleRect().R, pill->PillRect().L - 10.0f, 0.01f);
  EXPECT_TRUE(pill->IsHit(520, 53));
  Headless().RenderAll();
  EXPECT_TRUE(Headless().WritePNG(PngPath("editor-update-pill")));
  EXPECT_EQ(Headless().Pixel(static_cast<int>(pill->PillRect().L) + 4, 53), IColor(255, 252, 120, 92));

  // Hovering shows the hand and the lighter fill; a click opens the page.
  Move(520, 53, false);
  EXPECT_EQ(ui->GetMouseCursor(), ECursor::HAND);
  Press(520, 53, 1000.0);
  Release(520, 53);
  ASSERT_EQ(Headless().openedURLs.size(), 1u);
  EXPECT_EQ(Headless().openedURLs[0], "https://example.invalid/update");
  EXPECT_TRUE(Headless().messageBoxes.empty());
  // Without a way to open a browser, the click shows the page's address.
  Headless().canOpenURLs = false;
  Press(520, 53, 3000.0);
  Release(520, 53);
  ASSERT_EQ(Headless().messageBoxes.size(), 1u);
  EXPECT_EQ(Headless().messageBoxes[0].text,
            "No web browser could be opened. The update is on this page:\nhttps://example.invalid/update");
  EXPECT_EQ(Headless().messageBoxes[0].title, "Update available");
  EXPECT_EQ(Headless().messageBoxes[0].type, kMB_OK);
  Headless().canOpenURLs = true;
  Move(300, 200, false);
  EXPECT_NE(ui->GetMouseCursor(), ECursor::HAND);

  // A very long version fills the bounds exactly.
  Publish(std::string(80, '9'));
  pill->IsDirty();
  EXPECT_EQ(pill->PillRect(), IRECT(364, 41, 524, 65));

  // Switching checks off from the menu hides the pill at the next frame.
  OpenSettings();
  ASSERT_TRUE(Headless().AnswerMenu({17}));
  EXPECT_FALSE(Probe(*plugin).updateCheck()->IsEnabled());
  pill->IsDirty();
  EXPECT_TRUE(pill->PillRect().Empty());
  EXPECT_EQ(TitleRect().R, 504.0f);
  EXPECT_EQ(Flags(OpenSettings(), 17), 0);
  Headless().AnswerMenu({17});
  EXPECT_TRUE(Probe(*plugin).updateCheck()->IsEnabled());
}

}  // namespace
