#include "framework/plugin/plug_vst3.h"

#include <algorithm>
#include <cstring>

namespace iplug {

IPlugVST3::IPlugVST3(const InstanceInfo& info, const Config& config)
    : IPluginBase(config.nParams, config), mChannelIOs(ParseChannelIO(config.channelIOStr ? config.channelIOStr : "")) {
  (void)info;
  for (const ChannelIO& io : mChannelIOs) {
    mMaxOutChans = std::max(mMaxOutChans, io.outputs);
  }
  mLatency.store(config.latency, std::memory_order_relaxed);
}

void IPlugVST3::ProcessBlock(double** inputs, double** outputs, int nFrames) {
  for (int c = 0; c < NOutChansConnected(); ++c) {
    // Skipped when input and output share a buffer, since the samples are already in place and
    // memcpy must not overlap.
    if (outputs[c] != inputs[c]) std::memcpy(outputs[c], inputs[c], sizeof(double) * static_cast<std::size_t>(nFrames));
  }
}

int IPlugVST3::initialize(iplug::vst3::FUnknown* context) {
  return mBinding ? mBinding->InitializeFramework(context) : 0;
}

void IPlugVST3::SetLatency(int samples) {
  // exchange returns the old value, so setting the same latency again does not notify the host.
  if (mLatency.exchange(samples, std::memory_order_relaxed) != samples && mBinding) mBinding->LatencyChanged();
}

void IPlugVST3::BeginInformHostOfParamChangeFromUI(int paramIdx) {
  if (mBinding && GetParam(paramIdx)) mBinding->BeginEdit(paramIdx);
}

void IPlugVST3::SendParameterValueFromUI(int paramIdx, double normalisedValue) {
  IParam* p = GetParam(paramIdx);
  if (!p) return;
  // Stored first so that OnParamChange sees the new value; the host then gets the value read back
  // after rounding, so 0.7 on a boolean is reported as 1.
  p->SetNormalized(normalisedValue);
  OnParamChange(paramIdx, kUI, -1);
  if (mBinding) mBinding->PerformEdit(paramIdx, p->GetNormalized());
}

void IPlugVST3::EndInformHostOfParamChangeFromUI(int paramIdx) {
  if (mBinding && GetParam(paramIdx)) mBinding->EndEdit(paramIdx);
}

}  // namespace iplug
