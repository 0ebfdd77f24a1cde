// ondivale-host: loads a VST3 bundle through its module entry points and lists it, renders audio
// through it, and saves or restores its state. Exits non-zero with a reason on any failure.
// What it renders it measures with the engine's own spectrum analysis and loudness meter, so the
// tilt and loudness it prints are the ones the plug-in itself would read.

#if defined(_WIN32)
// sf_wchar_open: file names outside the ANSI code page.
#define ENABLE_SNDFILE_WINDOWS_PROTOTYPES 1
#include <windows.h>

#include <shellapi.h>
#endif
#include <sndfile.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/correction_types.h"
#include "engine/loudness_meter.h"
#include "engine/spectrum_analysis.h"
#include "tools/hostlib/host.h"

namespace {

using namespace iplug::vst3;

// The defaults and limits quoted here are typed by hand; they repeat the initialisers in Options
// and the checks in ParseArgs, so change them together.
const char* kHelp = R"(Usage: ondivale-host [options] <bundle.vst3 | module.so>

Loads the module through dlopen, ModuleEntry and GetPluginFactory and creates its first audio
effect class (or the one given with --class).

What to do (default: --list):
  --list                    print the factory, the classes and the parameters with their values
  --input FILE              render FILE (any format libsndfile reads: WAV, AIFF, FLAC, ...)
  --generate SECONDS        render a built-in test signal of that length instead: a dark,
                            bass-heavy noise (about -2 dB per octave against the flat
                            "Balanced" target) under a slow level sweep, with a 1 kHz tone burst
  --output FILE             where the rendered audio goes (default: rendered.wav); a WAV file of
                            32-bit floats (64-bit with --precision 64)

Rendering:
  --block N                 frames per block (default 512)
  --random-blocks MIN:MAX   a random block size from MIN to MAX for every block
  --seed N                  seed of the random block sizes and of the test signal (default 1)
  --precision 32|64         sample size the plug-in processes (default 32)
  --offline                 the offline process mode (default: real time)
  --sample-rate HZ          rate of the generated signal (default 48000)
  --channels 1|2            channels of the generated signal (default 2)
  --idle-ms MS              fire the plug-in's run-loop timers for every MS of rendered audio
                            (default 20); 0 disables them

Parameters (applied before rendering, in the order given; NAME is a parameter title or its
index in the host's list):
  --set NAME=VALUE          set a plain value (e.g. --set "Correct=1" --set 2=300)
  --set-normalised NAME=V   set a normalised value (0 .. 1)
  --params                  print the parameters again after rendering
  --show-correction         after rendering, print the five gains the correction settled on:
                            sets "Freeze" on, which captures them into the Frozen parameters
                            (a saved state holds them), and applies the Correct amounts

State:
  --load-state FILE         restore the state from FILE (setState) before anything else
  --save-state FILE         store the state (getState) at the end

Other:
  --quiet                   print only errors
  --help                    this text
)";

struct Options {
  std::string bundle;
  bool list = false;
  std::string input;
  double generateSeconds = 0.0;
  std::string output = "rendered.wav";
  int block = 512;
  int randomMin = 0;
  int randomMax = 0;
  unsigned seed = 1;
  int precision = 32;
  bool offline = false;
  double sampleRate = 48000.0;
  int channels = 2;
  double idleMs = 20.0;
  std::vector<std::pair<std::string, std::string>> sets;  // "plain"/"norm", "NAME=VALUE"
  bool paramsAfter = false;
  bool showCorrection = false;
  std::string loadState;
  std::string saveState;
  bool quiet = false;
};

// Ends the process with std::exit, which does not unwind the stack: the destructors of locals in
// the callers, such as the module and the plug-in in Run, do not run. Callers can rely on it not
// returning and need no code path after it.
[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "ondivale-host: %s\n", why.c_str());
  std::exit(1);
}

// Succeeds only if the whole text is one number in range for T: "5x", "" and "+" all fail.
// from_chars ignores the locale, so the decimal separator is a point on every system. It does not
// accept a leading plus, hence the skip. For an unsigned T a minus sign fails too, which is how
// --seed turns down -1.
template <typename T>
bool ParseNumber(const std::string& s, T& out) {
  const char* b = s.data();
  const char* e = s.data() + s.size();
  if (b != e && *b == '+') ++b;
  const auto r = std::from_chars(b, e, out);
  return r.ec == std::errc() && r.ptr == e && b != e;
}

