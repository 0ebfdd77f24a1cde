#include "engine/output_guard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace ondivale::dsp {
namespace {

void SetVariable(const char* value) {
#ifdef _WIN32
  // An empty value would remove the variable on Windows; the tests only set non-empty ones.
  ASSERT_EQ(_putenv_s("TESSIVAR_OUTPUT_GUARD", value ? value : ""), 0);
#else
  if (value) {
    ASSERT_EQ(setenv("TESSIVAR_OUTPUT_GUARD", value, 1), 0);
  } else {
    ASSERT_EQ(unsetenv("TESSIVAR_OUTPUT_GUARD"), 0);
  }
#endif
}

TEST(OutputGuard, EnvironmentValueTable) {
  struct Case {
    const char* value;
    bool enabled;
  };
  const Case cases[] = {{nullptr, true}, {"off", false}, {"", true},     {"OFF", true},
                        {"Off", true},   {"0", true},    {"off ", true}, {"of", true}};
  for (const Case& c : cases) {
    EXPECT_EQ(OutputGuard::EnabledForEnvironmentValue(c.value), c.enabled) << (c.value ? c.value : "(unset)");
  }
  // The constructor reads the real variable.
  SetVariable("off");
  EXPECT_FALSE(OutputGuard().enabled);
  SetVariable("OFF");
  EXPECT_TRUE(OutputGuard().enabled);
  SetVariable(nullptr);
  EXPECT_TRUE(OutputGuard().enabled);
}

TEST(OutputGuard, ResizeAllocatesOnlyOnChange) {
  OutputGuard guard(true);
  guard.Resize(0, 2);
  EXPECT_EQ(guard.capacityFrames, 1);
  EXPECT_EQ(guard.maxChannels, 2);
  guard.Resize(512, 2);
  ASSERT_EQ(guard.dryBuffer.size(), 1024u);
  double in[4] = {1, 2, 3, 4};
  const double* inputs[] = {in, in};
  guard.Capture(inputs, 2, 4);
  const double* before = guard.dryBuffer.data();
  guard.Resize(512, 2);
  EXPECT_EQ(guard.dryBuffer.data(), before);
  EXPECT_EQ(guard.capturedChannels, 2);
  guard.Resize(256, 2);
  EXPECT_EQ(guard.capturedChannels, 0);
  EXPECT_EQ(guard.dryBuffer.size(), 512u);
}

TEST(OutputGuard, RestoreCases) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  double dry[6] = {0.5, nan, inf, -inf, 1e39, -3.4028234663852886e38};
  const double* inputs[] = {dry};
  std::vector<double> a(6, 9.0), b(6, 9.0);
  double* outputs[] = {a.data(), b.data()};

  OutputGuard guard(true);
  guard.Resize(8, 2);
  guard.Capture(inputs, 1, 6);
  EXPECT_EQ(guard.capturedChannels, 1);
  guard.Restore(outputs, 2, 6);
  const std::vector<double> expected{0.5, 0.0, 0.0, 0.0, 0.0, -3.4028234663852886e38};
  EXPECT_EQ(a, expected);
  EXPECT_EQ(b, expected);

  // A block of another length than the captured one gets silence.
  std::fill(a.begin(), a.end(), 9.0);
  guard.Restore(outputs, 1, 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(a[i], 0.0);
  EXPECT_EQ(a[5], 9.0);

  // A block longer than the capacity is not captured; a trip then writes silence.
  std::vector<double> longIn(20, 1.0), longOut(20, 5.0);
  const double* longInputs[] = {longIn.data()};
  double* longOutputs[] = {longOut.data()};
  guard.Capture(longInputs, 1, 20);
  EXPECT_EQ(guard.capturedChannels, 0);
  guard.Restore(longOutputs, 1, 20);
  for (double x : longOut) EXPECT_EQ(x, 0.0);

  // A disabled guard captures nothing.
  OutputGuard off(false);
  off.Resize(8, 2);
  off.Capture(inputs, 1, 6);
  EXPECT_EQ(off.capturedChannels, 0);
  EXPECT_EQ(off.capturedFrames, 6);
}

TEST(OutputGuard, CaptureClampsChannelCount) {
  OutputGuard guard(true);
  guard.Resize(4, 2);
  double x[4] = {1, 2, 3, 4};
  const double* inputs[] = {x, x, x};
  guard.Capture(inputs, 3, 4);
  EXPECT_EQ(guard.capturedChannels, 2);
  guard.Capture(inputs, -1, 4);
  EXPECT_EQ(guard.capturedChannels, 0);
}

TEST(CopyInputsToOutputs, Cases) {
  double in[3] = {1, 2, 3};
  std::vector<double> a(3, 9.0), b(3, 9.0);
  double* outputs[] = {a.data(), b.data()};
  const double* inputs[] = {in};

  CopyInputsToOutputs(inputs, 1, outputs, 2, 3);
  EXPECT_EQ(a, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(b, (std::vector<double>{1, 2, 3}));

  CopyInputsToOutputs(nullptr, 2, outputs, 2, 3);
  EXPECT_EQ(a, (std::vector<double>(3, 0.0)));
  EXPECT_EQ(b, (std::vector<double>(3, 0.0)));

  std::fill(a.begin(), a.end(), 4.0);
  CopyInputsToOutputs(inputs, 0, outputs, 1, 3);
  EXPECT_EQ(a, (std::vector<double>(3, 0.0)));

  // In place: input and output are the same buffer.
  double shared[3] = {7, 8, 9};
  const double* sameIn[] = {shared};
  double* sameOut[] = {shared};
  CopyInputsToOutputs(sameIn, 1, sameOut, 1, 3);
  EXPECT_EQ(shared[2], 9.0);

  std::fill(a.begin(), a.end(), 4.0);
  CopyInputsToOutputs(inputs, 1, outputs, 1, 0);
  CopyInputsToOutputs(inputs, 1, nullptr, 1, 3);
  CopyInputsToOutputs(inputs, 1, outputs, 0, 3);
  EXPECT_EQ(a, (std::vector<double>(3, 4.0)));
}

}  // namespace
}  // namespace ondivale::dsp
