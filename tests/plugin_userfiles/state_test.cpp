#include <cstring>

#include "plugin_fixture.h"
#include "userfiles/factory.h"
#include "userfiles/state_chunk.h"
#include "tests/support/ondivale_probe.h"

using namespace ondivale;
using namespace ondivale::testing;

namespace {

// PutBytes takes an int size, so the length is cast. The bytes may contain zeros, which is why the
// length comes from the string and not from a terminator.
iplug::IByteChunk Chunk(const std::string& bytes) {
  iplug::IByteChunk c;
  c.PutBytes(bytes.data(), static_cast<int>(bytes.size()));
  return c;
}

std::string Bytes(const iplug::IByteChunk& c) {
  return std::string(reinterpret_cast<const char*>(c.GetData()), static_cast<std::size_t>(c.Size()));
}

std::string PlainValues(std::size_t count, double first) {
  std::string b;
  for (std::size_t i = 0; i < count; ++i) {
    // Value i is first + i, so a parameter's expected value also tells its index: starting at -30,
    // index 1 gets -29.
    const double v = first + static_cast<double>(i);
    char raw[8];
    std::memcpy(raw, &v, 8);  // the build machines are little-endian, as the chunk is
    b.append(raw, 8);
  }
  return b;
}

// A complete, valid state from which tests change one thing at a time. Its loudness target of -20,
// mid crossover of 1000 and high crossover of 5000 differ from the defaults of -14, 2000 and 6000,
// so a test can tell a value that was read from one that was reset.
userfiles::StateChunkFields Fields() {
  userfiles::StateChunkFields f;
  f.accentColourMode = 2;
  f.editorWidth = 960;
  f.editorHeight = 600;
  f.presetName = "Mix";
  for (int i = 0; i < kNumParams; ++i) f.parameters[static_cast<std::size_t>(i)] = 0.0;
  f.parameters[kLoudnessTarget] = -20.0;
  f.parameters[kLowCrossover] = 100.0;
  f.parameters[kHighCrossover] = 5000.0;
  f.parameters[kCorrectSpeed] = 20.0;
  f.parameters[kMidCrossover] = 1000.0;
  f.target.kind = 3;
  f.target.name = "Live";
  f.resolution = 1;
  f.integratedView = true;
  f.factoryPreset = true;
  return f;
}

std::string FieldBytes(const userfiles::StateChunkFields& f) {
  std::string b;
  userfiles::AppendStateChunk(b, f);
  return b;
}

}  // namespace

using StateTest = PluginFixture;

TEST_F(StateTest, RoundTripOfEverything) {
  plugin->GetParam(kLoudnessTarget)->Set(-18.5);
  plugin->GetParam(kLowCrossover)->Set(150.0);
  plugin->GetParam(kCorrect)->Set(1.0);
  plugin->GetParam(kFrozenHiMid)->Set(-3.25);
  {
    std::lock_guard<std::mutex> lock(Probe(*plugin).presetMutex());
    Probe(*plugin).presetName() = "Vocals";
    Probe(*plugin).factoryPresetCurrent() = true;
  }
  Probe(*plugin).presetModified() = true;
  plugin->SetCurrentTarget(MakeTarget(2, "Club", -1.0));
  Probe(*plugin).viewResolution() = 0;
  Probe(*plugin).integratedView() = true;
  Probe(*plugin).accentColourMode() = 3;
  plugin->SetEditorSize(800, 500);

  iplug::IByteChunk chunk;
  ASSERT_TRUE(plugin->SerializeState(chunk));
  EXPECT_EQ(chunk.Size(), 3120 + 6 + 4 + 15);

  Ondivale other{iplug::InstanceInfo{}};
  EXPECT_EQ(other.UnserializeState(chunk, 0), chunk.Size() - 4);
  for (int i = 0; i < kNumParams; ++i) EXPECT_EQ(other.GetParam(i)->Value(), plugin->GetParam(i)->Value()) << i;
  {
    std::lock_guard<std::mutex> lock(Probe(other).presetMutex());
    EXPECT_EQ(Probe(other).presetName(), "Vocals");
    EXPECT_TRUE(Probe(other).factoryPresetCurrent());
  }
  EXPECT_TRUE(Probe(other).presetModifiedRestored());
  EXPECT_FALSE(Probe(other).presetModified());
  EXPECT_TRUE(Probe(other).presetBaselinePending());
  const dsp::CurrentTarget t = other.CopyCurrentTarget();
  const dsp::CurrentTarget expected = MakeTarget(2, "Club", -1.0);
  EXPECT_EQ(t.kind, 2);
  EXPECT_EQ(t.name, "Club");
  EXPECT_EQ(t.source, expected.source);
  EXPECT_EQ(t.curve, expected.curve);
  EXPECT_EQ(t.spread, expected.spread);
  EXPECT_EQ(Probe(other).viewResolution(), 0);
  EXPECT_TRUE(Probe(other).integratedView());
  EXPECT_EQ(Probe(other).accentColourMode(), 3);
  EXPECT_TRUE(Probe(other).themeDirty());
  EXPECT_EQ(Probe(other).restoredEditorWidth(), 800);
  EXPECT_EQ(Probe(other).restoredEditorHeight(), 500);
  EXPECT_EQ(other.GetEditorWidth(), 800);
  EXPECT_EQ(other.GetEditorHeight(), 500);

  // Written again, the restored object gives the same bytes.
  iplug::IByteChunk again;
  Probe(other).presetModified() = Probe(other).presetModifiedRestored().load();
  ASSERT_TRUE(other.SerializeState(again));
  EXPECT_EQ(Bytes(again), Bytes(chunk));
}

