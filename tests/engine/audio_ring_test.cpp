#include "engine/audio_ring.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace ondivale::dsp {
namespace {

// The vector copies give the portable loops' frames and samples bit for bit, for every length
// around their steps of eight and values the float conversion rounds, flushes or overflows.
TEST(AudioRing, VectorCopiesMatchThePortableLoops) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> value(-2.0, 2.0);
  const double special[] = {1e-320,
                            -1e-45,
                            3.5e38,
                            -1e300,
                            0.1,
                            -0.0,
                            std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()};
  std::vector<double> left(40), right(40);
  for (std::size_t i = 0; i < left.size(); ++i) {
    left[i] = i < 8 ? special[i] : value(rng);
    right[i] = i < 8 ? special[7 - i] : value(rng);
  }
  for (std::size_t count = 0; count <= left.size(); ++count) {
    std::vector<StereoFrame> vec(count + 1, StereoFrame{9.0f, 9.0f}), port(count + 1, StereoFrame{9.0f, 9.0f});
    ChannelsToFrames(left.data(), right.data(), vec.data(), count, true);
    ChannelsToFrames(left.data(), right.data(), port.data(), count, false);
    EXPECT_EQ(std::memcmp(vec.data(), port.data(), vec.size() * sizeof(StereoFrame)), 0) << count;
    std::vector<float> vl(count + 1, 7.0f), vr(count + 1, 7.0f), pl(count + 1, 7.0f), pr(count + 1, 7.0f);
    FramesToChannels(port.data(), vl.data(), vr.data(), count, true);
    FramesToChannels(port.data(), pl.data(), pr.data(), count, false);
    EXPECT_EQ(std::memcmp(vl.data(), pl.data(), vl.size() * sizeof(float)), 0) << count;
    EXPECT_EQ(std::memcmp(vr.data(), pr.data(), vr.size() * sizeof(float)), 0) << count;
    for (std::size_t i = 0; i < count; ++i) {
      EXPECT_EQ(std::memcmp(&pl[i], &port[i].left, sizeof(float)), 0);
      EXPECT_EQ(std::memcmp(&pr[i], &port[i].right, sizeof(float)), 0);
    }
  }
}

TEST(AudioRing, OverflowDropsTheTailAndFullRingWritesNothing) {
  AudioRing ring;
  std::vector<double> left(70000), right(70000);
  for (int i = 0; i < 70000; ++i) {
    left[i] = i;
    right[i] = -i;
  }
  const double* channels[] = {left.data(), right.data()};
  EXPECT_EQ(ring.Push(channels, 2, 70000), 65536);
  EXPECT_EQ(ring.WriteCount(), 65536u);
  EXPECT_EQ(ring.Push(channels, 2, 10), 0);
  EXPECT_EQ(ring.WriteCount(), 65536u);

  std::vector<float> l(4096), r(4096);
  EXPECT_EQ(ring.Read(l.data(), r.data(), 4096), 4096);
  EXPECT_EQ(l[4095], 4095.0f);
  EXPECT_EQ(r[4095], -4095.0f);
  ring.Discard();
  EXPECT_EQ(ring.Available(), 0u);
  EXPECT_EQ(ring.ReadCount(), 65536u);
}

// A new ring's frames are zero and 32-byte aligned, also when it takes the place of a ring
// that was written to and destroyed just before (its storage must not come back unzeroed).
TEST(AudioRing, NewRingsAreZeroedAndAligned) {
  std::vector<double> ones(AudioRing::kCapacity, 1.0);
  const double* channels[] = {ones.data()};
  for (int round = 0; round < 3; ++round) {
    auto ring = std::make_unique<AudioRing>();
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(ring->Frames()) % 32, 0u);
    for (std::uint64_t k = 0; k < AudioRing::kCapacity; ++k) {
      ASSERT_EQ(ring->Frames()[k].left, 0.0f) << k;
      ASSERT_EQ(ring->Frames()[k].right, 0.0f) << k;
    }
    ring->Push(channels, 1, static_cast<int>(AudioRing::kCapacity));
  }
}

TEST(AudioRing, EmptyAndDegenerateCalls) {
  AudioRing ring;
  std::vector<float> l(16, 7.0f), r(16, 7.0f);
  EXPECT_EQ(ring.Read(l.data(), r.data(), 16), 0);
  EXPECT_EQ(l[0], 7.0f);
  ring.Discard();
  EXPECT_EQ(ring.ReadCount(), 0u);
  double x[4] = {1, 2, 3, 4};
  const double* ch[] = {x};
  EXPECT_EQ(ring.Push(nullptr, 1, 4), 0);
  EXPECT_EQ(ring.Push(ch, 0, 4), 0);
  EXPECT_EQ(ring.Push(ch, 1, 0), 0);
  EXPECT_EQ(ring.Push(ch, 1, -3), 0);
  EXPECT_EQ(ring.WriteCount(), 0u);
}

TEST(AudioRing, MonoFillsBothSides) {
  AudioRing ring;
  double x[3] = {0.25, -0.5, 1.5};
  const double* ch[] = {x};
  ASSERT_EQ(ring.Push(ch, 1, 3), 3);
  EXPECT_EQ(ring.Frames()[1].left, -0.5f);
  EXPECT_EQ(ring.Frames()[1].right, -0.5f);
  float l[3], r[3];
  ASSERT_EQ(ring.Read(l, r, 3), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(l[i], static_cast<float>(x[i]));
    EXPECT_EQ(r[i], static_cast<float>(x[i]));
  }
}

TEST(AudioRing, RampThroughRandomChunksComesBackExact) {
  // Well past 2^16 frames, so both counters wrap around the block many times.
  AudioRing ring;
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> pushSize(1, 3000), readSize(1, 4096);
  std::vector<double> left(3000), right(3000);
  std::vector<float> l(4096), r(4096);
  std::uint64_t produced = 0, consumed = 0;
  const std::uint64_t total = 1'000'000;
  while (consumed < total) {
    if (produced < total) {
      const int n = static_cast<int>(std::min<std::uint64_t>(pushSize(rng), total - produced));
      // Only push what fits, so that nothing is dropped and the ramp stays continuous.
      const int fits = static_cast<int>(std::min<std::uint64_t>(n, AudioRing::kCapacity - ring.Available()));
      for (int i = 0; i < fits; ++i) {
        // Values below 2^24 are exact in float.
        left[i] = static_cast<double>(produced + i);
        right[i] = -static_cast<double>(produced + i);
      }
      const double* ch[] = {left.data(), right.data()};
      ASSERT_EQ(ring.Push(ch, 2, fits), fits);
      produced += fits;
    }
    const int got = ring.Read(l.data(), r.data(), readSize(rng));
    for (int i = 0; i < got; ++i) {
      ASSERT_EQ(l[i], static_cast<float>(consumed + i));
      ASSERT_EQ(r[i], -static_cast<float>(consumed + i));
    }
    consumed += got;
  }
  EXPECT_EQ(ring.WriteCount(), total);
  EXPECT_EQ(ring.ReadCount(), total);
}

}  // namespace
}  // namespace ondivale::dsp
