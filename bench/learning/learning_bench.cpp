// Reference analysis of a 900 s stereo file as real-time factors: decoding (WAV and MP3 through
// libsndfile), the analysis alone, and both together; and one display refresh that drains a full
// backlog of 65,536 frames from both display rings (it must stay far below the 20 ms idle
// period).
//
// The files are made once per run in a temporary folder: 900 s of 16-bit 44.1 kHz noise, and its
// MP3 at 128 kbit/s from Debian's lame (the MP3 cases are skipped without it).

#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/reference_analysis.h"
#include "plugin/audio_file_sndfile.h"
#include "plugin/ondivale.h"
#include "tests/support/ondivale_probe.h"

namespace {

// The rate the WAV is written at; Decode also divides by it to turn frames into seconds, so the
// two must agree.
constexpr double kRate = 44100.0;
constexpr double kSeconds = 900.0;
constexpr std::size_t kBlock = ondivale::dsp::kReferenceBlockFrames;

// Returns interleaved stereo, 2 * frames floats, fully determined by the seed.
std::vector<float> NoiseBlock(std::size_t frames, std::uint64_t seed) {
  std::vector<float> out(2 * frames);
  double state = 0.0;
  for (float& v : out) {
    // A linear congruential step; the unsigned product is meant to wrap modulo 2^64.
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    // The top 53 bits divided by 2^53 give a value in [0, 1), stretched to [-1, 1). The one-pole
    // low-pass then adds 0.3 of it to 0.7 of the last output; the weights sum to 1, so the result
    // cannot leave that range.
    state = 0.3 * (static_cast<double>(seed >> 11) / 9007199254740992.0 * 2.0 - 1.0) + 0.7 * state;
    v = static_cast<float>(state);
  }
  return out;
}

struct Files {
  std::filesystem::path folder;
  std::filesystem::path wav;
  std::filesystem::path mp3;
  bool haveMp3 = false;

  Files() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "ondivale-bench-XXXXXX").string();
    folder = ::mkdtemp(tmpl.data());
    wav = folder / "reference.wav";
    mp3 = folder / "reference.mp3";
    SF_INFO info{};
    info.samplerate = static_cast<int>(kRate);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(wav.c_str(), SFM_WRITE, &info);
    if (!file) std::abort();
    const std::size_t total = static_cast<std::size_t>(kRate * kSeconds);
    for (std::size_t done = 0, k = 0; done < total; done += kBlock, ++k) {
      const std::vector<float> block = NoiseBlock(kBlock, 1000 + k % 64);
      sf_writef_float(file, block.data(), static_cast<sf_count_t>(std::min(kBlock, total - done)));
    }
    sf_close(file);
    const std::string command =
        "command -v lame >/dev/null 2>&1 && lame --quiet -b 128 '" + wav.string() + "' '" + mp3.string() + "'";
    haveMp3 = std::system(command.c_str()) == 0 && std::filesystem::exists(mp3);
  }
  ~Files() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
};

// The files are made on the first call and shared afterwards, so a run limited to cases that do
// not need them never writes them. Callers get their path before their timed loop, which keeps the
// creation out of the timings.
Files& TheFiles() {
  static Files files;
  return files;
}

