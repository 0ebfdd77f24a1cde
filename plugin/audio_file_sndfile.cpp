#include "plugin/audio_file_sndfile.h"

#include <sndfile.h>

#include <algorithm>
#include <limits>

#include "framework/platform/platform.h"

namespace ondivale {
namespace {

class SndfileReader final : public dsp::AudioFileReader {
 public:
  // Takes `handle` and the descriptor it reads (closed after it).
  SndfileReader(SNDFILE* handle, int descriptor, const SF_INFO& fileInfo)
      : file(handle), fd(descriptor), info(fileInfo) {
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
    iplug::platform::CloseFileDescriptor(fd);
    fd = -1;
  }

 private:
  SNDFILE* file;
  int fd;
  SF_INFO info;
};

}  // namespace

std::unique_ptr<dsp::AudioFileReader> OpenAudioFile(const std::string& utf8Path) {
  if (utf8Path.empty() || utf8Path.find('\0') != std::string::npos) return nullptr;
  SF_INFO info{};
  // Opened by the platform layer, so that names outside ASCII open on Windows too; libsndfile
  // reads the descriptor and leaves closing it to us.
  const int fd = iplug::platform::OpenFileForReading(utf8Path);
  if (fd < 0) return nullptr;
  SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
  if (file == nullptr) {
    iplug::platform::CloseFileDescriptor(fd);
    return nullptr;
  }
  try {
    return std::make_unique<SndfileReader>(file, fd, info);
  } catch (...) {
    sf_close(file);
    iplug::platform::CloseFileDescriptor(fd);
    throw;
  }
}

}  // namespace ondivale
