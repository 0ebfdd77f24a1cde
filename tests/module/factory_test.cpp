// Factory, class information and the single-component queries, read through the built module.

#include <cstring>

#include "module_fixture.h"

namespace moduletest {
namespace {

using namespace iplug::vst3;

TEST_F(ModuleTest, FactoryInfoNamesTheMakerAndUnicode) {
  PFactoryInfo info{};
  ASSERT_EQ(module.Factory()->getFactoryInfo(&info), kResultOk);
  EXPECT_STREQ(info.vendor, "Tessivar");
  EXPECT_STREQ(info.email, "");
  EXPECT_EQ(info.flags, 16);
  ASSERT_NE(module.Factory3(), nullptr);
}

// Reads the one class through the narrow and the wide structure and expects the same name,
// versions and identifier from both.
TEST_F(ModuleTest, ClassInformation) {
  PClassInfo2 info{};
  ASSERT_EQ(module.Factory2()->getClassInfo2(0, &info), kResultOk);
  // The four words F2AEE70D 00DE4F4E "Tsvr" "TsOd", in this platform's byte order.
  const Uid expected = Uid::FromWords(0xF2AEE70D, 0x00DE4F4E, 0x54737672, 0x54734F64);
  // The identifier is raw bytes and contains a zero (the second word starts with 00), so a string
  // comparison would stop early.
  EXPECT_EQ(std::memcmp(info.cid, expected.data(), 16), 0);
  // The text form lists the words in reading order, whatever byte order the platform stores.
  EXPECT_EQ(vst3host::UidText(expected), "F2AEE70D00DE4F4E5473767254734F64");
  EXPECT_EQ(info.cardinality, 0x7FFFFFFF);
  EXPECT_STREQ(info.category, "Audio Module Class");
  EXPECT_STREQ(info.name, "Ondivale");
  EXPECT_EQ(info.classFlags, 2u);
  EXPECT_STREQ(info.subCategories, "Fx|Analyzer|Mastering");
  EXPECT_STREQ(info.vendor, "");
  EXPECT_STREQ(info.version, "0.4.17");
  EXPECT_STREQ(info.sdkVersion, "VST 3.8.1");

  PClassInfoW w{};
  ASSERT_EQ(module.Factory3()->getClassInfoUnicode(0, &w), kResultOk);
  // The wide fields are char16_t arrays; wrapping them in a string compares their contents and not
  // their addresses.
  EXPECT_EQ(std::u16string(w.name), u"Ondivale");
  EXPECT_EQ(std::u16string(w.version), u"0.4.17");
  EXPECT_EQ(std::u16string(w.sdkVersion), u"VST 3.8.1");
  EXPECT_EQ(std::memcmp(w.cid, expected.data(), 16), 0);

  // Index 1 is one past the only class, so the call has to fail. info has been checked by now and
  // merely lends its memory.
  EXPECT_NE(module.Factory()->getClassInfo(1, reinterpret_cast<PClassInfo*>(&info)), kResultOk);
}

TEST_F(ModuleTest, UnknownClassOrInterfaceGivesNoInstance) {
  // A non-null start value shows that the failing call itself clears the pointer. It is set again
  // before the second attempt for the same reason.
  void* obj = reinterpret_cast<void*>(1);
  const Uid other = Uid::FromWords(1, 2, 3, 4);
  EXPECT_EQ(module.Factory()->createInstance(other.data(), IComponent::iid.data(), &obj), kNoInterface);
  EXPECT_EQ(obj, nullptr);
  obj = reinterpret_cast<void*>(1);
  // This time the class is known, but the requested interface is one that the class does not
  // offer.
  EXPECT_EQ(module.Factory()->createInstance(cid.data(), IPluginFactory::iid.data(), &obj), kNoInterface);
  EXPECT_EQ(obj, nullptr);
}

TEST_F(ModuleTest, SingleComponentAnswersItsInterfacesAndRefusesConnection) {
  for (const Uid* iid :
       {&FUnknown::iid, &IPluginBase::iid, &IComponent::iid, &IAudioProcessor::iid, &IEditController::iid,
        &IProcessContextRequirements::iid, &ChannelContext::IInfoListener::iid}) {
    void* obj = nullptr;
    ASSERT_EQ(plugin.Component()->queryInterface(iid->data(), &obj), kResultOk) << vst3host::UidText(*iid);
    ASSERT_NE(obj, nullptr);
    static_cast<FUnknown*>(obj)->release();
  }
  void* obj = reinterpret_cast<void*>(1);
  EXPECT_EQ(plugin.Component()->queryInterface(IConnectionPointId::iid.data(), &obj), kNoInterface);
  EXPECT_EQ(obj, nullptr);

  // The FUnknown identity is the same object whichever interface it is asked from.
  void* a = nullptr;
  void* b = nullptr;
  plugin.Component()->queryInterface(FUnknown::iid.data(), &a);
  plugin.Controller()->queryInterface(FUnknown::iid.data(), &b);
  EXPECT_EQ(a, b);
  static_cast<FUnknown*>(a)->release();
  static_cast<FUnknown*>(b)->release();

  TUID controller{};
  EXPECT_NE(plugin.Component()->getControllerClassId(controller), kResultOk);
  void* req = nullptr;
  ASSERT_EQ(plugin.Component()->queryInterface(IProcessContextRequirements::iid.data(), &req), kResultOk);
  EXPECT_EQ(static_cast<IProcessContextRequirements*>(req)->getProcessContextRequirements(), 0u);
  static_cast<FUnknown*>(req)->release();
}

// Each round starts with terminate because SetUp hands over an initialised plug-in, and ends
// initialised again, as TearDown would find it after any other test.
TEST_F(ModuleTest, RepeatedInitializeAndTerminate) {
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(plugin.Component()->terminate(), kResultOk);
    ASSERT_EQ(plugin.Component()->initialize(host), kResultOk);
    std::string error;
    // The rate differs in each round, from 44100 to 44104, so every Prepare gets a new value.
    ASSERT_TRUE(plugin.Prepare(2, 44100.0 + i, 256, kSample32, kRealtime, error)) << error;
    plugin.Unprepare();
  }
}

TEST_F(ModuleTest, BusesAcceptMonoAndStereoOnly) {
  IAudioProcessor* p = plugin.Processor();
  struct Case {
    SpeakerArrangement in, out;
    int32 numIns, numOuts;
    bool accepted;
  };
  const Case cases[] = {
      {SpeakerArr::kMono, SpeakerArr::kMono, 1, 1, true},
      {SpeakerArr::kStereo, SpeakerArr::kStereo, 1, 1, true},
      {SpeakerArr::kMono, SpeakerArr::kStereo, 1, 1, false},
      {SpeakerArr::kStereo, SpeakerArr::kMono, 1, 1, false},
      {0x3F, 0x3F, 1, 1, false},
      {SpeakerArr::kEmpty, SpeakerArr::kEmpty, 1, 1, false},
      {SpeakerArr::kStereo, SpeakerArr::kStereo, 2, 1, false},
  };
  for (const Case& c : cases) {
    // Two entries, because the last case announces two input buses; the other cases use only the
    // first.
    SpeakerArrangement ins[2] = {c.in, c.in};
    SpeakerArrangement outs[1] = {c.out};
    const tresult r = p->setBusArrangements(ins, c.numIns, outs, c.numOuts);
    EXPECT_EQ(r == kResultTrue, c.accepted) << c.in << " " << c.out;
    SpeakerArrangement now = 0;
    // Read after refusals too: whichever arrangement is then in force, the bus information must
    // give the matching channel count.
    ASSERT_EQ(p->getBusArrangement(kOutput, 0, now), kResultOk);
    BusInfo bus{};
    ASSERT_EQ(plugin.Component()->getBusInfo(kAudio, kOutput, 0, bus), kResultOk);
    EXPECT_EQ(bus.channelCount, now == SpeakerArr::kMono ? 1 : 2);
    // After a refusal the test leaves open which arrangement is current; only an accepted request
    // must be in force exactly.
    if (c.accepted) {
      EXPECT_EQ(now, c.in);
    }
  }
  EXPECT_EQ(plugin.Component()->getBusCount(kEvent, kInput), 0);
  EXPECT_EQ(p->canProcessSampleSize(kSample32), kResultTrue);
  EXPECT_EQ(p->canProcessSampleSize(kSample64), kResultTrue);
  // Zero latency goes with the sample-exact comparison in the audio tests, where a delayed output
  // would fail.
  EXPECT_EQ(p->getLatencySamples(), 0u);
  EXPECT_EQ(p->getTailSamples(), 0u);
}

}  // namespace
}  // namespace moduletest
