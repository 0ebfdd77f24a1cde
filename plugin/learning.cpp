// Learning targets: live from the input display analysis, and from reference files on their own
// thread, with the idle handler's hand-over of a file's outcome.
#include "plugin/learning.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "engine/reference_analysis.h"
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

// Publishes one outcome for the idle handler, then marks the analysis finished.
void Ondivale::PublishReferenceOutcome(bool ok, const dsp::LearnResult& result, std::string name,
                                       std::string error) noexcept {
  {
    std::lock_guard<std::mutex> lock(referenceMutex);
    referenceDone = true;
    referenceOk = ok;
    referenceResult = result;
    referencePath = std::move(name);
    referenceError = std::move(error);
  }
  referenceBusy.store(false, std::memory_order_release);
}

// ---- live learning (UI thread) ----

void Ondivale::LearnHopHook(const dsp::Curve& bandPowers, double meanSquare, double hopSeconds) {
  dsp::Learner::Add(liveLearner, bandPowers, meanSquare, hopSeconds);
}

bool Ondivale::StartLearningFromInput() {
  if (learningFromInput || referenceBusy.load(std::memory_order_acquire)) return false;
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
    std::lock_guard<std::mutex> lock(referenceMutex);
    if (!referenceDone) return;
    referenceDone = false;
    ok = referenceOk;
    result = referenceResult;
    name = std::move(referencePath);
    error = std::move(referenceError);
    referencePath.clear();
    referenceError.clear();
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
  if (plugin.referenceBusy.load(std::memory_order_acquire) || plugin.learningFromInput) return;
  // Busy is clear, so a joinable thread has published and ended.
  if (plugin.referenceThread.joinable()) plugin.referenceThread.join();
  plugin.referenceBusy.store(true, std::memory_order_relaxed);
  try {
    auto job = std::make_unique<ReferenceJob>(ReferenceJob{&plugin, path});
    plugin.referenceThread = launch ? launch(std::move(job)) : std::thread(ReferenceThreadEntry, std::move(job));
  } catch (const std::exception& e) {
    // Without a thread nobody would clear busy, and every later analysis and live learning
    // would be refused: report it as a failed analysis instead.
    std::string error;
    try {
      error = e.what();
    } catch (...) {}
    plugin.PublishReferenceOutcome(false, dsp::LearnResult{}, path, std::move(error));
  }
}

void ReferenceThreadEntry(std::unique_ptr<ReferenceJob> job) noexcept {
  if (job && job->plugin) RunReferenceAnalysis(*job);
}

void RunReferenceAnalysis(ReferenceJob& job) noexcept {
  Ondivale& plugin = *job.plugin;
  dsp::LearnResult result;
  std::string errorText;
  std::string name;
  bool ok = false;
  try {
    name = job.path;
    ok = dsp::LearnFromReferenceFile(job.path, result, errorText, dsp::kReferenceMaxSeconds, &plugin.referenceCancel,
                                     plugin.referenceOpener);
    name = dsp::FileNameOf(job.path);
  } catch (const std::exception& e) {
    ok = false;
    try {
      errorText = e.what();
    } catch (...) {}
  } catch (...) {
    ok = false;
  }
  plugin.PublishReferenceOutcome(ok, result, std::move(name), std::move(errorText));
}

}  // namespace ondivale
