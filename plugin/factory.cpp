// Instance creation for the module's plug-in factory.

#include <memory>
#include <mutex>

#include "framework/vst3/component.h"
#include "plugin/factory.h"
#include "plugin/ondivale.h"

namespace ondivale {
namespace {

// Serialises every construction in the process. A constant-initialised mutex: it needs no global
// constructor and lives until the module is unloaded.
std::mutex gInstanceMutex;

}  // namespace

iplug::vst3::FUnknown* CreatePluginInstance(void* context) {
  std::unique_ptr<Ondivale> plugin;
  {
    std::lock_guard<std::mutex> lock(gInstanceMutex);
    try {
      const auto* editor = static_cast<const EditorHooks*>(context);
      plugin = std::make_unique<Ondivale>(iplug::InstanceInfo{}, editor ? *editor : EditorHooks{});
    } catch (...) {
      // A constructor that could not start its threads (or ran out of memory) leaves no
      // instance; the factory reports the failure to the host.
      return nullptr;
    }
  }
  return iplug::vst3::MakeSingleComponent(std::move(plugin));
}

}  // namespace ondivale
