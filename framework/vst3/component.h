#pragma once
// The VST3 single component: one object that is the component, the audio processor, the edit
// controller, the process-context requirements and the channel-context listener of one plug-in
// instance, forwarding to an iplug::IPlugVST3.

#include <memory>

#include "framework/plugin/plug_vst3.h"
#include "framework/vst3/abi.h"

namespace iplug::vst3 {

// The id of the framework's host-bypass parameter ("bpas"), listed after the plug-in's own.
inline constexpr ParamID kBypassParamId = 0x62706173;

// Wraps a constructed plug-in; returns its audio-processor interface (as FUnknown) with one
// reference, or null when out of memory (the plug-in is then destroyed).
FUnknown* MakeSingleComponent(std::unique_ptr<iplug::IPlugVST3> plugin);

}  // namespace iplug::vst3
