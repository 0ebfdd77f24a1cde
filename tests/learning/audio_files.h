// Real audio files written at test time: libsndfile for the PCM and FLAC formats, Debian's
// lame for MP3.
#pragma once

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace ondivale::testing {

// Seconds of low-passed noise (a one-pole filter at about 2 kHz: a falling spectrum that any
// decoder must reproduce), the same in every channel when `equalChannels`.
inline std::vector<float> ShapedNoise(double rate, int channels, double seconds, float amplitude = 0.3f,
                                      bool equalChannels = true) {
  const std::size_t frames = static_cast<std::size_t>(rate * seconds);
  std::vector<float> out(frames * static_cast<std::size_t>(channels));
  const double a = std::exp(-2.0 * M_PI * 2000.0 / rate);
  std::uint64_t seed = 99;
  std::vector<double> state(static_cast<std::size_t>(channels), 0.0);
  for (std::size_t f = 0; f < frames; ++f) {
    for (int c = 0; c < channels; ++c) {
      if (c == 0 || !equalChannels) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        const double white = static_cast<double>(seed >> 11) / 9007199254740992.0 * 2.0 - 1.0;
        state[static_cast<std::size_t>(c)] = (1.0 - a) * white + a * state[static_cast<std::size_t>(c)];
      }
      const double v = equalChannels ? state[0] : state[static_cast<std::size_t>(c)];
      out[f * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
          static_cast<float>(4.0 * static_cast<double>(amplitude) * v);
    }
  }
  return out;
}

// Writes interleaved frames in a libsndfile format; false when libsndfile refuses.
inline bool WriteAudioFile(const std::filesystem::path& path, int format, double rate, int channels,
                           const std::vector<float>& frames) {
  SF_INFO info{};
  info.samplerate = static_cast<int>(rate);
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) return false;
  const sf_count_t n = static_cast<sf_count_t>(frames.size() / static_cast<std::size_t>(channels));
  const bool ok = sf_writef_float(file, frames.data(), n) == n;
  return sf_close(file) == 0 && ok;
}

// libsndfile's MP3 writer (through the lame library), where libsndfile was built with it.
inline constexpr int kMp3Format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;

inline bool HaveLame() {
  return std::system("command -v lame >/dev/null 2>&1") == 0;
}

// Encodes a WAV file to MP3 with lame (128 kbit/s); the paths are the test's own temporary ones.
inline bool EncodeMp3(const std::filesystem::path& wav, const std::filesystem::path& mp3) {
  const std::string command = "lame --quiet -b 128 '" + wav.string() + "' '" + mp3.string() + "'";
  return std::system(command.c_str()) == 0 && std::filesystem::exists(mp3);
}

}  // namespace ondivale::testing
