#include "engine/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <vector>

#include "test_signals.h"

namespace ondivale::dsp {
namespace {

TEST(Fft, RealFft8192MatchesDirectDft) {
  auto tables = std::make_unique<FftTables>();
  const std::vector<float> x = ondivale::testing::WhiteNoise(kFftSize, 5, 1.0f);
  std::vector<float> re(kFftBins), im(kFftBins);
  RealFft8192(*tables, x.data(), re.data(), im.data());

  // The DFT in double precision, with an exact twiddle table.
  std::vector<std::complex<double>> twiddle(kFftSize);
  for (int n = 0; n < kFftSize; ++n) twiddle[n] = std::polar(1.0, -2.0 * std::numbers::pi * n / kFftSize);
  double worst = 0.0;
  for (int k = 0; k < kFftBins; k += (k < 64 || k > kFftBins - 64) ? 1 : 37) {
    std::complex<double> sum = 0.0;
    for (int n = 0; n < kFftSize; ++n)
      sum += static_cast<double>(x[n]) * twiddle[(static_cast<std::size_t>(k) * n) % kFftSize];
    worst = std::max(worst, std::abs(sum - std::complex<double>(re[k], im[k])));
  }
  EXPECT_EQ(im[0], 0.0f);
  EXPECT_EQ(im[kFftHalf], 0.0f);
  // White noise of unit amplitude has bin magnitudes around sqrt(8192 / 3) = 52; single
  // precision through 12 stages keeps the error three orders of magnitude below that.
  EXPECT_LT(worst, 0.05);
}

TEST(Fft, SineLandsInItsBin) {
  auto tables = std::make_unique<FftTables>();
  std::vector<float> x(kFftSize);
  for (int n = 0; n < kFftSize; ++n) x[n] = static_cast<float>(std::cos(2.0 * std::numbers::pi * 100 * n / kFftSize));
  std::vector<float> re(kFftBins), im(kFftBins);
  RealFft8192(*tables, x.data(), re.data(), im.data());
  EXPECT_NEAR(re[100], kFftSize / 2.0, 0.05);
  EXPECT_NEAR(im[100], 0.0, 0.05);
  EXPECT_NEAR(std::hypot(re[99], im[99]), 0.0, 0.05);
}

TEST(Fft, InverseUndoesForwardUpToScale) {
  auto tables = std::make_unique<FftTables>();
  const std::vector<float> xr = ondivale::testing::WhiteNoise(kFftHalf, 8, 1.0f);
  const std::vector<float> xi = ondivale::testing::WhiteNoise(kFftHalf, 9, 1.0f);
  auto load = [&](const std::vector<float>& r, const std::vector<float>& i) {
    for (int k = 0; k < kFftHalf; ++k) {
      tables->workRe[k] = r[tables->bitReverse[k]];
      tables->workIm[k] = i[tables->bitReverse[k]];
    }
  };
  load(xr, xi);
  Fft4096(*tables, false);
  const std::vector<float> fr(tables->workRe.begin(), tables->workRe.end());
  const std::vector<float> fi(tables->workIm.begin(), tables->workIm.end());
  load(fr, fi);
  Fft4096(*tables, true);
  for (int k = 0; k < kFftHalf; ++k) {
    EXPECT_NEAR(tables->workRe[k] / kFftHalf, xr[k], 1e-4);
    EXPECT_NEAR(tables->workIm[k] / kFftHalf, xi[k], 1e-4);
  }
  EXPECT_EQ(tables->bitReverse[1], 2048u);
  EXPECT_EQ(tables->bitReverse[4095], 4095u);
}

}  // namespace
}  // namespace ondivale::dsp
