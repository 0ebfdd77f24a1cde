// Learning a target curve from music: every loud analysis hop's band powers are summed into
// records of about one second; finishing averages the records loud enough to matter into a curve
// of mean level 0 dB, with a spread that says how much ten-second stretches differ from it.
#pragma once

#include <string>
#include <vector>

#include "engine/frequency_grid.h"

namespace ondivale::dsp {

// One stretch of about one second.
struct LearnerRecord {
  Curve powerSum{};         // summed band powers of the hops
  double meanSquare = 0.0;  // open: sum of meanSquare x hopSeconds; closed: divided by seconds
  double seconds = 0.0;     // summed hop lengths
};

struct LearnResult {
  Curve curve{};             // dB, mean power over 40 Hz .. 16 kHz at 0 dB
  Curve spread{};            // dB, RMS deviation of the ten-second segment curves from curve
  double loudSeconds = 0.0;  // seconds of loud records in the curve
};

struct Learner {
  static constexpr double kRecordSeconds = 1.0;
  static constexpr double kPartialRecordSeconds = 0.5;
  static constexpr double kSegmentSeconds = 10.0;
  static constexpr double kLastSegmentSeconds = 5.0;
  // Records more than this far below the 90th-percentile record level are left out.
  static constexpr double kGateBelowDb = 20.0;

  std::vector<LearnerRecord> records;  // closed records in time order
  LearnerRecord current;               // the open record
  double totalSeconds = 0.0;           // every hop second since the last Clear

  // Empties the learner (no records, a zero open record, no seconds).
  void Clear() noexcept;

  // One hop as the analysis callback delivers it. Hops with a non-finite value are ignored.
  // Allocates only when a record closes; if that append fails the record is dropped.
  static void Add(Learner& learner, const Curve& bandPowers, double meanSquare, double hopSeconds) noexcept;

  // Fills result and returns true, or writes an English error text (lower case, no final full
  // stop) and returns false. The learner is only read.
  static bool Finish(const Learner& learner, LearnResult& result, std::string& errorText, double minSeconds);
};

// Closes one ten-second segment: appends the normalised curve of its summed powers (when it has
// positive power) to `segments`, then clears the sum and the seconds.
void FlushLearnSegment(Curve& segmentSum, double& segmentSeconds, std::vector<Curve>& segments);

}  // namespace ondivale::dsp
