// The analysis FFT: an 8192-point real transform built on a 4096-point radix-2 complex one,
// in single precision.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ondivale::dsp {

inline constexpr int kFftSize = 8192;
inline constexpr int kFftHalf = kFftSize / 2;      // 4096: the complex transform's length
inline constexpr int kFftBins = kFftSize / 2 + 1;  // 4097: bins 0 .. Nyquist

// Tables and work space of one analysis; independent of the sample rate. Aligned to a cache
// line, so that the vector paths' 32-byte loads and stores never straddle two lines.
struct alignas(64) FftTables {
  FftTables() noexcept;

  // Entry i is i with its 12 bits reversed.
  std::array<std::uint64_t, kFftHalf> bitReverse{};
  // cos and sin of -2 pi j / 8192 (computed in double, stored as float). The 4096-point
  // transform reads them at even indices.
  std::array<float, kFftHalf> cosTable{};
  std::array<float, kFftHalf> sinTable{};
  // The complex work array of Fft4096.
  std::array<float, kFftHalf> workRe{};
  std::array<float, kFftHalf> workIm{};
  // The same twiddles laid out per pass: the pass of half-width `span` reads entries
  // span .. 2 span - 1 (entry span + j holds table index 2 x (4096 / (2 span)) x j), so its
  // inner loop walks data and twiddles contiguously and vectorises.
  std::array<float, kFftHalf> passCos{};
  std::array<float, kFftHalf> passSin{};
  // The tables hold the symmetries of the sine and cosine exactly (cos and sin at 2048 + k,
  // 2048 - k and 4096 - k are the ones at k, swapped or negated, for k = 8 .. 1023, and the
  // same for the last pass's twiddles), so the vector path reads only the first quarter of
  // them. Checked when the tables are built; where the maths library rounds a pair apart the
  // path reads every entry instead, with the same result.
  bool mirrored = false;
};

// In-place radix-2 decimation-in-time transform of workRe/workIm, which must already be in
// bit-reversed order. `inverse` flips the sign of the sine term; no scaling either way.
void Fft4096(FftTables& tables, bool inverse) noexcept;

// How RealFft8192Power writes the bins' powers re^2 + im^2 (computed in double): stored, added
// to what the array holds, or doubled (for two identical channels: the same bits as storing
// the power and then adding it again).
enum class BinPower { kStore, kAdd, kTwice };

// Unnormalised forward transform X[k] = sum x[n] e^(-2 pi i k n / 8192) of 8192 real samples
// into bins 0..4096 (outRe and outIm hold 4097 values each). Uses the tables' work arrays.
void RealFft8192(FftTables& tables, const float* input, float* outRe, float* outIm) noexcept;

// The powers re^2 + im^2 (in double) of the bins 0..4096 of the same transform, into `power`
// (4097 doubles), taken while the spectrum is formed. Uses the tables' work arrays.
void RealFft8192Power(FftTables& tables, const float* input, double* power, BinPower mode) noexcept;

// The same powers for the input x[n] = ring[(n + rotation) % 8192] x window[n] (the float
// product), with the windowing done as the transform reads its input: the same bits as
// windowing into a frame and calling RealFft8192Power. Only where the processor has the vector
// path and `rotation` is a multiple of 16; otherwise it does nothing and returns false.
bool RealFft8192WindowedPower(FftTables& tables, const float* ring, std::size_t rotation, const float* window,
                              double* power, BinPower mode) noexcept;

// The two without the vector paths that the processor may have. Both give identical bits;
// these are there to check that.
void RealFft8192Portable(FftTables& tables, const float* input, float* outRe, float* outIm) noexcept;
void RealFft8192PowerPortable(FftTables& tables, const float* input, double* power, BinPower mode) noexcept;

}  // namespace ondivale::dsp
