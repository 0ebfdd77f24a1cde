// The VST3 factory's definitions of the plug-in: the maker and the one audio-effect class.
#pragma once

#include "framework/vst3/factory.h"
#include "plugin/parameters.h"
#include "framework/plugin/plugin_base.h"

#ifndef ONDIVALE_MAKER_URL
#define ONDIVALE_MAKER_URL ""
#endif

namespace ondivale {

// Defined in factory.cpp.
vst3::FUnknown* CreatePluginInstance(void* context);

inline constexpr vst3::FactoryDefinition kFactory{kMakerName, ONDIVALE_MAKER_URL, "", vst3::PFactoryInfo::kUnicode};

// The plug-in's class; `context` is handed to CreatePluginInstance (the EditorHooks of the
// module's editor, or null).
// The class id words: two fixed words, then the maker code and the plug-in code, each four
// characters taken as a big-endian number.
constexpr vst3::ClassDefinition PluginClass(void* context) {
  return vst3::ClassDefinition{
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
      context};
}

}  // namespace ondivale
