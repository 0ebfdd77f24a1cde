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
iplug::vst3::FUnknown* CreatePluginInstance(void* context);

inline constexpr iplug::vst3::FactoryDefinition kFactory{kMakerName, ONDIVALE_MAKER_URL, "",
                                                         iplug::vst3::PFactoryInfo::kUnicode};

// The plug-in's class; `context` is handed to CreatePluginInstance (the EditorHooks of the
// module's editor, or null).
// The class id words: two fixed words, then the maker code and the plug-in code, each four
// characters taken as a big-endian number.
constexpr iplug::vst3::ClassDefinition PluginClass(void* context) {
  return iplug::vst3::ClassDefinition{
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
      context};
}

}  // namespace ondivale
