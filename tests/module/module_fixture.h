#pragma once
// Loads the built bundle through its entry points and creates the plug-in, as a host does.

#include <gtest/gtest.h>

#include <string>

#include "tools/hostlib/host.h"

namespace moduletest {

inline const char* BundlePath() {
  return ONDIVALE_BUNDLE_PATH;
}

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(module.Load(BundlePath(), error)) << error;
    const auto classes = vst3host::ListClasses(module);
    ASSERT_EQ(classes.size(), 1u);
    cid = classes[0].cid;
    host = new vst3host::HostApplication("module-tests");
    ASSERT_TRUE(plugin.Create(module, cid, host, error)) << error;
  }
  void TearDown() override {
    plugin.Destroy();
    if (host) host->release();
    module.Unload();
  }

  vst3host::Module module;
  vst3host::Plugin plugin;
  vst3host::HostApplication* host = nullptr;
  iplug::vst3::Uid cid;
};

}  // namespace moduletest
