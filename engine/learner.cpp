#include "engine/learner.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <new>

#include "engine/spectrum_analysis.h"

namespace ondivale::dsp {
namespace {

constexpr double kLevelFloor = 1e-30;

// Whole seconds as printf's "%.0f" writes them, independent of the process locale.
std::string WholeSeconds(double seconds) {
  char text[64];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed, 0);
  if (ec != std::errc()) return "?";
  return std::string(text, end);
}

}  // namespace

void Learner::Clear() noexcept {
  records.clear();
  current = LearnerRecord{};
  totalSeconds = 0.0;
}

void Learner::Add(Learner& learner, const Curve& bandPowers, double meanSquare, double hopSeconds) noexcept {
  if (!std::isfinite(meanSquare) || !std::isfinite(hopSeconds)) return;
  for (const double p : bandPowers) {
    if (!std::isfinite(p)) return;
  }
  LearnerRecord& open = learner.current;
  for (int i = 0; i < kGridPoints; ++i) open.powerSum[i] += bandPowers[i];
  open.meanSquare += meanSquare * hopSeconds;
  open.seconds += hopSeconds;
  learner.totalSeconds += hopSeconds;
  if (open.seconds < kRecordSeconds) return;
  open.meanSquare /= open.seconds;
  try {
    learner.records.push_back(open);
  } catch (const std::bad_alloc&) {
    // Out of memory: this second is lost, learning goes on.
  }
  open = LearnerRecord{};
}

void FlushLearnSegment(Curve& segmentSum, double& segmentSeconds, std::vector<Curve>& segments) {
  Curve curve{};
  if (NormalisedCurveFromPowers(segmentSum, curve)) segments.push_back(curve);
  segmentSum.fill(0.0);
  segmentSeconds = 0.0;
}

bool Learner::Finish(const Learner& learner, LearnResult& result, std::string& errorText, double minSeconds) {
  std::vector<LearnerRecord> recs = learner.records;
  if (learner.current.seconds >= kPartialRecordSeconds) {
    LearnerRecord partial = learner.current;
    partial.meanSquare /= partial.seconds;
    recs.push_back(partial);
  }
  if (recs.empty()) {
    errorText = "there was nothing loud enough to learn from";
    return false;
  }

  std::vector<double> levels(recs.size());
  for (std::size_t r = 0; r < recs.size(); ++r) levels[r] = 10.0 * std::log10(recs[r].meanSquare + kLevelFloor);
  // The 90th-percentile record level (the loudest one for ten records or fewer).
  std::vector<double> sorted = levels;
  const std::size_t at = (9 * sorted.size()) / 10;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(at), sorted.end());
  const double gate = sorted[at] - kGateBelowDb;

  Curve whole{};
  Curve segment{};
  double segmentSeconds = 0.0;
  double loudSeconds = 0.0;
  std::vector<Curve> segments;
  for (std::size_t r = 0; r < recs.size(); ++r) {
    if (!(levels[r] > gate)) continue;  // quiet records neither count nor break a segment
    for (int i = 0; i < kGridPoints; ++i) {
      whole[i] += recs[r].powerSum[i];
      segment[i] += recs[r].powerSum[i];
    }
    loudSeconds += recs[r].seconds;
    segmentSeconds += recs[r].seconds;
    if (segmentSeconds >= kSegmentSeconds) FlushLearnSegment(segment, segmentSeconds, segments);
  }
  if (segmentSeconds >= kLastSegmentSeconds) FlushLearnSegment(segment, segmentSeconds, segments);

  if (loudSeconds < minSeconds) {
    errorText = "only " + WholeSeconds(loudSeconds) + " s was loud enough to learn from, at least " +
                WholeSeconds(minSeconds) + " s is needed";
    return false;
  }
  LearnResult out;
  if (!NormalisedCurveFromPowers(whole, out.curve)) {
    errorText = "there was nothing to measure";
    return false;
  }
  // RMS about the overall curve, divided by the number of segments (not one less): the spread
  // describes how far the material strays from the learned curve, not the segments' own scatter.
  if (segments.size() >= 2) {
    const double k = static_cast<double>(segments.size());
    for (int i = 0; i < kGridPoints; ++i) {
      double sum = 0.0;
      for (const Curve& s : segments) {
        const double d = s[i] - out.curve[i];
        sum += d * d;
      }
      out.spread[i] = std::sqrt(sum / k);
    }
  }
  out.loudSeconds = loudSeconds;
  result = out;
  return true;
}

}  // namespace ondivale::dsp
