// Loading and unloading the module repeatedly in one process, using it each time. Under
// AddressSanitizer the leak check at exit covers every round.

#include "module_fixture.h"

namespace moduletest {
namespace {

TEST(ModuleReload, FiveRoundsOfLoadUseUnload) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    vst3host::Module module;
    std::string error;
    ASSERT_TRUE(module.Load(BundlePath(), error)) << error;
    const auto classes = vst3host::ListClasses(module);
    ASSERT_EQ(classes.size(), 1u);
    auto* host = new vst3host::HostApplication();
    {
      vst3host::Plugin plugin;
      ASSERT_TRUE(plugin.Create(module, classes[0].cid, host, error)) << error;
      ASSERT_TRUE(plugin.Prepare(2, 48000.0, 256, iplug::vst3::kSample32, iplug::vst3::kRealtime, error)) << error;
      std::vector<float> l(256, 0.25f), r(256, -0.25f);
      float* ch[2] = {l.data(), r.data()};
      ASSERT_TRUE(plugin.Process32(ch, ch, 2, 256, nullptr));
      std::vector<std::uint8_t> state;
      ASSERT_TRUE(plugin.GetState(state));
      ASSERT_TRUE(plugin.SetState(state));
    }
    host->release();
    module.Unload();
  }
}

TEST(ModuleReload, FactoryIsSharedAndFreedWithTheLastReference) {
  vst3host::Module module;
  std::string error;
  ASSERT_TRUE(module.Load(BundlePath(), error)) << error;
  auto get = reinterpret_cast<iplug::vst3::IPluginFactory* (*)()>(module.Symbol("GetPluginFactory"));
  ASSERT_NE(get, nullptr);
  iplug::vst3::IPluginFactory* again = get();
  EXPECT_EQ(again, module.Factory());
  again->release();
}

}  // namespace
}  // namespace moduletest
