// One plug-in object whose user folders live in a temporary folder, with an optional headless
// editor that answers message boxes from a script.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "framework/graphics/headless.h"
#include "framework/graphics/igraphics.h"
#include "plugin/ondivale.h"
#include "tests/userfiles/test_files.h"

namespace ondivale::testing {

// The message-box kinds and answers the scripted editor deals in.
using iplug::igraphics::kMB_OK;
using iplug::igraphics::kMB_YESNO;
using iplug::igraphics::kNO;
using iplug::igraphics::kYES;

class PluginFixture : public ::testing::Test {
 protected:
  PluginFixture() : dataHome("XDG_DATA_HOME", dir.path().c_str()) {}
  ~PluginFixture() override {
    if (plugin) plugin->SetUI(nullptr);
  }

  // Opens a headless editor; its message boxes answer from `answers` (then No / OK).
  iplug::igraphics::HeadlessPlatform& OpenEditor() {
    ui = std::make_unique<iplug::igraphics::IGraphics>(nullptr, kEditorWidth, kEditorHeight);
    plugin->SetUI(ui.get());
    return *ui->GetHeadless();
  }
  std::vector<iplug::igraphics::HeadlessPlatform::MessageBoxRecord> Boxes() const {
    return ui ? ui->GetHeadless()->messageBoxes : std::vector<iplug::igraphics::HeadlessPlatform::MessageBoxRecord>{};
  }

  std::filesystem::path TargetsDir() const { return dir.path() / "Ondivale" / "Targets"; }

  TempDir dir;
  ScopedEnv dataHome;
  std::unique_ptr<Ondivale> plugin = std::make_unique<Ondivale>(iplug::InstanceInfo{});
  std::unique_ptr<iplug::igraphics::IGraphics> ui;
};

inline dsp::CurrentTarget MakeTarget(std::int32_t kind, const std::string& name, double level) {
  dsp::CurrentTarget t;
  t.kind = kind;
  t.name = name;
  t.source = "/music/" + name + ".wav";
  for (std::size_t i = 0; i < t.curve.size(); ++i) {
    t.curve[i] = level + 0.125 * static_cast<double>(i % 7);
    t.spread[i] = 2.0 + 0.25 * static_cast<double>(i % 3);
  }
  return t;
}

}  // namespace ondivale::testing
