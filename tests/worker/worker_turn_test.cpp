// The correction worker's turns, driven without a thread through a port that records what the
// turn does.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "plugin/correction_worker.h"

namespace {

using ondivale::CorrectionGains;
using ondivale::CorrectionWorkerInputs;
using ondivale::CorrectionWorkerPort;
using ondivale::CorrectionWorkerState;
using namespace std::chrono_literals;

std::string Text(const CorrectionGains& g) {
  return std::to_string(static_cast<int>(g.tilt)) + "," + std::to_string(static_cast<int>(g.low)) + "," +
         std::to_string(static_cast<int>(g.loMid)) + "," + std::to_string(static_cast<int>(g.hiMid)) + "," +
         std::to_string(static_cast<int>(g.high));
}

// Keeps the engine's gains, the published gains and the shown gains apart, so a turn that updates
// the wrong one is noticed. The calls that change something append a line to the log, and the
// order of those lines is part of what the tests check.
class RecordingPort final : public CorrectionWorkerPort {
 public:
  // The three getters leave no log entry, so expected lists hold actions and say nothing about how
  // often a turn reads.
  CorrectionWorkerInputs ReadInputs() override { return inputs; }
  void DiscardInput() override { log.push_back("discard"); }
  void PrepareEngine(double rate) override {
    log.push_back("prepare " + std::to_string(static_cast<int>(rate)));
    // A prepared engine starts from zero gains, like a reset one; the different log word is what
    // tells them apart.
    engine = {};
  }
  void ResetEngine() override {
    log.push_back("reset");
    engine = {};
  }
  void SeedEngine(const CorrectionGains& g) override {
    log.push_back("seed " + Text(g));
    engine = g;
  }
  void RunEngine() override {
    log.push_back("run");
    // Thrown after the log entry but before the gains move, so a failed drain still shows as "run"
    // and leaves the engine's gains as they were.
    if (throwInRun) throw std::bad_alloc();
    // The step makes the count of drains since the last reset visible: two in a row publish -1
    // then -2, while a reset between them brings the second back to -1.
    engine.tilt -= 1.0;  // each drain moves the gains a little
  }
  void PublishEngine() override {
    log.push_back("publish-engine");
    // Publishing the engine updates both copies at once; the two explicit calls below change one
    // each.
    published = shown = engine;
  }
  CorrectionGains PublishedGains() override { return published; }
  void PublishGains(const CorrectionGains& g) override {
    log.push_back("publish " + Text(g));
    published = g;
  }
  void ShowGains(const CorrectionGains& g) override {
    log.push_back("show " + Text(g));
    shown = g;
  }
  CorrectionGains FrozenGains() override { return frozen; }

