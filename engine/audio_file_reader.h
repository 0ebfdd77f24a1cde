// The seam between the reference analysis and an audio file decoder: a stream of interleaved
// 32-bit float frames at full scale 1.0. The engine only consumes it; the decoder lives outside.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace ondivale::dsp {

class AudioFileReader {
 public:
  virtual ~AudioFileReader() = default;
  // Frames per second of the stream; 0 when the stream is unusable.
  virtual double SampleRate() const noexcept = 0;
  virtual int Channels() const noexcept = 0;
  // Reads up to `frames` frames into `interleaved` (frames x Channels() floats) and returns how
  // many came; 0 at the end of the stream or on a read error.
  virtual std::size_t ReadFrames(float* interleaved, std::size_t frames) noexcept = 0;
  // Releases the decoder and the file. Safe to call more than once; the destructor calls it.
  virtual void Close() noexcept = 0;
};

// Opens a file by its UTF-8 path; null when it cannot be opened as audio.
using AudioFileOpener = std::function<std::unique_ptr<AudioFileReader>(const std::string& utf8Path)>;

}  // namespace ondivale::dsp
