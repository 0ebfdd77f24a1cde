#include <gtest/gtest.h>

#include <cmath>

#include "plugin/tilt_slope.h"

namespace ondivale {
namespace {

TEST(TiltSlope, FollowsTheTiltAndKeepsBelowTheSampleRatesLimit) {
  EXPECT_EQ(TiltSlopeAt(0.0, 48000.0), 0.0);
  const double up = TiltSlopeAt(3.0, 48000.0);
  EXPECT_GT(up, 0.0);
  EXPECT_NEAR(TiltSlopeAt(-3.0, 48000.0), -up, 1e-9);
  // At 32 kHz only grid points below 14.4 kHz count: a finite slope close to the 48 kHz one.
  const double at32 = TiltSlopeAt(3.0, 32000.0);
  EXPECT_TRUE(std::isfinite(at32));
  EXPECT_NE(at32, up);
  EXPECT_NEAR(at32, up, 0.25 * std::fabs(up));
}

}  // namespace
}  // namespace ondivale