TEST_F(StateTest, PlainParameterForm) {
  plugin->GetParam(kFrozenLow)->Set(5.0);
  // 18 doubles: all taken (each constrained by its parameter).
  EXPECT_EQ(plugin->UnserializeState(Chunk(PlainValues(18, -30.0)), 0), 144);
  // Loudness target is index 1, so it gets -30 + 1 = -29. The low crossover at index 2 would get
  // -28, which is below its range.
  EXPECT_EQ(plugin->GetParam(kLoudnessTarget)->Value(), -29.0);
  EXPECT_EQ(plugin->GetParam(kLowCrossover)->Value(), 60.0);  // -28 clamped to the range

  // 100 bytes: parameters 0 to 11 set, 12 to 17 kept.
  plugin->GetParam(kFrozenLow)->Set(5.0);
  // The read above replaced both frozen values, so they are set again to values that the next read
  // would visibly change.
  plugin->GetParam(kFrozenHiMid)->Set(-7.0);
  // 100 bytes hold 12 whole doubles (96 bytes) and half of another. The result is -1, yet the 12
  // values already read stay in place.
  EXPECT_EQ(plugin->UnserializeState(Chunk(PlainValues(18, 0.0).substr(0, 100)), 0), -1);
  EXPECT_EQ(plugin->GetParam(kFrozenTilt)->Value(), 11.0);
  EXPECT_EQ(plugin->GetParam(kFrozenLow)->Value(), 5.0);
  EXPECT_EQ(plugin->GetParam(kFrozenHiMid)->Value(), -7.0);
}

TEST_F(StateTest, HeaderFieldsAreCheckedAndConstrained) {
  // Accent modes out of range read as 0; a stored size off the 1.6 aspect reads as 640 x 400.
  for (std::int32_t mode : {6, -1}) {
    userfiles::StateChunkFields f = Fields();
    f.accentColourMode = mode;
    f.editorWidth = 1000;
    f.editorHeight = 400;
    Probe(*plugin).accentColourMode() = 4;
    Probe(*plugin).themeDirty() = false;
    const std::string b = FieldBytes(f);
    EXPECT_EQ(plugin->UnserializeState(Chunk(b), 0), static_cast<int>(b.size()) - 4);
    EXPECT_EQ(Probe(*plugin).accentColourMode(), 0);
    EXPECT_TRUE(Probe(*plugin).themeDirty());
    EXPECT_EQ(Probe(*plugin).restoredEditorWidth(), 640);
    EXPECT_EQ(Probe(*plugin).restoredEditorHeight(), 400);
  }
  userfiles::StateChunkFields f = Fields();
  f.editorWidth = 1024;
  f.editorHeight = 640;
  Probe(*plugin).screenScale() = 1.5f;
  plugin->UnserializeState(Chunk(FieldBytes(f)), 0);
  EXPECT_EQ(Probe(*plugin).restoredEditorWidth(), 1024);
  int w = 1536;  // the stored size on this screen, then the editor size rules
  int h = 960;
  plugin->ConstrainEditorResize(w, h);
  EXPECT_EQ(plugin->GetEditorWidth(), w);
  EXPECT_EQ(plugin->GetEditorHeight(), h);

  // With an editor open the stored window size is left alone.
  OpenEditor();
  plugin->SetEditorSize(700, 437);
  plugin->UnserializeState(Chunk(FieldBytes(Fields())), 0);
  EXPECT_EQ(plugin->GetEditorWidth(), 700);
  EXPECT_EQ(Probe(*plugin).restoredEditorWidth(), 960);
}