  CorrectionWorkerInputs inputs;
  std::vector<std::string> log;
  CorrectionGains engine{};
  CorrectionGains published{};
  CorrectionGains shown{};
  // Five different non-zero values, so a swapped or dropped field changes the text and frozen
  // gains cannot be mistaken for zeros.
  CorrectionGains frozen{4, 3, 2, 1, 5};
  bool throwInRun = false;
};

// Named input combinations of the table.
CorrectionWorkerInputs In(bool correct, bool bypass, bool freeze, bool ready, double rate = 48000.0,
                          bool offline = false) {
  CorrectionWorkerInputs in;
  in.correctOn = correct;
  in.bypassOn = bypass;
  in.freezeOn = freeze;
  in.freezeReady = ready;
  in.hostSampleRate = rate;
  in.offline = offline;
  return in;
}
const CorrectionWorkerInputs kCorrecting = In(true, false, false, false);
const CorrectionWorkerInputs kOff = In(false, false, false, false);
const CorrectionWorkerInputs kBypassed = In(true, true, false, false);
const CorrectionWorkerInputs kFreezePending = In(true, false, true, false);
const CorrectionWorkerInputs kFreezeReady = In(true, false, true, true);
// Correct is off although a frozen capture is ready: the gains still have to be published, but not
// shown.
const CorrectionWorkerInputs kFrozenOff = In(false, false, true, true);
const CorrectionWorkerInputs kOffline = In(true, false, false, false, 48000.0, true);

struct Turn {
  CorrectionWorkerInputs in;
  // Compared as a whole, so an extra, missing or reordered call fails the turn. An empty list
  // means the turn must not make any logged call.
  std::vector<std::string> log;  // what this turn does, in order
  std::chrono::milliseconds pause;
  std::string published;  // published gains after the turn
};

struct Case {
  const char* name;
  std::vector<Turn> turns;
};

const std::vector<std::string> kRun{"run", "publish-engine"};
// The zeros go out before the drain, so gains left from before the reset are not still published
// while the engine starts over.
const std::vector<std::string> kFresh{"reset", "publish 0,0,0,0,0", "run", "publish-engine"};

// The first list is taken by value, so appending to it leaves shared constants such as kFresh
// unchanged.
std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Turns within a case build on each other. In the frozen spell, 4,3,2,1,5 is published first; the
// next correcting turn resets, seeds those gains and drains once, giving 3,3,2,1,5, and the one
// after gives 2,3,2,1,5. The table must stay below the constants it copies, because globals in one
// source file are initialised from top to bottom.
const std::vector<Case> kCases = {
    {"first correcting turn prepares, resets and publishes zeros before draining",
     {{kCorrecting, Concat({"prepare 48000"}, kFresh), 10ms, "-1,0,0,0,0"}, {kCorrecting, kRun, 10ms, "-2,0,0,0,0"}}},
    {"sample-rate change prepares afresh and publishes zeros",
     {{kCorrecting, Concat({"prepare 48000"}, kFresh), 10ms, "-1,0,0,0,0"},
      {In(true, false, false, false, 44100.0), Concat({"prepare 44100"}, kFresh), 10ms, "-1,0,0,0,0"}}},
    {"Correct off holds one turn and publishes zeros on the second",
     {{kCorrecting, Concat({"prepare 48000"}, kFresh), 10ms, "-1,0,0,0,0"},
      {kOff, {"discard"}, 50ms, "-1,0,0,0,0"},
      {kOff, {"discard", "publish 0,0,0,0,0"}, 50ms, "0,0,0,0,0"},
      {kOff, {"discard"}, 50ms, "0,0,0,0,0"},
      {kCorrecting, kFresh, 10ms, "-1,0,0,0,0"}}},
    {"Correct back on within one idle turn carries on without a reset",
     {{kCorrecting, Concat({"prepare 48000"}, kFresh), 10ms, "-1,0,0,0,0"},
      {kOff, {"discard"}, 50ms, "-1,0,0,0,0"},
      {kCorrecting, kRun, 10ms, "-2,0,0,0,0"},
      {kOff, {"discard"}, 50ms, "-2,0,0,0,0"},
      {kOff, {"discard", "publish 0,0,0,0,0"}, 50ms, "0,0,0,0,0"}}},
    {"bypass holds the gains and ends without a reset",
     {{kCorrecting, Concat({"prepare 48000"}, kFresh), 10ms, "-1,0,0,0,0"},
      {kBypassed, {"discard"}, 50ms, "-1,0,0,0,0"},
      {kBypassed, {"discard"}, 50ms, "-1,0,0,0,0"},
      {kBypassed, {"discard"}, 50ms, "-1,0,0,0,0"},
      {kCorrecting, kRun, 10ms, "-2,0,0,0,0"}}},
    {"Freeze with the capture pending drops the ring and publishes nothing, then publishes frozen gains",
     {{kCorrecting, Concat({"prepare 48000"}, kFresh), 10ms, "-1,0,0,0,0"},
      {kFreezePending, {"discard"}, 10ms, "-1,0,0,0,0"},
      {kFreezePending, {"discard"}, 10ms, "-1,0,0,0,0"},
      {kFreezeReady, {"discard", "publish 4,3,2,1,5", "show 4,3,2,1,5"}, 10ms, "4,3,2,1,5"}}},
    {"Freeze off after a frozen spell continues from the frozen gains",
     {{kFreezeReady, {"prepare 48000", "discard", "publish 4,3,2,1,5", "show 4,3,2,1,5"}, 10ms, "4,3,2,1,5"},
      {kCorrecting, {"reset", "seed 4,3,2,1,5", "run", "publish-engine"}, 10ms, "3,3,2,1,5"},
      {kCorrecting, kRun, 10ms, "2,3,2,1,5"}}},
    {"frozen while not correcting feeds the audio path only and never zeroes",
     {{kFrozenOff, {"discard", "publish 4,3,2,1,5"}, 50ms, "4,3,2,1,5"},
      {kFrozenOff, {"discard", "publish 4,3,2,1,5"}, 50ms, "4,3,2,1,5"},
      {kOff, {"discard"}, 50ms, "4,3,2,1,5"},
      {kOff, {"discard", "publish 0,0,0,0,0"}, 50ms, "0,0,0,0,0"}}},
    {"Freeze pending while Correct is off publishes nothing",
     {{In(false, false, true, false), {"discard"}, 50ms, "0,0,0,0,0"}}},
    {"offline rendering leaves the work to the audio thread",
     {{kOffline, {}, 50ms, "0,0,0,0,0"},
      {kOffline, {}, 50ms, "0,0,0,0,0"},
      {kCorrecting, Concat({"prepare 48000"}, kFresh), 10ms, "-1,0,0,0,0"},
      {kOffline, {}, 50ms, "-1,0,0,0,0"},
      {kCorrecting, kRun, 10ms, "-2,0,0,0,0"}}},
};

TEST(CorrectionWorkerTurn, Table) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordingPort port;
    // Port and state are new for each case but shared by its turns, so a case begins unprepared
    // and later turns see what earlier ones left.
    CorrectionWorkerState state;
    for (std::size_t t = 0; t < c.turns.size(); ++t) {
      SCOPED_TRACE("turn " + std::to_string(t + 1));
      const Turn& turn = c.turns[t];
      // Clears the log alone; the gains must carry over to the next turn.
      port.log.clear();
      // The inputs come straight from the table, so port.inputs stays unused here.
      const auto pause = ondivale::RunCorrectionWorkerTurn(state, turn.in, port);
      EXPECT_EQ(port.log, turn.log);
      EXPECT_EQ(pause, turn.pause);
      EXPECT_EQ(Text(port.published), turn.published);
    }
  }
}