Options ParseArgs(int argc, char** argv) {
  Options o;
  auto value = [&](int& i) -> std::string {
    if (i + 1 >= argc) Fail(std::string(argv[i]) + " needs a value");
    return argv[++i];
  };
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kHelp, stdout);
      std::exit(0);
    } else if (a == "--list") {
      o.list = true;
    } else if (a == "--input") {
      o.input = value(i);
    } else if (a == "--generate") {
      if (!ParseNumber(value(i), o.generateSeconds) || !(o.generateSeconds > 0.0) || o.generateSeconds > 3600.0)
        Fail("--generate takes a length in seconds (above 0, at most 3600)");
    } else if (a == "--output") {
      o.output = value(i);
    } else if (a == "--block") {
      if (!ParseNumber(value(i), o.block) || o.block < 1 || o.block > (1 << 20))
        Fail("--block takes 1 to 1048576 frames");
    } else if (a == "--random-blocks") {
      const std::string v = value(i);
      const auto colon = v.find(':');
      if (colon == std::string::npos || !ParseNumber(v.substr(0, colon), o.randomMin) ||
          !ParseNumber(v.substr(colon + 1), o.randomMax) || o.randomMin < 1 || o.randomMax < o.randomMin ||
          o.randomMax > (1 << 20))
        Fail("--random-blocks takes MIN:MAX with 1 <= MIN <= MAX <= 1048576");
    } else if (a == "--seed") {
      if (!ParseNumber(value(i), o.seed)) Fail("--seed takes a non-negative integer");
    } else if (a == "--precision") {
      if (!ParseNumber(value(i), o.precision) || (o.precision != 32 && o.precision != 64))
        Fail("--precision takes 32 or 64");
    } else if (a == "--offline") {
      o.offline = true;
    } else if (a == "--sample-rate") {
      if (!ParseNumber(value(i), o.sampleRate) || !(o.sampleRate >= 1000.0 && o.sampleRate <= 768000.0))
        Fail("--sample-rate takes 1000 to 768000");
    } else if (a == "--channels") {
      if (!ParseNumber(value(i), o.channels) || (o.channels != 1 && o.channels != 2)) Fail("--channels takes 1 or 2");
    } else if (a == "--idle-ms") {
      if (!ParseNumber(value(i), o.idleMs) || o.idleMs < 0.0) Fail("--idle-ms takes a non-negative number");
    } else if (a == "--set") {
      o.sets.emplace_back("plain", value(i));
    } else if (a == "--set-normalised" || a == "--set-normalized") {
      o.sets.emplace_back("norm", value(i));
    } else if (a == "--params") {
      o.paramsAfter = true;
    } else if (a == "--show-correction") {
      o.showCorrection = true;
    } else if (a == "--load-state") {
      o.loadState = value(i);
    } else if (a == "--save-state") {
      o.saveState = value(i);
    } else if (a == "--quiet") {
      o.quiet = true;
    } else if (!a.empty() && a[0] == '-') {
      Fail("unknown option " + a + " (see --help)");
    } else if (o.bundle.empty()) {
      o.bundle = a;
    } else {
      Fail("more than one bundle given: " + o.bundle + " and " + a);
    }
  }
  if (o.bundle.empty()) Fail("no bundle given (see --help)");
  if (!o.input.empty() && o.generateSeconds > 0.0) Fail("--input and --generate exclude each other");
  if (o.showCorrection && o.input.empty() && !(o.generateSeconds > 0.0))
    Fail("--show-correction needs something to render (--input or --generate)");
  return o;
}

