// The plug-in's threads side by side, for ThreadSanitizer: one thread processes audio (and
// delivers host automation, as the binding does), the correction worker corrects, and a UI thread
// changes parameters, replaces the target and captures frozen gains; the object is built and torn
// down again many times.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "plugin/ondivale.h"
#include "tests/support/ondivale_probe.h"

namespace {

using namespace ondivale;

void AudioThread(Ondivale& p, const std::atomic<bool>& stop, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, 0.1);
  std::vector<double> in[2], out[2];
  for (int c = 0; c < 2; ++c) {
    in[c].resize(256);
    out[c].resize(256);
  }
  double* ip[2] = {in[0].data(), in[1].data()};
  double* op[2] = {out[0].data(), out[1].data()};
  int block = 0;
  while (!stop.load()) {
    for (int c = 0; c < 2; ++c)
      for (double& x : in[c]) x = noise(rng);
    // Host automation arrives on the audio thread before the block.
    if (block % 40 == 7) {
      p.GetParam(kFreeze)->Set(block % 80 == 7 ? 1.0 : 0.0);
      p.OnParamChange(kFreeze, iplug::kHost);
    }
    if (block % 50 == 3) {
      p.GetParam(kFrozenHigh)->Set(static_cast<double>(block % 7) - 3.0);
      p.OnParamChange(kFrozenHigh, iplug::kHost);
    }
    p.SetRenderingOffline(block % 300 > 240);  // spells of offline rendering
    p.ProcessBlock(ip, op, 1 + static_cast<int>(rng() % 256));
    ++block;
  }
}

void UiThread(Ondivale& p, const std::atomic<bool>& stop, unsigned seed) {
  std::mt19937 rng(seed);
  int turn = 0;
  while (!stop.load()) {
    auto send = [&](int idx, double value) {
      p.BeginInformHostOfParamChangeFromUI(idx);
      p.SendParameterValueFromUI(idx, p.GetParam(idx)->ToNormalized(value));
      p.EndInformHostOfParamChangeFromUI(idx);
    };
    switch (turn % 6) {
      case 0:
        send(kCorrect, (rng() % 4) ? 1.0 : 0.0);
        break;
      case 1:
        send(kBypass, (rng() % 5) ? 0.0 : 1.0);
        break;
      case 2:
        send(kCorrectSpeed, 2.0 + static_cast<double>(rng() % 50));
        break;
      case 3:
        send(kMidCrossover, 400.0 + static_cast<double>(rng() % 5000));
        break;
      case 4: {
        dsp::CurrentTarget t;
        t.name = "Learned " + std::to_string(turn);
        for (double& x : t.curve) x = static_cast<double>(rng() % 7) - 3.0;
        const std::lock_guard<std::mutex> lock(Probe(p).targetMutex());
        Probe(p).currentTarget() = std::move(t);
        break;
      }
      default:
        send(kFreeze, (rng() % 2) ? 1.0 : 0.0);
        break;
    }
    p.CaptureFrozenGains();  // the first step of every idle call
    Probe(p).meterReadings().editorOpen.store(rng() % 2 == 0);
    Probe(p).meterReadings().resetRequest.store(rng() % 10 == 0);
    for (const auto& g : Probe(p).shownGains()) (void)g.load();
    ++turn;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

TEST(AudioThreads, ProcessingCorrectingAndEditingTogetherOverManyLives) {
  for (unsigned cycle = 0; cycle < 12; ++cycle) {
    auto p = std::make_unique<Ondivale>(iplug::InstanceInfo{});
    p->SetSampleRate(cycle % 3 == 0 ? 44100.0 : 48000.0);
    p->SetBlockSize(256);
    p->SetChannelConnections(2, 2);
    p->OnReset();
    p->GetParam(kCorrect)->Set(1.0);
    std::atomic<bool> stop{false};
    std::thread audio(AudioThread, std::ref(*p), std::cref(stop), cycle);
    std::thread ui(UiThread, std::ref(*p), std::cref(stop), cycle + 100);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    stop.store(true);
    audio.join();
    ui.join();
    for (const auto& g : Probe(*p).publishedGains()) EXPECT_TRUE(std::isfinite(g.load()));
    p.reset();  // joins the worker mid-turn
  }
}

}  // namespace
