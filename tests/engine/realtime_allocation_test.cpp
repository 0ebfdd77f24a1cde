// Every call that runs on the audio thread (and on the worker per hop) allocates nothing.
#include <gtest/gtest.h>

#include <vector>

#include "allocation_counter.h"
#include "engine/audio_ring.h"
#include "engine/correction_filters.h"
#include "engine/output_guard.h"

namespace ondivale::dsp {
namespace {

using ondivale::testing::AllocationsDuring;

TEST(RealtimeAllocation, CounterSeesAllocations) {
    EXPECT_EQ(AllocationsDuring([] { std::vector<int> v(10); }), 1u);
}

TEST(RealtimeAllocation, FilterBankRingAndGuard) {
    std::vector<double> left(512, 0.25), right(512, -0.25);
    double* channels[] = {left.data(), right.data()};
    const double* constChannels[] = {left.data(), right.data()};
    std::vector<float> l(4096), r(4096);

    BandFilterBank bank;
    bank.Prepare(48000.0);
    AudioRing ring;
    OutputGuard guard(true);
    guard.Resize(512, 2);

    bank.targetGain = {1.0, 2.0, 3.0, 4.0, 5.0};
    EXPECT_EQ(AllocationsDuring([&] { bank.Process(channels, 2, 512); }), 0u);
    EXPECT_EQ(AllocationsDuring([&] { ring.Push(constChannels, 2, 512); }), 0u);
    EXPECT_EQ(AllocationsDuring([&] { ring.Read(l.data(), r.data(), 4096); }), 0u);
    EXPECT_EQ(AllocationsDuring([&] { ring.Discard(); }), 0u);
    EXPECT_EQ(AllocationsDuring([&] { guard.Capture(constChannels, 2, 512); }), 0u);
    EXPECT_EQ(AllocationsDuring([&] { guard.Restore(channels, 2, 512); }), 0u);
    EXPECT_EQ(AllocationsDuring([&] { guard.Resize(512, 2); }), 0u);
}

}  // namespace
}  // namespace ondivale::dsp
