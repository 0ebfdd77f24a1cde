// End to end: pink noise tilted up by 3 dB per octave, rendered offline with Correct on through
// the built module and the command-line host, moves towards the flat "Balanced" target.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "engine/frequency_grid.h"
#include "engine/spectrum_analysis.h"
#include "plugin/ondivale.h"
#include "tests/support/ondivale_probe.h"

namespace {

namespace fs = std::filesystem;
using Planar = std::vector<std::vector<double>>;

constexpr double kRate = 48000.0;
constexpr std::size_t kFrames = std::size_t{1} << 20;  // 21.8 s

// In-place radix-2 FFT; sign -1 forward, +1 inverse (unscaled).
void Fft(std::vector<std::complex<double>>& x, int sign) {
  const std::size_t n = x.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const double angle = sign * 2.0 * std::numbers::pi / static_cast<double>(len);
    const std::complex<double> step(std::cos(angle), std::sin(angle));
    for (std::size_t start = 0; start < n; start += len) {
      std::complex<double> w(1.0);
      for (std::size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> a = x[start + k];
        const std::complex<double> b = x[start + k + len / 2] * w;
        x[start + k] = a + b;
        x[start + k + len / 2] = a - b;
        w *= step;
      }
    }
  }
}

// Gaussian noise shaped in the frequency domain: a power density of 1/f (pink) times a rise of
// `slopeDb` per octave, at an RMS level of `rms`. One period of kFrames samples per channel.
Planar TiltedPink(double slopeDb, double rms, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> g(0.0, 1.0);
  Planar out(2);
  for (auto& ch : out) {
    std::vector<std::complex<double>> spec(kFrames);
    for (std::size_t k = 1; k < kFrames / 2; ++k) {
      const double f = static_cast<double>(k) * kRate / static_cast<double>(kFrames);
      if (f < 10.0) continue;
      const double power = (1.0 / f) * std::pow(10.0, slopeDb / 10.0 * std::log2(f / 1000.0));
      spec[k] = std::complex<double>(g(rng), g(rng)) * std::sqrt(power);
      spec[kFrames - k] = std::conj(spec[k]);
    }
    Fft(spec, +1);
    ch.resize(kFrames);
    double sum = 0.0;
    for (std::size_t i = 0; i < kFrames; ++i) sum += spec[i].real() * spec[i].real();
    const double scale = rms / std::sqrt(sum / static_cast<double>(kFrames));
    // Rounded to 32-bit floats, as the file stores them.
    for (std::size_t i = 0; i < kFrames; ++i) ch[i] = static_cast<float>(spec[i].real() * scale);
  }
  return out;
}

void WriteWav(const fs::path& path, const Planar& s) {
  SF_INFO info{};
  info.samplerate = static_cast<int>(kRate);
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;  // the host reads 32-bit floats
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  std::vector<float> inter(s[0].size() * 2);
  for (std::size_t i = 0; i < s[0].size(); ++i) {
    inter[2 * i] = static_cast<float>(s[0][i]);
    inter[2 * i + 1] = static_cast<float>(s[1][i]);
  }
  EXPECT_EQ(sf_writef_float(f, inter.data(), static_cast<sf_count_t>(s[0].size())),
            static_cast<sf_count_t>(s[0].size()));
  sf_close(f);
}

