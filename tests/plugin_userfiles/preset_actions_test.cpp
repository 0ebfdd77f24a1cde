#include <tuple>

#include "plugin_fixture.h"
#include "userfiles/factory.h"
#include "userfiles/preset_format.h"
#include "userfiles/state_chunk.h"
#include "userfiles/user_folders.h"
#include "tests/support/ondivale_probe.h"

using namespace ondivale;
using namespace ondivale::testing;
namespace fs = std::filesystem;

namespace {

class PresetActionsTest : public PluginFixture {
 protected:
  fs::path PresetsDir() const { return dir.path() / "Ondivale" / "Presets"; }

  // A preset file as the plug-in itself saves it now (its name and state).
  userfiles::PresetEntry Stored(const std::string& name) {
    const std::vector<userfiles::PresetEntry> all = plugin->ListUserPresets();
    for (const auto& e : all) {
      if (e.name == name) return e;
    }
    // ADD_FAILURE does not stop the test, so the caller carries on with an empty entry.
    ADD_FAILURE() << "no preset " << name;
    return {};
  }
  // What a saved state says about the preset, read back by a second plug-in.
  struct Header {
    std::string name;
    bool factory;
    bool modified;
  };
  // The bytes go through UnserializeState of a new instance, so the answers come from what was
  // saved and not from what the first plug-in still has in memory. A result of 0 or less marks the
  // test as failed, but the header is still returned.
  Header ReadBack(const userfiles::PresetEntry& e) {
    auto other = std::make_unique<Ondivale>(iplug::InstanceInfo{});
    iplug::IByteChunk chunk;
    chunk.PutBytes(e.state.data(), static_cast<int>(e.state.size()));
    EXPECT_GT(other->UnserializeState(chunk, 0), 0);
    return {other->CurrentPresetName(), other->IsFactoryPresetCurrent(), other->IsPresetModified()};
  }
};

TEST_F(PresetActionsTest, FactoryPresetBecomesCurrentWithoutItsDisplayChoices) {
  OpenEditor();
  Probe(*plugin).accentColourMode() = 3;
  Probe(*plugin).integratedView() = true;
  Probe(*plugin).viewResolution() = 0;
  Probe(*plugin).presetModified() = true;
  plugin->LoadFactoryPreset("Backing track balancer");
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(plugin->CurrentPresetName(), "Backing track balancer");
  EXPECT_TRUE(plugin->IsFactoryPresetCurrent());
  EXPECT_FALSE(plugin->IsPresetModified());
  EXPECT_TRUE(Probe(*plugin).presetBaselinePending());
  EXPECT_EQ(Probe(*plugin).accentColourMode(), 3);
  EXPECT_TRUE(Probe(*plugin).integratedView());
  EXPECT_EQ(Probe(*plugin).viewResolution(), 0);
  EXPECT_EQ(plugin->GetParam(kLoudnessTarget)->Value(), -10.0);
  EXPECT_EQ(plugin->CopyCurrentTarget().name, "Metal");
  EXPECT_EQ(ui->GetDrawScale(), 1.0f);
  plugin->OnIdle();
  EXPECT_EQ(Probe(*plugin).presetBaseline(), plugin->ParameterValues());
  EXPECT_FALSE(plugin->IsPresetModified());

  // An unknown name does nothing.
  plugin->LoadFactoryPreset("backing track balancer");
  EXPECT_TRUE(plugin->IsFactoryPresetCurrent());
  EXPECT_FALSE(Probe(*plugin).presetBaselinePending());
}

TEST_F(PresetActionsTest, SaveAsTrimsAndStoresTheNewNameUnmodified) {
  OpenEditor();
  plugin->LoadFactoryPreset("Backing track balancer");
  Probe(*plugin).presetModified() = true;
  plugin->GetParam(kCorrectTilt)->Set(33.0);
  plugin->RequestPresetSave("  Mix \t");
  EXPECT_TRUE(Boxes().empty());
  EXPECT_TRUE(fs::exists(PresetsDir() / "Mix.odpreset"));
  EXPECT_EQ(plugin->CurrentPresetName(), "Mix");
  EXPECT_FALSE(plugin->IsFactoryPresetCurrent());
  EXPECT_FALSE(plugin->IsPresetModified());
  const Header h = ReadBack(Stored("Mix"));
  EXPECT_EQ(h.name, "Mix");
  EXPECT_FALSE(h.factory);
  EXPECT_FALSE(h.modified);

  // Only spaces and tabs save nothing.
  plugin->RequestPresetSave("   ");
  plugin->RequestPresetSave(" \t ");
  EXPECT_EQ(plugin->ListUserPresets().size(), 1u);
  EXPECT_EQ(plugin->CurrentPresetName(), "Mix");
}

TEST_F(PresetActionsTest, ReplacingAnotherPresetAsksAtTheNextIdleCall) {
  auto& editor = OpenEditor();
  plugin->RequestPresetSave("Club");
  plugin->GetParam(kCorrectTilt)->Set(10.0);
  plugin->RequestPresetSave("Mix");
  ASSERT_EQ(plugin->CurrentPresetName(), "Mix");
  const std::string clubBefore = ReadFile(Stored("Club").path);

  // Save as with the name of another stored preset parks the name.
  plugin->GetParam(kCorrectTilt)->Set(20.0);
  plugin->RequestPresetSave("Club");
  EXPECT_EQ(Probe(*plugin).pendingPresetSave(), std::optional<std::string>("Club"));
  EXPECT_TRUE(Boxes().empty());
  editor.messageBoxAnswers = {kNO};
  plugin->OnIdle();
  EXPECT_FALSE(Probe(*plugin).pendingPresetSave().has_value());
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "A preset named \"Club\" already exists. Replace it?");
  EXPECT_EQ(Boxes()[0].title, "Save preset");
  EXPECT_EQ(Boxes()[0].type, kMB_YESNO);
  EXPECT_EQ(ReadFile(Stored("Club").path), clubBefore);
  EXPECT_EQ(plugin->CurrentPresetName(), "Mix");

