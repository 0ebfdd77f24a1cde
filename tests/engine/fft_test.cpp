#include "engine/fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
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

// The transform as a plain radix-2 loop: packing in bit-reversed order, twelve passes with the
// tables' twiddles, the split. Every faster path must give the same values.
void ReferenceRealFft(const FftTables& t, const std::vector<float>& x, std::vector<float>& re, std::vector<float>& im) {
  std::vector<float> zr(kFftHalf), zi(kFftHalf);
  for (int k = 0; k < kFftHalf; ++k) {
    zr[k] = x[2 * t.bitReverse[k]];
    zi[k] = x[2 * t.bitReverse[k] + 1];
  }
  for (int span = 1; span < kFftHalf; span *= 2) {
    const int stride = kFftHalf / (2 * span);
    for (int g = 0; g < kFftHalf; g += 2 * span) {
      for (int j = 0; j < span; ++j) {
        const float wr = t.cosTable[2 * stride * j];
        const float wi = t.sinTable[2 * stride * j];
        const int a = g + j;
        const int b = a + span;
        const float tr = wr * zr[b] - wi * zi[b];
        const float ti = wr * zi[b] + wi * zr[b];
        zr[b] = zr[a] - tr;
        zi[b] = zi[a] - ti;
        zr[a] = zr[a] + tr;
        zi[a] = zi[a] + ti;
      }
    }
  }
  re.assign(kFftBins, 0.0f);
  im.assign(kFftBins, 0.0f);
  re[0] = zr[0] + zi[0];
  re[kFftHalf] = zr[0] - zi[0];
  for (int k = 1; k < kFftHalf; ++k) {
    const float a = zr[k], b = zi[k], c = zr[kFftHalf - k], d = zi[kFftHalf - k];
    const float g = (b + d) / 2;
    const float h = (c - a) / 2;
    re[k] = (a + c) / 2 + g * t.cosTable[k] - h * t.sinTable[k];
    im[k] = (b - d) / 2 + h * t.cosTable[k] + g * t.sinTable[k];
  }
}

std::vector<std::vector<float>> FftInputs() {
  std::vector<std::vector<float>> inputs;
  for (std::uint32_t seed : {1u, 2u, 3u}) inputs.push_back(ondivale::testing::WhiteNoise(kFftSize, seed, 1.0f));
  inputs.push_back(ondivale::testing::WhiteNoise(kFftSize, 4, 1e-30f));  // near the float minimum
  inputs.push_back(ondivale::testing::WhiteNoise(kFftSize, 5, 1e30f));   // squares beyond float range
  inputs.push_back(ondivale::testing::Sine(kFftSize, 997.0, 48000.0));
  std::vector<float> impulse(kFftSize, 0.0f);
  impulse[8191] = 1.0f;
  inputs.push_back(impulse);
  return inputs;
}

// Same values as the plain loop (compared as numbers: a zero's sign may differ where the loop
// multiplies by the first twiddle, 1 - 0i, and the transform adds instead).
TEST(Fft, RealFft8192GivesThePlainLoopsValues) {
  auto tables = std::make_unique<FftTables>();
  std::vector<float> re(kFftBins), im(kFftBins), refRe, refIm;
  for (const std::vector<float>& x : FftInputs()) {
    ReferenceRealFft(*tables, x, refRe, refIm);
    RealFft8192(*tables, x.data(), re.data(), im.data());
    for (int k = 0; k < kFftBins; ++k) {
      ASSERT_EQ(re[k], refRe[k]) << "bin " << k;
      ASSERT_EQ(im[k], refIm[k]) << "bin " << k;
    }
  }
}

void CheckPathsAgree(FftTables& tables) {
  FftTables* const t = &tables;
  std::vector<float> re(kFftBins), im(kFftBins), portRe(kFftBins), portIm(kFftBins);
  std::vector<double> expected(kFftBins), power(kFftBins), portable(kFftBins);
  auto sameBits = [](const auto& a, const auto& b) {
    return std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0;
  };
  for (const std::vector<float>& x : FftInputs()) {
    RealFft8192(*t, x.data(), re.data(), im.data());
    RealFft8192Portable(*t, x.data(), portRe.data(), portIm.data());
    EXPECT_TRUE(sameBits(re, portRe));
    EXPECT_TRUE(sameBits(im, portIm));
    std::vector<double> single(kFftBins);
    for (int k = 0; k < kFftBins; ++k) {
      const double r = re[k], m = im[k];
      single[k] = r * r + m * m;
    }
    for (BinPower mode : {BinPower::kStore, BinPower::kAdd, BinPower::kTwice}) {
      for (int k = 0; k < kFftBins; ++k) {
        const double before = 0.25 * k;
        power[k] = portable[k] = before;
        expected[k] = mode == BinPower::kStore ? single[k]
                      : mode == BinPower::kAdd ? before + single[k]
                                               : single[k] + single[k];
      }
      RealFft8192Power(*t, x.data(), power.data(), mode);
      RealFft8192PowerPortable(*t, x.data(), portable.data(), mode);
      EXPECT_TRUE(sameBits(power, expected)) << static_cast<int>(mode);
      EXPECT_TRUE(sameBits(portable, expected)) << static_cast<int>(mode);
    }
  }
}

// The processor's vector path (reading the mirrored tables or all of them), the portable one
// and the powers taken with the split agree bit for bit, in every way of writing the powers.
TEST(Fft, VectorPortableAndPowerPathsGiveIdenticalBits) {
  for (bool mirrored : {true, false}) {
    SCOPED_TRACE(mirrored ? "mirrored tables" : "all tables");
    auto tables = std::make_unique<FftTables>();
    if (!mirrored) tables->mirrored = false;
    CheckPathsAgree(*tables);
  }
}

// Windowing as the transform reads a rotated ring gives the powers of windowing into a frame
// first, bit for bit, at every rotation it takes; the others it declines.
TEST(Fft, WindowedTransformOfARingMatchesWindowingFirst) {
  auto tables = std::make_unique<FftTables>();
  const std::vector<float> ring = ondivale::testing::WhiteNoise(kFftSize, 7, 0.5f);
  std::vector<float> window(kFftSize), frame(kFftSize);
  for (int n = 0; n < kFftSize; ++n)
    window[n] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / kFftSize));
  std::vector<double> expected(kFftBins), power(kFftBins);
  for (std::size_t rotation : {0u, 16u, 2048u, 4096u, 6144u, 8176u}) {
    for (int n = 0; n < kFftSize; ++n) frame[n] = ring[(n + rotation) % kFftSize] * window[n];
    for (BinPower mode : {BinPower::kStore, BinPower::kAdd, BinPower::kTwice}) {
      std::fill(expected.begin(), expected.end(), 1.5);
      std::fill(power.begin(), power.end(), 1.5);
      RealFft8192PowerPortable(*tables, frame.data(), expected.data(), mode);
      if (!RealFft8192WindowedPower(*tables, ring.data(), rotation, window.data(), power.data(), mode)) {
        GTEST_SKIP() << "no vector path on this processor";
      }
      EXPECT_EQ(std::memcmp(power.data(), expected.data(), power.size() * sizeof(double)), 0)
          << "rotation " << rotation << " mode " << static_cast<int>(mode);
    }
  }
  for (std::size_t rotation : {8u, 2047u, 8192u})
    EXPECT_FALSE(
        RealFft8192WindowedPower(*tables, ring.data(), rotation, window.data(), power.data(), BinPower::kStore));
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
