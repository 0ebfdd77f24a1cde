/*
 * Owns the parameters in a fixed index order and moves their values to and from saved state and
 * the open editor. Saving writes the values in that order with no count or names, so loading
 * relies on the same order. Loading stores values first, then announces every parameter through
 * OnParamReset, which calls the plug-in's hook before the editor's.
 */
#include "framework/plugin/plugin_base.h"

#include <charconv>

namespace iplug {

std::vector<ChannelIO> ParseChannelIO(const std::string& text) {
  std::vector<ChannelIO> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    std::size_t end = text.find(' ', i);
    if (end == std::string::npos) end = text.size();
    const std::string_view pair(text.data() + i, end - i);
    const std::size_t dash = pair.find('-');
    if (dash != std::string_view::npos) {
      ChannelIO io;
      const auto a = std::from_chars(pair.data(), pair.data() + dash, io.inputs);
      const auto b = std::from_chars(pair.data() + dash + 1, pair.data() + pair.size(), io.outputs);
      // Both numbers must fill their side of the first dash: "1-1 2-2" gives two entries, while
      // "2-" and "1-2-3" add none.
      if (a.ec == std::errc() && b.ec == std::errc() && a.ptr == pair.data() + dash &&
          b.ptr == pair.data() + pair.size() && io.inputs >= 0 && io.outputs >= 0)
        out.push_back(io);
    }
    i = end;
  }
  return out;
}

IPluginBase::IPluginBase(int nParams, const Config& config) : mConfig(config) {
  mParams.reserve(static_cast<std::size_t>(nParams > 0 ? nParams : 0));
  for (int i = 0; i < nParams; ++i) mParams.push_back(std::make_unique<IParam>());
  SetEditorSize(config.plugWidth, config.plugHeight);
}

std::string IPluginBase::GetPluginVersionStr() const {
  const int v = mConfig.vendorVersion;
  // Packed as 16, 8 and 8 bits: 0x00010203 reads as "1.2.3".
  return std::to_string((v >> 16) & 0xFFFF) + "." + std::to_string((v >> 8) & 0xFF) + "." + std::to_string(v & 0xFF);
}

void IPluginBase::OnParamChangeUI(int paramIdx, EParamSource source) {
  (void)source;
  if (mEditorParamSink && GetUI()) {
    if (const IParam* p = GetParam(paramIdx)) mEditorParamSink(paramIdx, p->GetNormalized());
  }
}

void IPluginBase::OnParamReset(EParamSource source) {
  for (int i = 0; i < NParams(); ++i) {
    OnParamChange(i, source, -1);
    OnParamChangeUI(i, source);
  }
}

void IPluginBase::SendCurrentParamValuesFromDelegate() {
  if (!mEditorParamSink || !GetUI()) return;
  for (int i = 0; i < NParams(); ++i) mEditorParamSink(i, GetParam(i)->GetNormalized());
}

bool IPluginBase::SerializeParams(IByteChunk& chunk) const {
  for (const auto& p : mParams) {
    const double v = p->Value();
    if (chunk.Put(&v) <= 0) return false;
  }
  return true;
}

int IPluginBase::UnserializeParams(const IByteChunk& chunk, int startPos) {
  int pos = startPos;
  for (auto& p : mParams) {
    if (pos < 0) break;
    double v = 0.0;
    pos = chunk.Get(&v, pos);
    // Get leaves v at 0 when the bytes run out; the check keeps that 0 out of the parameter.
    if (pos >= 0) p->Set(v);
  }
  // Runs even after a short read, and only after the loop, so a hook that reads other parameters
  // finds them already loaded.
  OnParamReset(kPresetRecall);
  return pos;
}

}  // namespace iplug
