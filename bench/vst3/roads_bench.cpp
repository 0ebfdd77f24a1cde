// The built module's three roads as a host drives them, 48 kHz stereo, 32-bit samples, 64-frame
// blocks, a 4 s noise signal played in a loop:
//
//   defaults         the host's default parameters (meters and guard);
//   correct-offline  Correct on, offline rendering (the analysis runs on the calling thread);
//   correct-rt       Correct on, real-time processing: the audio thread pushes the audio to the
//                    plug-in's worker, which analyses it on its own thread.
//
// For each road the calling thread's CPU time per stereo frame is reported ("audio"), and the CPU
// time every other thread of the process spent in the same window ("worker": the plug-in's
// worker, plus whatever else the plug-in runs, which is next to nothing on the other roads).
//
// The worker drains its ring in turns 10 ms apart, and a ring that is full drops frames, so on the
// real-time road the calling thread is paced: "correct-rt" pushes eight blocks (512 frames, about
// one worker turn's worth) and then waits until real time has caught up with the audio, as a host
// does; "correct-rt-burst" pushes 30720 frames and waits 15 ms, enough for one worker turn to
// drain them all, so that the work per frame is measured with little of what each wake-up of a
// thread costs. At real-time pace that cost dominates both threads' figures on a virtual machine
// (tens of microseconds per wake-up, the caches and the clock of a core that was idle).
// "correct-rt-free" runs the audio thread without pauses, for its own cost: the worker then
// falls behind and the ring drops what does not fit (a push that drops converts nothing, so
// that figure is a little low), and the worker's figure there means nothing.
// "correct-offline-burst" is the offline road paced like the burst road: the same work on one
// thread, so that its difference from "correct-offline" is what the pauses alone cost.
//
// Several modules can be given on the command line (bundle folders or binaries); the default is
// the one built beside this benchmark. Every road runs for each module in turn, round after round,
// so that slow phases of a shared machine fall on all of them alike; the median of the rounds is
// reported.
//
//   vst3_roads_bench [--rounds N] [--seconds S] [--road NAME] [label=path ...]
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tools/hostlib/host.h"

namespace {

using namespace iplug::vst3;

constexpr double kRate = 48000.0;
constexpr int kBlock = 64;
constexpr int kSignalFrames = 48000 * 4;
// The burst road's bursts: 30720 frames. The worker drains its ring at least once during every
// pause, so at most two bursts wait in it, and two fit in its 65536 frames.
constexpr int kBurstBlocks = 480;

double CpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

struct Signal {
  Signal() {
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0.0, 0.1);
    for (auto& ch : data) {
      ch.resize(kSignalFrames);
      for (float& x : ch) x = static_cast<float>(noise(rng));
    }
  }
  std::vector<float> data[2];
};

enum class Pace { kFree, kRealTime, kBurst, kBusy };

struct Road {
  const char* name;
  bool correct;
  bool offline;
  Pace pace;
};

const Road kRoads[] = {
    {"defaults", false, false, Pace::kFree},
    {"correct-offline", true, true, Pace::kFree},
    {"correct-rt", true, false, Pace::kRealTime},
    {"correct-rt-burst", true, false, Pace::kBurst},
    {"correct-rt-busy", true, false, Pace::kBusy},
    {"correct-rt-free", true, false, Pace::kFree},
    {"correct-offline-burst", true, true, Pace::kBurst},
};

struct Reading {
  double audioNs = 0.0;
  double workerNs = 0.0;
  long long frames = 0;
};

struct Subject {
  std::string label;
  std::string path;
  std::unique_ptr<vst3host::Module> module = std::make_unique<vst3host::Module>();
  Uid cid{};
  int correctIndex = -1;
  ParamID correctId = 0;
};

