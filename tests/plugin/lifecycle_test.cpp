// Construction and destruction of the plug-in object.

#include <gtest/gtest.h>

#include <chrono>

#include "plugin/ondivale.h"
#include "tests/support/ondivale_probe.h"

namespace ondivale {
namespace {

TEST(Lifecycle, FreshObjectState) {
  Ondivale plugin{iplug::InstanceInfo{}};
  EXPECT_EQ(Probe(plugin).accentColourMode().load(), 5);
  EXPECT_TRUE(Probe(plugin).correctionThread().joinable());
  EXPECT_FALSE(Probe(plugin).stopWorker().load());
  for (const auto& g : Probe(plugin).publishedGains()) EXPECT_EQ(g.load(), 0.0f);
  for (const auto& g : Probe(plugin).shownGains()) EXPECT_EQ(g.load(), 0.0f);
  for (const auto& c : Probe(plugin).shownConfidence()) EXPECT_EQ(c.load(), 1.0f);
  EXPECT_EQ(Probe(plugin).hostSampleRate().load(), 48000.0);
  EXPECT_DOUBLE_EQ(Probe(plugin).crossfadeStep(), 1.0 / 960.0);
  EXPECT_EQ(Probe(plugin).reaperHost(), nullptr);
  EXPECT_EQ(Probe(plugin).lastHostColour(), -1);
  EXPECT_EQ(plugin.GetLatency(), 0);
  EXPECT_EQ(plugin.GetEditorWidth(), 640);
  EXPECT_EQ(plugin.GetEditorHeight(), 400);
  EXPECT_STREQ(plugin.GetPluginName(), "Ondivale");
  EXPECT_STREQ(plugin.GetMfrName(), "Tessivar");
  EXPECT_EQ(plugin.GetPluginVersionStr(), "0.4.17");
  EXPECT_EQ(plugin.MaxNOutChans(), 2);
  ASSERT_EQ(plugin.ChannelIOs().size(), 2u);
  EXPECT_EQ(plugin.ChannelIOs()[0].inputs, 1);
  EXPECT_EQ(plugin.ChannelIOs()[1].outputs, 2);
}

TEST(Lifecycle, DestructionRightAfterConstructionJoinsTheWorkerWithinOneTurn) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i) {
    // Destroyed at the end of each pass, when its worker may hardly have begun to run; a stop
    // request missed at that point would hang the join.
    Ondivale plugin{iplug::InstanceInfo{}};
  }
  // Three objects, each joined within one 50 ms turn (with ample slack for a loaded machine).
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST(Lifecycle, CreatePluginInstanceHandsOutTheProcessorWithOneReference) {
  iplug::vst3::FUnknown* unknown = CreatePluginInstance(nullptr);
  ASSERT_NE(unknown, nullptr);
  void* processor = nullptr;
  ASSERT_EQ(unknown->queryInterface(iplug::vst3::IAudioProcessor::iid.data(), &processor), iplug::vst3::kResultOk);
  EXPECT_EQ(processor, static_cast<void*>(unknown));
  static_cast<iplug::vst3::FUnknown*>(processor)->release();
  EXPECT_EQ(unknown->release(), 0u);
}

}  // namespace
}  // namespace ondivale
