#include "plugin/audio_file_sndfile.h"

#include <mpg123.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

#include "engine/reference_analysis.h"
#include "framework/platform/platform.h"

namespace ondivale {
namespace {

// A regular file opened for reading without waiting on the open (platform layer).
using SourceFile = iplug::platform::ReadOnlyFile;

// libsndfile reads the file through these, so that it never opens anything itself.
sf_count_t FileLength(void* user) {
  return static_cast<SourceFile*>(user)->Size();
}
sf_count_t FileSeek(sf_count_t offset, int whence, void* user) {
  return static_cast<SourceFile*>(user)->Seek(offset, whence);
}
sf_count_t FileRead(void* into, sf_count_t count, void* user) {
  return static_cast<SourceFile*>(user)->Read(into, count);
}
sf_count_t FileWrite(const void*, sf_count_t, void*) {
  return 0;
}
sf_count_t FileTell(void* user) {
  return static_cast<SourceFile*>(user)->Tell();
}

class SndfileReader final : public dsp::AudioFileReader {
 public:
  SndfileReader(std::unique_ptr<SourceFile> source, SNDFILE* handle, const SF_INFO& fileInfo)
      : file(handle), info(fileInfo), bytes(std::move(source)) {
    // Integer formats arrive normalised by default; ask for it explicitly so that no build
    // setting changes it.
    sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
  }
  ~SndfileReader() override { Close(); }
  SndfileReader(const SndfileReader&) = delete;
  SndfileReader& operator=(const SndfileReader&) = delete;

  double SampleRate() const noexcept override { return info.samplerate > 0 ? info.samplerate : 0.0; }
  int Channels() const noexcept override { return info.channels; }

  std::size_t ReadFrames(float* interleaved, std::size_t frames) noexcept override {
    if (file == nullptr || interleaved == nullptr || frames == 0) return 0;
    const auto want = static_cast<sf_count_t>(std::min<std::size_t>(frames, std::numeric_limits<int>::max()));
    const sf_count_t got = sf_readf_float(file, interleaved, want);
    return got > 0 ? static_cast<std::size_t>(got) : 0;
  }

  void Close() noexcept override {
    if (file != nullptr) sf_close(file);
    file = nullptr;
    bytes.reset();
  }

 private:
  SNDFILE* file;
  SF_INFO info;
  std::unique_ptr<SourceFile> bytes;
};

// MP3 through libmpg123 directly rather than through libsndfile, for one reason: libsndfile gives
// no way to make the decoder quiet, and a damaged file then prints its notes ("Illegal
// Audio-MPEG-Header", "Trying to resync...") on the host's standard error. The bytes are fed
// from the file as the decoder asks for them, which needs no seeking and no file offsets in the
// decoder's interface.
class Mpg123Reader final : public dsp::AudioFileReader {
 public:
  static std::unique_ptr<dsp::AudioFileReader> Open(std::unique_ptr<SourceFile> source) {
    static const bool ready = mpg123_init() == MPG123_OK;  // a no-op since 1.27; needed before
    if (!ready) return nullptr;
    int error = MPG123_OK;
    mpg123_handle* handle = mpg123_new(nullptr, &error);
    if (handle == nullptr) return nullptr;
    std::unique_ptr<Mpg123Reader> reader(new Mpg123Reader(std::move(source), handle));
    return reader->Start() ? std::move(reader) : nullptr;
  }
  ~Mpg123Reader() override { Close(); }
  Mpg123Reader(const Mpg123Reader&) = delete;
  Mpg123Reader& operator=(const Mpg123Reader&) = delete;

  double SampleRate() const noexcept override { return static_cast<double>(rate); }
  int Channels() const noexcept override { return channels; }

  std::size_t ReadFrames(float* interleaved, std::size_t frames) noexcept override {
    if (handle == nullptr || interleaved == nullptr || frames == 0 || channels < 1) return 0;
    const std::size_t frameBytes = static_cast<std::size_t>(channels) * sizeof(float);
    auto* out = reinterpret_cast<unsigned char*>(interleaved);
    const std::size_t want = frames * frameBytes;
    std::size_t got = 0;
    while (got < want) {
      std::size_t done = 0;
      const int result = mpg123_read(handle, out + got, want - got, &done);
      got += done;
      if (result == MPG123_OK) continue;
      if (result == MPG123_NEED_MORE && Feed()) continue;
      // The end of the file, a format change mid-stream (its frames would not fit the
      // interleaving the caller expects) or an error: the stream ends here.
      break;
    }
    return got / frameBytes;
  }

  void Close() noexcept override {
    if (handle != nullptr) {
      mpg123_close(handle);
      mpg123_delete(handle);
    }
    handle = nullptr;
    file.reset();
  }

 private:
  Mpg123Reader(std::unique_ptr<SourceFile> source, mpg123_handle* decoder)
      : file(std::move(source)), handle(decoder), input(16384) {}

  // Quiet, 32-bit float output at the file's own rate, then feeds the file until the decoder
  // knows the stream's format.
  bool Start() {
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_FORCE_FLOAT | MPG123_GAPLESS, 0.0);
    mpg123_param(handle, MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE, 0.0);
    mpg123_format_none(handle);
    const long* rates = nullptr;
    std::size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (std::size_t i = 0; i < rateCount; ++i) {
      mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    }
    if (mpg123_open_feed(handle) != MPG123_OK) return false;
    int encoding = 0;
    for (;;) {
      const int result = mpg123_getformat(handle, &rate, &channels, &encoding);
      if (result == MPG123_OK) break;
      if (result != MPG123_NEED_MORE || !Feed()) return false;
    }
    return rate > 0 && channels >= 1 && encoding == MPG123_ENC_FLOAT_32;
  }

  // The next piece of the file into the decoder; false at the end of the file.
  bool Feed() noexcept {
    const std::int64_t n = file->Read(input.data(), static_cast<std::int64_t>(input.size()));
    return n > 0 && mpg123_feed(handle, input.data(), static_cast<std::size_t>(n)) == MPG123_OK;
  }

  std::unique_ptr<SourceFile> file;
  mpg123_handle* handle;
  std::vector<unsigned char> input;
  long rate = 0;
  int channels = 0;
};

}  // namespace

std::unique_ptr<dsp::AudioFileReader> OpenAudioFile(const std::string& utf8Path) {
  if (utf8Path.empty() || utf8Path.find('\0') != std::string::npos) return nullptr;
  std::unique_ptr<SourceFile> source = SourceFile::Open(utf8Path);
  if (!source) return nullptr;
  if (dsp::FileExtensionLower(utf8Path) == ".mp3") return Mpg123Reader::Open(std::move(source));
  static SF_VIRTUAL_IO io{FileLength, FileSeek, FileRead, FileWrite, FileTell};
  SF_INFO info{};
  SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, source.get());
  if (file == nullptr) return nullptr;
  try {
    return std::make_unique<SndfileReader>(std::move(source), file, info);
  } catch (...) {
    sf_close(file);
    throw;
  }
}

}  // namespace ondivale
