// Hosts create instances and take the factory from more than one thread.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tools/hostlib/host.h"

namespace {

using namespace iplug::vst3;

// The module is loaded and its first class id read on the main thread before any worker starts, so
// only the factory and instance calls run at the same time.
TEST(ModuleThreads, InstancesMadeAndFreedConcurrently) {
  vst3host::Module module;
  std::string error;
  ASSERT_TRUE(module.Load(ONDIVALE_BUNDLE_PATH, error)) << error;
  const Uid cid = vst3host::ListClasses(module).at(0).cid;
  auto get = reinterpret_cast<IPluginFactory* (*)()>(module.Symbol("GetPluginFactory"));
  ASSERT_NE(get, nullptr);
  std::atomic<int> made{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 3; ++i) {
        IPluginFactory* f = get();
        void* obj = nullptr;
        // Each success hands over one reference, dropped by the release below after terminate.
        if (f->createInstance(cid.data(), IComponent::iid.data(), &obj) == kResultOk && obj) {
          auto* c = static_cast<IComponent*>(obj);
          if (c->initialize(nullptr) == kResultOk) made.fetch_add(1);
          c->terminate();
          c->release();
        }
        f->release();
      }
    });
  }
  for (auto& t : threads) t.join();
  // Four threads times three rounds make 12, so one failed initialize on one thread shows.
  EXPECT_EQ(made.load(), 12);
}

}  // namespace
