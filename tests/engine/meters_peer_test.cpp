// The meters against libebur128 on the same programme-like signals.
#if defined(ONDIVALE_HAVE_EBUR128)

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <memory>
#include <ostream>

#include "engine/loudness_meter.h"
#include "engine/true_peak_meter.h"
#include "loudness_histogram.h"
#include "meters_signals.h"

namespace ondivale::dsp {
namespace {

struct PeerDeleter {
  void operator()(ebur128_state* st) const { ebur128_destroy(&st); }
};
using Peer = std::unique_ptr<ebur128_state, PeerDeleter>;

struct Case {
  double rate;
  int channels;
  uint32_t seed;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.rate << " Hz, " << c.channels << " channel(s), seed " << c.seed;
}

// The meter applies the relative gate to each histogram bin's mean, the peer to each 400 ms
// block. The two differ only when blocks of the bin that holds the gate lie on both sides of it,
// so the integrated values are compared while that bin is empty.
bool GateBinIsOccupied(const LoudnessMeter& m) {
  const double gate = meters_test::RelativeGateLufs(m);
  const double bin = std::floor((gate + 70.0) / 0.05);
  return bin >= 0.0 && bin < LoudnessMeter::kHistogramBins && m.histCount[static_cast<int>(bin)] > 0;
}

std::string Scientific(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3e", v);
  return text;
}

class MetersAgainstLibebur128 : public ::testing::TestWithParam<Case> {};

// Both meters take the signal in 100 ms blocks and are read after each, where both define the
// readings the same way: momentary once its 400 ms window holds only audio since the start
// (before that the known offset of the two definitions is checked),
// short-term from the first block (both count the unfilled part of the 3 s window as silence),
// integrated whenever the peer has a gated value. The true peak is the maximum since the start.
TEST_P(MetersAgainstLibebur128, AgreeOnProgrammeSignals) {
  const Case c = GetParam();
  const meters_test::Planar p = meters_test::Programme(c.rate, c.channels, c.seed);

  Peer peer(ebur128_init(static_cast<unsigned>(c.channels), static_cast<unsigned long>(c.rate),
                         EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK));
  ASSERT_NE(peer, nullptr);
  LoudnessMeter loudness;
  loudness.Prepare(c.rate);
  TruePeakMeter truePeak;
  truePeak.Prepare(c.rate);

  const int block = loudness.blockLength;
  double worstMomentary = 0.0, worstShortTerm = 0.0, worstIntegrated = 0.0;
  double worstStraddling = 0.0;
  int compared = 0, straddling = 0;
  for (int offset = 0, index = 1; offset + block <= p.Frames(); offset += block, ++index) {
    const auto ptr = p.At(offset);
    ASSERT_EQ(loudness.Process(ptr.data(), c.channels, block), 1);
    truePeak.Process(ptr.data(), c.channels, block);
    const auto interleaved = p.Interleaved(offset, block);
    ASSERT_EQ(ebur128_add_frames_double(peer.get(), interleaved.data(), static_cast<size_t>(block)), EBUR128_SUCCESS);

    double momentary = 0.0, shortTerm = 0.0, integrated = 0.0;
    ASSERT_EQ(ebur128_loudness_momentary(peer.get(), &momentary), EBUR128_SUCCESS);
    ASSERT_EQ(ebur128_loudness_shortterm(peer.get(), &shortTerm), EBUR128_SUCCESS);
    ASSERT_EQ(ebur128_loudness_global(peer.get(), &integrated), EBUR128_SUCCESS);
    if (index < LoudnessMeter::kMomentaryBlocks) {
      // Until 400 ms have passed the meter averages the blocks it has, while the peer
      // counts the missing part of its window as silence: 10 log10(4 / blocks) apart.
      EXPECT_NEAR(loudness.momentaryLufs - momentary, 10.0 * std::log10(4.0 / index), 1e-6);
    } else if (momentary > -140.0) {
      worstMomentary = std::max(worstMomentary, std::fabs(loudness.momentaryLufs - momentary));
    }
    if (shortTerm > -140.0) {
      worstShortTerm = std::max(worstShortTerm, std::fabs(loudness.shortTermLufs - shortTerm));
    }
    if (!std::isfinite(integrated)) {
      continue;
    }
    if (GateBinIsOccupied(loudness)) {
      ++straddling;
      worstStraddling = std::max(worstStraddling, std::fabs(loudness.integratedLufs - integrated));
    } else {
      worstIntegrated = std::max(worstIntegrated, std::fabs(loudness.integratedLufs - integrated));
      ++compared;
    }
  }
  EXPECT_LT(straddling, compared / 10);
  EXPECT_GT(compared, 100);
  EXPECT_LT(worstMomentary, 0.1);
  EXPECT_LT(worstShortTerm, 0.1);
  EXPECT_LT(worstIntegrated, 0.1);

  double peerPeak = 0.0;
  for (int ch = 0; ch < c.channels; ++ch) {
    double v = 0.0;
    ASSERT_EQ(ebur128_true_peak(peer.get(), static_cast<unsigned>(ch), &v), EBUR128_SUCCESS);
    peerPeak = std::max(peerPeak, v);
  }
  EXPECT_NEAR(TruePeakDb(truePeak.peakHold), TruePeakDb(peerPeak), 0.2);
  RecordProperty("worst_momentary_lu", Scientific(worstMomentary));
  RecordProperty("worst_short_term_lu", Scientific(worstShortTerm));
  RecordProperty("worst_integrated_lu", Scientific(worstIntegrated));
  RecordProperty("integrated_readings_compared", compared);
  RecordProperty("integrated_readings_with_gate_in_occupied_bin", straddling);
  RecordProperty("worst_integrated_with_gate_in_occupied_bin_lu", Scientific(worstStraddling));
  RecordProperty("true_peak_difference_db", std::to_string(TruePeakDb(truePeak.peakHold) - TruePeakDb(peerPeak)));
}

INSTANTIATE_TEST_SUITE_P(Rates, MetersAgainstLibebur128,
                         ::testing::Values(Case{44100.0, 2, 1}, Case{48000.0, 2, 2}, Case{44100.0, 1, 3},
                                           Case{48000.0, 1, 4}),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           return std::to_string(static_cast<int>(param.param.rate)) + "Hz_" +
                                  std::to_string(param.param.channels) + "ch";
                         });

}  // namespace
}  // namespace ondivale::dsp

#endif
