// Flush-to-zero and denormals-are-zero for the audio callback.
//
// Recursive filters decaying towards silence produce subnormal numbers, which cost up to a
// hundred times more per operation on x86. The audio callback therefore runs with FTZ and DAZ
// set in the vector unit's control word and puts the caller's word back on every exit.
#pragma once

#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64) || defined(__x86_64__)
#include <xmmintrin.h>
#define ONDIVALE_HAS_MXCSR 1
#endif

namespace ondivale::dsp {

using FloatModeWord = std::uint32_t;

// MXCSR bits: flush-to-zero (bit 15) and denormals-are-zero (bit 6).
inline constexpr FloatModeWord kFlushToZeroBit = 0x8000;
inline constexpr FloatModeWord kDenormalsAreZeroBit = 0x0040;
inline constexpr FloatModeWord kFlushDenormalsBits = kFlushToZeroBit | kDenormalsAreZeroBit;

// The current control word (0 on targets without one).
inline FloatModeWord ReadFloatMode() noexcept {
#ifdef ONDIVALE_HAS_MXCSR
  return _mm_getcsr();
#else
  return 0;
#endif
}

// Writes back a word taken by ReadFloatMode, unchanged.
inline void RestoreFloatMode(FloatModeWord saved) noexcept {
#ifdef ONDIVALE_HAS_MXCSR
  _mm_setcsr(saved);
#else
  (void)saved;
#endif
}

// Saves the control word and switches FTZ and DAZ on; the destructor restores the saved word,
// on the normal return and when an exception leaves the scope alike.
class FloatModeScope {
 public:
  FloatModeScope() noexcept : saved(ReadFloatMode()) { RestoreFloatMode(saved | kFlushDenormalsBits); }
  ~FloatModeScope() { RestoreFloatMode(saved); }
  FloatModeScope(const FloatModeScope&) = delete;
  FloatModeScope& operator=(const FloatModeScope&) = delete;

  FloatModeWord Saved() const noexcept { return saved; }

 private:
  FloatModeWord saved;
};

}  // namespace ondivale::dsp
