// compare_bands <same|differ> <a.wav> <b.wav> <dB>
// Levels of two renders in octave bands (63 Hz to 16 kHz, all channels together): "same" passes
// when no band differs by more than <dB>, "differ" when at least one band differs by <dB> or more.
// Each band is a constant-skirt band-pass (the EQ cookbook's BPF, Q = sqrt(2), one octave) run
// over the whole file; the first 0.25 s are left out while the filters settle.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kCentres[] = {63.0, 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0, 16000.0};

struct Audio {
  int rate = 0;
  int channels = 0;
  std::vector<double> samples;  // interleaved
};

bool Read(const char* path, Audio& audio) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path, SFM_READ, &info);
  if (!f) {
    std::fprintf(stderr, "cannot read %s: %s\n", path, sf_strerror(nullptr));
    return false;
  }
  audio.rate = info.samplerate;
  audio.channels = info.channels;
  audio.samples.resize(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
  const sf_count_t got = sf_readf_double(f, audio.samples.data(), info.frames);
  sf_close(f);
  audio.samples.resize(static_cast<std::size_t>(got) * static_cast<std::size_t>(info.channels));
  return true;
}

double BandLevelDb(const Audio& audio, double centre) {
  const double w0 = 2.0 * kPi * centre / audio.rate;
  const double alpha = std::sin(w0) / (2.0 * std::sqrt(2.0));
  const double a0 = 1.0 + alpha;
  const double b0 = alpha / a0, b2 = -alpha / a0;
  const double a1 = -2.0 * std::cos(w0) / a0, a2 = (1.0 - alpha) / a0;
  const std::size_t frames = audio.samples.size() / static_cast<std::size_t>(audio.channels);
  const std::size_t skip = static_cast<std::size_t>(audio.rate / 4);
  double energy = 0.0;
  std::size_t counted = 0;
  for (int c = 0; c < audio.channels; ++c) {
    double z1 = 0.0, z2 = 0.0;  // transposed direct form II
    for (std::size_t i = 0; i < frames; ++i) {
      const double x = audio.samples[i * static_cast<std::size_t>(audio.channels) + static_cast<std::size_t>(c)];
      const double y = b0 * x + z1;
      z1 = -a1 * y + z2;
      z2 = b2 * x - a2 * y;
      if (i >= skip) {
        energy += y * y;
        ++counted;
      }
    }
  }
  return 10.0 * std::log10(std::max(energy / static_cast<double>(std::max<std::size_t>(counted, 1)), 1e-30));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 || (std::string(argv[1]) != "same" && std::string(argv[1]) != "differ")) {
    std::fprintf(stderr, "usage: compare_bands <same|differ> <a.wav> <b.wav> <dB>\n");
    return 2;
  }
  const bool same = std::string(argv[1]) == "same";
  const double limit = std::strtod(argv[4], nullptr);
  Audio a, b;
  if (!Read(argv[2], a) || !Read(argv[3], b)) return 2;
  if (a.rate != b.rate || a.channels != b.channels || a.samples.size() != b.samples.size()) {
    std::fprintf(stderr, "the files differ in rate, channels or length\n");
    return 1;
  }
  double largest = 0.0;
  for (const double centre : kCentres) {
    if (centre >= 0.45 * a.rate) continue;
    const double la = BandLevelDb(a, centre), lb = BandLevelDb(b, centre);
    largest = std::max(largest, std::fabs(la - lb));
    std::printf("%7.0f Hz  %9.4f dB  %9.4f dB  difference %.4f dB\n", centre, la, lb, la - lb);
  }
  std::printf("largest difference %.4f dB\n", largest);
  return (same ? largest <= limit : largest >= limit) ? 0 : 1;
}
