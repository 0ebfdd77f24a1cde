#include "engine/audio_ring.h"

#include <algorithm>
#include <new>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace ondivale::dsp {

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
  StereoFrame* dst = frames + start;
  for (std::uint64_t i = 0; i < first; ++i) {
    dst[i].left = static_cast<float>(left[i]);
    dst[i].right = static_cast<float>(right[i]);
  }
  for (std::uint64_t i = first; i < count; ++i) {
    frames[i - first].left = static_cast<float>(left[i]);
    frames[i - first].right = static_cast<float>(right[i]);
  }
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
  const StereoFrame* src = frames + start;
  for (std::uint64_t i = 0; i < first; ++i) {
    left[i] = src[i].left;
    right[i] = src[i].right;
  }
  for (std::uint64_t i = first; i < count; ++i) {
    left[i] = frames[i - first].left;
    right[i] = frames[i - first].right;
  }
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
