#include "framework/vst3/component.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "framework/vst3/editor_view.h"
#include "framework/vst3/factory.h"
#include "framework/vst3/idle_timer.h"
#include "framework/vst3/ref_counted.h"
#include "framework/vst3/utf16.h"

namespace iplug::vst3 {
namespace {

// The block is converted in pieces of at most this many frames when the host announced no
// usable largest block size.
constexpr int kDefaultScratchFrames = 1024;
// Bounds the scratch memory, not the host's block: 100000 frames are processed as 65536 and then
// 34464.
constexpr int kMaxScratchFrames = 1 << 16;
// Sizes the scratch arrays and the pointer arrays in ProcessBuffers; channels above it do not
// reach the plug-in.
constexpr int kMaxChannels = 2;
// A state stream larger than this is refused rather than read into memory.
constexpr std::size_t kMaxStateBytes = std::size_t{256} << 20;

class SingleComponent final : public RefCounted<IComponent, IAudioProcessor, IProcessContextRequirements,
                                                IEditController, ChannelContext::IInfoListener>,
                              private iplug::IPlugHostBinding {
 public:
  // The timer takes a reference to the plug-in, which works because mPlugin is declared, and so
  // initialised, before mIdleTimer.
  explicit SingleComponent(std::unique_ptr<iplug::IPlugVST3> plugin)
      : mPlugin(std::move(plugin)), mIdleTimer(*mPlugin) {
    mPlugin->SetHostBinding(this);
    // A starting width for hosts that ask about buses before setting an arrangement;
    // setBusArrangements may replace it.
    mChannels = std::clamp(mPlugin->MaxNOutChans(), 1, kMaxChannels);
    AllocateScratch(kDefaultScratchFrames);
  }

  ~SingleComponent() override {
    mIdleTimer.Stop();
    if (mHandler) mHandler->release();
    mPlugin->SetHostBinding(nullptr);
    mPlugin.reset();
  }

  // Takes the same path as queryInterface for FUnknown. Hosts compare these pointers to tell
  // whether two interfaces belong to one object, so both places must choose the same base.
  FUnknown* AsUnknown() { return static_cast<IAudioProcessor*>(this); }

  // ---- FUnknown ----
  tresult VST3_API queryInterface(const TUID requested, void** obj) override {
    // The component and the controller both derive from IPluginBase: hand out the component's.
    if (IPluginBase::iid.Matches(requested))
      return Hand(static_cast<IPluginBase*>(static_cast<IComponent*>(this)), obj);
    return Answer<IAudioProcessor, IComponent, IEditController, IProcessContextRequirements,
                  ChannelContext::IInfoListener>(requested, obj);
  }

  // ---- IPluginBase (shared by the component and the controller) ----
  tresult VST3_API initialize(FUnknown* context) override {
    try {
      return mPlugin->initialize(context) == 0 ? kResultOk : kResultFalse;
    } catch (...) {
      return kInternalError;
    }
  }
  tresult VST3_API terminate() override {
    try {
      mPlugin->terminate();
    } catch (...) {}
    mIdleTimer.Stop();
    if (mHandler) {
      mHandler->release();
      mHandler = nullptr;
    }
    return kResultOk;
  }

  // ---- IComponent ----
  tresult VST3_API getControllerClassId(TUID classId) override {
    (void)classId;
    // There is no separate controller class to name; a host gets IEditController from this object
    // through queryInterface.
    return kNotImplemented;
  }
  tresult VST3_API setIoMode(IoMode mode) override {
    (void)mode;
    return kNotImplemented;
  }
  int32 VST3_API getBusCount(MediaType type, BusDirection dir) override {
    // One audio input and one audio output; events and unknown directions have no bus.
    return type == kAudio && (dir == kInput || dir == kOutput) ? 1 : 0;
  }
  tresult VST3_API getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) override {
    if (type != kAudio || index != 0 || (dir != kInput && dir != kOutput)) return kInvalidArgument;
    // Clears the whole structure first, so that unused characters of the name do not carry old
    // memory to the host.
    std::memset(&bus, 0, sizeof bus);
    bus.mediaType = kAudio;
    bus.direction = dir;
    // Input and output share one width, because setBusArrangements accepts matching pairs only.
    bus.channelCount = mChannels;
    Utf8ToUtf16(dir == kInput ? "Input" : "Output", bus.name, 128);
    bus.busType = kMain;
    bus.flags = kDefaultActive;
    return kResultOk;
  }
  tresult VST3_API getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) override {
    (void)inInfo;
    (void)outInfo;
    return kNotImplemented;
  }
  tresult VST3_API activateBus(MediaType type, BusDirection dir, int32 index, TBool state) override {
    (void)state;
    // Checks the address of the bus but records nothing, so the requested state has no effect on
    // processing.
    if (type != kAudio || index != 0 || (dir != kInput && dir != kOutput)) return kInvalidArgument;
    return kResultOk;
  }
  tresult VST3_API setActive(TBool state) override {
    try {
      mPlugin->OnActivate(state != 0);
    } catch (...) {
      return kInternalError;
    }
    return kResultOk;
  }