// The loop: a turn that throws makes the next correcting turn prepare the engine afresh; the
// loop pauses one correcting turn after the failure and returns as soon as it sees the stop flag.
TEST(CorrectionWorkerLoop, ExceptionRestartsTheEngineAndStopEnds) {
  RecordingPort port;
  port.inputs = kCorrecting;
  CorrectionWorkerState state;
  std::vector<std::chrono::milliseconds> pauses;
  int turns = 0;
  // The callback takes the place of the wait between turns and runs after each one, so it can
  // change the port for the turn that follows. Turn 1 succeeds, turn 2 throws, turn 3 recovers,
  // and the stop flag set in the third pause ends the loop.
  ondivale::RunCorrectionWorkerLoop(state, port, [&](std::chrono::milliseconds pause) {
    pauses.push_back(pause);
    ++turns;
    if (turns == 1) port.throwInRun = true;  // the second turn fails inside the drain
    if (turns == 2) port.throwInRun = false;
    if (turns == 3) port.inputs.stop = true;
  });
  // Fatal on a mismatch, because pauses[1] is read next. A fourth pause would mean the loop went
  // on after the stop flag was set.
  ASSERT_EQ(pauses.size(), 3u);
  EXPECT_EQ(pauses[1], 10ms);
  EXPECT_EQ(state.preparedRate, 48000.0);
  // The third turn prepared again although the rate never changed.
  int prepares = 0;
  // The comparison adds 1 or 0 per line. One match comes from the first turn and one from the turn
  // after the failure; the log is not cleared between turns here.
  for (const auto& line : port.log) prepares += line == "prepare 48000";
  EXPECT_EQ(prepares, 2);
}

}  // namespace
