// Display texts of the parameters and the parameter table.

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

#include "plugin/ondivale.h"

namespace ondivale {
namespace {

TEST(Display, TextsOfTheDisplayFunctions) {
  struct Case {
    std::string (*f)(double);
    double value;
    const char* text;
  };
  const Case cases[] = {
      {DisplayCrossover, 999.6, "1000 Hz"},       {DisplayCrossover, 1000, "1.00 kHz"},
      {DisplayCrossover, 16000, "16.00 kHz"},     {DisplayCrossover, 60, "60 Hz"},
      {DisplayCrossover, 1234.5, "1.23 kHz"},     {DisplayCorrectSpeed, 9.96, "10.0 s"},
      {DisplayCorrectSpeed, 10, "10 s"},          {DisplayCorrectSpeed, 2, "2.0 s"},
      {DisplayCorrectSpeed, 60, "60 s"},          {DisplayFrozenGain, 0, "+0.00 dB"},
      {DisplayFrozenGain, -0.004, "-0.00 dB"},    {DisplayFrozenGain, 12.345, "+12.35 dB"},
      {DisplayFrozenGain, -24, "-24.00 dB"},      {DisplayCorrectAmount, 50, "50 %"},
      {DisplayCorrectAmount, 0, "0 %"},           {DisplayLoudnessTarget, -14, "-14.0 LUFS"},
      {DisplayLoudnessTarget, -36, "-36.0 LUFS"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.f(c.value), c.text) << c.value;
}

TEST(Display, TextsIgnoreTheProcessLocale) {
  // Hosts call setlocale; a comma as decimal separator must not reach the texts.
  const char* chosen = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  // setlocale returns null and changes nothing when a locale is not installed, so a second one
  // with a decimal comma is tried.
  if (!chosen) chosen = std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
  EXPECT_EQ(DisplayCrossover(2500), "2.50 kHz");
  EXPECT_EQ(DisplayFrozenGain(-1.5), "-1.50 dB");
  // The locale belongs to the whole process; left as it is, it would reach the tests that run
  // later.
  std::setlocale(LC_NUMERIC, "C");
}

TEST(Parameters, TableOfKindsRangesDefaultsAndShapes) {
  Ondivale plugin{iplug::InstanceInfo{}};
  using iplug::IParam;
  struct Row {
    int index;
    const char* name;
    IParam::EParamType type;
    double def, min, max, step;
    IParam::Shape::Kind shape;
    IParam::EParamUnit unit;
  };
  const Row rows[] = {
      {kBypass, "Bypass", IParam::kTypeBool, 0, 0, 1, 1, IParam::Shape::kLinear, IParam::kUnitCustom},
      {kLoudnessTarget, "Loudness Target", IParam::kTypeDouble, -14, -36, -6, 0.5, IParam::Shape::kLinear,
       IParam::kUnitCustom},
      {kLowCrossover, "Low Crossover", IParam::kTypeDouble, 200, 60, 800, 1, IParam::Shape::kExp,
       IParam::kUnitFrequency},
      {kHighCrossover, "High Crossover", IParam::kTypeDouble, 6000, 1500, 16000, 10, IParam::Shape::kExp,
       IParam::kUnitFrequency},
      {kCorrect, "Correct", IParam::kTypeBool, 0, 0, 1, 1, IParam::Shape::kLinear, IParam::kUnitCustom},
      {kCorrectTilt, "Correct Tilt", IParam::kTypeDouble, 50, 0, 100, 1, IParam::Shape::kLinear,
       IParam::kUnitPercentage},
      {kCorrectLow, "Correct Low", IParam::kTypeDouble, 50, 0, 100, 1, IParam::Shape::kLinear, IParam::kUnitPercentage},
      {kCorrectLoMid, "Correct Lo-Mid", IParam::kTypeDouble, 50, 0, 100, 1, IParam::Shape::kLinear,
       IParam::kUnitPercentage},
      {kCorrectHigh, "Correct High", IParam::kTypeDouble, 50, 0, 100, 1, IParam::Shape::kLinear,
       IParam::kUnitPercentage},
      {kCorrectSpeed, "Correct Speed", IParam::kTypeDouble, 15, 2, 60, 0.1, IParam::Shape::kExp, IParam::kUnitSeconds},
      {kFreeze, "Freeze", IParam::kTypeBool, 0, 0, 1, 1, IParam::Shape::kLinear, IParam::kUnitCustom},
      {kFrozenTilt, "Frozen Tilt", IParam::kTypeDouble, 0, -24, 24, 0.01, IParam::Shape::kLinear, IParam::kUnitDB},
      {kFrozenLow, "Frozen Low", IParam::kTypeDouble, 0, -24, 24, 0.01, IParam::Shape::kLinear, IParam::kUnitDB},
      {kFrozenLoMid, "Frozen Lo-Mid", IParam::kTypeDouble, 0, -24, 24, 0.01, IParam::Shape::kLinear, IParam::kUnitDB},
      {kFrozenHigh, "Frozen High", IParam::kTypeDouble, 0, -24, 24, 0.01, IParam::Shape::kLinear, IParam::kUnitDB},
      {kMidCrossover, "Mid Crossover", IParam::kTypeDouble, 2000, 400, 6000, 10, IParam::Shape::kExp,
       IParam::kUnitFrequency},
      {kCorrectHiMid, "Correct Hi-Mid", IParam::kTypeDouble, 50, 0, 100, 1, IParam::Shape::kLinear,
       IParam::kUnitPercentage},
      {kFrozenHiMid, "Frozen Hi-Mid", IParam::kTypeDouble, 0, -24, 24, 0.01, IParam::Shape::kLinear, IParam::kUnitDB},
  };
  ASSERT_EQ(plugin.NParams(), kNumParams);
  ASSERT_EQ(std::size(rows), static_cast<std::size_t>(kNumParams));
  for (const Row& r : rows) {
    const IParam* p = plugin.GetParam(r.index);
    SCOPED_TRACE(r.name);
    EXPECT_EQ(p->GetName(), r.name);
    EXPECT_EQ(p->GetLabel(), "");
    EXPECT_EQ(p->GetGroup(), "");
    EXPECT_EQ(p->Type(), r.type);
    EXPECT_EQ(p->GetDefault(), r.def);
    EXPECT_EQ(p->Value(), r.def);
    EXPECT_EQ(p->GetMin(), r.min);
    EXPECT_EQ(p->GetMax(), r.max);
    EXPECT_EQ(p->GetStep(), r.step);
    EXPECT_EQ(p->ShapeKind(), r.shape);
    if (r.type == IParam::kTypeDouble) {
      EXPECT_EQ(p->Unit(), r.unit);
    }
  }
  EXPECT_EQ(plugin.GetParam(kBypass)->DisplayText(0), "off");
  EXPECT_EQ(plugin.GetParam(kFreeze)->DisplayText(1), "on");
  // The exponential shape: v maps to min (max / min)^v.
  EXPECT_NEAR(plugin.GetParam(kHighCrossover)->FromNormalized(0.5), std::sqrt(1500.0 * 16000.0), 1e-9);
}

// Plain numbers are used on purpose of the check: constants from the enum would move along with a
// renumbering and hide it. The order is that of the bands, not of the indices, which is why 16
// stands between 7 and 8.
TEST(Parameters, BandOrderTables) {
  EXPECT_EQ(kAmountParams, (std::array<int, 5>{5, 6, 7, 16, 8}));
  EXPECT_EQ(kFrozenParams, (std::array<int, 5>{11, 12, 13, 17, 14}));
  // The same as kFrozenParams without its first entry, 11; the two must stay in step.
  EXPECT_EQ(kFrozenBandParams, (std::array<int, 4>{12, 13, 17, 14}));
  // Index 15 sits between 2 and 3, so code that walks the crossovers must go through this table
  // and not count upwards from 2.
  EXPECT_EQ(kCrossoverParams, (std::array<int, 3>{2, 15, 3}));
}

}  // namespace
}  // namespace ondivale
