// The correction worker: the thread that runs the real-time correction analysis away from the
// audio thread and decides what the audio path's filter bank follows.
//
// One turn is a plain function of the worker's own state, the values it reads at the start of
// the turn and a port through which it acts on the plug-in. The thread around it only reads the
// inputs, runs the turn, catches what a turn throws and sleeps for as long as the turn asked;
// tests drive the same turn with a recording port and no thread at all.
#pragma once

#include <chrono>
#include <functional>

#include "engine/correction_types.h"

namespace ondivale {

using dsp::CorrectionGains;

// Pause after a turn that corrects in real time (or publishes frozen gains while correcting),
// and after every other turn. About 10 ms of audio (480 frames at 48 kHz) waits in the worker's
// ring between two correcting turns.
inline constexpr std::chrono::milliseconds kCorrectingTurn{10};
inline constexpr std::chrono::milliseconds kIdleTurn{50};
inline constexpr double kIdleTurnSeconds = 0.05;

// Zero gains are published once this much idle time has passed since correction stopped: the
// second idle turn in a row, so Correct switched back on within one turn carries on unreset.
inline constexpr double kZeroAfterSeconds = 0.1;

// What the worker keeps from one turn to the next.
struct CorrectionWorkerState {
  double preparedRate = 0.0;  // rate the private engine was last prepared for; 0 = never
  bool started = false;       // the engine was reset since correction was (re)activated
  bool fromFreeze = false;    // the previous turns published frozen gains
  double zeroTimer = 0.0;     // seconds spent in turns that may end in zero gains
};

// The values a turn acts on, read once at its start. "On" means a parameter value of 0.5 or more.
struct CorrectionWorkerInputs {
  bool stop = false;            // the destructor asks the worker to end
  bool correctOn = false;       // Correct
  bool bypassOn = false;        // Bypass
  bool freezeOn = false;        // Freeze
  bool offline = false;         // the host renders offline (the audio thread corrects inline)
  bool freezeReady = false;     // Freeze on, seen, and no capture pending
  double hostSampleRate = 0.0;  // the rate OnReset last stored
};

// How a turn acts on the plug-in and on the worker's private engine.
class CorrectionWorkerPort {
 public:
  virtual ~CorrectionWorkerPort() = default;

  virtual CorrectionWorkerInputs ReadInputs() = 0;

  // Drops everything waiting in the worker's audio ring.
  virtual void DiscardInput() = 0;

  // Private engine: prepare for a rate (which also resets it), reset, or reset-free seeding of
  // both its gains and its target gains.
  virtual void PrepareEngine(double rate) = 0;
  virtual void ResetEngine() = 0;
  virtual void SeedEngine(const CorrectionGains& gains) = 0;

  // Applies the current settings, the target curve, the output's quiet time and the input's
  // quiet mark, then drains the ring into the engine's analysis.
  virtual void RunEngine() = 0;

  // The engine's gains and band confidences into the published and shown values.
  virtual void PublishEngine() = 0;

  // The gains the audio path follows and what the editor shows.
  virtual CorrectionGains PublishedGains() = 0;
  virtual void PublishGains(const CorrectionGains& gains) = 0;
  virtual void ShowGains(const CorrectionGains& gains) = 0;

  // The frozen gains as the audio path should apply them (cached).
  virtual CorrectionGains FrozenGains() = 0;
};

// One turn. `in.stop` is not looked at here (the loop ends before calling the turn). Returns the
// pause before the next turn.
std::chrono::milliseconds RunCorrectionWorkerTurn(CorrectionWorkerState& state, const CorrectionWorkerInputs& in,
                                                  CorrectionWorkerPort& port);

using WorkerSleep = std::function<void(std::chrono::milliseconds)>;

// The worker's loop: read the inputs, return when asked to stop, run a turn, sleep. Nothing
// escapes a turn: an exception makes the next correcting turn prepare the engine afresh (and so
// start from zero gains) and the worker pauses for one correcting turn.
void RunCorrectionWorkerLoop(CorrectionWorkerState& state, CorrectionWorkerPort& port, const WorkerSleep& sleep);

}  // namespace ondivale
