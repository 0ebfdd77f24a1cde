// Learning targets: live from the input display analysis, and from reference files on their own
// thread, with the idle handler's hand-over of a file's outcome.
#include "plugin/learning.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "engine/reference_analysis.h"
#include "framework/platform/platform.h"
#include "plugin/ondivale.h"

#include "framework/graphics/igraphics.h"

namespace ondivale {
namespace {

constexpr const char* kLearnInputTitle = "Learn from input";
constexpr const char* kLearnFileTitle = "Learn from reference file";
constexpr const char* kLearnedFromInputName = "Learned from input";
constexpr double kLiveMinLoudSeconds = 15.0;

// The file name without its last extension, or the whole text when no stem can be built.
std::string StemOf(const std::string& fileName) {
  try {
    const std::u8string stem = std::filesystem::path(std::u8string(fileName.begin(), fileName.end())).stem().u8string();
    return std::string(stem.begin(), stem.end());
  } catch (const std::exception&) {
    return fileName;
  }
}

}  // namespace

void PublishReferenceOutcome(ReferenceShared& shared, bool ok, const dsp::LearnResult& result, std::string name,
                             std::string error) noexcept {
  {
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.done = true;
    shared.ok = ok;
    shared.result = result;
    shared.path = std::move(name);
    shared.error = std::move(error);
  }
  shared.busy.store(false, std::memory_order_release);
}

// ---- live learning (UI thread) ----

void Ondivale::LearnHopHook(const dsp::Curve& bandPowers, double meanSquare, double hopSeconds) {
  dsp::Learner::Add(liveLearner, bandPowers, meanSquare, hopSeconds);
}

bool Ondivale::StartLearningFromInput() {
  if (learningFromInput || reference->busy.load(std::memory_order_acquire)) return false;
  liveLearner.Clear();
  learningFromInput = true;
  inputAnalysis.SetCallback([this](const dsp::Curve& bandPowers, double meanSquare, double hopSeconds) {
    LearnHopHook(bandPowers, meanSquare, hopSeconds);
  });
  return true;
}

void Ondivale::CancelLearningFromInput() {
  if (!learningFromInput) return;
  inputAnalysis.SetCallback({});
  learningFromInput = false;
  if (iplug::igraphics::IGraphics* ui = GetUI()) ui->SetAllControlsDirty();
}

void Ondivale::FinishLearningFromInput() {
  if (!learningFromInput) return;
  dsp::LearnResult result;
  std::string errorText;
  if (!dsp::Learner::Finish(liveLearner, result, errorText, kLiveMinLoudSeconds)) {
    ShowMessage("Not finished yet: " + errorText + ". Learning goes on; finish again later, or cancel.",
                kLearnInputTitle);
    return;
  }
  inputAnalysis.SetCallback({});
  learningFromInput = false;
  dsp::CurrentTarget target;
  target.kind = static_cast<std::int32_t>(dsp::TargetKind::Learned);
  target.name = kLearnedFromInputName;
  target.curve = result.curve;
  target.spread = result.spread;
  SetCurrentTarget(std::move(target));
}

// ---- the reference file's outcome (idle handler) ----

void Ondivale::TakeReferenceResult() {
  bool ok = false;
  dsp::LearnResult result;
  std::string name;
  std::string error;
  {
    ReferenceShared& shared = *reference;
    std::lock_guard<std::mutex> lock(shared.mutex);
    if (!shared.done) return;
    shared.done = false;
    ok = shared.ok;
    result = shared.result;
    name = std::move(shared.path);
    error = std::move(shared.error);
    shared.path.clear();
    shared.error.clear();
  }
  if (!ok) {
    ShowMessage("Could not learn from the file: " + error + ".", kLearnFileTitle);
    return;
  }
  dsp::CurrentTarget target;
  target.kind = static_cast<std::int32_t>(dsp::TargetKind::Learned);
  target.name = StemOf(name);
  target.source = std::move(name);
  target.curve = result.curve;
  target.spread = result.spread;
  SetCurrentTarget(std::move(target));
}

// ---- the reference thread ----

void StartReferenceAnalysis(Ondivale& plugin, const std::string& path, const ReferenceThreadLauncher& launch) {
  if (path.empty()) return;
  ReferenceShared& shared = *plugin.reference;
  if (shared.busy.load(std::memory_order_acquire) || plugin.learningFromInput) return;
  // Busy is clear, so a joinable thread has published and is ending.
  if (plugin.referenceThread.joinable()) plugin.referenceThread.join();
  {
    std::lock_guard<std::mutex> lock(shared.endMutex);
    shared.ended = false;
  }
  shared.busy.store(true, std::memory_order_relaxed);
  try {
    auto job = std::make_unique<ReferenceJob>(ReferenceJob{plugin.reference, path, plugin.referenceOpener});
    plugin.referenceThread = launch ? launch(std::move(job)) : std::thread(ReferenceThreadEntry, std::move(job));
  } catch (const std::exception& e) {
    // Without a thread nobody would clear busy, and every later analysis and live learning
    // would be refused: report it as a failed analysis instead.
    std::string error;
    try {
      error = e.what();
    } catch (...) {}
    PublishReferenceOutcome(shared, false, dsp::LearnResult{}, path, std::move(error));
    std::lock_guard<std::mutex> lock(shared.endMutex);
    shared.ended = true;
  }
}

void ReferenceThreadEntry(std::unique_ptr<ReferenceJob> job) noexcept {
  if (!job || !job->shared) return;
  // Kept past the job: after a destructor that stopped waiting, this may be the last owner.
  const std::shared_ptr<ReferenceShared> shared = job->shared;
  RunReferenceAnalysis(*job);
  job.reset();
  {
    std::lock_guard<std::mutex> lock(shared->endMutex);
    shared->ended = true;
  }
  shared->endSignal.notify_all();
}

void RunReferenceAnalysis(ReferenceJob& job) noexcept {
  ReferenceShared& shared = *job.shared;
  dsp::LearnResult result;
  std::string errorText;
  std::string name;
  bool ok = false;
  try {
    name = job.path;
    ok = dsp::LearnFromReferenceFile(job.path, result, errorText, dsp::kReferenceMaxSeconds, &shared.cancel, job.open);
    name = dsp::FileNameOf(job.path);
  } catch (const std::exception& e) {
    ok = false;
    try {
      errorText = e.what();
    } catch (...) {}
  } catch (...) {
    ok = false;
  }
  PublishReferenceOutcome(shared, ok, result, std::move(name), std::move(errorText));
}

void StopReferenceThread(std::thread& thread, ReferenceShared& shared) noexcept {
  shared.cancel.store(true, std::memory_order_relaxed);
  if (!thread.joinable()) return;
  bool ended = false;
  {
    std::unique_lock<std::mutex> lock(shared.endMutex);
    ended = shared.endSignal.wait_for(lock, kReferenceStopWait, [&] { return shared.ended; });
  }
  if (ended) {
    thread.join();
    return;
  }
  // Still inside a decoder call that does not return: the host must not wait for it. The thread
  // owns what it uses; its code must stay loaded until it returns.
  iplug::platform::KeepModuleLoaded(reinterpret_cast<const void*>(&ReferenceThreadEntry));
  thread.detach();
}

}  // namespace ondivale
