#pragma once
// The plug-in base that a VST3 single-component plug-in derives from: the plug-in side
// (IPluginBase) plus the processor side (audio callbacks, sample rate, block size, channels,
// latency, the host-bypass flag, the rendering-offline flag) and the VST3 channel context.
// The binary interface itself stays in framework/vst3, which talks to this class through
// IPlugHostBinding.

#include <atomic>
#include <cstdint>
#include <string>

#include "framework/plugin/plugin_base.h"

namespace iplug::vst3 {
class FUnknown;
}

namespace iplug {

// What the binding offers the plug-in: the host's side of edits and restarts.
class IPlugHostBinding {
 public:
  virtual ~IPlugHostBinding() = default;
  // The framework's own part of initialize (host identification, host services). Returns 0 on
  // success.
  virtual int InitializeFramework(vst3::FUnknown* context) = 0;
  virtual void BeginEdit(int paramIdx) = 0;
  virtual void PerformEdit(int paramIdx, double normalised) = 0;
  virtual void EndEdit(int paramIdx) = 0;
  virtual void LatencyChanged() = 0;
};

// The track the plug-in sits on, as the host reports it (VST3 channel context). UI thread.
struct ChannelContext {
  std::string trackName;
  int trackIndex = 0;
  // ARGB: alpha in bits 24-31, red 16-23, green 8-15, blue 0-7; alpha 0 means no colour.
  std::uint32_t trackColour = 0;
};

class IPlugVST3 : public IPluginBase {
 public:
  IPlugVST3(const InstanceInfo& info, const Config& config);

  // ---- processor callbacks ----
  // Audio thread. inputs and outputs hold NOutChansConnected() channel pointers of nFrames
  // samples each (missing input channels read as silence). The default passes audio through.
  virtual void ProcessBlock(double** inputs, double** outputs, int nFrames);
  // When the host sets processing up (after the new sample rate and block size are stored) and
  // when it stops processing.
  virtual void OnReset() {}
  virtual void OnActivate(bool active) { (void)active; }

  // ---- host integration ----
  // The VST3 plug-in-base initialisation with the host's context; the base runs the framework's
  // own part. Returns 0 on success.
  virtual int initialize(vst3::FUnknown* context);
  virtual void terminate() {}

  // ---- processor facts ----
  double GetSampleRate() const { return mSampleRate.load(std::memory_order_relaxed); }
  // The largest frame count one ProcessBlock call is handed: what the host announced, capped at
  // the binding's piece size.
  int GetBlockSize() const { return mBlockSize.load(std::memory_order_relaxed); }
  int NInChansConnected() const { return mInChansConnected; }
  int NOutChansConnected() const { return mOutChansConnected; }
  // Largest output channel count of the channel I/O configuration.
  int MaxNOutChans() const { return mMaxOutChans; }
  const std::vector<ChannelIO>& ChannelIOs() const { return mChannelIOs; }
  int GetLatency() const { return mLatency.load(std::memory_order_relaxed); }
  void SetLatency(int samples);
  bool GetBypassed() const { return mBypassed.load(std::memory_order_relaxed); }
  bool GetRenderingOffline() const { return mRenderingOffline.load(std::memory_order_relaxed); }
  const std::string& GetHostName() const { return mHostName; }
  const ChannelContext& GetChannelContext() const { return mChannelContext; }

  // ---- editor gestures, forwarded to the host ----
  void BeginInformHostOfParamChangeFromUI(int paramIdx) override;
  // Sets the value, calls OnParamChange with the editor as source and tells the host.
  void SendParameterValueFromUI(int paramIdx, double normalisedValue) override;
  void EndInformHostOfParamChangeFromUI(int paramIdx) override;

  // ---- used by the binding ----
  void SetHostBinding(IPlugHostBinding* binding) { mBinding = binding; }
  void SetSampleRate(double rate) { mSampleRate.store(rate, std::memory_order_relaxed); }
  void SetBlockSize(int frames) { mBlockSize.store(frames, std::memory_order_relaxed); }
  void SetChannelConnections(int inputs, int outputs) {
    mInChansConnected = inputs;
    mOutChansConnected = outputs;
  }
  void SetBypassed(bool bypassed) { mBypassed.store(bypassed, std::memory_order_relaxed); }
  void SetRenderingOffline(bool offline) { mRenderingOffline.store(offline, std::memory_order_relaxed); }
  void SetHostName(std::string name) { mHostName = std::move(name); }
  ChannelContext& MutableChannelContext() { return mChannelContext; }

 private:
  IPlugHostBinding* mBinding = nullptr;
  std::vector<ChannelIO> mChannelIOs;
  int mMaxOutChans = 0;
  std::atomic<double> mSampleRate{44100.0};
  std::atomic<int> mBlockSize{1024};
  int mInChansConnected = 0;
  int mOutChansConnected = 0;
  std::atomic<int> mLatency{0};
  std::atomic<bool> mBypassed{false};
  std::atomic<bool> mRenderingOffline{false};
  std::string mHostName;
  ChannelContext mChannelContext;
};

}  // namespace iplug
