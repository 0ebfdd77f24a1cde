#include "plugin/correction_worker.h"

namespace ondivale {

namespace {

// NaN never equals anything, so a NaN rate on either side counts as a change.
bool SameRate(double a, double b) noexcept {
  return a == b;
}

std::chrono::milliseconds CorrectingTurn(CorrectionWorkerState& state, const CorrectionWorkerInputs& in,
                                         CorrectionWorkerPort& port) {
  state.zeroTimer = 0.0;
  if (in.offline) return kIdleTurn;  // the audio thread corrects inline

  if (!SameRate(in.hostSampleRate, state.preparedRate)) {
    port.PrepareEngine(in.hostSampleRate);
    state.preparedRate = in.hostSampleRate;
    state.started = false;
  }

  if (in.freezeOn) {
    // The live analysis would go stale behind the freeze; drop it. Until the capture has
    // written the Frozen parameters nothing new is published.
    port.DiscardInput();
    if (in.freezeReady) {
      const CorrectionGains frozen = port.FrozenGains();
      port.PublishGains(frozen);
      port.ShowGains(frozen);
    }
    state.started = true;
    state.fromFreeze = true;
    return kCorrectingTurn;
  }

  if (!state.started) {
    port.ResetEngine();
    port.PublishGains(CorrectionGains{});
    state.started = true;
  } else if (state.fromFreeze) {
    // Carry on from the frozen gains last applied rather than jumping back to zero.
    const CorrectionGains last = port.PublishedGains();
    port.ResetEngine();
    port.SeedEngine(last);
  }
  state.fromFreeze = false;

  port.RunEngine();
  port.PublishEngine();
  return kCorrectingTurn;
}

std::chrono::milliseconds IdleTurn(CorrectionWorkerState& state, const CorrectionWorkerInputs& in,
                                   CorrectionWorkerPort& port) {
  port.DiscardInput();
  if (in.correctOn && !in.freezeOn) {
    // Bypassed while correcting: the published gains are held for when bypass ends.
    state.zeroTimer = 0.0;
    return kIdleTurn;
  }
  if (in.freezeOn && in.freezeReady) {
    // Frozen gains go to the audio path only; the editor keeps showing what it showed.
    port.PublishGains(port.FrozenGains());
    state.started = true;
    state.fromFreeze = true;
    state.zeroTimer = 0.0;
    return kIdleTurn;
  }
  if (state.started) {
    state.zeroTimer += kIdleTurnSeconds;
    if (state.zeroTimer >= kZeroAfterSeconds) {
      port.PublishGains(CorrectionGains{});
      state.started = false;
    }
  }
  return kIdleTurn;
}

}  // namespace

std::chrono::milliseconds RunCorrectionWorkerTurn(CorrectionWorkerState& state, const CorrectionWorkerInputs& in,
                                                  CorrectionWorkerPort& port) {
  if (in.correctOn && !in.bypassOn) return CorrectingTurn(state, in, port);
  return IdleTurn(state, in, port);
}

void RunCorrectionWorkerLoop(CorrectionWorkerState& state, CorrectionWorkerPort& port, const WorkerSleep& sleep) {
  for (;;) {
    std::chrono::milliseconds pause = kCorrectingTurn;
    try {
      const CorrectionWorkerInputs in = port.ReadInputs();
      if (in.stop) return;
      pause = RunCorrectionWorkerTurn(state, in, port);
    } catch (...) {
      // A failed lock or memory exhaustion inside the analysis: forget the engine's
      // preparation so the next correcting turn starts it afresh. An exception must never
      // leave the thread (it would end the host).
      state.preparedRate = 0.0;
      pause = kCorrectingTurn;
    }
    try {
      sleep(pause);
    } catch (...) {
      // A sleep cannot fail in practice; if it ever does, the turn's pace is lost, not the host.
    }
  }
}

}  // namespace ondivale