bool Measure(Subject& s, const Road& road, const Signal& signal, double seconds, Reading& out, std::string& error) {
  auto* host = new vst3host::HostApplication();
  bool ok = false;
  {
    vst3host::Plugin plugin;
    if (plugin.Create(*s.module, s.cid, host, error) &&
        plugin.Prepare(2, kRate, kBlock, kSample32, road.offline ? kOffline : kRealtime, error)) {
      auto* changes = new vst3host::ParameterChanges();
      if (road.correct) changes->Add(s.correctId, 0, 1.0);
      std::vector<float> outBuf[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
      float* op[2] = {outBuf[0].data(), outBuf[1].data()};
      int pos = 0;
      long long frames = 0;
      auto block = [&](vst3host::ParameterChanges* c) {
        float* ip[2] = {const_cast<float*>(signal.data[0].data()) + pos,
                        const_cast<float*>(signal.data[1].data()) + pos};
        plugin.Process32(ip, op, 2, kBlock, c);
        pos += kBlock;
        if (pos + kBlock > kSignalFrames) pos = 0;
        frames += kBlock;
      };
      const int burstBlocks = road.pace == Pace::kBurst || road.pace == Pace::kBusy ? kBurstBlocks
                              : road.pace == Pace::kRealTime                        ? 8
                                                                                    : 0;
      const auto burstPause = std::chrono::milliseconds(15);
      // Warm up past the first analysis window and the fade-in, at the road's own pace.
      block(changes);
      if (road.pace == Pace::kFree) {
        for (int i = 0; i < 48000 / kBlock; ++i) block(nullptr);
      } else {
        for (int i = 0; i < 48000 / kBlock; ++i) {
          block(nullptr);
          if (i % burstBlocks == burstBlocks - 1) std::this_thread::sleep_for(burstPause);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
      }

      frames = 0;
      double audio = 0.0;
      double spun = 0.0;  // the busy road's waiting, on the calling thread but not the plug-in's
      const double process0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
      const double thread0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
      const auto wall0 = std::chrono::steady_clock::now();
      if (road.pace == Pace::kFree) {
        while (CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - thread0 < seconds)
          for (int i = 0; i < 64; ++i) block(nullptr);
        audio = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - thread0;
      } else {
        // Real time: the audio is ahead of the clock by at most one burst.
        const double wallSeconds = road.pace == Pace::kRealTime ? std::max(seconds, 2.0) : seconds * 2.0;
        double bursts = 0.0;
        while (std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count() < wallSeconds) {
          const double burst0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
          for (int i = 0; i < burstBlocks; ++i) block(nullptr);
          bursts += CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - burst0;
          if (road.pace == Pace::kBusy) {
            const auto until = std::chrono::steady_clock::now() + burstPause;
            while (std::chrono::steady_clock::now() < until) {}
          } else if (road.pace == Pace::kBurst) {
            std::this_thread::sleep_for(burstPause);
          } else {
            std::this_thread::sleep_until(wall0 + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                      std::chrono::duration<double>(frames / kRate)));
          }
        }
        // The last pushed audio has its worker turn before the window closes.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        audio = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - thread0;
        if (road.pace == Pace::kBusy) spun = audio - bursts;
        if (road.pace == Pace::kBusy) audio = bursts;
      }
      const double process = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0;
      out.audioNs = audio * 1e9 / static_cast<double>(frames);
      out.workerNs = std::max(0.0, process - audio - spun) * 1e9 / static_cast<double>(frames);
      out.frames = frames;
      changes->release();
      ok = true;
    }
  }
  host->release();
  return ok;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  double seconds = 1.0;
  std::string only;
  std::vector<Subject> subjects;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--road" && i + 1 < argc) {
      only = argv[++i];
    } else if (a == "--seconds" && i + 1 < argc) {
      seconds = std::max(0.1, std::atof(argv[++i]));
    } else {
      const auto eq = a.find('=');
      Subject s;
      s.label = eq == std::string::npos ? a : a.substr(0, eq);
      s.path = eq == std::string::npos ? a : a.substr(eq + 1);
      subjects.push_back(std::move(s));
    }
  }
  if (subjects.empty()) {
    Subject s;
    s.label = "built";
    s.path = ONDIVALE_BUNDLE_PATH;
    subjects.push_back(std::move(s));
  }

  for (Subject& s : subjects) {
    std::string error;
    if (!s.module->Load(s.path, error)) {
      std::fprintf(stderr, "%s: %s\n", s.path.c_str(), error.c_str());
      return 1;
    }
    s.cid = vst3host::ListClasses(*s.module).at(0).cid;
    auto* host = new vst3host::HostApplication();
    {
      vst3host::Plugin plugin;
      if (!plugin.Create(*s.module, s.cid, host, error)) {
        std::fprintf(stderr, "%s: %s\n", s.path.c_str(), error.c_str());
        return 1;
      }
      s.correctIndex = plugin.FindParameter("Correct");
      if (s.correctIndex < 0) {
        std::fprintf(stderr, "%s: no Correct parameter\n", s.path.c_str());
        return 1;
      }
      s.correctId = plugin.Parameters()[static_cast<std::size_t>(s.correctIndex)].id;
    }
    host->release();
  }

  const Signal signal;
  const std::size_t nRoads = sizeof kRoads / sizeof kRoads[0];
  std::vector<std::vector<std::vector<Reading>>> readings(nRoads, std::vector<std::vector<Reading>>(subjects.size()));
  for (int r = 0; r < rounds; ++r) {
    for (std::size_t k = 0; k < nRoads; ++k) {
      if (!only.empty() && only != kRoads[k].name) continue;
      for (std::size_t m = 0; m < subjects.size(); ++m) {
        Reading reading;
        std::string error;
        if (!Measure(subjects[m], kRoads[k], signal, seconds, reading, error)) {
          std::fprintf(stderr, "%s: %s\n", subjects[m].label.c_str(), error.c_str());
          return 1;
        }
        readings[k][m].push_back(reading);
        std::fprintf(stderr, "round %d %-21s %-8s audio %7.2f  worker %7.2f ns/frame over %lld frames\n", r + 1,
                     kRoads[k].name, subjects[m].label.c_str(), reading.audioNs, reading.workerNs, reading.frames);
      }
    }
  }

  std::printf("%-21s %-8s %9s %9s %9s %9s %9s\n", "road", "module", "audio ns", "worker ns", "sum ns", "audio x",
              "sum x");
  for (std::size_t k = 0; k < nRoads; ++k) {
    if (!only.empty() && only != kRoads[k].name) continue;
    for (std::size_t m = 0; m < subjects.size(); ++m) {
      std::vector<double> audio, worker, sum;
      for (const Reading& x : readings[k][m]) {
        audio.push_back(x.audioNs);
        worker.push_back(x.workerNs);
        sum.push_back(x.audioNs + x.workerNs);
      }
      const double a = Median(audio), w = Median(worker), t = Median(sum);
      std::printf("%-21s %-8s %9.2f %9.2f %9.2f %9.0f %9.0f\n", kRoads[k].name, subjects[m].label.c_str(), a, w, t,
                  1e9 / kRate / a, 1e9 / kRate / t);
    }
  }
  return 0;
}