TEST_F(StateTest, ParameterCountsAndDefaults) {
  userfiles::StateChunkFields f = Fields();
  std::string b = FieldBytes(f);
  // Count 0: every parameter at its default, and the later sections are then not where the
  // reader looks, so they read as their defaults.
  std::string zero = b.substr(0, 31);
  // 31 bytes come before the count. The new chunk has a count of zero and goes on at offset 31 + 4
  // + 144 = 179, so the 18 stored values are left out.
  zero += std::string(4, '\0') + b.substr(31 + 4 + 144);
  // -30 is neither the stored -20 nor the default, so the -14 below shows a reset.
  plugin->GetParam(kLoudnessTarget)->Set(-30.0);
  plugin->UnserializeState(Chunk(zero), 0);
  EXPECT_EQ(plugin->GetParam(kLoudnessTarget)->Value(), -14.0);
  EXPECT_EQ(plugin->GetParam(kMidCrossover)->Value(), 2000.0);
  EXPECT_EQ(plugin->CopyCurrentTarget().name, "Live");

  // Values that run past the end: -1, the values read so far and defaults for the rest, the
  // target and preset fields untouched.
  plugin->SetCurrentTarget(MakeTarget(2, "Club", 0.0));
  // The cut is at 63 bytes: 35 up to the first value, three whole values and half of the fourth.
  // The high crossover is not among the three, so it gets its default of 6000 and not the stored
  // 5000. The plain form differs here, as it keeps the old values.
  const int r = plugin->UnserializeState(Chunk(b.substr(0, 35 + 8 * 3 + 4)), 0);
  EXPECT_EQ(r, -1);
  EXPECT_EQ(plugin->GetParam(kLoudnessTarget)->Value(), -20.0);
  EXPECT_EQ(plugin->GetParam(kHighCrossover)->Value(), 6000.0);
  EXPECT_EQ(plugin->CopyCurrentTarget().name, "Club");
}

TEST_F(StateTest, BadTargetSectionGivesBalancedAndDefaults) {
  userfiles::StateChunkFields f = Fields();
  f.target.kind = 4;
  const std::string b = FieldBytes(f);
  plugin->SetCurrentTarget(MakeTarget(2, "Club", 0.0));
  Probe(*plugin).viewResolution() = 0;
  Probe(*plugin).integratedView() = true;
  EXPECT_EQ(plugin->UnserializeState(Chunk(b), 0), 180 + 3 - 4);
  const dsp::CurrentTarget t = plugin->CopyCurrentTarget();
  EXPECT_EQ(t.kind, 0);
  EXPECT_EQ(t.name, "Balanced");
  EXPECT_EQ(t.curve, dsp::Curve{});
  EXPECT_EQ(Probe(*plugin).viewResolution(), 2);
  EXPECT_FALSE(Probe(*plugin).integratedView());
  std::lock_guard<std::mutex> lock(Probe(*plugin).presetMutex());
  EXPECT_FALSE(Probe(*plugin).factoryPresetCurrent());
}

