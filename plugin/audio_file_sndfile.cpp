#include "plugin/audio_file_sndfile.h"

#ifdef _WIN32
#define ENABLE_SNDFILE_WINDOWS_PROTOTYPES 1
#include <windows.h>
#endif
#include <sndfile.h>

#include <algorithm>
#include <limits>

namespace ondivale {
namespace {

class SndfileReader final : public dsp::AudioFileReader {
 public:
  SndfileReader(SNDFILE* handle, const SF_INFO& fileInfo) : file(handle), info(fileInfo) {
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
  }

 private:
  SNDFILE* file;
  SF_INFO info;
};

#ifdef _WIN32
std::wstring WidePath(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}
#endif

}  // namespace

std::unique_ptr<dsp::AudioFileReader> OpenAudioFile(const std::string& utf8Path) {
  if (utf8Path.empty() || utf8Path.find('\0') != std::string::npos) return nullptr;
  SF_INFO info{};
#ifdef _WIN32
  const std::wstring wide = WidePath(utf8Path);
  if (wide.empty()) return nullptr;
  SNDFILE* file = sf_wchar_open(wide.c_str(), SFM_READ, &info);
#else
  SNDFILE* file = sf_open(utf8Path.c_str(), SFM_READ, &info);
#endif
  if (file == nullptr) return nullptr;
  try {
    return std::make_unique<SndfileReader>(file, info);
  } catch (...) {
    sf_close(file);
    throw;
  }
}

}  // namespace ondivale
