// The display view rebuilt from the display rings, and live learning riding on the input
// analysis.

#include <gtest/gtest.h>

#include <cmath>

#include "learning_fixture.h"
#include "tests/learning/audio_files.h"
#include "tests/support/ondivale_probe.h"

namespace ondivale::testing {
namespace {

class DisplayView : public LearningFixture {
 protected:
  // The correction worker publishes its own gains and confidences while Correct is on; tests
  // that write them stop it first.
  void StopWorker() {
    Probe(*plugin).stopWorker().store(true);
    if (Probe(*plugin).correctionThread().joinable()) Probe(*plugin).correctionThread().join();
  }

  // Feeds `seconds` of shaped noise through the input ring (and the output ring when asked),
  // refreshing whenever a ring's worth has been pushed.
  void Play(double seconds, bool output = false, float amplitude = 0.3f) {
    const double rate = Probe(*plugin).hostSampleRate().load();
    const std::vector<float> all = ShapedNoise(rate, 2, seconds, amplitude, false);
    const std::size_t chunk = 2 * 32768;
    for (std::size_t at = 0; at < all.size(); at += chunk) {
      const std::vector<float> part(all.begin() + static_cast<std::ptrdiff_t>(at),
                                    all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), at + chunk)));
      PushStereo(Probe(*plugin).displayInputRing(), part);
      if (output) PushStereo(Probe(*plugin).displayOutputRing(), part);
      plugin->RefreshSpectrumView();
    }
  }
};

TEST_F(DisplayView, TheFirstRefreshPreparesAndTheViewStaysInvalidUntilAFullFrame) {
  EXPECT_EQ(Probe(*plugin).displayRate(), 0.0);
  EXPECT_FALSE(Probe(*plugin).inputAnalysis().IsPrepared());
  PushStereo(Probe(*plugin).displayInputRing(), ShapedNoise(48000, 2, 8191.0 / 48000.0));
  plugin->RefreshSpectrumView();
  EXPECT_EQ(Probe(*plugin).displayRate(), 48000.0);
  EXPECT_TRUE(Probe(*plugin).inputAnalysis().IsPrepared());
  EXPECT_EQ(Probe(*plugin).drainLeft().size(), 4096u);
  EXPECT_EQ(Probe(*plugin).displayInputRing().Available(), 0u);
  EXPECT_FALSE(Probe(*plugin).view().inputValid);
  EXPECT_FALSE(Probe(*plugin).view().readouts.valid);
  Play(1.0);
  EXPECT_TRUE(Probe(*plugin).view().inputValid);
  EXPECT_TRUE(Probe(*plugin).view().readouts.valid);
  // The same rate does not prepare again: the analysis keeps its state.
  const std::uint64_t hops = Probe(*plugin).inputAnalysis().hopCounter;
  const bool primed = Probe(*plugin).inputAnalysis().primed;
  plugin->RefreshSpectrumView();
  EXPECT_EQ(Probe(*plugin).inputAnalysis().hopCounter, hops);
  EXPECT_EQ(Probe(*plugin).inputAnalysis().primed, primed);
}

TEST_F(DisplayView, OutputIsShownOnlyAfterCorrectIsOnAndTheOutputHadALoudHop) {
  Play(1.0, true);
  EXPECT_FALSE(Probe(*plugin).view().outputValid);
  EXPECT_FALSE(Probe(*plugin).view().correcting);
  plugin->GetParam(kCorrect)->Set(1.0);
  // Frames from before the switch are thrown away by the first refresh.
  PushStereo(Probe(*plugin).displayOutputRing(), ShapedNoise(48000, 2, 0.5));
  plugin->RefreshSpectrumView();
  EXPECT_EQ(Probe(*plugin).displayOutputRing().Available(), 0u);
  EXPECT_FALSE(Probe(*plugin).outputAnalysis().primed);
  EXPECT_FALSE(Probe(*plugin).view().outputValid);
  EXPECT_TRUE(Probe(*plugin).view().correcting);
  Play(0.5, true);
  EXPECT_TRUE(Probe(*plugin).view().outputValid);
  const dsp::Curve shown = Probe(*plugin).view().outputCurve;
  // Switching off keeps the last curves but no longer calls them valid.
  plugin->GetParam(kCorrect)->Set(0.0);
  Play(0.2, true);
  EXPECT_FALSE(Probe(*plugin).view().outputValid);
  EXPECT_FALSE(Probe(*plugin).view().correcting);
  EXPECT_EQ(Probe(*plugin).view().outputCurve, shown);
}