Planar ReadWav(const fs::path& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return {};
  std::vector<double> inter(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_double(f, inter.data(), info.frames);
  sf_close(f);
  Planar s(static_cast<std::size_t>(info.channels), std::vector<double>(static_cast<std::size_t>(info.frames)));
  for (std::size_t i = 0; i < s[0].size(); ++i)
    for (std::size_t c = 0; c < s.size(); ++c) s[c][i] = inter[i * s.size() + c];
  return s;
}

// Runs the host without a shell; true when it exits with 0.
bool RunHost(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string tool = ONDIVALE_HOST_TOOL;
  argv.push_back(tool.data());
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    execv(tool.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The spectral slope in dB per octave of the 1/6-octave band powers (flat for pink noise) from
// 50 Hz to 16 kHz, averaged over the hops of the last `seconds` of the signal.
double SlopeDbPerOctave(const Planar& s, double seconds) {
  ondivale::dsp::SpectrumAnalysis analysis;
  analysis.Prepare(kRate);
  std::vector<double> mean(ondivale::dsp::kGridPoints, 0.0);
  int hops = 0;
  const std::size_t from = s[0].size() - static_cast<std::size_t>(seconds * kRate);
  std::size_t fed = 0;
  analysis.SetCallback([&](const ondivale::dsp::Curve& p, double, double) {
    if (fed < from) return;
    for (std::size_t i = 0; i < mean.size(); ++i) mean[i] += p[i];
    ++hops;
  });
  std::vector<float> l(512), r(512);
  for (std::size_t start = 0; start < s[0].size(); start += 512) {
    const std::size_t n = std::min<std::size_t>(512, s[0].size() - start);
    for (std::size_t i = 0; i < n; ++i) {
      l[i] = static_cast<float>(s[0][start + i]);
      r[i] = static_cast<float>(s[1][start + i]);
    }
    fed = start;
    analysis.Feed(l.data(), r.data(), n);
  }
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  int count = 0;
  for (int i = 0; i < ondivale::dsp::kGridPoints; ++i) {
    const double f = 20.0 * std::pow(1000.0, i / 179.0);
    if (f < 50.0 || f > 16000.0 || !(mean[static_cast<std::size_t>(i)] > 0.0)) continue;
    const double x = std::log2(f / 1000.0);
    const double y = 10.0 * std::log10(mean[static_cast<std::size_t>(i)] / hops);
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
    ++count;
  }
  return (count * sxy - sx * sy) / (count * sxx - sx * sx);
}

TEST(OfflineRender, TiltedPinkNoiseMovesTowardsBalancedAndRendersTheSameTwice) {
  const fs::path dir = ONDIVALE_RENDER_SCRATCH;
  fs::create_directories(dir);
  const fs::path input = dir / "tilted-pink.wav";
  const Planar in = TiltedPink(3.0, 0.1, 5);
  WriteWav(input, in);

  const std::vector<std::string> common = {"--input", input.string(), "--offline", "--precision",  "64",
                                           "--set",   "Correct=1",    "--quiet",   ONDIVALE_BUNDLE};
  auto render = [&](const fs::path& out) {
    std::vector<std::string> args = {"--output", out.string()};
    args.insert(args.end(), common.begin(), common.end());
    return RunHost(args);
  };
  ASSERT_TRUE(render(dir / "first.wav"));
  ASSERT_TRUE(render(dir / "second.wav"));

  const Planar out = ReadWav(dir / "first.wav");
  ASSERT_EQ(out.size(), 2u);
  ASSERT_EQ(out[0].size(), kFrames);
  for (const auto& ch : out)
    for (double x : ch) ASSERT_TRUE(std::isfinite(x));
  // The samples, not the files' bytes: the writer stamps the time into a header chunk.
  EXPECT_TRUE(ReadWav(dir / "second.wav") == out);

  const double inSlope = SlopeDbPerOctave(in, 8.0);
  const double outSlope = SlopeDbPerOctave(out, 8.0);
  EXPECT_NEAR(inSlope, 3.0, 0.2);
  EXPECT_LT(outSlope, inSlope - 0.5) << "input " << inSlope << ", output " << outSlope;
  EXPECT_GT(outSlope, -0.5);  // towards flat, not beyond it

  // The same file offline through the plug-in class: the correction it publishes turns the tilt
  // down.
  ondivale::Ondivale plugin{iplug::InstanceInfo{}};
  plugin.SetSampleRate(kRate);
  plugin.SetBlockSize(512);
  plugin.SetChannelConnections(2, 2);
  plugin.SetRenderingOffline(true);
  plugin.OnReset();
  plugin.GetParam(ondivale::kCorrect)->Set(1.0);
  Planar work = in;
  for (std::size_t start = 0; start < kFrames; start += 512) {
    double* ch[2] = {work[0].data() + start, work[1].data() + start};
    plugin.ProcessBlock(ch, ch, 512);
  }
  EXPECT_LT(Probe(plugin).publishedGains()[0].load(), 0.0f);
  for (std::size_t c = 0; c < 2; ++c)
    for (std::size_t i = 0; i < kFrames; ++i) ASSERT_EQ(work[c][i], out[c][i]) << i;
}

}  // namespace
