#include "engine/reference_analysis.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace ondivale::dsp {
namespace {

constexpr bool IsSeparator(char c) noexcept {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

constexpr char LowerAscii(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Frames in maxSeconds at the rate, truncated; saturates instead of overflowing.
std::uint64_t FrameLimit(double sampleRate, double maxSeconds) noexcept {
  const double frames = std::floor(sampleRate * maxSeconds);
  if (!(frames > 0.0)) return 0;
  if (frames >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(frames);
}

// Closes the reader whichever way the decoding ends.
struct ReaderCloser {
  AudioFileReader* reader;
  ~ReaderCloser() {
    if (reader) reader->Close();
  }
};

}  // namespace

ReferenceAnalysis::ReferenceAnalysis(double sampleRate) {
  analysis.Prepare(sampleRate);
  learner.Clear();
  analysis.SetCallback([this](const Curve& bandPowers, double meanSquare, double hopSeconds) {
    OnAnalysisHop(bandPowers, meanSquare, hopSeconds);
  });
}

void ReferenceAnalysis::OnAnalysisHop(const Curve& bandPowers, double meanSquare, double hopSeconds) noexcept {
  Learner::Add(learner, bandPowers, meanSquare, hopSeconds);
}

float ReferenceAnalysis::Undamaged(float sample) noexcept {
  // Also false for NaN.
  if (std::fabs(sample) <= kReferenceDamagedSample) return sample;
  ++damagedSamples;
  return 0.0f;
}

void ReferenceAnalysis::FeedFrames(const float* frames, std::size_t count, int channels) noexcept {
  if (channels < 1 || frames == nullptr) return;
  const std::size_t stride = static_cast<std::size_t>(channels);
  const std::size_t second = channels > 1 ? 1 : 0;
  std::size_t done = 0;
  while (done < count) {
    const std::size_t n = std::min(count - done, kReferenceBlockFrames);
    const float* in = frames + done * stride;
    for (std::size_t k = 0; k < n; ++k) {
      left[k] = Undamaged(in[k * stride]);
      right[k] = channels > 1 ? Undamaged(in[k * stride + second]) : left[k];
    }
    analysis.Feed(left, right, n);
    done += n;
  }
  framesFed += count;
}

void ReferenceAnalysisDeleter::operator()(ReferenceAnalysis* analysis) const noexcept {
  DeleteReferenceAnalysis(analysis);
}

ReferenceAnalysisPtr MakeReferenceAnalysis(double sampleRate) {
  return ReferenceAnalysisPtr(new ReferenceAnalysis(sampleRate));
}

void DeleteReferenceAnalysis(ReferenceAnalysis* analysis) noexcept {
  delete analysis;
}

std::string FileNameOf(const std::string& path) {
  std::size_t start = path.size();
  while (start > 0 && !IsSeparator(path[start - 1])) --start;
  return path.substr(start);
}

std::string FileExtensionLower(const std::string& path) {
  std::string name = FileNameOf(path);
  // A drive prefix ("C:song.wav") is not part of the name; any later ':' starts a stream
  // suffix ("song.wav:meta"), which ends the name.
  if (name.size() == path.size() && name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    name.erase(0, 2);
  }
  if (const std::size_t colon = name.find(':'); colon != std::string::npos) name.resize(colon);
  if (name == "." || name == "..") return {};
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  std::string ext = name.substr(dot);
  for (char& c : ext) c = LowerAscii(c);
  return ext;
}

bool IsReferenceExtension(const std::string& ext) noexcept {
  static constexpr const char* kAccepted[] = {".wav", ".wave", ".aif", ".aiff", ".aifc", ".mp3", ".flac"};
  return std::any_of(std::begin(kAccepted), std::end(kAccepted), [&](const char* e) { return ext == e; });
}

bool LearnFromReferenceFile(const std::string& path, LearnResult& result, std::string& errorText, double maxSeconds,
                            const std::atomic<bool>* cancelFlag, const AudioFileOpener& open) {
  const std::string ext = FileExtensionLower(path);
  const std::string fileName = FileNameOf(path);
  if (!IsReferenceExtension(ext)) {
    errorText = "unsupported file type " + ext + " (WAV, AIFF, MP3 or FLAC)";
    return false;
  }
  auto cancelled = [cancelFlag] { return cancelFlag != nullptr && cancelFlag->load(std::memory_order_relaxed); };

  ReferenceAnalysisPtr reference;
  {
    std::unique_ptr<AudioFileReader> reader = open ? open(path) : nullptr;
    ReaderCloser closer{reader.get()};
    const double rate = reader ? reader->SampleRate() : 0.0;
    if (reader && std::isfinite(rate) && rate > 0.0) {
      reference = MakeReferenceAnalysis(rate);
      const int channels = reader->Channels();
      // The count comes from the file's header: a damaged one must not size the buffer.
      if (channels >= 1 && channels <= kReferenceMaxChannels) {
        std::vector<float> block(static_cast<std::size_t>(channels) * kReferenceBlockFrames);
        const std::uint64_t limit = FrameLimit(rate, maxSeconds);
        // The limit is tested before each read, so the block that crosses it is fed whole.
        while (reference->framesFed < limit) {
          if (cancelled()) break;
          const std::size_t got =
              std::min(reader->ReadFrames(block.data(), kReferenceBlockFrames), kReferenceBlockFrames);
          if (got == 0) break;
          reference->FeedFrames(block.data(), got, channels);
        }
      }
    }
  }

  if (cancelled()) {
    errorText = "cancelled";
    return false;
  }
  if (!reference || reference->framesFed == 0) {
    errorText = "could not read " + fileName;
    return false;
  }
  std::string finishError;
  if (!Learner::Finish(reference->learner, result, finishError, kReferenceMinLoudSeconds)) {
    errorText = fileName + ": " + finishError;
    // What was left out may be why too little was loud.
    if (const std::uint64_t n = reference->damagedSamples; n > 0) {
      errorText += " (" + std::to_string(n) + (n == 1 ? " damaged sample was" : " damaged samples were") +
                   " left out: not numbers, or far beyond full scale)";
    }
    return false;
  }
  return true;
}

}  // namespace ondivale::dsp