TEST_F(DisplayView, At32kHzTheTopPointsAreInactiveAndTheCorrectionCurveIsZeroThere) {
  StopWorker();
  Probe(*plugin).hostSampleRate().store(32000.0);
  plugin->GetParam(kCorrect)->Set(1.0);
  StoreGains(Probe(*plugin).publishedGains(), dsp::CorrectionGains{1.0, 2.0, -1.5, 3.0, 4.0});
  plugin->RefreshSpectrumView();
  int active = 0;
  for (bool a : Probe(*plugin).view().active) active += a ? 1 : 0;
  EXPECT_EQ(active, 172);
  EXPECT_EQ(Probe(*plugin).displayGains().high, 4.0);
  for (int i = 0; i < dsp::kGridPoints; ++i) {
    const double f = dsp::FrequencyGrid::Frequency(i);
    const double db = Probe(*plugin).view().correctionCurve[static_cast<std::size_t>(i)];
    if (f >= 16000.0) {
      EXPECT_EQ(db, 0.0) << i;
    } else {
      EXPECT_NE(db, 0.0) << i;
    }
  }
  EXPECT_GT(Probe(*plugin).view().correctionCurve[170], 3.0);  // the high shelf near its full gain
}

TEST_F(DisplayView, TheTargetIsSmoothedAtTheChosenResolution) {
  dsp::CurrentTarget target;
  target.curve.fill(-3.0);
  target.curve[90] = 7.0;
  target.spread[90] = 19.0;
  plugin->SetCurrentTarget(target);
  for (const auto& [resolution, peak] :
       {std::pair{2, 1.684}, std::pair{0, 3.590}, std::pair{-1, 3.590}, std::pair{7, 1.684}}) {
    Probe(*plugin).viewResolution().store(resolution);
    plugin->SmoothTargetForDisplay();
    EXPECT_NEAR(Probe(*plugin).view().targetCurve[90] + 3.0, peak, 5e-4) << resolution;
    EXPECT_NEAR(Probe(*plugin).view().targetCurve[110], -3.0, 1e-12);
  }
  EXPECT_NEAR(Probe(*plugin).view().targetSpread[90], 1.0, 1e-12);  // plain mean over 19 points
}

TEST_F(DisplayView, ReadoutWeightsComeFromTheWorkerWhileCorrectingUnfrozen) {
  StopWorker();
  plugin->GetParam(kCorrect)->Set(1.0);
  for (auto& c : Probe(*plugin).shownConfidence()) c.store(0.25f);
  Play(2.0, true);
  for (double w : Probe(*plugin).view().readouts.bandWeight) EXPECT_LE(w, 0.25 + 1e-9);
  plugin->GetParam(kFreeze)->Set(1.0);
  Play(0.2, true);
  EXPECT_TRUE(Probe(*plugin).view().frozen);
  double largest = 0.0;
  for (double w : Probe(*plugin).view().readouts.bandWeight) largest = std::max(largest, w);
  EXPECT_GT(largest, 0.25);
}

