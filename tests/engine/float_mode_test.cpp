#include "engine/float_mode.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

namespace ondivale::dsp {
namespace {

// Keeps the optimiser from folding the arithmetic at compile time.
volatile double gSmall = std::numeric_limits<double>::min();

double HalveSmallest() {
  const double x = gSmall;
  return x * 0.5;  // subnormal unless flushed
}

#ifdef ONDIVALE_HAS_MXCSR
TEST(FloatModeScope, FlushesDenormalsAndRestoresOnEveryExit) {
  EXPECT_GT(HalveSmallest(), 0.0);
  // Taken after the subnormal arithmetic, so that its sticky status flags are part of it.
  const FloatModeWord before = ReadFloatMode();
  ASSERT_EQ(before & kFlushDenormalsBits, 0u) << "test expects the default mode";
  {
    FloatModeScope scope;
    EXPECT_EQ(ReadFloatMode() & kFlushDenormalsBits, kFlushDenormalsBits);
    EXPECT_EQ(HalveSmallest(), 0.0);
  }
  EXPECT_EQ(ReadFloatMode(), before);

  try {
    FloatModeScope scope;
    throw std::runtime_error("leave by exception");
  } catch (const std::runtime_error&) {}
  EXPECT_EQ(ReadFloatMode(), before);

  // A caller that had FTZ on already gets exactly its own word back.
  RestoreFloatMode(before | kFlushToZeroBit);
  {
    FloatModeScope scope;
    EXPECT_EQ(scope.Saved(), before | kFlushToZeroBit);
  }
  EXPECT_EQ(ReadFloatMode(), before | kFlushToZeroBit);
  RestoreFloatMode(before);
}
#endif

}  // namespace
}  // namespace ondivale::dsp
