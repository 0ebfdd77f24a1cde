// The parameter list and its display texts, read through the built module.

#include <algorithm>
#include <cmath>

#include "module_fixture.h"

namespace moduletest {
namespace {

using namespace iplug::vst3;

struct Expected {
  const char* title;
  int32 stepCount;
  double defaultPlain;
};

const Expected kParams[] = {
    {"Bypass", 1, 0},          {"Loudness Target", 0, -14}, {"Low Crossover", 0, 200}, {"High Crossover", 0, 6000},
    {"Correct", 1, 0},         {"Correct Tilt", 0, 50},     {"Correct Low", 0, 50},    {"Correct Lo-Mid", 0, 50},
    {"Correct High", 0, 50},   {"Correct Speed", 0, 15},    {"Freeze", 1, 0},          {"Frozen Tilt", 0, 0},
    {"Frozen Low", 0, 0},      {"Frozen Lo-Mid", 0, 0},     {"Frozen High", 0, 0},     {"Mid Crossover", 0, 2000},
    {"Correct Hi-Mid", 0, 50}, {"Frozen Hi-Mid", 0, 0},
};

TEST_F(ModuleTest, ParameterListInOrderWithHostBypassLast) {
  const auto params = plugin.Parameters();
  ASSERT_EQ(params.size(), 19u);
  for (std::size_t i = 0; i < 18; ++i) {
    SCOPED_TRACE(kParams[i].title);
    EXPECT_EQ(params[i].id, i);
    EXPECT_EQ(params[i].title, kParams[i].title);
    EXPECT_EQ(params[i].units, "");
    EXPECT_EQ(params[i].stepCount, kParams[i].stepCount);
    EXPECT_EQ(params[i].flags, ParameterInfo::kCanAutomate);
    EXPECT_NEAR(plugin.Controller()->normalizedParamToPlain(params[i].id, params[i].defaultNormalised),
                kParams[i].defaultPlain, 1e-9);
  }
  EXPECT_EQ(params[18].flags, ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass);
  EXPECT_EQ(params[18].stepCount, 1);
}

TEST_F(ModuleTest, DisplayTexts) {
  struct Case {
    ParamID id;
    double plain;
    const char* text;
  };
  // Values away from a display boundary: the exact boundaries are the display functions' own
  // tests, since a value that travels through the normalised form may land a hair below them.
  const Case cases[] = {
      {15, 999.6, "1000 Hz"},
      {3, 16000, "16.00 kHz"},
      {2, 200, "200 Hz"},
      {15, 2500, "2.50 kHz"},
      {9, 9.96, "10.0 s"},
      {9, 15, "15 s"},
      {9, 2, "2.0 s"},
      {11, 0, "+0.00 dB"},
      {12, -0.004, "-0.00 dB"},
      {17, 3.5, "+3.50 dB"},
      {5, 50, "50 %"},
      {16, 100, "100 %"},
      {1, -14, "-14.0 LUFS"},
      {1, -6, "-6.0 LUFS"},
      {0, 0, "off"},
      {0, 1, "on"},
      {4, 1, "on"},
      {10, 0, "off"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const double n = plugin.Controller()->plainParamToNormalized(c.id, c.plain);
    EXPECT_NEAR(plugin.Controller()->normalizedParamToPlain(c.id, n), c.plain,
                1e-9 * std::max(1.0, std::fabs(c.plain)));
    EXPECT_EQ(plugin.DisplayText(c.id, n), c.text);
  }
}

TEST_F(ModuleTest, ShapesAndRanges) {
  IEditController* e = plugin.Controller();
  // Exponential crossovers: the middle of the travel is the geometric mean of the range.
  EXPECT_NEAR(e->normalizedParamToPlain(2, 0.5), std::sqrt(60.0 * 800.0), 0.51);
  EXPECT_NEAR(e->normalizedParamToPlain(15, 0.0), 400.0, 1e-9);
  EXPECT_NEAR(e->normalizedParamToPlain(3, 1.0), 16000.0, 1e-9);
  EXPECT_NEAR(e->normalizedParamToPlain(9, 0.5), std::sqrt(2.0 * 60.0), 0.06);
  // Linear ones.
  EXPECT_NEAR(e->normalizedParamToPlain(1, 0.5), -21.0, 1e-9);
  EXPECT_NEAR(e->normalizedParamToPlain(11, 0.25), -12.0, 1e-9);
  // Out-of-range values are clamped.
  EXPECT_EQ(e->plainParamToNormalized(5, 150.0), 1.0);
  EXPECT_EQ(e->plainParamToNormalized(5, -3.0), 0.0);
  // Text to value.
  TChar text[128] = u"-20.5";
  double n = 0;
  ASSERT_EQ(e->getParamValueByString(1, text, n), kResultOk);
  EXPECT_NEAR(e->normalizedParamToPlain(1, n), -20.5, 1e-9);
  TChar bad[128] = u"loud";
  EXPECT_NE(e->getParamValueByString(1, bad, n), kResultOk);
}

}  // namespace
}  // namespace moduletest
