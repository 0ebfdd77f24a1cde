// Display smoothing, resolutions and the readouts' fade.

#include <gtest/gtest.h>

#include <cmath>

#include "engine/spectrum_view.h"

namespace ondivale::dsp {
namespace {

GridMask AllActive() {
  GridMask m{};
  m.fill(true);
  return m;
}

TEST(DisplaySmoothing, ASinglePointSpreadsOverTheResolutionWidth) {
  const struct {
    int resolution;
    int h;
    double peak;
  } cases[] = {
      {0, 3, 10.0 * std::log10((6.0 + 10.0) / 7.0)},    // 3.590 dB
      {1, 4, 10.0 * std::log10((8.0 + 10.0) / 9.0)},    // 3.010 dB
      {2, 9, 10.0 * std::log10((18.0 + 10.0) / 19.0)},  // 1.684 dB
      {-1, 3, 10.0 * std::log10((6.0 + 10.0) / 7.0)},  {7, 9, 10.0 * std::log10((18.0 + 10.0) / 19.0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.resolution);
    EXPECT_EQ(DisplayHalfWidth(c.resolution), c.h);
    Curve curve{};
    curve.fill(-20.0);
    curve[90] = -10.0;
    SmoothForDisplay(curve, AllActive(), c.resolution, true);
    EXPECT_NEAR(curve[90] + 20.0, c.peak, 1e-12);
    EXPECT_NEAR(curve[90 + c.h] + 20.0, c.peak, 1e-12);  // still sees the point
    EXPECT_NEAR(curve[90 + c.h + 1], -20.0, 1e-12);      // untouched, up to the dB round trip
    EXPECT_NEAR(curve[90 - c.h - 1], -20.0, 1e-12);
  }
  EXPECT_NEAR(10.0 * std::log10(28.0 / 19.0), 1.684, 5e-4);
  EXPECT_NEAR(10.0 * std::log10(16.0 / 7.0), 3.590, 5e-4);
  EXPECT_EQ(ClampDisplayResolution(-1), 0);
  EXPECT_EQ(ClampDisplayResolution(7), 2);
  EXPECT_STREQ(kResolutionMenuTexts[0], "Resolution: fine (1/3 octave)");
  EXPECT_STREQ(kResolutionMenuTexts[1], "Resolution: medium (1/2 octave)");
  EXPECT_STREQ(kResolutionMenuTexts[2], "Resolution: smooth (1 octave)");
}

TEST(DisplaySmoothing, MaskedPointsKeepTheirValueAndAreLeftOut) {
  // The top 8 points inactive, as at 32 kHz.
  GridMask mask = AllActive();
  for (int i = 172; i < kGridPoints; ++i) mask[i] = false;
  Curve curve{};
  for (int i = 0; i < kGridPoints; ++i) curve[i] = i >= 172 ? 50.0 : 0.0;
  SmoothForDisplay(curve, mask, 2, true);
  for (int i = 0; i < 172; ++i) EXPECT_NEAR(curve[i], 0.0, 1e-12) << i;
  for (int i = 172; i < kGridPoints; ++i) EXPECT_EQ(curve[i], 50.0);
}

TEST(DisplaySmoothing, SpreadsUseThePlainMean) {
  Curve spread{};
  spread[50] = 19.0;
  SmoothForDisplay(spread, AllActive(), 2, false);
  EXPECT_NEAR(spread[50], 1.0, 1e-12);
  EXPECT_NEAR(spread[59], 1.0, 1e-12);
  EXPECT_EQ(spread[60], 0.0);
  // Computed from the unsmoothed values: a linear ramp stays a ramp inside.
  Curve ramp{};
  for (int i = 0; i < kGridPoints; ++i) ramp[i] = i;
  SmoothForDisplay(ramp, AllActive(), 0, false);
  EXPECT_NEAR(ramp[100], 100.0, 1e-12);
  EXPECT_NEAR(ramp[0], 1.5, 1e-12);  // mean of points 0..3 at the edge
}

TEST(DisplayFade, FadesOutInTwoSecondsAndInInHalfASecond) {
  constexpr std::int64_t kMs = 1000000;
  SpectrumView view;
  std::int64_t t = 1000 * kMs;
  UpdateDisplayFade(view, t, true);  // the first update jumps
  EXPECT_EQ(view.fade, 0.0);
  UpdateDisplayFade(view, t += 20 * kMs, false);
  EXPECT_NEAR(view.fade, 0.04, 1e-12);
  for (int k = 0; k < 24; ++k) UpdateDisplayFade(view, t += 20 * kMs, false);
  EXPECT_NEAR(view.fade, 1.0, 1e-12);  // 0.5 s of refreshes
  UpdateDisplayFade(view, t += 20 * kMs, true);
  EXPECT_NEAR(view.fade, 0.99, 1e-12);
  for (int k = 0; k < 49; ++k) UpdateDisplayFade(view, t += 20 * kMs, true);
  EXPECT_NEAR(view.fade, 0.5, 1e-9);  // half way after 1 s
  for (int k = 0; k < 60; ++k) UpdateDisplayFade(view, t += 20 * kMs, true);
  EXPECT_EQ(view.fade, 0.0);
  EXPECT_EQ(view.fadeShown, view.fade);
  UpdateDisplayFade(view, t += 501 * kMs, false);  // a pause over 0.5 s jumps
  EXPECT_EQ(view.fade, 1.0);
  EXPECT_EQ(view.fadeTime, t);
}

}  // namespace
}  // namespace ondivale::dsp
