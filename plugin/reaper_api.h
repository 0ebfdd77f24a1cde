#pragma once
// The REAPER host's extension interface, offered on the host context of VST3 plug-ins it hosts,
// and the three host functions the plug-in uses to read its track's name, number and colour.

#include "framework/vst3/abi.h"

namespace ondivale {

class IReaperHostApplication : public iplug::vst3::FUnknown {
 public:
  virtual void* VST3_API getReaperApi(iplug::vst3::FIDString functionName) = 0;
  virtual void* VST3_API getReaperParent(iplug::vst3::uint32 w) = 0;
  virtual void* VST3_API reaperExtended(iplug::vst3::uint32 call, void* parm1, void* parm2, void* parm3) = 0;
  static constexpr iplug::vst3::Uid iid = iplug::vst3::Uid::FromWords(0x79655E36, 0x77EE4267, 0xA573FEF7, 0x4912C27C);

 protected:
  ~IReaperHostApplication() = default;
};

using ReaperGetSetMediaTrackInfoString = bool (*)(void* track, const char* attribute, char* buffer, bool set);
using ReaperGetMediaTrackInfoValue = double (*)(void* track, const char* attribute);
using ReaperColorFromNative = void (*)(int native, int* red, int* green, int* blue);

}  // namespace ondivale
