// The state road through the built module: getState writes the plug-in's chunk and then the
// host-bypass flag; setState restores both.

#include <cstring>

#include "module_fixture.h"

namespace moduletest {
namespace {

using namespace iplug::vst3;

std::int32_t Int32At(const std::vector<std::uint8_t>& b, std::size_t pos) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(b[pos + static_cast<std::size_t>(i)]) << (8 * i);
  return static_cast<std::int32_t>(v);
}

TEST_F(ModuleTest, StateRoundTripRestoresParametersAndBypass) {
  IEditController* e = plugin.Controller();
  const double values[18] = {1,   0.1, 0.2,  0.3,  1,     0.4,   0.5,  0.6,  0.7,
                             0.8, 1,   0.25, 0.75, 0.125, 0.875, 0.33, 0.66, 0.99};
  for (ParamID i = 0; i < 18; ++i) ASSERT_EQ(e->setParamNormalized(i, values[i]), kResultOk);
  ASSERT_EQ(e->setParamNormalized(0x62706173, 1.0), kResultOk);  // the host bypass
  std::vector<double> expected;
  for (ParamID i = 0; i < 18; ++i) expected.push_back(e->getParamNormalized(i));

  std::vector<std::uint8_t> state;
  ASSERT_TRUE(plugin.GetState(state));
  ASSERT_GE(state.size(), 4u);
  EXPECT_EQ(Int32At(state, state.size() - 4), 1);  // the framework's bypass comes last

  vst3host::Plugin fresh;
  std::string error;
  ASSERT_TRUE(fresh.Create(module, cid, host, error)) << error;
  EXPECT_EQ(fresh.Controller()->getParamNormalized(0x62706173), 0.0);
  ASSERT_TRUE(fresh.SetState(state));
  for (ParamID i = 0; i < 18; ++i) EXPECT_NEAR(fresh.Controller()->getParamNormalized(i), expected[i], 1e-12) << i;
  EXPECT_EQ(fresh.Controller()->getParamNormalized(0x62706173), 1.0);

  // And back to not bypassed.
  ASSERT_EQ(e->setParamNormalized(0x62706173, 0.0), kResultOk);
  ASSERT_TRUE(plugin.GetState(state));
  EXPECT_EQ(Int32At(state, state.size() - 4), 0);
  ASSERT_TRUE(fresh.SetState(state));
  EXPECT_EQ(fresh.Controller()->getParamNormalized(0x62706173), 0.0);
}

TEST_F(ModuleTest, StateWrittenAfterHostDataStartsAtTheStreamPosition) {
  // Hosts may write their own header before the plug-in's state on the same stream.
  auto* s = new vst3host::MemoryStream();
  char header[48] = "HOSTHEADER";
  ASSERT_EQ(s->write(header, 48, nullptr), kResultOk);
  ASSERT_EQ(plugin.Component()->getState(s), kResultOk);
  std::vector<std::uint8_t> own;
  ASSERT_TRUE(plugin.GetState(own));
  ASSERT_EQ(s->Bytes().size(), 48 + own.size());
  EXPECT_EQ(std::memcmp(s->Bytes().data(), header, 48), 0);
  EXPECT_TRUE(std::equal(own.begin(), own.end(), s->Bytes().begin() + 48));
  s->release();
}

TEST_F(ModuleTest, EmptyOrTruncatedStateFailsWithoutHarm) {
  EXPECT_FALSE(plugin.SetState({}));
  EXPECT_FALSE(plugin.SetState({1, 2, 3}));
  EXPECT_EQ(plugin.Component()->setState(nullptr), kInvalidArgument);
  EXPECT_EQ(plugin.Component()->getState(nullptr), kInvalidArgument);
  // The plug-in still works.
  std::vector<std::uint8_t> state;
  EXPECT_TRUE(plugin.GetState(state));
}

// Every switch (the three of the plug-in and the host bypass) reads the same before a save and
// after a restore, whichever normalised value the host sent and whichever road it took: switches
// are two-step parameters, so any value from 0.5 up is on and reads back as 1, below 0.5 as 0.
TEST_F(ModuleTest, SwitchesComeBackFromAStateRoundTripAsTheHostReadThem) {
  constexpr ParamID kHostBypass = 0x62706173;
  const ParamID switches[] = {0, 4, 10, kHostBypass};  // Bypass, Correct, Freeze, host bypass
  std::string error;
  ASSERT_TRUE(plugin.Prepare(2, 48000.0, 64, kSample64, kRealtime, error)) << error;
  std::vector<double> left(64, 0.0), right(64, 0.0);
  double* channels[2] = {left.data(), right.data()};
  // The restoring instance also runs its idle timer, as in a host.
  auto* loopHost = new vst3host::HostApplication("module-tests");
  auto* loop = new vst3host::RunLoop();
  loopHost->Offer(Linux::IRunLoop::iid, loop);
  vst3host::Plugin fresh;
  ASSERT_TRUE(fresh.Create(module, cid, loopHost, error)) << error;
  for (const double sent : {0.54, 0.46, 0.5, 0.4999, 1.0, 0.0, 0.999}) {
    for (const bool throughProcess : {false, true}) {
      SCOPED_TRACE(std::to_string(sent) + (throughProcess ? " in a process call" : " from the controller"));
      if (throughProcess) {
        auto* changes = new vst3host::ParameterChanges();
        for (ParamID id : switches) changes->Add(id, 0, sent);
        ASSERT_TRUE(plugin.Process64(channels, channels, 2, 64, changes));
        changes->release();
      } else {
        for (ParamID id : switches) ASSERT_EQ(plugin.Controller()->setParamNormalized(id, sent), kResultOk);
      }
      std::vector<double> before;
      for (ParamID id : switches) before.push_back(plugin.Controller()->getParamNormalized(id));
      std::vector<std::uint8_t> state;
      ASSERT_TRUE(plugin.GetState(state));
      ASSERT_TRUE(fresh.SetState(state));
      loop->Advance(100);
      ASSERT_TRUE(plugin.SetState(state));
      for (std::size_t k = 0; k < std::size(switches); ++k) {
        SCOPED_TRACE(switches[k]);
        EXPECT_EQ(before[k], sent >= 0.5 ? 1.0 : 0.0);
        EXPECT_EQ(fresh.Controller()->getParamNormalized(switches[k]), before[k]);
        EXPECT_EQ(plugin.Controller()->getParamNormalized(switches[k]), before[k]);
      }
    }
  }
  fresh.Destroy();
  loop->release();
  loopHost->release();
}

}  // namespace
}  // namespace moduletest
