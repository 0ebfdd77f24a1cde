// Learning from a reference file through the reader seam: extensions, the failure table, the
// 900-second limit, cancelling, and the reader closed on every path.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/reference_analysis.h"

namespace ondivale::dsp {
namespace {

// What a synthetic source did, kept after the reader is gone.
struct SourceLog {
  std::uint64_t framesDelivered = 0;
  int reads = 0;
  int opens = 0;
  bool closed = false;
};

// A decoder stand-in: `frames` frames of a deterministic noise-like signal (or silence) with
// an optional action after each read.
class SyntheticReader final : public AudioFileReader {
 public:
  SyntheticReader(double sampleRate, int channelCount, std::uint64_t frameCount, double level,
                  std::shared_ptr<SourceLog> sourceLog)
      : rate(sampleRate),
        channels(channelCount),
        totalFrames(frameCount),
        amplitude(static_cast<float>(level)),
        log(std::move(sourceLog)) {}
  ~SyntheticReader() override { Close(); }
  double SampleRate() const noexcept override { return rate; }
  int Channels() const noexcept override { return channels; }
  std::size_t ReadFrames(float* out, std::size_t frames) noexcept override {
    if (log->closed) return 0;
    const std::uint64_t left = totalFrames - position;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, frames));
    for (std::size_t f = 0; f < n; ++f) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      const float v = amplitude * (static_cast<float>(seed >> 40) / 8388608.0f - 1.0f);
      for (int c = 0; c < channels; ++c) out[f * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = v;
    }
    position += n;
    log->framesDelivered += n;
    ++log->reads;
    if (afterRead) afterRead();
    return n;
  }
  void Close() noexcept override { log->closed = true; }
  std::function<void()> afterRead;

 private:
  double rate;
  int channels;
  std::uint64_t totalFrames;
  std::uint64_t position = 0;
  float amplitude;
  std::uint64_t seed = 12345;
  std::shared_ptr<SourceLog> log;
};

struct Source {
  double rate = 48000.0;
  int channels = 2;
  double seconds = 10.0;
  float amplitude = 0.25f;
  std::function<void()> afterRead;
  std::shared_ptr<SourceLog> log = std::make_shared<SourceLog>();

  AudioFileOpener Opener() {
    return [this](const std::string&) -> std::unique_ptr<AudioFileReader> {
      ++log->opens;
      log->closed = false;
      auto r =
          std::make_unique<SyntheticReader>(rate, channels, static_cast<std::uint64_t>(seconds * rate), amplitude, log);
      r->afterRead = afterRead;
      return r;
    };
  }
};

TEST(FileExtensionLower, FollowsTheFileNameRules) {
  const struct {
    const char* path;
    const char* ext;
  } cases[] = {
      {"Song.WAV", ".wav"},
      {"/music/MIX.AIFC", ".aifc"},
      {"/music/a.b/track", ""},
      {"/music/.hidden", ""},
      {"/music/.hidden.FLAC", ".flac"},
      {"/music/.", ""},
      {"/music/..", ""},
      {"noext", ""},
      {"archive.tar.GZ", ".gz"},
      {"song.wav:meta.txt", ".wav"},
      {"C:Take.MP3", ".mp3"},
      {"/music/dir/", ""},
      // Only ASCII letters are lowered; the bytes of other characters stay as they are.
      {"/music/\xC3\x84rger.W\xC3\x84V", ".w\xC3\x84v"},
      {"trailingdot.", "."},
  };
  for (const auto& c : cases) EXPECT_EQ(FileExtensionLower(c.path), c.ext) << c.path;
  EXPECT_EQ(FileNameOf("/music/dir/Take 1.wav"), "Take 1.wav");
  EXPECT_EQ(FileNameOf("Take.wav"), "Take.wav");
}

TEST(ReferenceFile, ExtensionsOutsideTheTableAreNotOpened) {
  Source source;
  const AudioFileOpener open = source.Opener();
  LearnResult result;
  std::string error;
  EXPECT_FALSE(LearnFromReferenceFile("/music/track.ogg", result, error, 900, nullptr, open));
  EXPECT_EQ(error, "unsupported file type .ogg (WAV, AIFF, MP3 or FLAC)");
  EXPECT_FALSE(LearnFromReferenceFile("/music/track", result, error, 900, nullptr, open));
  EXPECT_EQ(error, "unsupported file type  (WAV, AIFF, MP3 or FLAC)");
  EXPECT_EQ(source.log->opens, 0);
  for (const char* accepted : {"a.wav", "a.WAVE", "a.aif", "a.Aiff", "MIX.AIFC", "a.mp3", "a.flac"}) {
    EXPECT_TRUE(LearnFromReferenceFile(accepted, result, error, 900, nullptr, open)) << accepted << error;
  }
}

