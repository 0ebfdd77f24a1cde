// The idle handler's steps and the editor hooks of the plug-in, on a headless editor.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "editor/loudness_control.h"
#include "editor_fixture.h"
#include "tests/support/ondivale_probe.h"

namespace ondivale::editor_testing {
namespace {

// The two REAPER functions of the title, answering for one track.
class FakeReaper final : public IReaperHostApplication {
 public:
  // Static because the plug-in calls the two functions as plain pointers, without an object. The
  // values outlast a test, so a test that depends on them sets them first.
  static inline std::string name;
  static inline bool nameCallSucceeds = true;
  static inline double number = 3.0;

  // Up to 511 bytes are written, and strncpy adds no terminator when the name is that long, so the
  // caller's buffer needs room for 512 and a zero at the end.
  static bool GetSetString(void*, const char* attr, char* buf, bool set) {
    if (set || std::strcmp(attr, "P_NAME") != 0 || !nameCallSucceeds) return false;
    std::strncpy(buf, name.c_str(), 511);
    return true;
  }
  static double GetValue(void*, const char* attr) { return std::strcmp(attr, "IP_TRACKNUMBER") == 0 ? number : 0.0; }

  iplug::vst3::tresult VST3_API queryInterface(const iplug::vst3::TUID, void** obj) override {
    *obj = nullptr;
    return iplug::vst3::kNoInterface;
  }
  iplug::vst3::uint32 VST3_API addRef() override { return 1; }
  iplug::vst3::uint32 VST3_API release() override { return 1; }
  void* VST3_API getReaperApi(iplug::vst3::FIDString) override { return nullptr; }
  void* VST3_API getReaperParent(iplug::vst3::uint32 w) override { return w == 1 ? this : nullptr; }
  void* VST3_API reaperExtended(iplug::vst3::uint32, void*, void*, void*) override { return nullptr; }
};

class Idle : public EditorFixture {
 protected:
  ~Idle() override { Probe(*plugin).reaperHost() = nullptr; }
  void UseReaper(bool withNameFunction) {
    Probe(*plugin).reaperHost() = &reaper;
    Probe(*plugin).reaperGetSetMediaTrackInfoString() = withNameFunction ? &FakeReaper::GetSetString : nullptr;
    Probe(*plugin).reaperGetMediaTrackInfoValue() = &FakeReaper::GetValue;
  }
  FakeReaper reaper;
};

TEST_F(Idle, TitleFromReaperOrTheChannelContext) {
  struct Case {
    bool reaper, nameFunction, nameCall;
    const char* reaperName;
    const char* contextName;
    int contextIndex;
    const char* title;
  };
  const Case cases[] = {
      {true, true, true, "Vox", "", 0, "#3: Vox"},
      {true, true, true, "", "", 0, "#3"},
      {true, false, true, "Vox", "Drums", 5, "#5: Drums"},  // REAPER without the name function
      {true, true, false, "Vox", "Drums", 5, "#5: Drums"},  // the name call fails
      {false, false, false, "", "Bass", 2, "#2: Bass"},
      {false, false, false, "", "", 2, "ONDIVALE"},  // no name anywhere
  };
  IGraphics& g = OpenEditor();
  for (const Case& c : cases) {
    Probe(*plugin).reaperHost() = nullptr;
    Probe(*plugin).reaperGetSetMediaTrackInfoString() = nullptr;
    if (c.reaper) UseReaper(c.nameFunction);
    FakeReaper::name = c.reaperName;
    FakeReaper::nameCallSucceeds = c.nameCall;
    plugin->MutableChannelContext().trackName = c.contextName;
    plugin->MutableChannelContext().trackIndex = c.contextIndex;
    plugin->OnIdle();
    EXPECT_EQ(TextOf(g, 0), c.title) << c.title;
    EXPECT_EQ(Probe(*plugin).trackLabel(), std::string(c.title) == "ONDIVALE" ? "" : c.title);
  }
  // A very long REAPER name is kept whole up to the buffer.
  UseReaper(true);
  FakeReaper::nameCallSucceeds = true;
  FakeReaper::name = std::string(600, 'x');
  plugin->OnIdle();
  EXPECT_EQ(Probe(*plugin).trackLabel(), "#3: " + std::string(511, 'x'));
}

TEST_F(Idle, RenamingWhileClosedShowsOnTheNextOpen) {
  plugin->MutableChannelContext().trackName = "Keys";
  plugin->MutableChannelContext().trackIndex = 4;
  plugin->OnIdle();
  EXPECT_EQ(Probe(*plugin).trackLabel(), "#4: Keys");
  EXPECT_EQ(TextOf(OpenEditor(), 0), "#4: Keys");
}

TEST_F(Idle, HostColourChangeRelaysOutOnlyWhenItChanges) {
  Probe(*plugin).accentColourMode().store(kAccentDawColour);
  IGraphics& g = OpenEditor();
  plugin->MutableChannelContext().trackColour = 0xFF2050A0;
  plugin->OnIdle();
  EXPECT_EQ(Probe(*plugin).lastHostColour(), 0x2050A0);
  auto* title = dynamic_cast<ITextControl*>(g.GetControlWithTag(0));
  ASSERT_NE(title, nullptr);
  title->SetStr("old layout");
  plugin->OnIdle();  // same colour: nothing
  EXPECT_EQ(TextOf(g, 0), "old layout");
  plugin->MutableChannelContext().trackColour = 0xFF20A050;
  plugin->OnIdle();
  EXPECT_EQ(TextOf(g, 0), "ONDIVALE") << "laid out again";
  // Another mode ignores the host colour.
  Probe(*plugin).accentColourMode().store(2);
  plugin->MutableChannelContext().trackColour = 0;
  plugin->OnIdle();
  EXPECT_EQ(Probe(*plugin).lastHostColour(), 0x20A050);
}

TEST_F(Idle, RethemeWithoutAnEditorIsDropped) {
  Probe(*plugin).themeDirty().store(true);
  plugin->OnIdle();
  EXPECT_FALSE(Probe(*plugin).themeDirty().load());
}

TEST_F(Idle, LiveControlsAreRedrawnAndTheStatusWrittenOnlyOnChange) {
  IGraphics& g = OpenEditor();
  // This first call writes the status line, so the second one finds it unchanged. Cleaning in
  // between makes sure that the dirty marks come from the second call.
  plugin->OnIdle();
  IRECT region;
  g.IsDirty(region);
  g.SetAllControlsClean();
  plugin->OnIdle();
  for (int tag : {2, 3, 4, 5}) EXPECT_TRUE(g.GetControlWithTag(tag)->IsDirty()) << tag;
  EXPECT_FALSE(g.GetControlWithTag(1)->IsDirty()) << "the status did not change";
  EXPECT_FALSE(g.GetControlWithTag(0)->IsDirty());
  plugin->SetLatency(64);
  plugin->OnIdle();
  EXPECT_EQ(TextOf(g, 1), "Ondivale 0.4.17 \xC2\xB7 64 samples latency");
}

TEST_F(Idle, EditorOpenAndCloseHooks) {
  EXPECT_FALSE(Probe(*plugin).meterReadings().editorOpen.load());
  Probe(*plugin).displayRate() = 48000.0;
  OpenEditor();
  EXPECT_TRUE(Probe(*plugin).meterReadings().editorOpen.load());
  EXPECT_EQ(Probe(*plugin).displayRate(), 0.0);
  Probe(*plugin).learningFromInput() = true;
  CloseEditor();
  EXPECT_FALSE(Probe(*plugin).meterReadings().editorOpen.load());
  EXPECT_FALSE(Probe(*plugin).learningFromInput());
}

TEST_F(Idle, LoudnessHooksToggleTheViewAndAskForAReset) {
  IGraphics& g = OpenEditor();
  Probe(*plugin).meterReadings().shortTermLufs.store(-12.5f);
  SetParam(kLoudnessTarget, -16.0);
  auto* panel = dynamic_cast<ondivale_panel::LoudnessControl*>(g.GetControlWithTag(5));
  ASSERT_NE(panel, nullptr);
  // One click toggles the view; a double-click leaves it and resets the meters.
  Press(560, 120, 0);
  Release(560, 120);
  EXPECT_TRUE(Probe(*plugin).integratedView().load());
  EXPECT_FALSE(Probe(*plugin).meterReadings().resetRequest.load());
  Press(560, 120, 1000);
  Release(560, 120);
  Press(560, 120, 1100);
  Release(560, 120);
  EXPECT_TRUE(Probe(*plugin).integratedView().load());
  EXPECT_TRUE(Probe(*plugin).meterReadings().resetRequest.load());
  // The reading the panel draws.
  RecordingCanvas rec;
  g.DrawRegion(rec, panel->GetRECT());
  bool saw = false;
  for (const std::string& op : rec.ops) saw |= op.find("\"INTEGRATED \xC2\xB7 0:00\"") != std::string::npos;
  EXPECT_TRUE(saw);
  Probe(*plugin).integratedView().store(false);
  rec.Clear();
  g.DrawRegion(rec, panel->GetRECT());
  saw = false;
  for (const std::string& op : rec.ops) saw |= op.find("\"3.5 LU above target\"") != std::string::npos;
  EXPECT_TRUE(saw);
}

}  // namespace
}  // namespace ondivale::editor_testing
