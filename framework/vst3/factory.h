#pragma once
// The module's plug-in factory (IPluginFactory3): one process-wide object made on the first
// GetPluginFactory call and freed when the host releases its last reference.

#include "framework/vst3/abi.h"

namespace iplug::vst3 {

struct FactoryDefinition {
  const char* vendor = "";
  const char* url = "";
  const char* email = "";
  int32 flags = PFactoryInfo::kUnicode;
};

struct ClassDefinition {
  Uid cid;
  int32 cardinality = PClassInfo::kManyInstances;
  const char* category = kVstAudioEffectClass;
  const char* name = "";
  uint32 classFlags = 0;
  const char* subCategories = "";
  const char* vendor = "";
  const char* version = "";
  const char* sdkVersion = "";
  // Builds one instance and returns it with one reference, or null when construction failed.
  FUnknown* (*create)(void* context) = nullptr;
  void* context = nullptr;
};

// Returns the factory with one reference for the caller (made on the first call; the definitions
// must outlive it). Thread-safe.
IPluginFactory* AcquirePluginFactory(const FactoryDefinition& factory, const ClassDefinition* classes, int32 count);

// The context the host passed to IPluginFactory3::setHostContext, with one reference for the
// caller, or null.
FUnknown* AcquireFactoryHostContext();

}  // namespace iplug::vst3