TEST(ReferenceFile, FailureTableAndTheReaderClosedOnEveryPath) {
  const struct {
    const char* name;
    double rate;
    int channels;
    double seconds;
    float amplitude;
    const char* error;
  } cases[] = {
      {"zero rate", 0.0, 2, 10.0, 0.25f, "could not read take.wav"},
      {"no frames", 48000.0, 2, 0.0, 0.25f, "could not read take.wav"},
      {"no channels", 48000.0, 0, 10.0, 0.25f, "could not read take.wav"},
      {"absurd channel count", 48000.0, 1 << 30, 10.0, 0.25f, "could not read take.wav"},
      {"1.5 s", 48000.0, 2, 1.5, 0.25f, "take.wav: only 1 s was loud enough to learn from, at least 2 s is needed"},
      {"digital silence", 44100.0, 2, 10.0, 0.0f, "take.wav: there was nothing loud enough to learn from"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Source source;
    source.rate = c.rate;
    source.channels = c.channels;
    source.seconds = c.seconds;
    source.amplitude = c.amplitude;
    LearnResult result;
    std::string error;
    EXPECT_FALSE(LearnFromReferenceFile("/music/take.wav", result, error, 900, nullptr, source.Opener()));
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(source.log->closed);
  }
  // A file that does not open.
  LearnResult result;
  std::string error;
  const AudioFileOpener none = [](const std::string&) { return std::unique_ptr<AudioFileReader>(); };
  EXPECT_FALSE(LearnFromReferenceFile("/music/broken.flac", result, error, 900, nullptr, none));
  EXPECT_EQ(error, "could not read broken.flac");
}

TEST(ReferenceFile, MonoLearnsTheSameCurveAsStereoWithEqualChannels) {
  Source mono, stereo;
  mono.channels = 1;
  mono.seconds = stereo.seconds = 6.0;
  LearnResult a, b;
  std::string error;
  ASSERT_TRUE(LearnFromReferenceFile("m.wav", a, error, 900, nullptr, mono.Opener())) << error;
  ASSERT_TRUE(LearnFromReferenceFile("s.wav", b, error, 900, nullptr, stereo.Opener())) << error;
  EXPECT_EQ(a.curve, b.curve);
  EXPECT_EQ(a.loudSeconds, b.loudSeconds);
  EXPECT_GT(a.loudSeconds, 4.0);
}

TEST(ReferenceFile, TwentyMinutesStopAfterTheBlockThatCrosses900Seconds) {
  // The limit is 39,690,000 frames; the block that crosses it is fed whole.
  Source source;
  source.rate = 44100.0;
  source.seconds = 1200.0;
  LearnResult result;
  std::string error;
  ASSERT_TRUE(LearnFromReferenceFile("long.wav", result, error, 900, nullptr, source.Opener())) << error;
  EXPECT_EQ(source.log->framesDelivered, 39690240u);
  EXPECT_EQ(source.log->reads, 39690240 / 4096);
  EXPECT_GT(result.loudSeconds, 890.0);
}

TEST(ReferenceFile, CancelStopsWithinOneBlock) {
  std::atomic<bool> cancel{false};
  Source source;
  source.seconds = 60.0;
  source.afterRead = [&cancel] { cancel.store(true); };
  LearnResult result;
  std::string error;
  EXPECT_FALSE(LearnFromReferenceFile("take.wav", result, error, 900, &cancel, source.Opener()));
  EXPECT_EQ(error, "cancelled");
  EXPECT_EQ(source.log->reads, 1);
  EXPECT_TRUE(source.log->closed);
}

TEST(ReferenceAnalysis, FeedFramesIgnoresBlocksWithoutChannels) {
  ReferenceAnalysisPtr reference = MakeReferenceAnalysis(48000.0);
  float frames[8] = {};
  reference->FeedFrames(frames, 4, 0);
  EXPECT_EQ(reference->framesFed, 0u);
  reference->FeedFrames(frames, 4, 2);
  EXPECT_EQ(reference->framesFed, 4u);
  EXPECT_TRUE(reference->analysis.IsPrepared());
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(reference->left) % 32, 0u);
}

}  // namespace
}  // namespace ondivale::dsp
