// Learning a target from a reference recording: the file's first minutes are decoded in blocks
// into a private spectrum analysis whose loud hops feed a private learner.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/audio_file_reader.h"
#include "engine/learner.h"
#include "engine/spectrum_analysis.h"

namespace ondivale::dsp {

inline constexpr std::size_t kReferenceBlockFrames = 4096;
inline constexpr double kReferenceMaxSeconds = 900.0;
inline constexpr double kReferenceMinLoudSeconds = 2.0;
// A decoded sample beyond this magnitude (60 dB over full scale) is damage, not sound: integer
// formats cannot exceed full scale and float files from a mix stay far below it. Such a sample,
// like a NaN or an infinity, is fed as silence and counted; a single one would otherwise hold a
// second of the file some hundreds of dB above the music and push every other second under the
// learner's loudness gate.
inline constexpr float kReferenceDamagedSample = 1000.0f;
// More channels than any real file carries; a header that claims more is not trusted to size
// the read buffer.
inline constexpr int kReferenceMaxChannels = 256;

// One per analysed file, owned by the analysing function alone.
struct ReferenceAnalysis {
  explicit ReferenceAnalysis(double sampleRate);
  // The analysis's callback points at this object.
  ReferenceAnalysis(const ReferenceAnalysis&) = delete;
  ReferenceAnalysis& operator=(const ReferenceAnalysis&) = delete;

  // Feeds `count` interleaved frames of `channels` channels: channel 0 left, channel 1 right
  // (channel 0 again for mono); further channels are not used. channels < 1 does nothing.
  // Damaged samples of the used channels (above) go in as 0 and are counted.
  void FeedFrames(const float* frames, std::size_t count, int channels) noexcept;
  void OnAnalysisHop(const Curve& bandPowers, double meanSquare, double hopSeconds) noexcept;
  // The sample, or 0 (counted) when it is damaged.
  float Undamaged(float sample) noexcept;

  SpectrumAnalysis analysis;
  Learner learner;
  alignas(32) float left[kReferenceBlockFrames]{};
  alignas(32) float right[kReferenceBlockFrames]{};
  std::uint64_t framesFed = 0;
  std::uint64_t damagedSamples = 0;
};

struct ReferenceAnalysisDeleter {
  void operator()(ReferenceAnalysis* analysis) const noexcept;
};
using ReferenceAnalysisPtr = std::unique_ptr<ReferenceAnalysis, ReferenceAnalysisDeleter>;

ReferenceAnalysisPtr MakeReferenceAnalysis(double sampleRate);
void DeleteReferenceAnalysis(ReferenceAnalysis* analysis) noexcept;

// The lower-cased extension of a UTF-8 path, from the file name's last dot to its end; empty for
// a name without a dot, a name whose only dot is its first character, "." and "..". A ':' ends
// the name (a stream suffix). Only ASCII letters are lowered.
std::string FileExtensionLower(const std::string& path);
// The last component of a UTF-8 path (after the last '/' or '\\').
std::string FileNameOf(const std::string& path);
// Whether the extension (from FileExtensionLower) names a format the decoder is tried on.
bool IsReferenceExtension(const std::string& extensionLower) noexcept;

// Decodes at most the first maxSeconds of the file (the block that crosses the limit is fed
// whole) and learns from it with a minimum of 2 loud seconds. cancelFlag may be null. The reader
// is closed on every path.
bool LearnFromReferenceFile(const std::string& path, LearnResult& result, std::string& errorText, double maxSeconds,
                            const std::atomic<bool>* cancelFlag, const AudioFileOpener& open);

}  // namespace ondivale::dsp