  plugin->RequestPresetSave("Club");
  editor.messageBoxAnswers = {kYES};
  plugin->OnIdle();
  EXPECT_EQ(Boxes().size(), 2u);
  EXPECT_NE(ReadFile(Stored("Club").path), clubBefore);
  EXPECT_EQ(plugin->CurrentPresetName(), "Club");
  EXPECT_EQ(plugin->ListUserPresets().size(), 2u);

  // Save under the current user preset's own name replaces without a question.
  plugin->GetParam(kCorrectTilt)->Set(30.0);
  plugin->RequestPresetSave("Club");
  EXPECT_FALSE(Probe(*plugin).pendingPresetSave().has_value());
  EXPECT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(plugin->ListUserPresets().size(), 2u);

  // Loading the user preset brings its values back.
  plugin->GetParam(kCorrectTilt)->Set(90.0);
  plugin->LoadUserPresetReporting(Stored("Mix"));
  EXPECT_EQ(plugin->GetParam(kCorrectTilt)->Value(), 10.0);
  EXPECT_EQ(plugin->CurrentPresetName(), "Mix");
  EXPECT_FALSE(plugin->IsFactoryPresetCurrent());
}

// The question does not wait: idle calls go on while it is open (and ask nothing more), the
// save happens when Yes arrives, and closing the editor first drops it without writing.
TEST_F(PresetActionsTest, TheReplaceQuestionIsAnsweredLater) {
  auto& editor = OpenEditor();
  editor.holdMessageBoxes = true;
  plugin->RequestPresetSave("Club");
  plugin->RequestPresetSave("Mix");
  const std::string clubBefore = ReadFile(Stored("Club").path);
  plugin->GetParam(kCorrectTilt)->Set(20.0);

  plugin->RequestPresetSave("Club");
  plugin->OnIdle();
  ASSERT_TRUE(editor.MessageBoxOpen());
  for (int i = 0; i < 5; ++i) plugin->OnIdle();
  EXPECT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(ReadFile(Stored("Club").path), clubBefore);
  EXPECT_EQ(plugin->CurrentPresetName(), "Mix");
  ASSERT_TRUE(editor.AnswerMessageBox(kYES));
  EXPECT_NE(ReadFile(Stored("Club").path), clubBefore);
  EXPECT_EQ(plugin->CurrentPresetName(), "Club");

  // Asked again, then the editor closes with the question open: nothing is written, and the
  // plug-in goes on without an editor.
  const std::string mixBefore = ReadFile(Stored("Mix").path);
  plugin->GetParam(kCorrectTilt)->Set(40.0);
  plugin->RequestPresetSave("Mix");
  plugin->OnIdle();
  ASSERT_TRUE(editor.MessageBoxOpen());
  ui->CloseWindow();
  plugin->SetUI(nullptr);
  ui.reset();
  plugin->OnIdle();
  EXPECT_EQ(ReadFile(Stored("Mix").path), mixBefore);
  EXPECT_EQ(plugin->CurrentPresetName(), "Club");
}

TEST_F(PresetActionsTest, TheFactoryPresetsNameIsANewNameAndWithoutAnEditorTheQuestionIsNo) {
  plugin->LoadFactoryPreset("Backing track balancer");
  plugin->RequestPresetSave("Backing track balancer");
  EXPECT_FALSE(Probe(*plugin).pendingPresetSave().has_value());
  EXPECT_EQ(plugin->ListUserPresets().size(), 1u);
  EXPECT_FALSE(plugin->IsFactoryPresetCurrent());

  // Stored under that name now: a save from the factory preset asks, and without an editor the
  // parked save is dropped unwritten.
  const std::string before = ReadFile(Stored("Backing track balancer").path);
  plugin->LoadFactoryPreset("Backing track balancer");
  plugin->GetParam(kCorrectTilt)->Set(5.0);
  plugin->RequestPresetSave("Backing track balancer");
  EXPECT_TRUE(Probe(*plugin).pendingPresetSave().has_value());
  plugin->OnIdle();
  EXPECT_FALSE(Probe(*plugin).pendingPresetSave().has_value());
  EXPECT_EQ(ReadFile(Stored("Backing track balancer").path), before);
  EXPECT_TRUE(plugin->IsFactoryPresetCurrent());
}

