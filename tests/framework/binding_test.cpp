// The VST3 binding with a small test plug-in: the state road, channel context, editor gestures,
// host changes and the idle timer.

#include <gtest/gtest.h>
#if defined(_WIN32)
#include <windows.h>
#endif

#include <cstring>

#include "framework/plugin/plug_vst3.h"
#include "framework/vst3/component.h"
#include "tests/support/recording_handler.h"
#include "tools/hostlib/host.h"

namespace {

using namespace iplug::vst3;

// Writes a fixed body whose reader claims a chosen end position, like a tagged chunk whose last
// accepted section ends before the end of the stream.
struct StatePlugin : iplug::IPlugVST3 {
  static iplug::Config MakeTestConfig() {
    iplug::Config c;
    c.nParams = 2;
    c.channelIOStr = "1-1 2-2";
    return c;
  }
  StatePlugin() : IPlugVST3(iplug::InstanceInfo{}, MakeTestConfig()) {
    GetParam(0)->InitDouble("A", 0, 0, 1, 0.01);
    GetParam(1)->InitBool("B", false);
  }
  bool SerializeState(iplug::IByteChunk& chunk) const override {
    if (failWrite) return false;
    for (std::int32_t v : body) chunk.Put(&v);
    return true;
  }
  int UnserializeState(const iplug::IByteChunk& chunk, int startPos) override {
    seenSize = chunk.Size();
    (void)startPos;
    return readerResult;
  }
  void OnIdle() override { ++idleCalls; }
  void OnParamChange(int paramIdx, iplug::EParamSource source, int sampleOffset) override {
    lastChange = paramIdx;
    lastSource = source;
    lastOffset = sampleOffset;
  }
  std::vector<std::int32_t> body{11, 22, 33};
  bool failWrite = false;
  int readerResult = 0;
  int seenSize = 0;
  int idleCalls = 0;
  int lastChange = -1;
  iplug::EParamSource lastSource = iplug::kUnknown;
  int lastOffset = 0;
};

class Binding : public ::testing::Test {
 protected:
  void SetUp() override {
    auto owned = std::make_unique<StatePlugin>();
    plugin = owned.get();
    unknown = MakeSingleComponent(std::move(owned));
    ASSERT_NE(unknown, nullptr);
    void* obj = nullptr;
    ASSERT_EQ(unknown->queryInterface(IComponent::iid.data(), &obj), kResultOk);
    component = static_cast<IComponent*>(obj);
    ASSERT_EQ(unknown->queryInterface(IEditController::iid.data(), &obj), kResultOk);
    controller = static_cast<IEditController*>(obj);
  }
  void TearDown() override {
    controller->release();
    component->release();
    EXPECT_EQ(unknown->release(), 0u);
  }
  std::vector<std::uint8_t> GetState() {
    auto* s = new vst3host::MemoryStream();
    EXPECT_EQ(component->getState(s), kResultOk);
    auto bytes = s->Bytes();
    s->release();
    return bytes;
  }