void SetRealTime(benchmark::State& state, double audioSecondsPerIteration) {
  state.counters["x_realtime"] = benchmark::Counter(audioSecondsPerIteration * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}

void Decode(benchmark::State& state, const std::filesystem::path& path) {
  std::vector<float> buffer(2 * kBlock);
  double seconds = 0.0;
  for (auto _ : state) {
    // A new reader for each iteration decodes from the start of the file, so opening and closing
    // are part of the measured time.
    auto reader = ondivale::OpenAudioFile(path.string());
    if (!reader) {
      state.SkipWithError("cannot open");
      // SkipWithError does not leave the function, so the return is needed to stop the loop.
      return;
    }
    // Frames are counted, not assumed, because an MP3 can decode to a slightly different length
    // than its source. ReadFrames returning 0 ends the count.
    std::size_t frames = 0;
    while (const std::size_t got = reader->ReadFrames(buffer.data(), kBlock)) frames += got;
    reader->Close();
    seconds = static_cast<double>(frames) / kRate;
    benchmark::DoNotOptimize(buffer.data());
  }
  SetRealTime(state, seconds);
}

void BM_DecodeWav900s(benchmark::State& state) {
  Decode(state, TheFiles().wav);
}

void BM_DecodeMp3900s(benchmark::State& state) {
  if (!TheFiles().haveMp3) {
    state.SkipWithError("lame is not installed");
    return;
  }
  Decode(state, TheFiles().mp3);
}

// The analysis and the learner alone, fed from memory in the reader's block size.
void BM_AnalyseOnly900s(benchmark::State& state) {
  const std::vector<float> block = NoiseBlock(kBlock, 7);
  // The extra block makes up for the integer division, so at least 900 s are fed; with blocks of
  // 4096 it would be 900.005 s. The rate below therefore uses blocks * kBlock and not kSeconds.
  const std::size_t blocks = static_cast<std::size_t>(kRate * kSeconds) / kBlock + 1;
  for (auto _ : state) {
    // Made anew in each iteration, so that nothing learnt in one pass carries over into the next.
    auto reference = ondivale::dsp::MakeReferenceAnalysis(kRate);
    for (std::size_t b = 0; b < blocks; ++b) reference->FeedFrames(block.data(), kBlock, 2);
    ondivale::dsp::LearnResult result;
    std::string error;
    benchmark::DoNotOptimize(ondivale::dsp::Learner::Finish(reference->learner, result, error, 2.0));
  }
  SetRealTime(state, static_cast<double>(blocks * kBlock) / kRate);
}

void LearnFile(benchmark::State& state, const std::filesystem::path& path) {
  for (auto _ : state) {
    ondivale::dsp::LearnResult result;
    std::string error;
    // The whole path in one call, with OpenAudioFile handed in as the decoder. On failure its
    // error text becomes the reason shown for the skipped case.
    if (!ondivale::dsp::LearnFromReferenceFile(path.string(), result, error, 900, nullptr, ondivale::OpenAudioFile)) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  SetRealTime(state, kSeconds);
}

void BM_LearnFromWav900s(benchmark::State& state) {
  LearnFile(state, TheFiles().wav);
}

void BM_LearnFromMp3900s(benchmark::State& state) {
  if (!TheFiles().haveMp3) {
    state.SkipWithError("lame is not installed");
    return;
  }
  LearnFile(state, TheFiles().mp3);
}

// One idle refresh after a long pause: both display rings full (65,536 frames each), Correct on.
void BM_RefreshSpectrumViewFullBacklog(benchmark::State& state) {
  ondivale::Ondivale plugin{iplug::InstanceInfo{}};
  plugin.GetParam(ondivale::kCorrect)->Set(1.0);
  plugin.RefreshSpectrumView();  // prepares the display analyses
  const std::size_t frames = ondivale::dsp::AudioRing::kCapacity;
  const std::vector<float> noise = NoiseBlock(frames, 3);
  std::vector<double> l(frames), r(frames);
  for (std::size_t f = 0; f < frames; ++f) {
    l[f] = noise[2 * f];
    r[f] = noise[2 * f + 1];
  }
  const double* channels[2] = {l.data(), r.data()};
  for (auto _ : state) {
    state.PauseTiming();
    Probe(plugin).displayInputRing().Push(channels, 2, static_cast<int>(frames));
    Probe(plugin).displayOutputRing().Push(channels, 2, static_cast<int>(frames));
    state.ResumeTiming();
    plugin.RefreshSpectrumView();
    benchmark::DoNotOptimize(Probe(plugin).view().inputCurve.data());
  }
  state.counters["frames_per_ring"] = static_cast<double>(frames);
}

}  // namespace

// Iteration counts are fixed because one pass already handles about 900 s of audio; the refresh
// case leaves its count to the library.
BENCHMARK(BM_DecodeWav900s)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DecodeMp3900s)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_AnalyseOnly900s)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LearnFromWav900s)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LearnFromMp3900s)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_RefreshSpectrumViewFullBacklog)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
