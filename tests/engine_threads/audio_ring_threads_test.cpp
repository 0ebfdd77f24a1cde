#include "engine/audio_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace ondivale::dsp {
namespace {

// A producer pushing a ramp in blocks (dropping what does not fit, as the audio thread does)
// and a consumer reading in chunks of 4096: every frame the consumer sees is one the producer
// wrote, in order, with no torn or stale frames. Run under ThreadSanitizer.
TEST(AudioRingThreads, ProducerAndConsumer) {
  AudioRing ring;
  constexpr int kBlocks = 3000;
  constexpr int kBlock = 256;
  std::atomic<bool> done{false};

  std::thread producer([&] {
    std::vector<double> left(kBlock), right(kBlock);
    std::uint64_t next = 0;
    for (int b = 0; b < kBlocks; ++b) {
      for (int i = 0; i < kBlock; ++i) {
        left[i] = static_cast<double>((next + i) % 16777216);
        right[i] = -left[i];
      }
      const double* ch[] = {left.data(), right.data()};
      const int written = ring.Push(ch, 2, kBlock);
      next += static_cast<std::uint64_t>(written);
      // A real audio thread never waits; the test only gives the consumer a chance.
      if (written < kBlock) std::this_thread::yield();
    }
    done.store(true, std::memory_order_release);
  });

  std::vector<float> l(4096), r(4096);
  std::uint64_t seen = 0;
  bool ordered = true;
  for (;;) {
    const bool finished = done.load(std::memory_order_acquire);
    const int n = ring.Read(l.data(), r.data(), 4096);
    for (int i = 0; i < n; ++i) {
      const auto expected = static_cast<float>((seen + i) % 16777216);
      if (l[i] != expected || r[i] != -expected) ordered = false;
    }
    seen += static_cast<std::uint64_t>(n);
    if (n == 0 && finished) break;
  }
  producer.join();
  EXPECT_TRUE(ordered);
  EXPECT_EQ(seen, ring.WriteCount());
  // On a loaded machine the consumer may not run before the producer is done: then exactly one
  // ring's worth arrives, which still proves order and the dropped-frame count.
  EXPECT_GE(seen, AudioRing::kCapacity);
}

}  // namespace
}  // namespace ondivale::dsp