  // getState: the plug-in's chunk, then the host-bypass flag as an int32.
  tresult VST3_API getState(IBStream* stream) override {
    if (!stream) return kInvalidArgument;
    try {
      iplug::IByteChunk chunk;
      // The bypass flag is appended after the plug-in's data, so a failed serialisation has to
      // stop here, before anything reaches the stream.
      if (!mPlugin->SerializeState(chunk)) return kResultFalse;
      // The fixed-width type keeps the stored flag at four bytes; setState reads the same type.
      const std::int32_t bypass = mPlugin->GetBypassed() ? 1 : 0;
      if (chunk.Put(&bypass) <= 0) return kOutOfMemory;
      return WriteAll(stream, chunk.GetData(), chunk.Size()) ? kResultOk : kResultFalse;
    } catch (const std::bad_alloc&) {
      return kOutOfMemory;
    } catch (...) {
      return kInternalError;
    }
  }

  // setState: the whole stream as one chunk; the plug-in reads it from 0 and says where its data
  // ends; the host-bypass int32 stored there follows. The bypass value is taken from the chunk
  // itself (the same bytes the stream holds at that position from where reading started), so the
  // stream's own seek semantics do not matter.
  tresult VST3_API setState(IBStream* stream) override {
    if (!stream) return kInvalidArgument;
    try {
      iplug::IByteChunk chunk;
      if (!ReadAll(stream, chunk)) return kResultFalse;
      // The position returned is where the flag is looked for. A plug-in that reports a wrong end
      // would have the flag read from the wrong bytes.
      const int pos = mPlugin->UnserializeState(chunk, 0);
      std::int32_t bypass = 0;
      if (chunk.Get(&bypass, pos) < 0) return kResultFalse;
      mPlugin->SetBypassed(bypass != 0);
      // Runs after both the parameters and the bypass flag are in place, so the plug-in sees the
      // complete restored state.
      mPlugin->OnRestoreState();
      return kResultOk;
    } catch (const std::bad_alloc&) {
      return kOutOfMemory;
    } catch (...) {
      return kInternalError;
    }
  }

