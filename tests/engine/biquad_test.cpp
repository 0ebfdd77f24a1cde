#include "engine/biquad.h"

#include <gtest/gtest.h>

namespace ondivale::dsp {
namespace {

TEST(Biquad, DefaultsAreIdentityWithZeroState) {
  BiquadStage stage;
  EXPECT_EQ(stage.z1, 0.0);
  EXPECT_EQ(stage.z2, 0.0);
  for (double x : {1.0, -0.5, 0.25, 3.0}) {
    EXPECT_EQ(stage.Process(x), x);
  }
  const Biquad identity;
  EXPECT_EQ(identity.b0, 1.0);
  EXPECT_EQ(identity.b1 + identity.b2 + identity.a1 + identity.a2, 0.0);
}

TEST(Biquad, StageMatchesDirectFormDifferenceEquation) {
  const Biquad c{0.2, 0.3, 0.1, -0.5, 0.25};
  BiquadStage stage;
  stage.SetCoefficients(c);
  double z1 = 0.0;
  double z2 = 0.0;
  // y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2]
  double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
  for (int n = 0; n < 64; ++n) {
    const double x = (n % 7) - 3.0;
    const double expected = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
    const double y = stage.Process(x);
    EXPECT_NEAR(y, expected, 1e-12);
    EXPECT_EQ(BiquadTick(c, x, z1, z2), y);
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
  }
}

}  // namespace
}  // namespace ondivale::dsp
