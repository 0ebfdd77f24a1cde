// Reference files of every accepted format, made at test time, decoded by libsndfile, and the
// road of an outcome through the idle handler to the current target or a message.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <limits>
#include <utility>
#include <system_error>

#include "engine/reference_analysis.h"
#include "learning_fixture.h"
#include "tests/learning/audio_files.h"
#include "tests/support/ondivale_probe.h"

namespace ondivale::testing {
namespace {

// Runs the analysis on the calling thread with OpenAudioFile as the opener, so the two comparison
// tests look at plain results with no plug-in, worker thread or idle handler involved. The other
// tests go through the plug-in instead: a start, a wait until it is no longer busy, then OnIdle to
// deliver the outcome. Success comes back in ok because ASSERT_ macros need a void function, so
// each caller asserts for itself.
dsp::LearnResult Learn(const std::filesystem::path& path, std::string& error, bool& ok) {
  dsp::LearnResult result;
  ok = dsp::LearnFromReferenceFile(path.string(), result, error, 900, nullptr, OpenAudioFile);
  return result;
}

// Largest difference of two curves over the points between lowHz and highHz.
double LargestDifference(const dsp::Curve& a, const dsp::Curve& b, double lowHz, double highHz) {
  double d = 0.0;
  for (int i = 0; i < dsp::kGridPoints; ++i) {
    const double f = dsp::FrequencyGrid::Frequency(i);
    if (f >= lowHz && f <= highHz)
      d = std::max(d, std::abs(a[static_cast<std::size_t>(i)] - b[static_cast<std::size_t>(i)]));
  }
  return d;
}

class ReferenceFiles : public LearningFixture {};

TEST_F(ReferenceFiles, EveryAcceptedFormatLearnsTheSameCurve) {
  const struct {
    const char* label;
    const char* fileName;
    int format;
  } formats[] = {
      {"WAV 16-bit", "take.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {"RIFX 24-bit", "take-rifx.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24 | SF_ENDIAN_BIG},
      {"RF64", "take-rf64.WAV", SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
      {"W64", "take-w64.wave", SF_FORMAT_W64 | SF_FORMAT_PCM_16},
      {"AIFF", "take.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
      {"AIFF 24-bit", "take.aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
      {"AIFC float", "MIX.AIFC", SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
      {"FLAC", "take.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
  };
  const bool lame = HaveLame();
  bool mp3Tried = false;
  for (double rate : {44100.0, 48000.0}) {
    for (int channels : {1, 2}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(rate)) + " Hz, " + std::to_string(channels) + " ch");
      const std::vector<float> frames = ShapedNoise(rate, channels, 4.0, 0.3f, false);
      const std::filesystem::path folder =
          dir.path() / (std::to_string(static_cast<int>(rate)) + "-" + std::to_string(channels));
      std::filesystem::create_directories(folder);
      const std::filesystem::path refPath = folder / "reference.wav";
      ASSERT_TRUE(WriteAudioFile(refPath, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, channels, frames));
      std::string error;
      bool ok = false;
      const dsp::LearnResult reference = Learn(refPath, error, ok);
      ASSERT_TRUE(ok) << error;
      EXPECT_GT(reference.loudSeconds, 3.0);
      // The noise rises against pink up to the low-pass at 2 kHz: the shape shows in the curve.
      EXPECT_GT(reference.curve[150] - reference.curve[40], 5.0);

      for (const auto& f : formats) {
        SCOPED_TRACE(f.label);
        const std::filesystem::path path = folder / f.fileName;
        ASSERT_TRUE(WriteAudioFile(path, f.format, rate, channels, frames));
        const dsp::LearnResult learned = Learn(path, error, ok);
        ASSERT_TRUE(ok) << error;
        EXPECT_LT(LargestDifference(learned.curve, reference.curve, 20.0, 20000.0), 0.05);
        EXPECT_NEAR(learned.loudSeconds, reference.loudSeconds, 1e-9);
      }
      // lame's encoder when it is installed, else libsndfile's (which uses the lame library).
      const std::filesystem::path mp3 = folder / "take.mp3";
      if (lame ? EncodeMp3(folder / "take.wav", mp3) : WriteAudioFile(mp3, kMp3Format, rate, channels, frames)) {
        mp3Tried = true;
        const dsp::LearnResult learned = Learn(mp3, error, ok);
        ASSERT_TRUE(ok) << error;
        // Perceptual coding changes the fine detail, not the shape below its low-pass.
        EXPECT_LT(LargestDifference(learned.curve, reference.curve, 40.0, 10000.0), 1.5);
      }
    }
  }
  if (!mp3Tried) GTEST_SKIP() << "neither lame nor libsndfile can encode MP3: MP3 files were not tried";
}

// ShapedNoise draws one random number per frame when the channels are equal, so the mono file and
// both stereo channels hold the same samples. Both files are lossless 16-bit, which is why the
// curves can be compared exactly and not within a tolerance.
TEST_F(ReferenceFiles, AMonoFileLearnsWhatAStereoFileWithEqualChannelsDoes) {
  const std::filesystem::path mono = dir.path() / "mono.wav";
  const std::filesystem::path stereo = dir.path() / "stereo.flac";
  ASSERT_TRUE(WriteAudioFile(mono, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, ShapedNoise(44100, 1, 5.0)));
  ASSERT_TRUE(WriteAudioFile(stereo, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, ShapedNoise(44100, 2, 5.0)));
  std::string error;
  bool ok = false;
  const dsp::LearnResult a = Learn(mono, error, ok);
  ASSERT_TRUE(ok) << error;
  const dsp::LearnResult b = Learn(stereo, error, ok);
  ASSERT_TRUE(ok) << error;
  EXPECT_EQ(a.curve, b.curve);
  EXPECT_EQ(a.spread, b.spread);
}

TEST_F(ReferenceFiles, FailuresReachTheEditorAsOneMessageEach) {
  OpenEditor();
  const std::filesystem::path folder = dir.path();
  ASSERT_TRUE(
      WriteAudioFile(folder / "track.ogg", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, ShapedNoise(48000, 2, 3.0)));
  ASSERT_TRUE(
      WriteAudioFile(folder / "short.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, ShapedNoise(48000, 2, 1.5)));
  ASSERT_TRUE(WriteAudioFile(folder / "silence.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 48000, 2,
                             std::vector<float>(48000 * 2 * 4, 0.0f)));
  {
    std::ofstream corrupt(folder / "corrupt.wav", std::ios::binary);
    corrupt << "RIFF\x10\x00\x00\x00WAVEjunk and more junk that is not a chunk";
  }
  const struct {
    std::string path;
    std::string text;
  } cases[] = {
      {(folder / "track.ogg").string(), "unsupported file type .ogg (WAV, AIFF, MP3 or FLAC)"},
      {(folder / "track").string(), "unsupported file type  (WAV, AIFF, MP3 or FLAC)"},
      {(folder / "corrupt.wav").string(), "could not read corrupt.wav"},
      {(folder / "missing.flac").string(), "could not read missing.flac"},
      {(folder / "short.wav").string(), "short.wav: only 1 s was loud enough to learn from, at least 2 s is needed"},
      {(folder / "silence.aiff").string(), "silence.aiff: there was nothing loud enough to learn from"},
  };
  const std::string before = plugin->CopyCurrentTarget().name;
  std::size_t boxes = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    AnalyseAndWait(c.path);
    plugin->OnIdle();
    plugin->OnIdle();  // the outcome is taken once
    const auto shown = Boxes();
    ASSERT_EQ(shown.size(), ++boxes);
    EXPECT_EQ(shown.back().title, "Learn from reference file");
    EXPECT_EQ(shown.back().text, "Could not learn from the file: " + c.text + ".");
  }
  EXPECT_EQ(plugin->CopyCurrentTarget().name, before);
}

// A FIFO under an audio file's name (or a device, or a folder) is no file to decode: it is
// refused at once instead of holding the reference thread inside the decoder's open until some
// other program writes to it.
TEST_F(ReferenceFiles, WhatWouldBlockOnOpenIsRefusedAtOnce) {
  const std::filesystem::path fifo = dir.path() / "x.wav";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(dir.path() / "folder.flac");
  std::filesystem::create_symlink("/dev/zero", dir.path() / "zero.wav");
  const struct {
    std::filesystem::path path;
    std::string text;
  } cases[] = {
      {fifo, "could not read x.wav"},
      {dir.path() / "folder.flac", "could not read folder.flac"},
      {dir.path() / "zero.wav", "could not read zero.wav"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    std::promise<std::string> outcome;
    std::future<std::string> done = outcome.get_future();
    std::thread analysis([&] {
      std::string error;
      bool ok = true;
      Learn(c.path, error, ok);
      outcome.set_value(ok ? "learned" : error);
    });
    // Not a speed: a refused open returns at once, a blocked one never does.
    if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "the analysis is blocked in the open";
      // A writer that comes and goes lets the blocked open through, so the test can end.
      const int writer = ::open(c.path.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
    }
    analysis.join();
    EXPECT_EQ(done.get(), c.text);
  }
}

// A damaged MP3 is decoded as far as it goes, without a word on the host's standard error
// (where the decoder library would print its notes about bad headers and resyncs).
TEST_F(ReferenceFiles, ADamagedMp3SaysNothingOnStandardError) {
  const std::filesystem::path mp3 = dir.path() / "damaged.mp3";
  if (!WriteAudioFile(mp3, kMp3Format, 48000, 2, ShapedNoise(48000, 2, 8.0))) GTEST_SKIP() << "no MP3 encoder";
  std::string bytes = ReadFile(mp3);
  ASSERT_GT(bytes.size(), 20000u);
  // Runs of garbage over the frames after the first eighth: broken headers and broken frames.
  std::uint32_t seed = 3;
  for (int k = 0; k < 40; ++k) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t at = bytes.size() / 8 + seed % (bytes.size() * 7 / 8 - 256);
    for (std::size_t j = 0; j < 1 + seed % 200; ++j) {
      seed = seed * 1103515245u + 12345u;
      bytes[at + j] = static_cast<char>(seed >> 24);
    }
  }
  WriteFile(mp3, bytes);
  std::string error;
  bool ok = false;
  ::testing::internal::CaptureStderr();
  const dsp::LearnResult learned = Learn(mp3, error, ok);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed, "");
  // What could be decoded is learned from.
  EXPECT_TRUE(ok) << error;
  EXPECT_GT(learned.loudSeconds, 2.0);
}

// Samples that are no sound (NaN, infinity, or far beyond full scale, as a damaged float file
// holds them) are left out instead of spoiling the seconds around them: one NaN in every 1,000
// samples, or a single sample at the float maximum, leaves the file as loud as it was. When a
// file still fails, the message counts what was left out.
TEST_F(ReferenceFiles, DamagedSamplesAreLeftOutAndCounted) {
  const std::vector<float> clean = ShapedNoise(48000, 2, 6.0);
  const std::filesystem::path cleanPath = dir.path() / "clean.wav";
  ASSERT_TRUE(WriteAudioFile(cleanPath, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, clean));
  std::string error;
  bool ok = false;
  const dsp::LearnResult reference = Learn(cleanPath, error, ok);
  ASSERT_TRUE(ok) << error;

  std::vector<float> nans = clean;
  for (std::size_t i = 500; i < nans.size(); i += 1000) nans[i] = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> spike = clean;
  spike[spike.size() / 2] = 3e38f;
  std::vector<float> infinities = clean;
  for (std::size_t i = 0; i < infinities.size(); i += 4096) infinities[i] = -std::numeric_limits<float>::infinity();
  for (const auto& [name, frames] :
       {std::pair{"nans.wav", nans}, std::pair{"spike.wav", spike}, std::pair{"infinities.wav", infinities}}) {
    SCOPED_TRACE(name);
    const std::filesystem::path path = dir.path() / name;
    ASSERT_TRUE(WriteAudioFile(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, frames));
    const dsp::LearnResult learned = Learn(path, error, ok);
    ASSERT_TRUE(ok) << error;
    EXPECT_NEAR(learned.loudSeconds, reference.loudSeconds, 1e-9);
    EXPECT_LT(LargestDifference(learned.curve, reference.curve, 40.0, 16000.0), 0.5);
  }

  // Nothing but damage: the message says what was left out.
  const std::filesystem::path broken = dir.path() / "broken.wav";
  ASSERT_TRUE(WriteAudioFile(broken, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1,
                             std::vector<float>(48000 * 3, std::numeric_limits<float>::quiet_NaN())));
  Learn(broken, error, ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(error,
            "broken.wav: there was nothing loud enough to learn from (144000 damaged samples were left out: not "
            "numbers, or far beyond full scale)");
}

TEST_F(ReferenceFiles, ALearnedFileBecomesTheCurrentTarget) {
  const std::filesystem::path path = dir.path() / "T\xC3\xA4ke 1.final.WAV";
  ASSERT_TRUE(WriteAudioFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, ShapedNoise(48000, 2, 12.0)));
  AnalyseAndWait(path.string());
  plugin->OnIdle();  // without an editor too
  const dsp::CurrentTarget target = plugin->CopyCurrentTarget();
  EXPECT_EQ(target.kind, static_cast<std::int32_t>(dsp::TargetKind::Learned));
  EXPECT_EQ(target.name, "T\xC3\xA4ke 1.final");
  EXPECT_EQ(target.source, "T\xC3\xA4ke 1.final.WAV");
  EXPECT_GT(target.curve[150] - target.curve[40], 5.0);
  EXPECT_TRUE(Probe(*plugin).referenceThread().joinable());  // published, joined by the next start
}

TEST_F(ReferenceFiles, AFailureWithoutAnEditorIsConsumedSilently) {
  AnalyseAndWait((dir.path() / "missing.wav").string());
  plugin->OnIdle();
  std::lock_guard<std::mutex> lock(Probe(*plugin).referenceMutex());
  EXPECT_FALSE(Probe(*plugin).referenceDone());
}

TEST_F(ReferenceFiles, AThreadThatCannotStartIsReportedAndFreesTheNextStart) {
  OpenEditor();
  const std::system_error failure(std::make_error_code(std::errc::resource_unavailable_try_again));
  StartReferenceAnalysis(*plugin, "/music/take.wav",
                         [&](std::unique_ptr<ReferenceJob>) -> std::thread { throw failure; });
  EXPECT_FALSE(Probe(*plugin).referenceBusy().load());
  EXPECT_FALSE(Probe(*plugin).referenceThread().joinable());
  plugin->OnIdle();
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, std::string("Could not learn from the file: ") + failure.what() + ".");
  // Neither a later analysis nor live learning is refused.
  EXPECT_TRUE(plugin->StartLearningFromInput());
  plugin->CancelLearningFromInput();
  AnalyseAndWait((dir.path() / "missing.wav").string());
  plugin->OnIdle();
  EXPECT_EQ(Boxes().size(), 2u);
}

}  // namespace
}  // namespace ondivale::testing