TEST_F(StateTest, FactoryPresetLoadingLeavesAccentAndSizeAlone) {
  const std::string& state = userfiles::FactoryPresets().front().state;
  Probe(*plugin).accentColourMode() = 2;
  Probe(*plugin).restoredEditorWidth() = 800;
  Probe(*plugin).restoredEditorHeight() = 500;
  Probe(*plugin).loadingFactoryPreset() = true;
  EXPECT_EQ(plugin->UnserializeState(Chunk(state), 0), 3131);
  Probe(*plugin).loadingFactoryPreset() = false;
  EXPECT_EQ(Probe(*plugin).accentColourMode(), 2);
  EXPECT_FALSE(Probe(*plugin).themeDirty());
  EXPECT_EQ(Probe(*plugin).restoredEditorWidth(), 800);
  EXPECT_EQ(Probe(*plugin).restoredEditorHeight(), 500);
  EXPECT_EQ(plugin->GetParam(kLoudnessTarget)->Value(), -10.0);
  EXPECT_EQ(plugin->GetParam(kCorrect)->Value(), 1.0);
  const dsp::CurrentTarget t = plugin->CopyCurrentTarget();
  EXPECT_EQ(t.kind, 1);
  EXPECT_EQ(t.name, "Metal");
  EXPECT_EQ(t.curve, Probe(*plugin).factoryTargets()[1].curve);
  EXPECT_EQ(t.spread, Probe(*plugin).factoryTargets()[1].spread);
  std::lock_guard<std::mutex> lock(Probe(*plugin).presetMutex());
  EXPECT_EQ(Probe(*plugin).presetName(), "Backing track balancer");
  EXPECT_FALSE(Probe(*plugin).factoryPresetCurrent());
}

TEST_F(StateTest, ACommaDecimalLocaleChangesNoStateOrFile) {
  plugin->SetCurrentTarget(MakeTarget(2, "Club", -0.375));
  iplug::IByteChunk before;
  ASSERT_TRUE(plugin->SerializeState(before));
  plugin->SaveTarget("Club");
  const std::string fileBefore = ReadFile(TargetsDir() / "Club.odtarget");
  {
    ScopedCommaLocale comma;
    iplug::IByteChunk during;
    ASSERT_TRUE(plugin->SerializeState(during));
    plugin->SetCurrentTarget(MakeTarget(2, "Club", -0.375));
    EXPECT_EQ(Bytes(during), Bytes(before));
    plugin->SaveTarget("Club 2");
    const dsp::CurrentTarget t = MakeTarget(2, "Club", -0.375);
    EXPECT_EQ(ReadFile(TargetsDir() / "Club 2.odtarget"),
              userfiles::FormatTargetText("Club 2", t.source, t.curve, t.spread));
    EXPECT_EQ(ReadFile(TargetsDir() / "Club 2.odtarget").substr(40), fileBefore.substr(38));
    const auto listed = plugin->ListUserTargets();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1].curve, MakeTarget(2, "Club", -0.375).curve);
  }
}

TEST_F(StateTest, TheIdleHandlerTakesTheBaselineARestoredStateAsksFor) {
  userfiles::StateChunkFields f = Fields();
  f.modified = true;
  plugin->UnserializeState(Chunk(FieldBytes(f)), 0);
  EXPECT_TRUE(Probe(*plugin).presetBaselinePending());
  EXPECT_TRUE(Probe(*plugin).presetBaseline().empty());
  plugin->OnIdle();
  EXPECT_FALSE(Probe(*plugin).presetBaselinePending());
  EXPECT_EQ(Probe(*plugin).presetBaseline(), plugin->ParameterValues());
  EXPECT_TRUE(Probe(*plugin).presetModified());  // the restored mark
  EXPECT_FALSE(Probe(*plugin).presetModifiedRestored());

  f.modified = false;
  plugin->UnserializeState(Chunk(FieldBytes(f)), 0);
  plugin->OnIdle();
  EXPECT_FALSE(Probe(*plugin).presetModified());
  // A value 0.2 moved by 0.0000005 is inside the tolerance; by 0.00001 it is an edit.
  plugin->GetParam(kFrozenLow)->Set(0.2);
  Probe(*plugin).presetBaseline()[kFrozenLow] = 0.2 + 0.0000005;
  plugin->OnIdle();
  EXPECT_FALSE(Probe(*plugin).presetModified());
  Probe(*plugin).presetBaseline()[kFrozenLow] = 0.2 + 0.00001;
  plugin->OnIdle();
  EXPECT_TRUE(Probe(*plugin).presetModified());
}

TEST_F(StateTest, TheIdleHandlerSavesAParkedTargetName) {
  OpenEditor();
  plugin->SetCurrentTarget(MakeTarget(3, "Live", 1.0));
  Probe(*plugin).pendingTargetSave() = "Parked";
  plugin->OnIdle();
  EXPECT_FALSE(Probe(*plugin).pendingTargetSave().has_value());
  EXPECT_TRUE(std::filesystem::exists(TargetsDir() / "Parked.odtarget"));
  EXPECT_EQ(plugin->CopyCurrentTarget().name, "Parked");
}