  StatePlugin* plugin = nullptr;
  FUnknown* unknown = nullptr;
  IComponent* component = nullptr;
  IEditController* controller = nullptr;
};

TEST_F(Binding, GetStateWritesTheChunkThenTheBypass) {
  controller->setParamNormalized(kBypassParamId, 1.0);
  const auto bytes = GetState();
  const std::uint8_t expected[] = {11, 0, 0, 0, 22, 0, 0, 0, 33, 0, 0, 0, 1, 0, 0, 0};
  ASSERT_EQ(bytes.size(), sizeof expected);
  EXPECT_EQ(std::memcmp(bytes.data(), expected, sizeof expected), 0);

  plugin->failWrite = true;
  auto* s = new vst3host::MemoryStream();
  EXPECT_NE(component->getState(s), kResultOk);
  EXPECT_TRUE(s->Bytes().empty());  // nothing written on failure
  s->release();
}

TEST_F(Binding, SetStateReadsTheBypassWhereTheReaderEnded) {
  // Bytes: 1, 0, 1 as int32s plus the framework's trailing 0. The reader's position decides
  // which copy is the bypass value.
  const std::vector<std::uint8_t> bytes = {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  struct Case {
    int readerResult;
    bool ok;
    bool bypass;
  };
  for (const Case& c : {Case{0, true, true}, Case{4, true, false}, Case{8, true, true}, Case{12, true, false},
                        Case{-1, false, false}, Case{13, false, false}, Case{16, false, false}}) {
    plugin->readerResult = c.readerResult;
    controller->setParamNormalized(kBypassParamId, c.bypass ? 0.0 : 1.0);  // the opposite first
    auto* s = new vst3host::MemoryStream(bytes);
    const tresult r = component->setState(s);
    s->release();
    EXPECT_EQ(plugin->seenSize, 16) << "the reader sees the whole stream";
    EXPECT_EQ(r == kResultOk, c.ok) << c.readerResult;
    if (c.ok) {
      EXPECT_EQ(controller->getParamNormalized(kBypassParamId), c.bypass ? 1.0 : 0.0) << c.readerResult;
    }
  }
}

TEST_F(Binding, ChannelContextKeepsWhatTheHostSends) {
  void* obj = nullptr;
  ASSERT_EQ(unknown->queryInterface(ChannelContext::IInfoListener::iid.data(), &obj), kResultOk);
  auto* listener = static_cast<ChannelContext::IInfoListener*>(obj);
  auto* list = new vst3host::AttributeList();
  list->setString("channel name", u"Drums ü");
  list->setInt("channel index", 3);
  list->setInt("channel color", static_cast<int64>(0xFF112233u));
  EXPECT_EQ(listener->setChannelContextInfos(list), kResultOk);
  EXPECT_EQ(plugin->GetChannelContext().trackName, "Drums ü");
  EXPECT_EQ(plugin->GetChannelContext().trackIndex, 3);
  EXPECT_EQ(plugin->GetChannelContext().trackColour, 0xFF112233u);
  // A later call with the colour alone keeps the name and index.
  auto* colourOnly = new vst3host::AttributeList();
  colourOnly->setInt("channel color", 0);
  EXPECT_EQ(listener->setChannelContextInfos(colourOnly), kResultOk);
  EXPECT_EQ(plugin->GetChannelContext().trackName, "Drums ü");
  EXPECT_EQ(plugin->GetChannelContext().trackColour, 0u);
  EXPECT_EQ(listener->setChannelContextInfos(nullptr), kInvalidArgument);
  list->release();
  colourOnly->release();
  listener->release();
}

TEST_F(Binding, EditorGesturesReachTheHostAndHostChangesReachThePlugin) {
  auto* handler = new test_support::RecordingHandler();
  controller->setComponentHandler(handler);
  plugin->BeginInformHostOfParamChangeFromUI(0);
  plugin->SendParameterValueFromUI(0, 0.25);
  plugin->EndInformHostOfParamChangeFromUI(0);
  EXPECT_EQ(handler->Text(), " b0 p0=0.250000 e0");
  EXPECT_EQ(plugin->lastSource, iplug::kUI);
  EXPECT_DOUBLE_EQ(plugin->GetParam(0)->Value(), 0.25);
  plugin->SetLatency(64);
  EXPECT_EQ(handler->Text(), " b0 p0=0.250000 e0");
  EXPECT_EQ(handler->restarts, std::vector<int32>{8});

  // Host automation: the last point of a queue, before the block, with its offset.
  void* obj = nullptr;
  unknown->queryInterface(IAudioProcessor::iid.data(), &obj);
  auto* processor = static_cast<IAudioProcessor*>(obj);
  auto* changes = new vst3host::ParameterChanges();
  changes->Add(1, 3, 0.2);
  changes->Add(1, 9, 0.9);
  ProcessData data{};
  data.inputParameterChanges = changes;
  EXPECT_EQ(processor->process(data), kResultOk);
  EXPECT_EQ(plugin->GetParam(1)->Value(), 1.0);
  EXPECT_EQ(plugin->lastChange, 1);
  EXPECT_EQ(plugin->lastSource, iplug::kHost);
  EXPECT_EQ(plugin->lastOffset, 9);
  changes->release();
  processor->release();

  controller->setComponentHandler(nullptr);
  EXPECT_EQ(handler->RefCount(), 1u);
  handler->release();
}

#if !defined(_WIN32)
// Linux hosts drive the idle timer through their run loop; Windows has none.
TEST_F(Binding, IdleTimerRunsFromTheHostRunLoopUntilTerminate) {
  auto* host = new vst3host::HostApplication();
  auto* loop = new vst3host::RunLoop();
  host->Offer(Linux::IRunLoop::iid, loop);
  ASSERT_EQ(component->initialize(host), kResultOk);
  ASSERT_EQ(loop->TimerCount(), 1u);
  EXPECT_EQ(loop->IntervalOf(0), 20u);
  loop->Advance(100);
  EXPECT_EQ(plugin->idleCalls, 5);
  EXPECT_EQ(component->terminate(), kResultOk);
  EXPECT_EQ(loop->TimerCount(), 0u);
  loop->Advance(100);
  EXPECT_EQ(plugin->idleCalls, 5);
  EXPECT_EQ(plugin->GetHostName(), "ondivale-host");
  host->release();
  loop->release();
}
#else
// Windows: a thread timer of the initialising thread, served by its message loop.
TEST_F(Binding, IdleTimerRunsFromTheMessageLoopUntilTerminate) {
  const auto pump = [](int ms) {
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(ms);
    while (GetTickCount64() < end) {
      vst3host::DispatchPendingMessages();
      Sleep(1);
    }
  };
  auto* host = new vst3host::HostApplication();
  ASSERT_EQ(component->initialize(host), kResultOk);
  pump(200);
  EXPECT_GE(plugin->idleCalls, 2);
  EXPECT_EQ(component->terminate(), kResultOk);
  const int calls = plugin->idleCalls;
  pump(100);
  EXPECT_EQ(plugin->idleCalls, calls);
  host->release();
}
#endif

TEST_F(Binding, OfflineProcessModeSetsTheRenderingFlag) {
  void* obj = nullptr;
  unknown->queryInterface(IAudioProcessor::iid.data(), &obj);
  auto* processor = static_cast<IAudioProcessor*>(obj);
  ProcessSetup setup{kOffline, kSample32, 256, 44100.0};
  ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
  EXPECT_TRUE(plugin->GetRenderingOffline());
  EXPECT_EQ(plugin->GetSampleRate(), 44100.0);
  EXPECT_EQ(plugin->GetBlockSize(), 256);
  setup.processMode = kRealtime;
  ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
  EXPECT_FALSE(plugin->GetRenderingOffline());
  setup.sampleRate = 0.0;
  EXPECT_EQ(processor->setupProcessing(setup), kInvalidArgument);
  processor->release();
}

}  // namespace
