#include "engine/loudness_meter.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "engine/cpu_features.h"
#include "engine/k_weighting_lanes.h"
#include "engine/meter_block_length.h"

namespace ondivale::dsp {

namespace {

// ITU-R BS.1770: loudness = -0.691 + 10 log10(sum of the channels' weighted mean squares).
constexpr double kLoudnessOffset = -0.691;
constexpr double kAbsoluteGate = -70.0;  // LUFS
constexpr double kRelativeGate = -10.0;  // LU below the ungated mean
constexpr double kBinWidth = 0.05;       // LU
// Rounding slack when a bin is judged against the relative gate by its edges: a bin's mean
// loudness lies between its edges up to rounding errors many orders of magnitude smaller.
constexpr double kBinEdgeSlack = 1e-6;  // LU
constexpr int32_t kCounterLimit = std::numeric_limits<int32_t>::max();

double EnergyToLufs(double energy) {
  return kLoudnessOffset + 10.0 * std::log10(energy);
}

// A reading of a mean square, floored; no energy (or NaN) gives no reading.
double Reading(double energy) {
  return energy > 0.0 ? std::max(EnergyToLufs(energy), kNoReadingDb) : kNoReadingDb;
}

// Runs `frames` samples of one channel through its two sections and returns the block sum with
// their squares added. Coefficients and states live in locals for the loop.
double FilterMono(BiquadStage (&st)[2], const double* in, int frames, double sum) {
  const Biquad s{st[0].b0, st[0].b1, st[0].b2, st[0].a1, st[0].a2};
  const Biquad h{st[1].b0, st[1].b1, st[1].b2, st[1].a1, st[1].a2};
  double s1 = st[0].z1, s2 = st[0].z2, h1 = st[1].z1, h2 = st[1].z2;
  for (int i = 0; i < frames; ++i) {
    const double y = BiquadTick(h, BiquadTick(s, in[i], s1, s2), h1, h2);
    sum += y * y;
  }
  st[0].z1 = s1;
  st[0].z2 = s2;
  st[1].z1 = h1;
  st[1].z2 = h2;
  return sum;
}

#if defined(__GNUC__)
typedef double Pair __attribute__((vector_size(16)));

// One section of two channels in the two lanes of a vector: each lane does exactly
// FilterMono's operations for that section on its own channel.
struct PairSection {
  Pair b0, b1, b2, a1, a2, z1, z2;
  PairSection(const BiquadStage& a, const BiquadStage& b)
      : b0{a.b0, b.b0},
        b1{a.b1, b.b1},
        b2{a.b2, b.b2},
        a1{a.a1, b.a1},
        a2{a.a2, b.a2},
        z1{a.z1, b.z1},
        z2{a.z2, b.z2} {}
  Pair Tick(Pair x) {
    const Pair y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
  }
  void Store(BiquadStage& a, BiquadStage& b) const { a.z1 = z1[0], b.z1 = z1[1], a.z2 = z2[0], b.z2 = z2[1]; }
};

// The two sections (shelf, then high-pass) of two channels.
struct PairLanes {
  PairSection shelf, highPass;
  PairLanes(const BiquadStage (&a)[2], const BiquadStage (&b)[2]) : shelf(a[0], b[0]), highPass(a[1], b[1]) {}
  // One sample of each channel in; their squared outputs out.
  Pair Tick(Pair x) {
    const Pair y = highPass.Tick(shelf.Tick(x));
    return y * y;
  }
  void Store(BiquadStage (&a)[2], BiquadStage (&b)[2]) const {
    shelf.Store(a[0], b[0]);
    highPass.Store(a[1], b[1]);
  }
};
#endif

// The stereo form of FilterMono: both channels per sample, channel 0's square added first. The
// two channels' recursions are independent and run side by side in the two lanes of a vector.
double FilterStereo(BiquadStage (&st0)[2], BiquadStage (&st1)[2], const double* in0, const double* in1, int frames,
                    double sum) {
#if defined(__GNUC__)
  PairLanes lanes(st0, st1);
  for (int i = 0; i < frames; ++i) {
    const Pair squares = lanes.Tick(Pair{in0[i], in1[i]});
    sum += squares[0];
    sum += squares[1];
  }
  lanes.Store(st0, st1);
  return sum;
#else
  const Biquad s{st0[0].b0, st0[0].b1, st0[0].b2, st0[0].a1, st0[0].a2};
  const Biquad h{st0[1].b0, st0[1].b1, st0[1].b2, st0[1].a1, st0[1].a2};
  const Biquad sR{st1[0].b0, st1[0].b1, st1[0].b2, st1[0].a1, st1[0].a2};
  const Biquad hR{st1[1].b0, st1[1].b1, st1[1].b2, st1[1].a1, st1[1].a2};
  double s1 = st0[0].z1, s2 = st0[0].z2, h1 = st0[1].z1, h2 = st0[1].z2;
  double r1 = st1[0].z1, r2 = st1[0].z2, q1 = st1[1].z1, q2 = st1[1].z2;
  for (int i = 0; i < frames; ++i) {
    const double y0 = BiquadTick(h, BiquadTick(s, in0[i], s1, s2), h1, h2);
    const double y1 = BiquadTick(hR, BiquadTick(sR, in1[i], r1, r2), q1, q2);
    sum += y0 * y0;
    sum += y1 * y1;
  }
  st0[0].z1 = s1;
  st0[0].z2 = s2;
  st0[1].z1 = h1;
  st0[1].z2 = h2;
  st1[0].z1 = r1;
  st1[0].z2 = r2;
  st1[1].z1 = q1;
  st1[1].z2 = q2;
  return sum;
#endif
}

#if defined(ONDIVALE_K_LANES_AVX2)
#define ONDIVALE_METER_AVX2 1

// FilterStereoTwo with the four channels in the lanes of one 4-wide vector (see
// KWeightingLanes): the same bits, half the operations.
[[gnu::target("avx2")]] void FilterStereoTwoAvx2(BiquadStage (&st)[2][2], const double* in0, const double* in1,
                                                 double& sum, BiquadStage (&ot)[2][2], const double* other0,
                                                 const double* other1, double& otherSum, int frames) {
  KWeightingLanes m = LoadKWeightingLanes(st, ot, sum, otherSum);
  for (int i = 0; i < frames; ++i) KWeightingTick(m, _mm256_setr_pd(in0[i], in1[i], other0[i], other1[i]));
  StoreKWeightingLanes(m, st, ot, sum, otherSum);
}

#endif

// Two meters' stereo filters in one loop: the first's channels in0/in1 with sum, the second's
// other0/other1 with otherSum. Each pair of lanes does exactly FilterStereo's operations on its
// own meter, so both come out as from two FilterStereo calls; their recursions do not depend on
// each other, so the processor overlaps them instead of waiting on one chain at a time.
void FilterStereoTwo(BiquadStage (&st)[2][2], const double* in0, const double* in1, double& sum,
                     BiquadStage (&ot)[2][2], const double* other0, const double* other1, double& otherSum,
                     int frames) {
#if defined(ONDIVALE_METER_AVX2)
  if (HasAvx2()) {
    FilterStereoTwoAvx2(st, in0, in1, sum, ot, other0, other1, otherSum, frames);
    return;
  }
#endif
#if defined(__GNUC__)
  PairLanes a(st[0], st[1]), b(ot[0], ot[1]);
  double sa = sum, sb = otherSum;
  for (int i = 0; i < frames; ++i) {
    const Pair qa = a.Tick(Pair{in0[i], in1[i]});
    const Pair qb = b.Tick(Pair{other0[i], other1[i]});
    sa += qa[0];
    sa += qa[1];
    sb += qb[0];
    sb += qb[1];
  }
  a.Store(st[0], st[1]);
  b.Store(ot[0], ot[1]);
  sum = sa;
  otherSum = sb;
#else
  sum = FilterStereo(st[0], st[1], in0, in1, frames, sum);
  otherSum = FilterStereo(ot[0], ot[1], other0, other1, frames, otherSum);
#endif
}

bool FiniteStates(const BiquadStage (&stage)[2][2]) {
  bool finite = true;
  for (const auto& channel : stage) {
    for (const auto& section : channel) {
      finite = finite && std::isfinite(section.z1) && std::isfinite(section.z2);
    }
  }
  return finite;
}

}  // namespace

// The shelf and high-pass of ITU-R BS.1770 re-derived for any rate by the bilinear transform with
// prewarping: the analogue prototypes (centre 1681.974450955533 Hz, Q 0.7071752369554196, high
// gain 3.999843853973347 dB; high-pass 38.13547087602444 Hz, Q 0.5003270373238773) are the ones
// whose 48 kHz transform gives the standard's table.
Biquad DesignKWeightingShelf(double sampleRate) {
  const double k = std::tan(5284.078578647628 / sampleRate);  // pi x 1681.974450955533 Hz
  const double q = 0.7071752369554196;
  const double vh = std::pow(10.0, 0.19999219269866736);
  const double vb = std::pow(vh, 0.4996667741545416);
  const double a0 = 1.0 + k / q + k * k;
  Biquad c;
  c.b0 = (vh + vb * k / q + k * k) / a0;
  c.b1 = 2.0 * (k * k - vh) / a0;
  c.b2 = (vh - vb * k / q + k * k) / a0;
  c.a1 = 2.0 * (k * k - 1.0) / a0;
  c.a2 = (1.0 - k / q + k * k) / a0;
  return c;
}

Biquad DesignKWeightingHighPass(double sampleRate) {
  const double k = std::tan(119.8061151453059 / sampleRate);  // pi x 38.13547087602444 Hz
  const double q = 0.5003270373238773;
  const double a0 = 1.0 + k / q + k * k;
  Biquad c;
  // The numerator is left unnormalised, as in the standard's table; the -0.691 offset of the
  // loudness formula calibrates the whole weighting at 997 Hz with it.
  c.b0 = 1.0;
  c.b1 = -2.0;
  c.b2 = 1.0;
  c.a1 = 2.0 * (k * k - 1.0) / a0;
  c.a2 = (1.0 - k / q + k * k) / a0;
  return c;
}

void LoudnessMeter::Prepare(double sampleRate) {
  blockLength = MeterBlockLength(sampleRate);
  const Biquad shelf = DesignKWeightingShelf(sampleRate);
  const Biquad highPass = DesignKWeightingHighPass(sampleRate);
  for (auto& channel : stage) {
    channel[0].SetCoefficients(shelf);
    channel[1].SetCoefficients(highPass);
  }
  Reset();
}

void LoudnessMeter::Reset() {
  for (auto& channel : stage) {
    for (auto& section : channel) {
      section.ClearState();
    }
  }
  std::fill(std::begin(blockEnergy), std::end(blockEnergy), 0.0);
  blockIndex = 0;
  sampleCount = 0;
  blockSum = 0.0;
  shortTermLufs = kNoReadingDb;
  momentaryLufs = kNoReadingDb;
  quietBlocks = 0;
  momentaryBlocks = 0;
  ResetHistory();
}

void LoudnessMeter::ResetHistory() {
  std::fill(std::begin(histEnergy), std::end(histEnergy), 0.0);
  std::fill(std::begin(histCount), std::end(histCount), 0);
  lowestBin = kHistogramBins;
  highestBin = -1;
  integratedLufs = kNoReadingDb;
  gatingBlocks = 0;
  skipNextBlock = sampleCount > 0;
}

void LoudnessMeter::RestartMomentary() {
  quietBlocks = 0;
  momentaryBlocks = 0;
  momentaryLufs = kNoReadingDb;
}

int LoudnessMeter::Process(const double* const* channels, int channelCount, int frameCount) {
  if (channels == nullptr || frameCount <= 0) {
    return 0;
  }
  const int measured = std::clamp(channelCount, 0, 2);
  int closed = 0;
  for (int done = 0; done < frameCount;) {
    // Runs end at block boundaries, so each close sees exactly its block's samples.
    const int run = std::min(frameCount - done, blockLength - sampleCount);
    if (measured == 2) {
      blockSum = FilterStereo(stage[0], stage[1], channels[0] + done, channels[1] + done, run, blockSum);
    } else if (measured == 1) {
      blockSum = FilterMono(stage[0], channels[0] + done, run, blockSum);
    }
    sampleCount += run;
    done += run;
    if (sampleCount == blockLength) {
      CloseBlock();
      ++closed;
    }
  }
  return closed;
}

int LoudnessMeter::ProcessAlongside(const double* const* channels, int channelCount, LoudnessMeter& other,
                                    const double* const* otherChannels, int otherChannelCount, int frameCount) {
  const bool fused = channels != nullptr && otherChannels != nullptr && frameCount > 0 && channelCount >= 2 &&
                     otherChannelCount >= 2 && &other != this && other.ClosesNoBlockWithin(frameCount);
  if (!fused) {
    other.Process(otherChannels, otherChannelCount, frameCount);
    return Process(channels, channelCount, frameCount);
  }
  int closed = 0;
  for (int done = 0; done < frameCount;) {
    const int run = std::min(frameCount - done, blockLength - sampleCount);
    FilterStereoTwo(stage, channels[0] + done, channels[1] + done, blockSum, other.stage, otherChannels[0] + done,
                    otherChannels[1] + done, other.blockSum, run);
    sampleCount += run;
    done += run;
    if (sampleCount == blockLength) {
      CloseBlock();
      ++closed;
    }
  }
  other.sampleCount += frameCount;
  return closed;
}

LoudnessMeter::Progress LoudnessMeter::SavedProgress() const noexcept {
  Progress p;
  std::copy(&stage[0][0], &stage[0][0] + 4, &p.stage[0][0]);
  p.blockSum = blockSum;
  p.sampleCount = sampleCount;
  return p;
}

void LoudnessMeter::RestoreProgress(const Progress& saved) noexcept {
  std::copy(&saved.stage[0][0], &saved.stage[0][0] + 4, &stage[0][0]);
  blockSum = saved.blockSum;
  sampleCount = saved.sampleCount;
}

double LoudnessMeter::MeanOfNewest(int count) const {
  double sum = 0.0;
  for (int k = 1; k <= count; ++k) {
    // blockIndex is the next slot to write, so the newest block sits just before it.
    sum += blockEnergy[(blockIndex - k + kRingBlocks) % kRingBlocks];
  }
  return sum / count;
}

void LoudnessMeter::CloseBlock() {
  blockEnergy[blockIndex] = blockSum / blockLength;
  blockSum = 0.0;
  sampleCount = 0;
  blockIndex = (blockIndex + 1) % kRingBlocks;
  // A non-finite sample (possible when the output guard is off) would stay in the recursive
  // filter states for good and silence every later reading; the block it spoiled is measured
  // as it is, and the filters start afresh with the next block.
  if (!FiniteStates(stage)) {
    for (auto& channel : stage) {
      for (auto& section : channel) {
        section.ClearState();
      }
    }
  }

  // Slots not written since Reset hold 0, so the first 3 s read low: short-term loudness is by
  // definition the mean over the full 3 s window.
  double ringSum = 0.0;
  for (double e : blockEnergy) {
    ringSum += e;
  }
  shortTermLufs = Reading(ringSum / kRingBlocks);

  momentaryBlocks = std::min(momentaryBlocks + 1, kMomentaryBlocks);
  momentaryLufs = Reading(MeanOfNewest(momentaryBlocks));

  if (momentaryLufs < quietThreshold) {
    quietBlocks = std::min(quietBlocks, kCounterLimit - 1) + 1;
  } else {
    quietBlocks = 0;
  }

  if (!gatingEnabled) {
    return;
  }
  if (skipNextBlock) {
    skipNextBlock = false;
    return;
  }
  gatingBlocks = std::min(gatingBlocks, kCounterLimit - 1) + 1;
  if (gatingBlocks < kMomentaryBlocks) {
    return;
  }
  // A 400 ms gating block every 100 ms (75 % overlap), as BS.1770-4 specifies.
  const double e = MeanOfNewest(kMomentaryBlocks);
  if (!(e > 0.0)) {
    return;
  }
  const double loudness = EnergyToLufs(e);
  if (loudness < kAbsoluteGate) {
    return;
  }
  // The bin is found in floating point and clamped before the conversion: with infinite
  // energy the loudness is +inf, which no integer can hold.
  const double position = std::min((loudness - kAbsoluteGate) / kBinWidth, static_cast<double>(kHistogramBins - 1));
  const int bin = static_cast<int>(position);
  histEnergy[bin] += e;
  histCount[bin] += 1;
  lowestBin = std::min(lowestBin, static_cast<int32_t>(bin));
  highestBin = std::max(highestBin, static_cast<int32_t>(bin));
  IntegratedLoudness();
}

void LoudnessMeter::IntegratedLoudness() {
  double energy = 0.0;
  int64_t count = 0;
  for (int b = lowestBin; b <= highestBin; ++b) {
    energy += histEnergy[b];
    count += histCount[b];
  }
  if (!(energy > 0.0) || count <= 0) {
    return;
  }
  const double gate = EnergyToLufs(energy / static_cast<double>(count)) + kRelativeGate;

  // The relative gate is applied to each bin's mean loudness. A bin whose edges lie clearly on
  // one side of the gate is decided by its edges; only the bins next to the gate need the
  // logarithm of their mean.
  double gatedEnergy = 0.0;
  int64_t gatedCount = 0;
  for (int b = lowestBin; b <= highestBin; ++b) {
    if (histCount[b] <= 0) {
      continue;
    }
    const double lower = kAbsoluteGate + kBinWidth * b;
    const double upper = b == kHistogramBins - 1 ? std::numeric_limits<double>::infinity() : lower + kBinWidth;
    bool passes;
    if (lower - kBinEdgeSlack >= gate) {
      passes = true;
    } else if (upper + kBinEdgeSlack < gate) {
      passes = false;
    } else {
      passes = EnergyToLufs(histEnergy[b] / histCount[b]) >= gate;
    }
    if (passes) {
      gatedEnergy += histEnergy[b];
      gatedCount += histCount[b];
    }
  }
  if (gatedCount > 0 && gatedEnergy > 0.0) {
    integratedLufs = std::max(EnergyToLufs(gatedEnergy / static_cast<double>(gatedCount)), kNoReadingDb);
  }
}

}  // namespace ondivale::dsp
