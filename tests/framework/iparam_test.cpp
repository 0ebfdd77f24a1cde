// Parameters: shapes, steps, constrain and the plain parameter form.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "framework/plugin/plug_vst3.h"

namespace iplug {
namespace {

TEST(IParam, LinearAndExponentialShapes) {
  IParam lin, exp;
  lin.InitDouble("Lin", 0, -24, 24, 0.01);
  exp.InitDouble("Exp", 200, 60, 800, 1, "", IParam::kFlagsNone, "", IParam::ShapeExp());
  EXPECT_DOUBLE_EQ(lin.ToNormalized(0), 0.5);
  EXPECT_DOUBLE_EQ(lin.FromNormalized(0.25), -12);
  EXPECT_NEAR(exp.FromNormalized(0.5), std::sqrt(60.0 * 800.0), 1e-9);
  EXPECT_NEAR(exp.ToNormalized(std::sqrt(60.0 * 800.0)), 0.5, 1e-12);
  EXPECT_EQ(exp.ToNormalized(10), 0.0);
  EXPECT_EQ(exp.ToNormalized(1e9), 1.0);
  EXPECT_EQ(exp.FromNormalized(-1), 60);
  EXPECT_EQ(exp.FromNormalized(2), 800);
  for (double v : {60.0, 123.4, 777.0}) EXPECT_NEAR(exp.FromNormalized(exp.ToNormalized(v)), v, 1e-9);
}

TEST(IParam, ConstrainRoundsSteppedValuesThenClamps) {
  IParam b, d;
  b.InitBool("B", false);
  d.InitDouble("D", 50, 0, 100, 1);
  EXPECT_EQ(b.Constrain(0.4), 0.0);
  EXPECT_EQ(b.Constrain(0.6), 1.0);
  EXPECT_EQ(b.Constrain(7), 1.0);
  EXPECT_EQ(b.StepCount(), 1);
  EXPECT_EQ(d.Constrain(50.4), 50.4);  // continuous: the step is for display and hosts only
  EXPECT_EQ(d.Constrain(-5), 0.0);
  EXPECT_EQ(d.Constrain(NAN), 50.0);
  EXPECT_EQ(d.StepCount(), 0);
  d.Set(1e300);
  EXPECT_EQ(d.Value(), 100.0);
  EXPECT_EQ(b.DisplayText(1), "on");
  EXPECT_EQ(b.DisplayText(0), "off");
  double v = 0;
  EXPECT_TRUE(b.TextToValue("on", v));
  EXPECT_EQ(v, 1.0);
  EXPECT_TRUE(d.TextToValue(" 42.5", v));
  EXPECT_EQ(v, 42.5);
  EXPECT_FALSE(d.TextToValue("abc", v));
}

TEST(IParam, FormatFixedIsPrintfInTheCLocale) {
  EXPECT_EQ(FormatFixed(999.6, 0), "1000");
  EXPECT_EQ(FormatFixed(-0.004, 2, true), "-0.00");
  EXPECT_EQ(FormatFixed(0.0, 2, true), "+0.00");
  EXPECT_EQ(FormatFixed(2.675, 2), "2.67");  // the binary value lies below 2.675
  EXPECT_EQ(FormatFixed(0.125, 2), "0.12");  // exact ties round to even, as printf does
}

struct RecordingPlugin : IPlugVST3 {
  static Config MakeTestConfig() {
    Config c;
    c.nParams = 18;
    c.channelIOStr = "1-1 2-2";
    return c;
  }
  RecordingPlugin() : IPlugVST3(InstanceInfo{}, MakeTestConfig()) {
    for (int i = 0; i < NParams(); ++i) GetParam(i)->InitDouble("P", 0, -1000, 1000, 0.01);
  }
  void OnParamChange(int paramIdx, EParamSource source, int sampleOffset) override {
    changes.push_back({paramIdx, source, sampleOffset});
  }
  struct Change {
    int idx;
    EParamSource source;
    int offset;
  };
  std::vector<Change> changes;
};

TEST(IPluginBase, PlainParameterFormReadsWhatFitsAndAnnouncesARecall) {
  RecordingPlugin p;
  IByteChunk full;
  for (int i = 0; i < 18; ++i) {
    const double v = i + 0.5;
    full.Put(&v);
  }
  EXPECT_EQ(p.UnserializeParams(full, 0), 144);
  EXPECT_EQ(p.GetParam(17)->Value(), 17.5);
  ASSERT_EQ(p.changes.size(), 18u);
  EXPECT_EQ(p.changes[3].source, kPresetRecall);
  EXPECT_EQ(p.changes[3].offset, -1);

  // 100 bytes: parameters 0 to 11 are set, 12 to 17 keep their values, the result is -1.
  RecordingPlugin q;
  for (int i = 0; i < 18; ++i) q.GetParam(i)->Set(-7);
  IByteChunk part;
  part.PutBytes(full.GetData(), 100);
  EXPECT_EQ(q.UnserializeParams(part, 0), -1);
  EXPECT_EQ(q.GetParam(11)->Value(), 11.5);
  EXPECT_EQ(q.GetParam(12)->Value(), -7);
  EXPECT_EQ(q.GetParam(17)->Value(), -7);
  EXPECT_EQ(q.changes.size(), 18u);

  IByteChunk round;
  ASSERT_TRUE(p.SerializeParams(round));
  ASSERT_EQ(round.Size(), 144);
  EXPECT_EQ(std::memcmp(round.GetData(), full.GetData(), 144), 0);
}

TEST(IPlugVST3, ChannelIOText) {
  const auto ios = ParseChannelIO("1-1 2-2  x-3 4-");
  ASSERT_EQ(ios.size(), 2u);
  EXPECT_EQ(ios[1].inputs, 2);
  EXPECT_EQ(ios[1].outputs, 2);
}

}  // namespace
}  // namespace iplug
