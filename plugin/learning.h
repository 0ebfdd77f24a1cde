// Learning a target from a reference file on its own thread. Live learning from the input and
// the hand-over of the file's outcome to the current target are members of Ondivale
// (learning.cpp).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/audio_file_reader.h"
#include "engine/learner.h"

namespace ondivale {

class Ondivale;

// What the plug-in and its reference thread share. The thread touches nothing else of the
// plug-in, and holds its own reference: a thread stuck inside a decoder call (a file on a stalled
// network drive) can be left behind by the destructor and still finish safely later.
struct ReferenceShared {
  std::atomic<bool> busy{false};    // an analysis runs; cleared by the thread after publishing
  std::atomic<bool> cancel{false};  // set by the destructor; polled between blocks
  std::mutex mutex;                 // guards the five outcome fields
  bool done = false;
  bool ok = false;
  dsp::LearnResult result;
  std::string path;  // the file name of the analysed file
  std::string error;
  // Set under endMutex as the thread's last step, so the destructor can wait for it with a
  // limit.
  std::mutex endMutex;
  std::condition_variable endSignal;
  bool ended = false;
};

// How long the destructor waits for a cancelled analysis before leaving its thread behind. A
// readable file stops within one block of 4,096 frames, far sooner.
inline constexpr std::chrono::milliseconds kReferenceStopWait{2000};

// What the reference thread gets; it owns the job and frees it when it ends.
struct ReferenceJob {
  std::shared_ptr<ReferenceShared> shared;
  std::string path;  // UTF-8
  dsp::AudioFileOpener open;
};

// Starts a thread that runs ReferenceThreadEntry with the job. The default is std::thread; tests
// pass one that fails the way std::thread does (std::system_error).
using ReferenceThreadLauncher = std::function<std::thread(std::unique_ptr<ReferenceJob>)>;

// UI thread: starts the analysis of the file at a UTF-8 path. An empty path, a running analysis
// and live learning are ignored. A thread that cannot start is reported as a failed analysis.
void StartReferenceAnalysis(Ondivale& plugin, const std::string& path, const ReferenceThreadLauncher& launch = {});
// The thread's entry: RunReferenceAnalysis, then the job is freed, then the end is signalled.
// Nothing escapes it.
void ReferenceThreadEntry(std::unique_ptr<ReferenceJob> job) noexcept;
// The thread's body: learns from the file and publishes the outcome under the shared mutex, then
// clears busy.
void RunReferenceAnalysis(ReferenceJob& job) noexcept;
// Publishes one outcome for the idle handler, then clears busy.
void PublishReferenceOutcome(ReferenceShared& shared, bool ok, const dsp::LearnResult& result, std::string name,
                             std::string error) noexcept;
// Destructor: cancels a running analysis and joins its thread, or, when it has not ended within
// kReferenceStopWait, leaves it behind (keeping the module's code loaded for it).
void StopReferenceThread(std::thread& thread, ReferenceShared& shared) noexcept;

}  // namespace ondivale