TEST_F(PresetActionsTest, AFailedSaveRestoresTheCurrentPreset) {
  OpenEditor();
  for (const bool modified : {false, true}) {
    SCOPED_TRACE(modified);
    plugin->LoadFactoryPreset("Backing track balancer");
    plugin->OnIdle();
    if (modified) Probe(*plugin).presetModified() = true;
    WriteFile(PresetsDir(), "a file where the folder should be");
    plugin->RequestPresetSave("Mix");
    ASSERT_EQ(Boxes().size(), modified ? 2u : 1u);
    EXPECT_EQ(Boxes().back().text,
              "Could not save the preset: could not write " + (PresetsDir() / "Mix.odpreset").string());
    EXPECT_EQ(Boxes().back().title, "Save preset");
    EXPECT_EQ(Boxes().back().type, kMB_OK);
    EXPECT_EQ(plugin->CurrentPresetName(), "Backing track balancer");
    EXPECT_TRUE(plugin->IsFactoryPresetCurrent());
    plugin->OnIdle();
    EXPECT_EQ(plugin->IsPresetModified(), modified);
    fs::remove(PresetsDir());
  }
}

TEST_F(PresetActionsTest, LoadFailuresKeepTheCurrentPreset) {
  OpenEditor();
  plugin->RequestPresetSave("Mix");
  const userfiles::PresetEntry mix = Stored("Mix");

  // 144 bytes of plain parameter values hold no tagged state.
  userfiles::PresetEntry plain{"Plain", std::string(144, '\0'), {}};
  plugin->ApplyPreset(plain, false);
  // A tagged state cut short is damaged.
  userfiles::PresetEntry cut{"Cut", mix.state.substr(0, 40), {}};
  plugin->ApplyPreset(cut, false);
  // A file listed but damaged since.
  WriteFile(mix.path, "Ondivale preset 1\nname=Mix\n");
  // The entry still holds the good state from when it was listed, so the error shows that this
  // call reads the file again instead of using the entry.
  plugin->LoadUserPresetReporting(mix);

  ASSERT_EQ(Boxes().size(), 3u);
  EXPECT_EQ(Boxes()[0].text, "Could not load the preset: it does not hold an Ondivale state.");
  EXPECT_EQ(Boxes()[1].text, "Could not load the preset: its state is damaged.");
  EXPECT_EQ(Boxes()[2].text, "Could not load the preset: the preset has no readable state: Mix.odpreset");
  for (const auto& box : Boxes()) EXPECT_EQ(box.title, "Load preset");
  EXPECT_EQ(plugin->CurrentPresetName(), "Mix");

  // A damaged file can still be deleted. The plug-in keeps Mix as its current name, because
  // deleting removes only the file.
  plugin->DeletePresetReporting(mix);
  EXPECT_FALSE(fs::exists(mix.path));
  EXPECT_EQ(plugin->CurrentPresetName(), "Mix");
  // Deleting a preset whose file is already gone is reported as an error, unlike deleting a saved
  // target.
  plugin->DeletePresetReporting(mix);
  ASSERT_EQ(Boxes().size(), 4u);
  EXPECT_EQ(Boxes()[3].text, "Could not delete the preset: could not delete Mix.odpreset");
  EXPECT_EQ(Boxes()[3].title, "Delete preset");
}

TEST_F(PresetActionsTest, AUserPresetRestoresItsWindowSize) {
  OpenEditor();
  // 960 x 600 is 1.5 times 640 x 400, so the scale becomes 1.5. 646 x 404 is only about 1 % above
  // it and comes out as exactly 1.0.
  for (const auto& [width, height, scale] : {std::tuple{960, 600, 1.5f}, std::tuple{646, 404, 1.0f}}) {
    SCOPED_TRACE(width);
    ui->Resize(kEditorWidth, kEditorHeight, 1.0f, true);
    userfiles::StateChunkFields f;
    // The current parameter values are copied into the state, so the load brings in no new
    // parameter values along with the size.
    const std::vector<double> values = plugin->ParameterValues();
    for (std::size_t i = 0; i < values.size(); ++i) f.parameters[i] = values[i];
    f.editorWidth = width;
    f.editorHeight = height;
    f.presetName = "Sized";
    userfiles::PresetEntry e{"Sized", {}, {}};
    userfiles::AppendStateChunk(e.state, f);
    plugin->ApplyPreset(e, false);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_FLOAT_EQ(ui->GetDrawScale(), scale);
    EXPECT_EQ(plugin->CurrentPresetName(), "Sized");
  }
  // A factory preset leaves the size alone.
  plugin->LoadFactoryPreset("Backing track balancer");
  EXPECT_FLOAT_EQ(ui->GetDrawScale(), 1.0f);
}

}  // namespace
