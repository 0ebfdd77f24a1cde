// Lock-free single-producer single-consumer ring of stereo 32-bit float frames, through which
// the audio thread hands audio to the correction worker and to the display.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace ondivale::dsp {

struct StereoFrame {
  float left = 0.0f;
  float right = 0.0f;
};

// The ring's copies: two double channels into frames (converted to float), and frames out into
// two float channels. The vector path (where the processor has one) and the portable loops
// give the same frames and samples; Push and Read take the vector path when they can.
void ChannelsToFrames(const double* left, const double* right, StereoFrame* dst, std::size_t count,
                      bool vector = true) noexcept;
void FramesToChannels(const StereoFrame* src, float* left, float* right, std::size_t count,
                      bool vector = true) noexcept;

// One producer thread (Push) and one consumer thread (Read, Discard). The producer never
// waits: frames that do not fit are dropped. Counters only grow; frame k lives in slot
// k mod kCapacity. The producer publishes writeCount with release order after writing the
// frames, the consumer publishes readCount with release order after reading them, and each
// side reads the other's counter with acquire order.
class AudioRing {
 public:
  static constexpr std::uint64_t kCapacity = 65536;

  // Allocates and zeroes the frame block (the only allocation of the ring's life).
  AudioRing();
  AudioRing(const AudioRing&) = delete;
  AudioRing& operator=(const AudioRing&) = delete;

  // Producer. Takes left from channel 0 and right from channel 1 (or channel 0 again for a
  // mono signal), converts to float, and writes what fits. Nothing happens for a null array,
  // channelCount <= 0 or frameCount <= 0. Returns the number of frames written.
  int Push(const double* const* channels, int channelCount, int frameCount) noexcept;

  // Consumer. Copies up to mostFrames of the oldest frames into the two arrays and returns
  // how many were copied.
  int Read(float* left, float* right, int mostFrames) noexcept;

  // Consumer. Drops everything waiting.
  void Discard() noexcept;

  // Frames waiting; exact on the consumer's thread, a snapshot elsewhere.
  std::uint64_t Available() const noexcept;

  std::uint64_t WriteCount() const noexcept { return writeCount.load(std::memory_order_acquire); }
  std::uint64_t ReadCount() const noexcept { return readCount.load(std::memory_order_acquire); }

  // The frame block, for tests that inspect the stored slots.
  const StereoFrame* Frames() const noexcept { return frames; }

 private:
  struct alignas(32) FrameBlock {
    StereoFrame frame[kCapacity];
  };
  // The block comes straight from the operating system as zero-filled pages, so a ring costs
  // only the pages a producer has written to (a ring whose consumer never runs, such as the
  // display rings while no editor is open, stays untouched).
  struct PageRelease {
    void operator()(FrameBlock* pages) const noexcept;
  };
  static FrameBlock* AllocateZeroedBlock();

  std::unique_ptr<FrameBlock, PageRelease> block;
  StereoFrame* frames;
  // The two counters sit on separate cache lines so that producer and consumer do not
  // invalidate each other's line on every update.
  alignas(64) std::atomic<std::uint64_t> writeCount{0};
  alignas(64) std::atomic<std::uint64_t> readCount{0};
};

}  // namespace ondivale::dsp
