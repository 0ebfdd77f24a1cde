// Instance creation and the module's plug-in factory.

#include <memory>
#include <mutex>

#include "framework/vst3/component.h"
#include "framework/vst3/factory.h"
#include "framework/vst3/module.h"
#include "plugin/ondivale.h"

#ifndef ONDIVALE_MAKER_URL
#define ONDIVALE_MAKER_URL ""
#endif

namespace ondivale {
namespace {

// Serialises every construction in the process. A constant-initialised mutex: it needs no global
// constructor and lives until the module is unloaded.
std::mutex gInstanceMutex;

constexpr vst3::FactoryDefinition kFactory{kMakerName, ONDIVALE_MAKER_URL, "", vst3::PFactoryInfo::kUnicode};

// The class id words: two fixed words, then the maker code and the plug-in code, each four
// characters taken as a big-endian number.
constexpr vst3::ClassDefinition kClass{
    vst3::Uid::FromWords(0xF2AEE70D, 0x00DE4F4E, static_cast<vst3::uint32>(iplug::FourCC("Tsvr")),
                         static_cast<vst3::uint32>(iplug::FourCC("TsOd"))),
    vst3::PClassInfo::kManyInstances,
    vst3::kVstAudioEffectClass,
    kPluginName,
    vst3::kSimpleModeSupported,
    "Fx|Analyzer|Mastering",
    "",
    kVersionText,
    "VST 3.8.1",
    CreatePluginInstance,
    nullptr};

}  // namespace

vst3::FUnknown* CreatePluginInstance(void* context) {
  (void)context;
  std::unique_ptr<Ondivale> plugin;
  {
    std::lock_guard<std::mutex> lock(gInstanceMutex);
    try {
      plugin = std::make_unique<Ondivale>(iplug::InstanceInfo{});
    } catch (...) {
      // A constructor that could not start its threads (or ran out of memory) leaves no
      // instance; the factory reports the failure to the host.
      return nullptr;
    }
  }
  return vst3::MakeSingleComponent(std::move(plugin));
}

}  // namespace ondivale

VST3_EXPORT vst3::IPluginFactory* VST3_API GetPluginFactory() {
  return vst3::AcquirePluginFactory(ondivale::kFactory, &ondivale::kClass, 1);
}