// File names are UTF-8 text here (on Windows taken from the wide command line); the file system
// and libsndfile get them in the system's own form.
std::filesystem::path FsPath(const std::string& utf8) {
  // A path built from char8_t text is read as UTF-8. Built from plain char, it would be read in
  // the ANSI code page on Windows.
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

// For reading, info must come in zeroed and is filled from the file; for writing, the caller sets
// channels, rate and format beforehand. Returns null on failure, and since there is no handle
// then, the reason comes from sf_strerror(nullptr).
SNDFILE* OpenSound(const std::string& utf8, int mode, SF_INFO* info) {
#if defined(_WIN32)
  return sf_wchar_open(FsPath(utf8).c_str(), mode, info);
#else
  return sf_open(utf8.c_str(), mode, info);
#endif
}

// An empty file counts as success and gives an empty vector; false means that the file could not
// be opened or that reading broke off.
bool ReadFile(const std::string& path, std::vector<std::uint8_t>& out) {
  std::ifstream f(FsPath(path), std::ios::binary);
  if (!f) return false;
  out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return !f.bad();
}

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream f(FsPath(path), std::ios::binary | std::ios::trunc);
  if (!f) return false;
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

// The index printed first is the position in Parameters(), the same list that Run indexes with the
// result of FindParameter. Values are read from the controller at the time of the call, so a
// second listing after rendering can differ from the first.
void PrintParameters(const vst3host::Plugin& plugin) {
  const auto params = plugin.Parameters();
  std::printf("Parameters: %zu\n", params.size());
  for (std::size_t i = 0; i < params.size(); ++i) {
    const vst3host::ParamInfo& p = params[i];
    const double n = plugin.Controller()->getParamNormalized(p.id);
    const double plain = plugin.Controller()->normalizedParamToPlain(p.id, n);
    // Large enough for both texts at once: 7 and 12 characters plus the terminator. Raise the size
    // if more flags are added.
    char flags[64] = "";
    if (p.flags & ParameterInfo::kIsBypass) std::strcat(flags, " bypass");
    if (p.flags & ParameterInfo::kCanAutomate) std::strcat(flags, " automatable");
    std::printf("  %2zu  id %-10u %-20s value %-12.6g (%s)  normalised %.6f  default %.6f  steps %d%s\n", i, p.id,
                ("\"" + p.title + "\"").c_str(), plain, plugin.DisplayText(p.id, n).c_str(), n, p.defaultNormalised,
                p.stepCount, flags);
  }
}

// The built-in test signal: pink noise (Paul Kellet's filter) with a first-order low-passed copy
// of it mixed in, which adds low end and darkens the highs (about -2 dB per octave against the
// flat target, where pink noise reads 0), under a slow level sweep from -30 to -10 dBFS, with a
// 1 kHz tone burst in the middle second. Far from "Balanced", so Correct has work to do.
std::vector<std::vector<float>> Generate(const Options& o, sf_count_t frames) {
  std::vector<std::vector<float>> out(static_cast<std::size_t>(o.channels),
                                      std::vector<float>(static_cast<std::size_t>(frames)));
  std::mt19937 rng(o.seed);
  std::uniform_real_distribution<double> white(-1.0, 1.0);
  // One pole at 250 Hz.
  const double pole = std::exp(-2.0 * 3.14159265358979323846 * 250.0 / o.sampleRate);
  for (int c = 0; c < o.channels; ++c) {
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0, dark = 0;
    for (sf_count_t i = 0; i < frames; ++i) {
      const double w = white(rng);
      b0 = 0.99886 * b0 + w * 0.0555179;
      b1 = 0.99332 * b1 + w * 0.0750759;
      b2 = 0.96900 * b2 + w * 0.1538520;
      b3 = 0.86650 * b3 + w * 0.3104856;
      b4 = 0.55000 * b4 + w * 0.5329522;
      b5 = -0.7616 * b5 - w * 0.0168980;
      const double pink = (b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362) * 0.11;
      b6 = w * 0.115926;
      dark = pole * dark + (1.0 - pole) * pink;
      const double t = static_cast<double>(i) / o.sampleRate;
      const double db =
          -30.0 + 20.0 * static_cast<double>(i) / static_cast<double>(std::max<sf_count_t>(1, frames - 1));
      double x = (0.2 * pink + 1.6 * dark) * std::pow(10.0, db / 20.0) * 2.0;
      const double mid = o.generateSeconds / 2.0;
      if (std::fabs(t - mid) < 0.5) x += 0.1 * std::sin(2.0 * 3.14159265358979323846 * 1000.0 * t);
      out[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] = static_cast<float>(x);
    }
  }
  return out;
}

// The spectral tilt (dB per octave against the flat target, pink noise reading 0) as the
// plug-in's display reads it at the end of the signal, and the integrated loudness.
class Measurement {
 public:
  Measurement(double rate, int channels) : channelCount(channels) {
    analysis.Prepare(rate);
    meter.Prepare(rate);
  }
  void Add(const std::vector<std::vector<double>>& audio, sf_count_t frames) {
    constexpr sf_count_t kRun = 4096;
    std::vector<float> left(kRun), right(kRun);
    for (sf_count_t pos = 0; pos < frames; pos += kRun) {
      const auto n = static_cast<std::size_t>(std::min(kRun, frames - pos));
      const std::vector<double>& l = audio[0];
      const std::vector<double>& r = audio[channelCount > 1 ? 1 : 0];
      const double* block[2] = {l.data() + pos, r.data() + pos};
      for (std::size_t i = 0; i < n; ++i) {
        left[i] = static_cast<float>(l[static_cast<std::size_t>(pos) + i]);
        right[i] = static_cast<float>(r[static_cast<std::size_t>(pos) + i]);
      }
      analysis.Feed(left.data(), right.data(), n);
      meter.Process(block, channelCount > 1 ? 2 : 1, static_cast<int>(n));
    }
  }
  std::string Text() const {
    using ondivale::dsp::SpectrumAnalysis;
    const ondivale::dsp::Curve flat{};
    const SpectrumAnalysis::Readouts r = SpectrumAnalysis::DisplayReadouts(
        analysis, flat, ondivale::dsp::kDefaultSplits, SpectrumAnalysis::BandActivity(analysis));
    char buf[128];
    const double lufs = meter.integratedLufs;
    std::string tilt = "tilt n/a (too short or silent)";
    if (r.valid) {
      std::snprintf(buf, sizeof buf, "tilt %+.2f dB/octave", r.tilt);
      tilt = buf;
    }
    std::string loudness = "loudness n/a";
    if (lufs > ondivale::dsp::kNoReadingDb) {
      std::snprintf(buf, sizeof buf, "loudness %.1f LUFS", lufs);
      loudness = buf;
    }
    return tilt + ", " + loudness;
  }

 private:
  int channelCount;
  ondivale::dsp::SpectrumAnalysis analysis;
  ondivale::dsp::LoudnessMeter meter;
};

// The gains the correction settled on, read through the plug-in's own public path: "Freeze"
// switched on captures the shown gains into the five Frozen parameters on the next idle turn
// (the full gains, which the plug-in applies at the Correct amounts).
std::string SettledCorrection(vst3host::Plugin& plugin, vst3host::RunLoop& runLoop) {
  const auto params = plugin.Parameters();
  auto plain = [&](const char* title, double& value) {
    const int idx = plugin.FindParameter(title);
    if (idx < 0) return false;
    const ParamID id = params[static_cast<std::size_t>(idx)].id;
    value = plugin.Controller()->normalizedParamToPlain(id, plugin.Controller()->getParamNormalized(id));
    return true;
  };
  double correct = 0.0;
  if (!plain("Correct", correct)) return "Correction: the plug-in has no \"Correct\" parameter";
  if (correct < 0.5) return "Correction: off (--set Correct=1 turns it on)";
  const int freeze = plugin.FindParameter("Freeze");
  if (freeze < 0) return "Correction: the plug-in has no \"Freeze\" parameter";
  const ParamID freezeId = params[static_cast<std::size_t>(freeze)].id;
  if (plugin.Controller()->getParamNormalized(freezeId) < 0.5) {
    plugin.Controller()->setParamNormalized(freezeId, 1.0);
    // The capture runs on the plug-in's idle timer: the run loop's on Linux, a window timer on
    // Windows, which needs real time to pass.
    for (int turn = 0; turn < 5; ++turn) {
      runLoop.Advance(50.0);
      vst3host::DispatchPendingMessages();
#if defined(_WIN32)
      Sleep(30);
#endif
    }
  }
  static const char* const kBands[5] = {"Tilt", "Low", "Lo-Mid", "Hi-Mid", "High"};
  std::string text = "Correction settled on:";
  for (int k = 0; k < 5; ++k) {
    double frozen = 0.0, amount = 0.0;
    if (!plain((std::string("Frozen ") + kBands[k]).c_str(), frozen) ||
        !plain((std::string("Correct ") + kBands[k]).c_str(), amount))
      return std::string("Correction: the plug-in lacks the ") + kBands[k] + " parameters";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s %s %+.2f dB", k ? "," : "", kBands[k], frozen * amount / 100.0);
    text += buf;
  }
  return text;
}

struct Level {
  double peak = 0.0;
  double sumSquares = 0.0;
  sf_count_t count = 0;
  void Add(double x) {
    peak = std::max(peak, std::fabs(x));
    sumSquares += x * x;
    ++count;
  }
  std::string Text() const {
    auto db = [](double v) { return v > 0.0 ? 20.0 * std::log10(v) : -std::numeric_limits<double>::infinity(); };
    char buf[96];
    std::snprintf(buf, sizeof buf, "peak %.2f dBFS, RMS %.2f dBFS", db(peak),
                  db(count ? std::sqrt(sumSquares / static_cast<double>(count)) : 0.0));
    return buf;
  }
};

int Run(const Options& o) {
  vst3host::Module module;
  std::string error;
  if (!module.Load(o.bundle, error)) Fail(error);
  const auto classes = vst3host::ListClasses(module);
  const vst3host::ClassInfo* cls = nullptr;
  for (const auto& c : classes)
    if (c.category == kVstAudioEffectClass) {
      cls = &c;
      break;
    }
  if (!cls) Fail("the module offers no audio effect class");

  auto* host = new vst3host::HostApplication("ondivale-host");
  auto* runLoop = new vst3host::RunLoop();
  host->Offer(Linux::IRunLoop::iid, runLoop);
  int status = 0;
  {
    vst3host::Plugin plugin;
    if (!plugin.Create(module, cls->cid, host, error)) Fail(error);

    if (!o.loadState.empty()) {
      std::vector<std::uint8_t> bytes;
      if (!ReadFile(o.loadState, bytes)) Fail("cannot read the state file " + o.loadState);
      if (!plugin.SetState(bytes)) Fail("the plug-in refused the state in " + o.loadState);
      if (!o.quiet) std::printf("Restored %zu bytes of state from %s\n", bytes.size(), o.loadState.c_str());
    }

    struct Change {
      ParamID id;
      double normalised;
    };
    std::vector<Change> changes;
    const auto params = plugin.Parameters();
    for (const auto& [kind, spec] : o.sets) {
      const auto eq = spec.rfind('=');
      if (eq == std::string::npos) Fail("--set takes NAME=VALUE, not " + spec);
      const int idx = plugin.FindParameter(spec.substr(0, eq));
      if (idx < 0) Fail("no parameter named " + spec.substr(0, eq));
      double v = 0.0;
      if (!ParseNumber(spec.substr(eq + 1), v) || !std::isfinite(v)) Fail("not a number: " + spec.substr(eq + 1));
      const ParamID id = params[static_cast<std::size_t>(idx)].id;
      const double n = kind == "norm" ? std::clamp(v, 0.0, 1.0) : plugin.Controller()->plainParamToNormalized(id, v);
      plugin.Controller()->setParamNormalized(id, n);
      changes.push_back({id, n});
    }

    const bool render = !o.input.empty() || o.generateSeconds > 0.0;
    if (o.list || !render) {
      PFactoryInfo fi{};
      module.Factory()->getFactoryInfo(&fi);
      std::printf("Module: %s\nFactory: vendor \"%s\", url \"%s\", e-mail \"%s\", flags %d\n",
                  module.BinaryPath().c_str(), fi.vendor, fi.url, fi.email, fi.flags);
      for (std::size_t i = 0; i < classes.size(); ++i) {
        const auto& c = classes[i];
        std::printf(
            "Class %zu: \"%s\" category \"%s\" cid %s cardinality %d flags %u sub-categories \"%s\" vendor \"%s\" "
            "version \"%s\" sdk \"%s\"\n",
            i, c.name.c_str(), c.category.c_str(), c.cidText.c_str(), c.cardinality, c.classFlags,
            c.subCategories.c_str(), c.vendor.c_str(), c.version.c_str(), c.sdkVersion.c_str());
      }
      PrintParameters(plugin);
    }

    if (render) {
      std::vector<std::vector<float>> audio;
      double rate = o.sampleRate;
      int channels = o.channels;
      std::string source;
      if (!o.input.empty()) {
        SF_INFO info{};
        SNDFILE* f = OpenSound(o.input, SFM_READ, &info);
        if (!f) Fail("cannot read " + o.input + ": " + sf_strerror(nullptr));
        if (info.channels < 1 || info.channels > 2) {
          sf_close(f);
          Fail(o.input + " has " + std::to_string(info.channels) + " channels; the plug-in takes mono or stereo");
        }
        channels = info.channels;
        rate = info.samplerate;
        std::vector<float> inter(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(channels));
        const sf_count_t got = sf_readf_float(f, inter.data(), info.frames);
        sf_close(f);
        audio.assign(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(got)));
        for (sf_count_t i = 0; i < got; ++i)
          for (int c = 0; c < channels; ++c)
            audio[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] =
                inter[static_cast<std::size_t>(i) * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)];
        source = o.input;
      } else {
        audio = Generate(o, static_cast<sf_count_t>(std::llround(o.generateSeconds * o.sampleRate)));
        source = "the built-in test signal";
      }
      const auto frames = static_cast<sf_count_t>(audio.empty() ? 0 : audio[0].size());
      const int maxBlock = o.randomMax > 0 ? o.randomMax : o.block;
      const int sampleSize = o.precision == 64 ? kSample64 : kSample32;
      if (!plugin.Prepare(channels, rate, maxBlock, sampleSize, o.offline ? kOffline : kRealtime, error)) Fail(error);

      auto* blockChanges = new vst3host::ParameterChanges();
      for (const Change& c : changes) blockChanges->Add(c.id, 0, c.normalised);
      std::mt19937 rng(o.seed);
      std::uniform_int_distribution<int> sizes(std::max(1, o.randomMin), std::max(1, o.randomMax));
      std::vector<std::vector<float>> out32(static_cast<std::size_t>(channels),
                                            std::vector<float>(static_cast<std::size_t>(maxBlock)));
      std::vector<std::vector<double>> in64(out32.size(), std::vector<double>(static_cast<std::size_t>(maxBlock)));
      std::vector<std::vector<double>> out64(in64);
      std::vector<std::vector<double>> rendered(out32.size(), std::vector<double>(static_cast<std::size_t>(frames)));
      Level inLevel, outLevel;
      sf_count_t blocks = 0;
      double idleDebt = 0.0;
      for (sf_count_t pos = 0; pos < frames;) {
        const int n = static_cast<int>(std::min<sf_count_t>(o.randomMax > 0 ? sizes(rng) : o.block, frames - pos));
        std::vector<float*> i32, o32;
        std::vector<double*> i64, o64;
        for (int c = 0; c < channels; ++c) {
          const auto k = static_cast<std::size_t>(c);
          i32.push_back(audio[k].data() + pos);
          o32.push_back(out32[k].data());
          for (int i = 0; i < n; ++i)
            in64[k][static_cast<std::size_t>(i)] = audio[k][static_cast<std::size_t>(pos + i)];
          i64.push_back(in64[k].data());
          o64.push_back(out64[k].data());
        }
        const bool ok = sampleSize == kSample64 ? plugin.Process64(i64.data(), o64.data(), channels, n, blockChanges)
                                                : plugin.Process32(i32.data(), o32.data(), channels, n, blockChanges);
        if (!ok) Fail("process failed at frame " + std::to_string(pos));
        blockChanges->Clear();
        for (int c = 0; c < channels; ++c) {
          const auto k = static_cast<std::size_t>(c);
          for (int i = 0; i < n; ++i) {
            const double y = sampleSize == kSample64 ? out64[k][static_cast<std::size_t>(i)]
                                                     : static_cast<double>(out32[k][static_cast<std::size_t>(i)]);
            rendered[k][static_cast<std::size_t>(pos + i)] = y;
            inLevel.Add(audio[k][static_cast<std::size_t>(pos + i)]);
            outLevel.Add(y);
          }
        }
        pos += n;
        ++blocks;
        if (o.idleMs > 0.0) {
          idleDebt += 1000.0 * n / rate;
          if (idleDebt >= o.idleMs) {
            runLoop->Advance(idleDebt);
            vst3host::DispatchPendingMessages();
            idleDebt = 0.0;
          }
        }
      }
      blockChanges->release();
      plugin.Unprepare();

      std::string inText, outText;
      if (!o.quiet) {
        Measurement in(rate, channels), out(rate, channels);
        std::vector<std::vector<double>> source64(audio.size());
        for (std::size_t c = 0; c < audio.size(); ++c) source64[c].assign(audio[c].begin(), audio[c].end());
        in.Add(source64, frames);
        out.Add(rendered, frames);
        inText = in.Text();
        outText = out.Text();
      }

      SF_INFO outInfo{};
      outInfo.channels = channels;
      outInfo.samplerate = static_cast<int>(std::lround(rate));
      outInfo.format = SF_FORMAT_WAV | (sampleSize == kSample64 ? SF_FORMAT_DOUBLE : SF_FORMAT_FLOAT);
      SNDFILE* f = OpenSound(o.output, SFM_WRITE, &outInfo);
      if (!f) Fail("cannot write " + o.output + ": " + sf_strerror(nullptr));
      // The PEAK chunk holds the wall-clock time of writing: without it, the same audio always
      // gives the same file, so renders compare byte for byte (across runs and systems).
      sf_command(f, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
      std::vector<double> inter(static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels));
      for (sf_count_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
          inter[static_cast<std::size_t>(i) * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
              rendered[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)];
      const sf_count_t written = sf_writef_double(f, inter.data(), frames);
      const int closeError = sf_close(f);
      if (written != frames || closeError != 0) Fail("could not write all of " + o.output);
      if (!o.quiet) {
        std::printf(
            "Rendered %s (%lld frames, %d channel%s at %.0f Hz, %.2f s) through \"%s\" in %lld blocks (%s, %d-bit, "
            "%s)\n",
            source.c_str(), static_cast<long long>(frames), channels, channels == 1 ? "" : "s", rate,
            static_cast<double>(frames) / rate, cls->name.c_str(), static_cast<long long>(blocks),
            o.randomMax > 0
                ? ("random blocks " + std::to_string(o.randomMin) + " to " + std::to_string(o.randomMax)).c_str()
                : ("blocks of " + std::to_string(o.block)).c_str(),
            o.precision, o.offline ? "offline" : "real time");
        std::printf("Input:  %s, %s\nOutput: %s, %s\n", inLevel.Text().c_str(), inText.c_str(), outLevel.Text().c_str(),
                    outText.c_str());
      }
      if (o.showCorrection) std::printf("%s\n", SettledCorrection(plugin, *runLoop).c_str());
      if (!o.quiet) std::printf("Wrote %s\n", o.output.c_str());
      if (o.paramsAfter) PrintParameters(plugin);
    }

    if (!o.saveState.empty()) {
      std::vector<std::uint8_t> bytes;
      if (!plugin.GetState(bytes)) Fail("the plug-in could not save its state");
      if (!WriteFile(o.saveState, bytes)) Fail("cannot write the state file " + o.saveState);
      if (!o.quiet) std::printf("Saved %zu bytes of state to %s\n", bytes.size(), o.saveState.c_str());
    }
  }
  host->release();
  runLoop->release();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
  // The narrow arguments are in the ANSI code page: take the wide command line, as UTF-8.
  int count = 0;
  // On success this path returns from main itself; if the call fails, the narrow arguments below
  // serve as a fallback. The array is a single allocation that belongs to the caller, hence the
  // one LocalFree after the texts have been copied.
  if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) {
      // A length of -1 makes the count include the terminator: "ab" gives 3, and the resize below
      // brings the string back to 2. If the conversion fails, the one-character buffer shrinks to
      // an empty argument, so the positions of the others stay the same.
      const int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
      std::string a(static_cast<std::size_t>(n > 0 ? n : 1), '\0');
      if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, a.data(), n, nullptr, nullptr);
      a.resize(a.size() - 1);  // the terminator
      args.push_back(std::move(a));
    }
    LocalFree(wide);
    std::vector<char*> pointers;
    // Collected only once args is complete: while it grows, its strings can move and the pointers
    // would dangle.
    for (std::string& a : args) pointers.push_back(a.data());
    // Matches the layout of argv, which ends with a null pointer that count does not include.
    pointers.push_back(nullptr);
    return Run(ParseArgs(count, pointers.data()));
  }
#endif
  return Run(ParseArgs(argc, argv));
}
