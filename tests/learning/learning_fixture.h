// One plug-in object with an optional headless editor, and helpers to run reference analyses
// and feed the display rings.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "framework/graphics/headless.h"
#include "framework/graphics/igraphics.h"
#include "plugin/learning.h"
#include "plugin/ondivale.h"
#include "tests/userfiles/test_files.h"
#include "tests/support/ondivale_probe.h"

namespace ondivale::testing {

class LearningFixture : public ::testing::Test {
 protected:
  LearningFixture() : dataHome("XDG_DATA_HOME", dir.path().c_str()) {}
  ~LearningFixture() override {
    if (plugin) plugin->SetUI(nullptr);
  }

  iplug::igraphics::HeadlessPlatform& OpenEditor() {
    ui = std::make_unique<iplug::igraphics::IGraphics>(nullptr, kEditorWidth, kEditorHeight);
    plugin->SetUI(ui.get());
    plugin->OnUIOpen();
    return *ui->GetHeadless();
  }
  std::vector<iplug::igraphics::HeadlessPlatform::MessageBoxRecord> Boxes() const {
    return ui ? ui->GetHeadless()->messageBoxes : std::vector<iplug::igraphics::HeadlessPlatform::MessageBoxRecord>{};
  }

  // Starts the analysis of a file and waits for its outcome (not for a speed: the analysis of
  // a few seconds of audio ends long before the bound).
  void AnalyseAndWait(const std::string& path) {
    StartReferenceAnalysis(*plugin, path);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (Probe(*plugin).referenceBusy().load() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_FALSE(Probe(*plugin).referenceBusy().load());
  }

  // Pushes interleaved stereo frames into a display ring, as the audio thread does.
  static void PushStereo(dsp::AudioRing& ring, const std::vector<float>& interleaved) {
    const std::size_t frames = interleaved.size() / 2;
    std::vector<double> l(frames), r(frames);
    for (std::size_t f = 0; f < frames; ++f) {
      l[f] = interleaved[2 * f];
      r[f] = interleaved[2 * f + 1];
    }
    const double* channels[2] = {l.data(), r.data()};
    ring.Push(channels, 2, static_cast<int>(frames));
  }

  TempDir dir;
  ScopedEnv dataHome;
  std::unique_ptr<Ondivale> plugin = std::make_unique<Ondivale>(iplug::InstanceInfo{});
  std::unique_ptr<iplug::igraphics::IGraphics> ui;
};

}  // namespace ondivale::testing
