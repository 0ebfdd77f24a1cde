#include "engine/frequency_grid.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ondivale::dsp {
namespace {

TEST(FrequencyGrid, PointsAreTwentyTimesThousandToTheFraction) {
  for (int i = 0; i < kGridPoints; ++i) {
    const double expected = 20.0 * std::pow(1000.0, i / 179.0);
    EXPECT_NEAR(FrequencyGrid::Frequency(i), expected, expected * 1e-15) << i;
  }
  EXPECT_EQ(FrequencyGrid::Frequency(0), 20.0);
  EXPECT_EQ(FrequencyGrid::Frequency(179), 20000.0);
  int level = 0, slope = 0;
  for (int i = 0; i < kGridPoints; ++i) {
    level += FrequencyGrid::InLevelRange(FrequencyGrid::Frequency(i));
    slope += FrequencyGrid::InSlopeRange(FrequencyGrid::Frequency(i));
  }
  EXPECT_EQ(level, 156);  // indices 18..173
  EXPECT_NEAR(FrequencyGrid::UpperEdge(1000.0) - FrequencyGrid::LowerEdge(1000.0), 115.5888, 1e-4);
  EXPECT_GT(slope, 140);
}

}  // namespace
}  // namespace ondivale::dsp
