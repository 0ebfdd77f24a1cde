// The plug-in's tagged state chunk through the host's state calls of the built module.

#include "module_fixture.h"
#include "userfiles/factory.h"
#include "userfiles/state_chunk.h"

namespace moduletest {
namespace {

using namespace iplug::vst3;

constexpr ParamID kHostBypass = 0x62706173;

TEST_F(ModuleTest, HostStateIsTheTaggedChunkAndTheBypassFlag) {
  std::vector<std::uint8_t> state;
  ASSERT_TRUE(plugin.GetState(state));
  // Settings, a "Balanced" target with no source, resolution, loudness view, factory flag, and
  // the framework's bypass int32 last.
  ASSERT_EQ(state.size(), 3120u + 8u + 4u);
  const std::string bytes(state.begin(), state.end());
  EXPECT_EQ(bytes.substr(0, 4), "1SDO");
  const auto parsed = ondivale::userfiles::ParseStateChunk(bytes, 0);
  EXPECT_EQ(parsed.position, static_cast<int>(state.size()) - 8);
  EXPECT_TRUE(parsed.targetAccepted);
  EXPECT_EQ(parsed.target.name, "Balanced");
  EXPECT_EQ(parsed.accentColourMode, 5);
}

TEST_F(ModuleTest, TheFactoryPresetStateRestoresThroughTheHost) {
  // The built-in preset's chunk, as a host project would hold it: the chunk, then the bypass flag
  // the framework reads at the position the plug-in returns (3,131: the last section's copy).
  const std::string& chunk = ondivale::userfiles::FactoryPresets().front().state;
  std::vector<std::uint8_t> state(chunk.begin(), chunk.end());
  for (int i = 0; i < 4; ++i) state.push_back(0);
  // The chunk's own last bypass copy is 0: that is what the host bypass reads.
  ASSERT_EQ(plugin.Controller()->setParamNormalized(kHostBypass, 1.0), kResultOk);
  ASSERT_TRUE(plugin.SetState(state));
  EXPECT_EQ(plugin.Controller()->getParamNormalized(kHostBypass), 0.0);
  // Loudness Target -10 LUFS on -36 .. -6; Correct on.
  EXPECT_NEAR(plugin.Controller()->getParamNormalized(1), 26.0 / 30.0, 1e-12);
  EXPECT_EQ(plugin.Controller()->getParamNormalized(4), 1.0);

  std::vector<std::uint8_t> back;
  ASSERT_TRUE(plugin.GetState(back));
  const auto parsed = ondivale::userfiles::ParseStateChunk(std::string(back.begin(), back.end()), 0);
  EXPECT_EQ(parsed.presetName, "Backing track balancer");
  EXPECT_EQ(parsed.target.name, "Metal");
  EXPECT_EQ(parsed.target.kind, 1);
  EXPECT_EQ(parsed.target.curve, ondivale::userfiles::LoadFactoryTargets()[1].curve);
}

}  // namespace
}  // namespace moduletest
