#pragma once
// A host's component handler that records every edit the plug-in's controller reports, in
// order: 'b' begin, 'p' perform (with its value), 'e' end; and the flags of every restart.
#include <string>
#include <vector>

#include "tools/hostlib/host.h"

namespace test_support {

class RecordingHandler : public vst3host::RefCounted<iplug::vst3::IComponentHandler> {
 public:
  using tresult = iplug::vst3::tresult;
  using ParamID = iplug::vst3::ParamID;

  tresult VST3_API queryInterface(const iplug::vst3::TUID queried, void** obj) override {
    if (iplug::vst3::FUnknown::iid.Matches(queried) || iplug::vst3::IComponentHandler::iid.Matches(queried)) {
      addRef();
      *obj = static_cast<iplug::vst3::IComponentHandler*>(this);
      return iplug::vst3::kResultOk;
    }
    *obj = nullptr;
    return iplug::vst3::kNoInterface;
  }
  tresult VST3_API beginEdit(ParamID id) override {
    log.push_back({'b', id, 0.0});
    return iplug::vst3::kResultOk;
  }
  tresult VST3_API performEdit(ParamID id, iplug::vst3::ParamValue v) override {
    log.push_back({'p', id, v});
    return iplug::vst3::kResultOk;
  }
  tresult VST3_API endEdit(ParamID id) override {
    log.push_back({'e', id, 0.0});
    return iplug::vst3::kResultOk;
  }
  tresult VST3_API restartComponent(iplug::vst3::int32 flags) override {
    restarts.push_back(flags);
    return iplug::vst3::kResultOk;
  }

  struct Entry {
    char kind;
    ParamID id;
    double value;
  };
  std::vector<Entry> log;
  std::vector<iplug::vst3::int32> restarts;

  // The edits as one line: " b11 p11=0.541667 e11 ...".
  std::string Text() const {
    std::string text;
    for (const Entry& e : log) {
      text += ' ';
      text += e.kind;
      text += std::to_string(e.id);
      if (e.kind == 'p') text.append("=").append(std::to_string(e.value));
    }
    return text;
  }
};

}  // namespace test_support
