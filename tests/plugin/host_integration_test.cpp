// Host track colour (REAPER and the channel context), accent colours and the editor size rules.

#include <gtest/gtest.h>

#include <cstring>

#include "plugin/ondivale.h"
#include "tools/hostlib/host.h"
#include "tests/support/ondivale_probe.h"

namespace ondivale {
namespace {

// A REAPER-like host context offering the three track functions.
struct FakeReaper : vst3host::RefCounted<IReaperHostApplication> {
  static inline double customColour = 0.0;
  static inline int colourCalls = 0;
  static inline int lastNative = -1;
  static double GetValue(void* track, const char* attr) {
    (void)track;
    return std::strcmp(attr, "I_CUSTOMCOLOR") == 0 ? customColour : 7.0;
  }
  static void FromNative(int native, int* r, int* g, int* b) {
    ++colourCalls;
    lastNative = native;
    *r = native & 0xFF;
    *g = (native >> 8) & 0xFF;
    *b = (native >> 16) & 0xFF;
  }
  static bool GetSetString(void*, const char*, char* buf, bool) {
    std::strcpy(buf, "Vocals");
    return true;
  }
  iplug::vst3::tresult VST3_API queryInterface(const iplug::vst3::TUID queried, void** obj) override {
    if (IReaperHostApplication::iid.Matches(queried) || iplug::vst3::FUnknown::iid.Matches(queried)) {
      addRef();
      *obj = static_cast<IReaperHostApplication*>(this);
      return iplug::vst3::kResultOk;
    }
    *obj = nullptr;
    return iplug::vst3::kNoInterface;
  }
  void* VST3_API getReaperApi(iplug::vst3::FIDString name) override {
    if (std::strcmp(name, "GetSetMediaTrackInfo_String") == 0) return reinterpret_cast<void*>(&GetSetString);
    if (std::strcmp(name, "GetMediaTrackInfo_Value") == 0) return reinterpret_cast<void*>(&GetValue);
    if (std::strcmp(name, "ColorFromNative") == 0) return reinterpret_cast<void*>(&FromNative);
    return nullptr;
  }
  void* VST3_API getReaperParent(iplug::vst3::uint32 w) override { return w == 1 ? this : nullptr; }
  void* VST3_API reaperExtended(iplug::vst3::uint32, void*, void*, void*) override { return nullptr; }
};

class HostIntegration : public ::testing::Test {
 protected:
  // The test framework builds a new fixture for each test, so each starts with a fresh plug-in.
  Ondivale plugin{iplug::InstanceInfo{}};
};

TEST_F(HostIntegration, ReaperCustomColourBitDecidesBetweenReaperAndChannelContext) {
  auto* reaper = new FakeReaper();
  ASSERT_EQ(plugin.initialize(reaper), 0);
  ASSERT_EQ(Probe(plugin).reaperHost(), static_cast<IReaperHostApplication*>(reaper));
  EXPECT_NE(Probe(plugin).reaperGetSetMediaTrackInfoString(), nullptr);
  EXPECT_NE(Probe(plugin).reaperGetMediaTrackInfoValue(), nullptr);
  EXPECT_NE(Probe(plugin).reaperColorFromNative(), nullptr);
  plugin.MutableChannelContext().trackColour = 0xFF102030;

  // Bit 0x1000000 set: the low 24 bits go to ColorFromNative.
  FakeReaper::customColour = static_cast<double>(0x1000000 | 0x332211);
  FakeReaper::colourCalls = 0;
  int r = -1, g = -1, b = -1;
  ASSERT_TRUE(plugin.HostTrackColour(r, g, b));
  EXPECT_EQ(FakeReaper::lastNative, 0x332211);
  EXPECT_EQ(FakeReaper::colourCalls, 1);
  EXPECT_EQ(r, 0x11);
  EXPECT_EQ(g, 0x22);
  EXPECT_EQ(b, 0x33);

  // Bit clear: no REAPER colour, the channel context answers.
  FakeReaper::customColour = static_cast<double>(0x332211);
  ASSERT_TRUE(plugin.HostTrackColour(r, g, b));
  EXPECT_EQ(FakeReaper::colourCalls, 1);
  EXPECT_EQ(r, 0x10);
  EXPECT_EQ(g, 0x20);
  EXPECT_EQ(b, 0x30);

  // A second initialize does not leak the first reference.
  ASSERT_EQ(plugin.initialize(reaper), 0);
  EXPECT_EQ(reaper->RefCount(), 2u);
  reaper->release();
}

TEST_F(HostIntegration, HostsWithoutReaperUseTheChannelContextOnly) {
  auto* host = new vst3host::HostApplication();
  ASSERT_EQ(plugin.initialize(host), 0);
  EXPECT_EQ(Probe(plugin).reaperHost(), nullptr);
  host->release();
  int r = 0, g = 0, b = 0;
  EXPECT_FALSE(plugin.HostTrackColour(r, g, b));            // no colour at all
  plugin.MutableChannelContext().trackColour = 0x00FF0000;  // pure red with alpha 0
  EXPECT_FALSE(plugin.HostTrackColour(r, g, b));
  const auto a = plugin.AccentColour(255);
  EXPECT_EQ(a.r, 21);
  EXPECT_EQ(a.g, 232);
  EXPECT_EQ(a.b, 121);
}

TEST_F(HostIntegration, AccentColourTable) {
  struct Case {
    int mode;
    std::uint32_t channelColour;
    int r, g, b;
  };
  const Case cases[] = {
      {5, 0xFF000000, 21, 232, 121},   // black: luminance below 1
      {5, 0xFFFFFFFF, 200, 200, 200},  // white: scaled down to 200
      {5, 0xFF0000FF, 0, 0, 255},      // pure blue: scaled up, blue clamped
      {5, 0x00FF0000, 21, 232, 121},   // alpha 0: no host colour
      {5, 0xFF808080, 128, 128, 128},  // inside the range: unchanged
      {7, 0xFFFFFFFF, 21, 232, 121},   // out-of-range mode counts as 0 (Green)
      {-1, 0, 21, 232, 121},
      {1, 0xFFFFFFFF, 233, 21, 90},
      {2, 0, 255, 122, 0},
      {3, 0, 0, 184, 255},
      {4, 0, 134, 0, 255},
  };
  for (const Case& c : cases) {
    Probe(plugin).accentColourMode().store(c.mode);
    plugin.MutableChannelContext().trackColour = c.channelColour;
    const auto a = plugin.AccentColour(128);
    EXPECT_EQ(a.a, 128);
    EXPECT_EQ(a.r, c.r) << c.mode << " " << std::hex << c.channelColour;
    EXPECT_EQ(a.g, c.g) << c.mode << " " << std::hex << c.channelColour;
    EXPECT_EQ(a.b, c.b) << c.mode << " " << std::hex << c.channelColour;
  }
}

TEST(Colours, ComplementaryAccent) {
  int r = 0, g = 0, b = 0;
  ComplementaryAccentColour(21, 232, 121, r, g, b);
  // Hue 148.4 turned to 328.4 degrees: about 232, 21, 132, already inside the luminance range.
  EXPECT_EQ(r, 232);
  EXPECT_EQ(g, 21);
  EXPECT_NEAR(b, 132, 1);
  for (const auto& grey :
       {std::array<int, 3>{128, 128, 128}, std::array<int, 3>{0, 0, 0}, std::array<int, 3>{130, 120, 125}}) {
    ComplementaryAccentColour(grey[0], grey[1], grey[2], r, g, b);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 157);
    EXPECT_EQ(b, 46);
  }
}

TEST(Colours, NormaliseLuminance) {
  int r = 0, g = 0, b = 0;
  // Black returns false and stays as it is, since no factor can make zero brighter.
  EXPECT_FALSE(NormaliseLuminance(r, g, b));
  EXPECT_EQ(r + g + b, 0);
  r = 255, g = 255, b = 255;
  EXPECT_TRUE(NormaliseLuminance(r, g, b));
  EXPECT_EQ(r, 200);
  r = 0, g = 0, b = 255;
  // Scaling multiplies the channels, so the zeros stay zero and blue, already at 255, is clamped
  // there.
  EXPECT_TRUE(NormaliseLuminance(r, g, b));
  EXPECT_EQ(b, 255);
  EXPECT_EQ(r, 0);
  r = 100, g = 100, b = 100;
  // Returns true though nothing changes, so the result does not mean that the colour was altered.
  EXPECT_TRUE(NormaliseLuminance(r, g, b));
  EXPECT_EQ(r, 100);
}

TEST_F(HostIntegration, ConstrainEditorResize) {
  struct Case {
    float scale;
    int w, h;
    int outW, outH;
    bool ok;
  };
  const Case cases[] = {
      {1.0f, 1000, 500, 800, 500, false},    {1.0f, 640, 400, 640, 400, true},  {1.5f, 2000, 1000, 1600, 1000, false},
      {1.0f, 2000, 1000, 1280, 800, false},  {1.0f, 100, 100, 480, 300, false}, {1.0f, 1280, 800, 1280, 800, true},
      {0.75f, 1600, 1000, 1280, 800, false},  // the largest size never shrinks
      {1.0f, 800, 600, 800, 500, false},
  };
  for (const Case& c : cases) {
    Probe(plugin).screenScale() = c.scale;
    int w = c.w, h = c.h;
    EXPECT_EQ(plugin.ConstrainEditorResize(w, h), c.ok) << c.w << "x" << c.h << " at " << c.scale;
    EXPECT_EQ(w, c.outW) << c.w << "x" << c.h << " at " << c.scale;
    EXPECT_EQ(h, c.outH) << c.w << "x" << c.h << " at " << c.scale;
  }
}

TEST_F(HostIntegration, ParentWindowResizeActsOnlyWithAnEditor) {
  plugin.OnParentWindowResize(960, 600);
  EXPECT_EQ(plugin.GetEditorWidth(), 640);  // no editor: nothing happens

  // Stand in for an open editor drawing at scale 1 on a screen of scale 1.
  int dummy = 0;
  // The address only marks an editor as present; an int is no IGraphics, so the calls below must
  // not reach into it.
  plugin.SetUI(reinterpret_cast<iplug::igraphics::IGraphics*>(&dummy));
  plugin.SetEditorScales(1.0f, 1.0f);
  std::vector<float> resized;
  // Applies the scale as well as recording it, so that the second resize finds the editor already
  // at its size.
  plugin.mResizeEditorFunc = [&](float s) {
    resized.push_back(s);
    plugin.SetEditorScales(1.0f, s);
  };
  plugin.OnParentWindowResize(960, 600);
  ASSERT_EQ(resized.size(), 1u);
  // 960 / 640 and 600 / 400 both give 1.5.
  EXPECT_FLOAT_EQ(resized[0], 1.5f);
  EXPECT_EQ(plugin.GetEditorWidth(), 960);
  EXPECT_EQ(plugin.GetEditorHeight(), 600);
  plugin.OnParentWindowResize(960, 600);  // already at 1.5
  EXPECT_EQ(resized.size(), 1u);
  // The fixture's plug-in outlives dummy, so the pointer has to be cleared before the test body
  // ends.
  plugin.SetUI(nullptr);
}

}  // namespace
}  // namespace ondivale
