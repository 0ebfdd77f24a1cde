#include "engine/audio_ring.h"

#include <algorithm>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include "engine/cpu_features.h"

namespace ondivale::dsp {

namespace {

#if defined(__x86_64__) || defined(__i386__)
#define ONDIVALE_RING_AVX2 1

// Eight frames a step: each channel's doubles rounded to float (the same rounding as the scalar
// conversion), then interleaved.
[[gnu::target("avx2")]] std::size_t ChannelsToFramesAvx2(const double* left, const double* right, StereoFrame* dst,
                                                         std::size_t count) noexcept {
  auto* out = reinterpret_cast<float*>(dst);
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256 l =
        _mm256_set_m128(_mm256_cvtpd_ps(_mm256_loadu_pd(left + i + 4)), _mm256_cvtpd_ps(_mm256_loadu_pd(left + i)));
    const __m256 r =
        _mm256_set_m128(_mm256_cvtpd_ps(_mm256_loadu_pd(right + i + 4)), _mm256_cvtpd_ps(_mm256_loadu_pd(right + i)));
    const __m256 lo = _mm256_unpacklo_ps(l, r);  // frames 0, 1 | 4, 5
    const __m256 hi = _mm256_unpackhi_ps(l, r);  // frames 2, 3 | 6, 7
    _mm256_storeu_ps(out + 2 * i, _mm256_permute2f128_ps(lo, hi, 0x20));
    _mm256_storeu_ps(out + 2 * i + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
  }
  return i;
}

// Eight frames a step, split into the two channels.
[[gnu::target("avx2")]] std::size_t FramesToChannelsAvx2(const StereoFrame* src, float* left, float* right,
                                                         std::size_t count) noexcept {
  const auto* in = reinterpret_cast<const float*>(src);
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256 a = _mm256_loadu_ps(in + 2 * i);      // frames 0 .. 3
    const __m256 b = _mm256_loadu_ps(in + 2 * i + 8);  // frames 4 .. 7
    // Lanes l0 l1 l4 l5 | l2 l3 l6 l7, put in order by the 64-bit permutation.
    const __m256 l = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 r = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    _mm256_storeu_ps(left + i, _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(l), _MM_SHUFFLE(3, 1, 2, 0))));
    _mm256_storeu_ps(right + i, _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(r), _MM_SHUFFLE(3, 1, 2, 0))));
  }
  return i;
}
#endif

}  // namespace

void ChannelsToFrames(const double* left, const double* right, StereoFrame* dst, std::size_t count,
                      bool vector) noexcept {
  std::size_t i = 0;
#if defined(ONDIVALE_RING_AVX2)
  if (vector && HasAvx2()) i = ChannelsToFramesAvx2(left, right, dst, count);
#else
  (void)vector;
#endif
  for (; i < count; ++i) {
    dst[i].left = static_cast<float>(left[i]);
    dst[i].right = static_cast<float>(right[i]);
  }
}

void FramesToChannels(const StereoFrame* src, float* left, float* right, std::size_t count, bool vector) noexcept {
  std::size_t i = 0;
#if defined(ONDIVALE_RING_AVX2)
  if (vector && HasAvx2()) i = FramesToChannelsAvx2(src, left, right, count);
#else
  (void)vector;
#endif
  for (; i < count; ++i) {
    left[i] = src[i].left;
    right[i] = src[i].right;
  }
}

// Fresh anonymous pages read as zeros and are given memory only when first written, where a
// heap block would be filled by its constructor page by page. Page alignment covers the 32.
AudioRing::FrameBlock* AudioRing::AllocateZeroedBlock() {
#if defined(_WIN32)
  void* pages = VirtualAlloc(nullptr, sizeof(FrameBlock), MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (pages == nullptr) throw std::bad_alloc();
#else
  void* pages = mmap(nullptr, sizeof(FrameBlock), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) throw std::bad_alloc();
#endif
  // The frames are plain aggregates of floats: zero bytes are zero frames, and such objects
  // begin their lifetime in the new storage without a constructor running over it.
  return static_cast<FrameBlock*>(pages);
}

void AudioRing::PageRelease::operator()(FrameBlock* pages) const noexcept {
#if defined(_WIN32)
  VirtualFree(pages, 0, MEM_RELEASE);
#else
  munmap(pages, sizeof(FrameBlock));
#endif
}

AudioRing::AudioRing() : block(AllocateZeroedBlock()), frames(block->frame) {}

int AudioRing::Push(const double* const* channels, int channelCount, int frameCount) noexcept {
  if (channels == nullptr || channelCount <= 0 || frameCount <= 0) return 0;
  const double* left = channels[0];
  const double* right = channelCount >= 2 ? channels[1] : channels[0];
  if (left == nullptr || right == nullptr) return 0;

  const std::uint64_t write = writeCount.load(std::memory_order_relaxed);
  const std::uint64_t read = readCount.load(std::memory_order_acquire);
  const std::uint64_t space = kCapacity - (write - read);
  const auto count = static_cast<std::uint64_t>(std::min<std::uint64_t>(space, static_cast<std::uint64_t>(frameCount)));

  // At most two contiguous stretches: up to the end of the block, then from its start.
  const std::uint64_t start = write % kCapacity;
  const std::uint64_t first = std::min(count, kCapacity - start);
  ChannelsToFrames(left, right, frames + start, first);
  ChannelsToFrames(left + first, right + first, frames, count - first);
  writeCount.store(write + count, std::memory_order_release);
  return static_cast<int>(count);
}

int AudioRing::Read(float* left, float* right, int mostFrames) noexcept {
  if (left == nullptr || right == nullptr || mostFrames <= 0) return 0;
  const std::uint64_t read = readCount.load(std::memory_order_relaxed);
  const std::uint64_t write = writeCount.load(std::memory_order_acquire);
  const std::uint64_t count = std::min<std::uint64_t>(write - read, static_cast<std::uint64_t>(mostFrames));

  const std::uint64_t start = read % kCapacity;
  const std::uint64_t first = std::min(count, kCapacity - start);
  FramesToChannels(frames + start, left, right, first);
  FramesToChannels(frames, left + first, right + first, count - first);
  readCount.store(read + count, std::memory_order_release);
  return static_cast<int>(count);
}

void AudioRing::Discard() noexcept {
  readCount.store(writeCount.load(std::memory_order_acquire), std::memory_order_release);
}

std::uint64_t AudioRing::Available() const noexcept {
  const std::uint64_t read = readCount.load(std::memory_order_acquire);
  const std::uint64_t write = writeCount.load(std::memory_order_acquire);
  return write - read;
}

}  // namespace ondivale::dsp
