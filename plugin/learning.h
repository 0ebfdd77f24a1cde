// Learning a target from a reference file on its own thread. Live learning from the input and
// the hand-over of the file's outcome to the current target are members of Ondivale
// (learning.cpp).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace ondivale {

class Ondivale;

// What the reference thread gets; it owns the job and frees it when it ends.
struct ReferenceJob {
  Ondivale* plugin = nullptr;
  std::string path;  // UTF-8
};

// Starts a thread that runs ReferenceThreadEntry with the job. The default is std::thread; tests
// pass one that fails the way std::thread does (std::system_error).
using ReferenceThreadLauncher = std::function<std::thread(std::unique_ptr<ReferenceJob>)>;

// UI thread: starts the analysis of the file at a UTF-8 path. An empty path, a running analysis
// and live learning are ignored. A thread that cannot start is reported as a failed analysis.
void StartReferenceAnalysis(Ondivale& plugin, const std::string& path, const ReferenceThreadLauncher& launch = {});
// The thread's entry: RunReferenceAnalysis, then the job is freed. Nothing escapes it.
void ReferenceThreadEntry(std::unique_ptr<ReferenceJob> job) noexcept;
// The thread's body: learns from the file and publishes the outcome under referenceMutex, then
// clears referenceBusy.
void RunReferenceAnalysis(ReferenceJob& job) noexcept;

}  // namespace ondivale
