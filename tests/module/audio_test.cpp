// Audio through the built module: with the defaults the output equals the input exactly.

#include <random>
#include <vector>

#include "module_fixture.h"

namespace moduletest {
namespace {

using namespace iplug::vst3;

// A deterministic test signal: noise plus a sweep, different on each channel.
std::vector<std::vector<double>> Signal(int channels, int frames) {
  std::mt19937 rng(1234);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<std::vector<double>> s(static_cast<std::size_t>(channels),
                                     std::vector<double>(static_cast<std::size_t>(frames)));
  for (auto& ch : s)
    for (double& x : ch) x = 0.5 * dist(rng);
  return s;
}

struct PassCase {
  int channels;
  int sampleSize;
  int block;  // 0: random block sizes from 1 to 8192
};

// GoogleTest finds this by argument-dependent lookup and prints failing cases with it, so it has
// to stay in the namespace of PassCase.
void PrintTo(const PassCase& c, std::ostream* os) {
  *os << c.channels << " ch, " << (c.sampleSize == kSample32 ? 32 : 64) << " bit, block " << c.block;
}

class PassthroughTest : public ModuleTest, public ::testing::WithParamInterface<PassCase> {};

// Prepares once and sends 20000 frames through in consecutive blocks, so whatever the plug-in
// carries from one block to the next is tested too. Each block is compared before the next one
// starts.
TEST_P(PassthroughTest, OutputEqualsInput) {
  const PassCase c = GetParam();
  constexpr int kFrames = 20000;
  constexpr int kMaxBlock = 8192;
  std::string error;
  ASSERT_TRUE(plugin.Prepare(c.channels, 48000.0, kMaxBlock, c.sampleSize, kRealtime, error)) << error;
  const auto input = Signal(c.channels, kFrames);
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> blocks(1, kMaxBlock);
  std::vector<std::vector<float>> in32(static_cast<std::size_t>(c.channels)), out32(in32.size());
  std::vector<std::vector<double>> in64(in32.size()), out64(in32.size());
  for (int pos = 0; pos < kFrames;) {
    // The last block is cut to what is left: size 441 gives 45 full blocks (19845 frames) and then
    // one of 155. The random sizes start at 1, so pos moves forward in each round and the loop
    // ends.
    const int n = std::min(c.block ? c.block : blocks(rng), kFrames - pos);
    std::vector<float*> i32, o32;
    std::vector<double*> i64, o64;
    for (int ch = 0; ch < c.channels; ++ch) {
      const auto k = static_cast<std::size_t>(ch);
      in32[k].assign(static_cast<std::size_t>(n), 0.f);
      // 7 lies outside the signal's range, so a sample the plug-in leaves unwritten fails the
      // comparison.
      out32[k].assign(static_cast<std::size_t>(n), 7.f);
      in64[k].assign(static_cast<std::size_t>(n), 0.0);
      out64[k].assign(static_cast<std::size_t>(n), 7.0);
      for (int i = 0; i < n; ++i) {
        in64[k][static_cast<std::size_t>(i)] = input[k][static_cast<std::size_t>(pos + i)];
        // Rounding to float happens before the call, and the output is compared with this rounded
        // copy, so exact equality is a fair demand in 32 bit as well.
        in32[k][static_cast<std::size_t>(i)] = static_cast<float>(input[k][static_cast<std::size_t>(pos + i)]);
      }
      // Pointers are collected afresh for each block, after assign, which may move a vector's
      // storage when it grows.
      i32.push_back(in32[k].data());
      o32.push_back(out32[k].data());
      i64.push_back(in64[k].data());
      o64.push_back(out64[k].data());
    }
    if (c.sampleSize == kSample32)
      ASSERT_TRUE(plugin.Process32(i32.data(), o32.data(), c.channels, n, nullptr));
    else
      ASSERT_TRUE(plugin.Process64(i64.data(), o64.data(), c.channels, n, nullptr));
    for (std::size_t k = 0; k < in32.size(); ++k) {
      if (c.sampleSize == kSample32)
        ASSERT_EQ(out32[k], in32[k]) << "block at " << pos << " channel " << k;
      else
        ASSERT_EQ(out64[k], in64[k]) << "block at " << pos << " channel " << k;
    }
    pos += n;
  }
}

INSTANTIATE_TEST_SUITE_P(Blocks, PassthroughTest,
                         ::testing::Values(PassCase{1, kSample32, 1}, PassCase{2, kSample32, 1},
                                           PassCase{1, kSample64, 1}, PassCase{2, kSample64, 1},
                                           PassCase{1, kSample32, 64}, PassCase{2, kSample64, 64},
                                           PassCase{2, kSample32, 441}, PassCase{1, kSample64, 441},
                                           PassCase{2, kSample32, 8192}, PassCase{1, kSample64, 8192},
                                           PassCase{1, kSample32, 0}, PassCase{2, kSample32, 0},
                                           PassCase{1, kSample64, 0}, PassCase{2, kSample64, 0}),
                         [](const ::testing::TestParamInfo<PassCase>& i) {
                           return std::string(i.param.channels == 1 ? "Mono" : "Stereo") +
                                  (i.param.sampleSize == kSample32 ? "32" : "64") + "Block" +
                                  (i.param.block ? std::to_string(i.param.block) : std::string("Random"));
                         });

// Announces at most 64 frames, then passes 1000 in one call with the same pointers as input and
// output.
TEST_F(ModuleTest, InPlaceBuffersAndBlocksLargerThanAnnounced) {
  std::string error;
  ASSERT_TRUE(plugin.Prepare(2, 44100.0, 64, kSample32, kRealtime, error)) << error;
  const auto input = Signal(2, 1000);
  std::vector<float> l(input[0].begin(), input[0].end()), r(input[1].begin(), input[1].end());
  // Copied before the call, because l and r are also the output and no longer prove anything about
  // the input afterwards.
  const std::vector<float> l0 = l, r0 = r;
  float* ch[2] = {l.data(), r.data()};
  ASSERT_TRUE(plugin.Process32(ch, ch, 2, 1000, nullptr));
  EXPECT_EQ(l, l0);
  EXPECT_EQ(r, r0);

  // 64-bit buffers reach the plug-in as they are, so in place they alias its inputs.
  plugin.Unprepare();
  ASSERT_TRUE(plugin.Prepare(2, 44100.0, 64, kSample64, kRealtime, error)) << error;
  std::vector<double> l64 = input[0], r64 = input[1];
  double* ch64[2] = {l64.data(), r64.data()};
  ASSERT_TRUE(plugin.Process64(ch64, ch64, 2, 1000, nullptr));
  EXPECT_EQ(l64, input[0]);
  EXPECT_EQ(r64, input[1]);
}

// One ProcessData goes through four calls, each changing only the bus fields or the sample count,
// with the parameter changes attached throughout. The order matters, since each step builds on the
// fields left by the one before.
TEST_F(ModuleTest, ParameterFlushesSucceed) {
  std::string error;
  ASSERT_TRUE(plugin.Prepare(2, 48000.0, 512, kSample32, kRealtime, error)) << error;
  auto* changes = new vst3host::ParameterChanges();
  changes->Add(1, 0, 0.25);
  changes->Add(vst3host::ParameterChanges::kMaxQueues, 0, 1.0);  // an id the plug-in does not have

  ProcessData data{};
  data.symbolicSampleSize = kSample32;
  // data holds a plain pointer, so the changes are released only after the last process call.
  data.inputParameterChanges = changes;
  EXPECT_EQ(plugin.Processor()->process(data), kResultOk);  // no buses, no samples

  AudioBusBuffers empty[1]{};
  data.numInputs = 1;
  data.numOutputs = 1;
  data.inputs = empty;
  data.outputs = empty;
  data.numSamples = 64;
  EXPECT_EQ(plugin.Processor()->process(data), kResultOk);  // buses without channels

  AudioBusBuffers nullBuffers{};
  // The channel pointers are still null from the value-initialisation, while the count claims two
  // channels.
  nullBuffers.numChannels = 2;
  data.outputs = &nullBuffers;
  EXPECT_EQ(plugin.Processor()->process(data), kResultOk);  // channels without buffers
  // numOutputs stays 1, so the count alone does not tell that there is an array to read.
  data.outputs = nullptr;
  EXPECT_EQ(plugin.Processor()->process(data), kResultOk);  // null output array
  changes->release();

  // The change arrived before the block.
  EXPECT_NEAR(plugin.Controller()->getParamNormalized(1), 0.25, 1e-12);
}

TEST_F(ModuleTest, MissingInputReadsAsSilence) {
  std::string error;
  ASSERT_TRUE(plugin.Prepare(2, 48000.0, 128, kSample64, kRealtime, error)) << error;
  // The outputs start at 3.0, so the zeros expected below must have been written by the plug-in.
  std::vector<double> l(128, 3.0), r(128, 3.0);
  double* out[2] = {l.data(), r.data()};
  AudioBusBuffers outBus{};
  outBus.numChannels = 2;
  outBus.channelBuffers64 = out;
  // Value-initialisation leaves the input count at 0 and the input array null, which is the
  // missing input under test.
  ProcessData data{};
  data.symbolicSampleSize = kSample64;
  data.numSamples = 128;
  data.numOutputs = 1;
  data.outputs = &outBus;
  ASSERT_EQ(plugin.Processor()->process(data), kResultOk);
  EXPECT_EQ(l, std::vector<double>(128, 0.0));
  EXPECT_EQ(r, std::vector<double>(128, 0.0));
}

}  // namespace
}  // namespace moduletest