TEST_F(DisplayView, BetweenHopsTheReadoutsFollowANewTarget) {
  Play(1.0);
  const dsp::SpectrumAnalysis::Readouts before = Probe(*plugin).view().readouts;
  ASSERT_TRUE(before.valid);
  // No audio: the analysis stays, the target tilts by 1 dB per octave.
  dsp::CurrentTarget target;
  for (int i = 0; i < dsp::kGridPoints; ++i)
    target.curve[static_cast<std::size_t>(i)] = std::log2(dsp::FrequencyGrid::Frequency(i) / 1000.0);
  plugin->SetCurrentTarget(target);
  plugin->RefreshSpectrumView();
  const dsp::SpectrumAnalysis::Readouts after = Probe(*plugin).view().readouts;
  EXPECT_NEAR(after.tilt, before.tilt - 1.0, 0.2);
  const dsp::SpectrumAnalysis::Readouts fresh = dsp::SpectrumAnalysis::DisplayReadouts(
      Probe(*plugin).inputAnalysis(), Probe(*plugin).view().targetCurve, Probe(*plugin).inputAnalysis().splits,
      dsp::SpectrumAnalysis::BandActivity(Probe(*plugin).inputAnalysis()));
  EXPECT_EQ(after.tilt, fresh.tilt);
  EXPECT_EQ(after.bandOffset, fresh.bandOffset);
}

// ---- live learning ----

TEST_F(DisplayView, LiveLearningNeedsFifteenLoudSecondsAndThenInstallsTheTarget) {
  OpenEditor();
  ASSERT_TRUE(plugin->StartLearningFromInput());
  EXPECT_FALSE(plugin->StartLearningFromInput());  // already running
  Play(6.0);
  EXPECT_GT(Probe(*plugin).liveLearner().totalSeconds, 5.0);
  plugin->FinishLearningFromInput();
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].title, "Learn from input");
  const std::string text = Boxes()[0].text;
  EXPECT_EQ(text.rfind("Not finished yet: only ", 0), 0u) << text;
  EXPECT_NE(text.find(" s was loud enough to learn from, at least 15 s is needed. Learning goes on; finish again "
                      "later, or cancel."),
            std::string::npos)
      << text;
  EXPECT_TRUE(Probe(*plugin).learningFromInput());  // a failed finish goes on
  Play(11.0);
  plugin->FinishLearningFromInput();
  EXPECT_EQ(Boxes().size(), 1u);
  EXPECT_FALSE(Probe(*plugin).learningFromInput());
  const dsp::CurrentTarget target = plugin->CopyCurrentTarget();
  EXPECT_EQ(target.kind, static_cast<std::int32_t>(dsp::TargetKind::Learned));
  EXPECT_EQ(target.name, "Learned from input");
  EXPECT_EQ(target.source, "");
  EXPECT_GT(target.curve[150] - target.curve[40], 5.0);
  // The callback is detached: more audio adds nothing.
  const double learned = Probe(*plugin).liveLearner().totalSeconds;
  Play(1.0);
  EXPECT_EQ(Probe(*plugin).liveLearner().totalSeconds, learned);
}

TEST_F(DisplayView, CancellingOrClosingTheEditorStopsLearningWithoutATarget) {
  OpenEditor();
  ASSERT_TRUE(plugin->StartLearningFromInput());
  Play(3.0);
  plugin->CancelLearningFromInput();
  EXPECT_FALSE(Probe(*plugin).learningFromInput());
  ASSERT_TRUE(plugin->StartLearningFromInput());  // a new start clears what was learned
  EXPECT_EQ(Probe(*plugin).liveLearner().totalSeconds, 0.0);
  Play(16.0);
  plugin->OnUIClose();
  EXPECT_FALSE(Probe(*plugin).learningFromInput());
  plugin->FinishLearningFromInput();  // nothing: learning is off
  EXPECT_EQ(plugin->CopyCurrentTarget().name, "Balanced");
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(DisplayView, NoReferenceAnalysisStartsWhileLearningFromTheInput) {
  ASSERT_TRUE(plugin->StartLearningFromInput());
  StartReferenceAnalysis(*plugin, (dir.path() / "take.wav").string());
  EXPECT_FALSE(Probe(*plugin).referenceBusy().load());
  EXPECT_FALSE(Probe(*plugin).referenceThread().joinable());
  StartReferenceAnalysis(*plugin, "");  // a cancelled dialog
  EXPECT_FALSE(Probe(*plugin).referenceThread().joinable());
}

}  // namespace
}  // namespace ondivale::testing
