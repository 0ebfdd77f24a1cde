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

constexpr iplug::vst3::FactoryDefinition kFactory{kMakerName, ONDIVALE_MAKER_URL, "",
                                                  iplug::vst3::PFactoryInfo::kUnicode};

// The class id words: two fixed words, then the maker code and the plug-in code, each four
// characters taken as a big-endian number.
constexpr iplug::vst3::ClassDefinition kClass{
    iplug::vst3::Uid::FromWords(0xF2AEE70D, 0x00DE4F4E, static_cast<iplug::vst3::uint32>(iplug::FourCC("Tsvr")),
                                static_cast<iplug::vst3::uint32>(iplug::FourCC("TsOd"))),
    iplug::vst3::PClassInfo::kManyInstances,
    iplug::vst3::kVstAudioEffectClass,
    kPluginName,
    iplug::vst3::kSimpleModeSupported,
    "Fx|Analyzer|Mastering",
    "",
    kVersionText,
    "VST 3.8.1",
    CreatePluginInstance,
    nullptr};

}  // namespace

iplug::vst3::FUnknown* CreatePluginInstance(void* context) {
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
  return iplug::vst3::MakeSingleComponent(std::move(plugin));
}

}  // namespace ondivale

VST3_EXPORT iplug::vst3::IPluginFactory* VST3_API GetPluginFactory() {
  return iplug::vst3::AcquirePluginFactory(ondivale::kFactory, &ondivale::kClass, 1);
}
