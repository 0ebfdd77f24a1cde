// The plug-in driven through the VST3 binding: what a host announces and what it gets back.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "framework/vst3/component.h"
#include "plugin/ondivale.h"
#include "tests/support/ondivale_probe.h"
#include "tools/hostlib/host.h"

namespace ondivale {
namespace {

using namespace iplug::vst3;

using vst3host::Query;

// One instance behind the binding, as a host holds it.
class ThroughTheBinding : public ::testing::Test {
 protected:
  void SetUp() override {
    auto owned = std::make_unique<Ondivale>(iplug::InstanceInfo{});
    plugin = owned.get();
    unknown = MakeSingleComponent(std::move(owned));
    ASSERT_NE(unknown, nullptr);
    component = Query<IComponent>(unknown);
    processor = Query<IAudioProcessor>(unknown);
    controller = Query<IEditController>(unknown);
    host = new vst3host::HostApplication();
    ASSERT_EQ(component->initialize(host), kResultOk);
  }
  void TearDown() override {
    component->setActive(false);
    component->terminate();
    controller->release();
    processor->release();
    component->release();
    unknown->release();
    host->release();
  }

  Ondivale* plugin = nullptr;
  FUnknown* unknown = nullptr;
  IComponent* component = nullptr;
  IAudioProcessor* processor = nullptr;
  IEditController* controller = nullptr;
  vst3host::HostApplication* host = nullptr;
};

// Hosts announce absurd largest blocks; what the plug-in sizes from it must stay bounded by what
// the binding actually hands it, and longer blocks still pass through whole.
TEST_F(ThroughTheBinding, AHugeAnnouncedBlockSizesNothingBeyondThePieceTheBindingHandsOver) {
  for (const int announced : {100'000'000, std::numeric_limits<int>::max()}) {
    SCOPED_TRACE(announced);
    ProcessSetup setup{kRealtime, kSample64, announced, 48000.0};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    EXPECT_LE(plugin->GetBlockSize(), 1 << 16);
    const auto& guard = Probe(*plugin).outputGuard();
    EXPECT_LE(guard.capacityFrames, 1 << 16);
    EXPECT_LE(guard.dryBuffer.size(), std::size_t{2} << 16);
  }
  ASSERT_EQ(component->setActive(true), kResultOk);

  // A block longer than one piece is processed piece by piece; with nothing switched on the
  // output is the input.
  constexpr int kFrames = 150'000;
  std::vector<double> left(kFrames), right(kFrames);
  for (int i = 0; i < kFrames; ++i) {
    left[static_cast<std::size_t>(i)] = 0.25 * std::sin(0.01 * i);
    right[static_cast<std::size_t>(i)] = -left[static_cast<std::size_t>(i)];
  }
  const std::vector<double> dryLeft = left, dryRight = right;
  double* channels[2] = {left.data(), right.data()};
  AudioBusBuffers in{}, out{};
  in.numChannels = out.numChannels = 2;
  in.channelBuffers64 = out.channelBuffers64 = channels;
  ProcessData data{};
  data.processMode = kRealtime;
  data.symbolicSampleSize = kSample64;
  data.numSamples = kFrames;
  data.numInputs = data.numOutputs = 1;
  data.inputs = &in;
  data.outputs = &out;
  ASSERT_EQ(processor->process(data), kResultOk);
  EXPECT_EQ(left, dryLeft);
  EXPECT_EQ(right, dryRight);
}

}  // namespace
}  // namespace ondivale