  // ---- IAudioProcessor ----
  tresult VST3_API setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                      int32 numOuts) override {
    if (numIns != 1 || numOuts != 1 || !inputs || !outputs) return kResultFalse;
    const SpeakerArrangement a = inputs[0];
    if (a != outputs[0]) return kResultFalse;
    const int channels = a == SpeakerArr::kMono ? 1 : a == SpeakerArr::kStereo ? 2 : 0;
    if (channels == 0 || !Supports(channels)) return kResultFalse;
    mChannels = channels;
    return kResultTrue;
  }
  tresult VST3_API getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) override {
    if (index != 0 || (dir != kInput && dir != kOutput)) return kInvalidArgument;
    arr = mChannels == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo;
    return kResultOk;
  }
  tresult VST3_API canProcessSampleSize(int32 size) override {
    return size == kSample32 || size == kSample64 ? kResultTrue : kResultFalse;
  }
  uint32 VST3_API getLatencySamples() override { return static_cast<uint32>(std::max(0, mPlugin->GetLatency())); }
  tresult VST3_API setupProcessing(ProcessSetup& setup) override {
    if (!(setup.sampleRate > 0.0) || !std::isfinite(setup.sampleRate)) return kInvalidArgument;
    if (setup.symbolicSampleSize != kSample32 && setup.symbolicSampleSize != kSample64) return kInvalidArgument;
    try {
      // ProcessBuffers never hands the plug-in more than one scratch piece, so the plug-in sizes
      // its block buffers by the piece, not by whatever the host announced.
      const int frames = setup.maxSamplesPerBlock > 0 ? setup.maxSamplesPerBlock : kDefaultScratchFrames;
      const int piece = std::min(frames, kMaxScratchFrames);
      AllocateScratch(piece);
      mPlugin->SetSampleRate(setup.sampleRate);
      mPlugin->SetBlockSize(piece);
      mPlugin->SetRenderingOffline(setup.processMode == kOffline);
      mPlugin->SetChannelConnections(mChannels, mChannels);
      mPlugin->OnReset();
    } catch (const std::bad_alloc&) {
      return kOutOfMemory;
    } catch (...) {
      return kInternalError;
    }
    return kResultOk;
  }
  tresult VST3_API setProcessing(TBool state) override {
    if (!state) {
      try {
        mPlugin->OnReset();
      } catch (...) {
        return kInternalError;
      }
    }
    return kResultOk;
  }
  tresult VST3_API process(ProcessData& data) override {
    ApplyParameterChanges(data.inputParameterChanges);
    mPlugin->SetRenderingOffline(data.processMode == kOffline);
    if (data.numSamples <= 0 || data.numOutputs < 1 || !data.outputs) return kResultOk;
    AudioBusBuffers& out = data.outputs[0];
    if (out.numChannels <= 0) return kResultOk;
    const AudioBusBuffers* in = data.numInputs >= 1 && data.inputs ? &data.inputs[0] : nullptr;
    if (data.symbolicSampleSize == kSample64)
      ProcessBuffers(in, out, data.numSamples, in ? in->channelBuffers64 : nullptr, out.channelBuffers64);
    else if (data.symbolicSampleSize == kSample32)
      ProcessBuffers(in, out, data.numSamples, in ? in->channelBuffers32 : nullptr, out.channelBuffers32);
    return kResultOk;
  }
  uint32 VST3_API getTailSamples() override { return 0; }

  // ---- IProcessContextRequirements ----
  uint32 VST3_API getProcessContextRequirements() override { return 0; }

  // ---- IEditController ----
  tresult VST3_API setComponentState(IBStream* state) override {
    (void)state;  // processor and controller share their parameters
    return kResultOk;
  }
  tresult VST3_API setControllerState(IBStream* state) override {
    (void)state;
    return kResultOk;
  }
  tresult VST3_API getControllerState(IBStream* state) override {
    (void)state;
    return kResultOk;
  }
  int32 VST3_API getParameterCount() override { return mPlugin->NParams() + 1; }
  tresult VST3_API getParameterInfo(int32 index, ParameterInfo& info) override {
    if (index < 0 || index > mPlugin->NParams()) return kInvalidArgument;
    std::memset(&info, 0, sizeof info);
    info.unitId = kRootUnitId;
    if (index == mPlugin->NParams()) {
      info.id = kBypassParamId;
      Utf8ToUtf16("Host Bypass", info.title, 128);
      Utf8ToUtf16("Bypass", info.shortTitle, 128);
      info.stepCount = 1;
      info.defaultNormalizedValue = 0.0;
      info.flags = ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass;
      return kResultOk;
    }
    const iplug::IParam* p = mPlugin->GetParam(index);
    if (!p) return kInvalidArgument;
    info.id = static_cast<ParamID>(index);
    Utf8ToUtf16(p->GetName(), info.title, 128);
    Utf8ToUtf16(p->GetName(), info.shortTitle, 128);
    Utf8ToUtf16(p->GetLabel(), info.units, 128);
    info.stepCount = p->StepCount();
    info.defaultNormalizedValue = p->GetDefault(true);
    info.flags = p->GetCanAutomate() ? ParameterInfo::kCanAutomate : ParameterInfo::kNoFlags;
    return kResultOk;
  }
  tresult VST3_API getParamStringByValue(ParamID id, ParamValue value, String128 string) override {
    if (!string) return kInvalidArgument;
    try {
      if (id == kBypassParamId) {
        Utf8ToUtf16(value >= 0.5 ? "on" : "off", string, 128);
        return kResultOk;
      }
      const iplug::IParam* p = Param(id);
      if (!p) return kInvalidArgument;
      Utf8ToUtf16(p->DisplayText(p->FromNormalized(value)), string, 128);
      return kResultOk;
    } catch (...) {
      return kInternalError;
    }
  }
  tresult VST3_API getParamValueByString(ParamID id, TChar* string, ParamValue& value) override {
    if (!string) return kInvalidArgument;
    try {
      const std::string text = Utf16ToUtf8(string, 128);
      if (id == kBypassParamId) {
        if (text == "on" || text == "1")
          value = 1.0;
        else if (text == "off" || text == "0")
          value = 0.0;
        else
          return kResultFalse;
        return kResultOk;
      }
      const iplug::IParam* p = Param(id);
      if (!p) return kInvalidArgument;
      double plain = 0.0;
      if (!p->TextToValue(text, plain)) return kResultFalse;
      value = p->ToNormalized(plain);
      return kResultOk;
    } catch (...) {
      return kInternalError;
    }
  }
  ParamValue VST3_API normalizedParamToPlain(ParamID id, ParamValue value) override {
    if (id == kBypassParamId) return value >= 0.5 ? 1.0 : 0.0;
    const iplug::IParam* p = Param(id);
    return p ? p->FromNormalized(value) : value;
  }
  ParamValue VST3_API plainParamToNormalized(ParamID id, ParamValue value) override {
    if (id == kBypassParamId) return value >= 0.5 ? 1.0 : 0.0;
    const iplug::IParam* p = Param(id);
    return p ? p->ToNormalized(value) : value;
  }
  ParamValue VST3_API getParamNormalized(ParamID id) override {
    if (id == kBypassParamId) return mPlugin->GetBypassed() ? 1.0 : 0.0;
    const iplug::IParam* p = Param(id);
    return p ? p->GetNormalized() : 0.0;
  }
  tresult VST3_API setParamNormalized(ParamID id, ParamValue value) override {
    if (id == kBypassParamId) {
      mPlugin->SetBypassed(value >= 0.5);
      return kResultOk;
    }
    iplug::IParam* p = Param(id);
    if (!p) return kInvalidArgument;
    try {
      p->SetNormalized(value);
      mPlugin->OnParamChange(static_cast<int>(id), iplug::kHost, -1);
      mPlugin->OnParamChangeUI(static_cast<int>(id), iplug::kHost);
    } catch (...) {
      return kInternalError;
    }
    return kResultOk;
  }
  tresult VST3_API setComponentHandler(IComponentHandler* handler) override {
    if (handler == mHandler) return kResultOk;
    if (handler) handler->addRef();
    if (mHandler) mHandler->release();
    mHandler = handler;
    return kResultOk;
  }
  IPlugView* VST3_API createView(FIDString name) override {
    if (!name || std::strcmp(name, kEditorViewType) != 0) return nullptr;
    try {
      return CreateEditorView(*mPlugin, AsUnknown(), mIdleTimer);
    } catch (...) {
      return nullptr;
    }
  }

  // ---- ChannelContext::IInfoListener ----
  tresult VST3_API setChannelContextInfos(IAttributeList* list) override {
    if (!list) return kInvalidArgument;
    try {
      iplug::ChannelContext& cc = mPlugin->MutableChannelContext();
      String128 name{};
      // sizeof gives 256 bytes, the unit getString expects, while the conversion below counts 128
      // characters.
      if (list->getString(ChannelContext::kChannelNameKey, name, sizeof name) == kResultOk)
        cc.trackName = Utf16ToUtf8(name, 128);
      // Reused for two lookups, each tested separately, so a missing key leaves its field in the
      // channel context unchanged.
      int64 v = 0;
      if (list->getInt(ChannelContext::kChannelIndexKey, v) == kResultOk) cc.trackIndex = static_cast<int>(v);
      // Keeps the low 32 bits of the 64-bit attribute.
      if (list->getInt(ChannelContext::kChannelColorKey, v) == kResultOk) cc.trackColour = static_cast<uint32>(v);
    } catch (...) {
      return kInternalError;
    }
    return kResultOk;
  }

 private:
  // ---- iplug::IPlugHostBinding ----
  int InitializeFramework(FUnknown* context) override {
    if (context) {
      void* obj = nullptr;
      // A successful query hands over a reference, which is given back by the release below once
      // the name has been read.
      if (context->queryInterface(IHostApplication::iid.data(), &obj) == kResultOk && obj) {
        auto* app = static_cast<IHostApplication*>(obj);
        String128 name{};
        if (app->getName(name) == kResultOk) mPlugin->SetHostName(Utf16ToUtf8(name, 128));
        app->release();
      }
    }
    // A second source of a host context beside the one passed to initialize. The timer is offered
    // both, and this reference is released after Start returns.
    FUnknown* factoryContext = AcquireFactoryHostContext();
    mIdleTimer.Start(context, factoryContext);
    if (factoryContext) factoryContext->release();
    return 0;
  }
  void BeginEdit(int paramIdx) override {
    // Without a handler, before the host sets one or after terminate, the edit notifications below
    // are simply dropped.
    if (mHandler) mHandler->beginEdit(static_cast<ParamID>(paramIdx));
  }
  void PerformEdit(int paramIdx, double normalised) override {
    if (mHandler) mHandler->performEdit(static_cast<ParamID>(paramIdx), normalised);
  }
  void EndEdit(int paramIdx) override {
    if (mHandler) mHandler->endEdit(static_cast<ParamID>(paramIdx));
  }
  void LatencyChanged() override {
    if (mHandler) mHandler->restartComponent(kLatencyChanged);
  }

  iplug::IParam* Param(ParamID id) {
    // The comparison is unsigned, so a huge id cannot turn into a negative index. Callers that
    // accept the bypass id test for it first.
    return id < static_cast<ParamID>(mPlugin->NParams()) ? mPlugin->GetParam(static_cast<int>(id)) : nullptr;
  }

  bool Supports(int channels) const {
    // Requires equal input and output counts, so a plug-in offering just 1 in and 2 out supports
    // neither width here.
    for (const iplug::ChannelIO& io : mPlugin->ChannelIOs())
      if (io.inputs == channels && io.outputs == channels) return true;
    return false;
  }

  void AllocateScratch(int frames) {
    // An unchanged size keeps the buffers and avoids the allocation.
    if (frames == mScratchFrames) return;
    const auto n = static_cast<std::size_t>(frames);
    for (auto& b : mIn) b.assign(n, 0.0);
    for (auto& b : mOut) b.assign(n, 0.0);
    mZero.assign(n, 0.0);
    // Has to match the length of all the buffers and be above zero: ProcessBuffers advances by it,
    // and a step of zero would never end.
    mScratchFrames = frames;
  }

  // Host automation is applied before the block: the last point of each queue.
  void ApplyParameterChanges(IParameterChanges* changes) {
    if (!changes) return;
    const int32 count = changes->getParameterCount();
    for (int32 i = 0; i < count; ++i) {
      IParamValueQueue* q = changes->getParameterData(i);
      if (!q) continue;
      const int32 points = q->getPointCount();
      if (points <= 0) continue;
      int32 offset = 0;
      ParamValue value = 0.0;
      // With points of 0.2 at offset 0 and 0.7 at offset 128, only 0.7 is set, for the whole
      // block; the offset 128 is passed on as information.
      if (q->getPoint(points - 1, offset, value) != kResultOk) continue;
      const ParamID id = q->getParameterId();
      if (id == kBypassParamId) {
        mPlugin->SetBypassed(value >= 0.5);
      } else if (iplug::IParam* p = Param(id)) {
        p->SetNormalized(value);
        mPlugin->OnParamChange(static_cast<int>(id), iplug::kHost, offset);
      }
    }
  }

  // Runs the plug-in over the host buffers in pieces of at most the scratch size. 32-bit samples
  // are converted to double and back; 64-bit ones are passed as they are. Input channels the host
  // did not give read as silence; output channels beyond the supported count are copied through.
  template <typename Sample>
  void ProcessBuffers(const AudioBusBuffers* in, AudioBusBuffers& out, int32 numSamples, Sample** inCh,
                      Sample** outCh) {
    if (!outCh) return;
    const int nOut = std::min<int>(out.numChannels, kMaxChannels);
    for (int c = 0; c < nOut; ++c)
      if (!outCh[c]) return;
    const int nIn = in && inCh ? std::min<int>(in->numChannels, nOut) : 0;
    mPlugin->SetChannelConnections(nIn, nOut);
    double* inPtrs[kMaxChannels];
    double* outPtrs[kMaxChannels];
    for (int32 start = 0; start < numSamples; start += mScratchFrames) {
      const int frames = std::min<int>(mScratchFrames, numSamples - start);
      const auto nf = static_cast<std::size_t>(frames);
      for (int c = 0; c < nOut; ++c) {
        const Sample* src = c < nIn ? inCh[c] : nullptr;
        if constexpr (std::is_same_v<Sample, double>) {
          inPtrs[c] = src ? const_cast<double*>(src) + start : mZero.data();
          outPtrs[c] = outCh[c] + start;
        } else {
          if (src)
            for (std::size_t i = 0; i < nf; ++i)
              mIn[c][i] = static_cast<double>(src[static_cast<std::size_t>(start) + i]);
          else
            std::fill_n(mIn[c].begin(), nf, 0.0);
          inPtrs[c] = mIn[c].data();
          outPtrs[c] = mOut[c].data();
        }
      }
      mPlugin->ProcessBlock(inPtrs, outPtrs, frames);
      if constexpr (!std::is_same_v<Sample, double>) {
        for (int c = 0; c < nOut; ++c)
          for (std::size_t i = 0; i < nf; ++i)
            outCh[c][static_cast<std::size_t>(start) + i] = static_cast<Sample>(mOut[c][i]);
      }
    }
    for (int c = nOut; c < out.numChannels; ++c) {
      if (!outCh[c]) continue;
      const Sample* src = in && inCh && c < in->numChannels ? inCh[c] : nullptr;
      for (int32 i = 0; i < numSamples; ++i) outCh[c][i] = src ? src[i] : Sample(0);
    }
  }

  static bool WriteAll(IBStream* stream, const std::uint8_t* data, int size) {
    int done = 0;
    while (done < size) {
      int32 put = 0;
      if (stream->write(const_cast<std::uint8_t*>(data) + done, size - done, &put) != kResultOk || put <= 0)
        return false;
      done += put;
    }
    return true;
  }

  static bool ReadAll(IBStream* stream, iplug::IByteChunk& chunk) {
    std::uint8_t buf[4096];
    for (;;) {
      int32 got = 0;
      // A read error after some data is treated as the end of the stream; an error before any data
      // is a failure.
      if (stream->read(buf, static_cast<int32>(sizeof buf), &got) != kResultOk) return chunk.Size() > 0;
      if (got <= 0) return true;
      // Checked before appending and in size_t, so the sum cannot overflow an int.
      if (static_cast<std::size_t>(chunk.Size()) + static_cast<std::size_t>(got) > kMaxStateBytes) return false;
      if (chunk.PutBytes(buf, got) <= 0) return false;
    }
  }

  std::unique_ptr<iplug::IPlugVST3> mPlugin;
  IdleTimer mIdleTimer;
  // A counted reference, or null while the host has set none.
  IComponentHandler* mHandler = nullptr;
  int mChannels = 2;
  int mScratchFrames = 0;
  std::vector<double> mIn[kMaxChannels];
  std::vector<double> mOut[kMaxChannels];
  // Silence for missing 64-bit inputs. It is filled only when the scratch size changes, so it has
  // to stay zero between blocks.
  std::vector<double> mZero;
};

}  // namespace

// Takes ownership of the plug-in and returns an object with one reference, which the caller must
// release. A null plug-in or an exception during construction gives null.
FUnknown* MakeSingleComponent(std::unique_ptr<iplug::IPlugVST3> plugin) {
  if (!plugin) return nullptr;
  try {
    auto* c = new SingleComponent(std::move(plugin));
    return c->AsUnknown();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace iplug::vst3
