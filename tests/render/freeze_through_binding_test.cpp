// Freeze switched on by host automation: the next idle call, driven by the host's run loop,
// writes the five Frozen parameters as five host gestures in band order, and the audio path then
// applies the frozen gains.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/vst3/component.h"
#include "plugin/ondivale.h"
#include "tools/hostlib/host.h"
#include "tests/support/ondivale_probe.h"
#include "tests/support/recording_handler.h"

namespace {

using namespace iplug::vst3;

using vst3host::Query;

TEST(FreezeThroughTheBinding, HostAutomationArmsACaptureThatTheIdleCallWritesAsFiveGestures) {
  auto owned = std::make_unique<ondivale::Ondivale>(iplug::InstanceInfo{});
  ondivale::Ondivale* plugin = owned.get();
  FUnknown* unknown = MakeSingleComponent(std::move(owned));
  ASSERT_NE(unknown, nullptr);
  auto* component = Query<IComponent>(unknown);
  auto* controller = Query<IEditController>(unknown);
  auto* processor = Query<IAudioProcessor>(unknown);
  auto* host = new vst3host::HostApplication();
  auto* loop = new vst3host::RunLoop();
  host->Offer(Linux::IRunLoop::iid, loop);
  ASSERT_EQ(component->initialize(host), kResultOk);
  auto* edits = new test_support::RecordingHandler();
  controller->setComponentHandler(edits);

  ProcessSetup setup{kRealtime, kSample64, 256, 48000.0};
  ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
  ASSERT_EQ(component->setActive(true), kResultOk);

  // What the editor shows when Freeze goes on (Correct is off, so the worker leaves it alone).
  ondivale::StoreGains(Probe(*plugin).shownGains(), {1.0, 2.0, 3.0, 4.0, -5.0});
  auto* changes = new vst3host::ParameterChanges();
  changes->Add(ondivale::kFreeze, 0, 1.0);
  ProcessData data{};
  data.processMode = kRealtime;
  data.symbolicSampleSize = kSample64;
  data.inputParameterChanges = changes;
  ASSERT_EQ(processor->process(data), kResultOk);
  EXPECT_TRUE(Probe(*plugin).capturePending().load());
  EXPECT_EQ(edits->Text(), "");

  loop->Advance(20);  // one idle call
  EXPECT_FALSE(Probe(*plugin).capturePending().load());
  // The amounts are 50 %, so the frozen values are twice the shown gains; normalised over
  // -24 .. +24 dB.
  EXPECT_EQ(edits->Text(),
            " b11 p11=0.541667 e11 b12 p12=0.583333 e12 b13 p13=0.625000 e13"
            " b17 p17=0.666667 e17 b14 p14=0.291667 e14");
  EXPECT_TRUE(plugin->IsFreezeReady());
  const auto frozen = plugin->FrozenGains();
  EXPECT_NEAR(frozen.tilt, 1.0, 1e-9);
  EXPECT_NEAR(frozen.high, -5.0, 1e-9);

  const std::string captured = edits->Text();
  loop->Advance(100);  // nothing more to capture
  EXPECT_EQ(edits->Text(), captured);

  changes->release();
  component->setActive(false);
  controller->setComponentHandler(nullptr);
  component->terminate();
  edits->release();
  processor->release();
  controller->release();
  component->release();
  EXPECT_EQ(unknown->release(), 0u);
  host->release();
  loop->release();
}

}  // namespace
