#include "engine/audio_ring.h"

#include <algorithm>

namespace ondivale::dsp {

AudioRing::AudioRing() : block(std::make_unique<FrameBlock>()), frames(block->frame) {}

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
