#pragma once
// The plug-in side of our framework layer: configuration, parameters, state hooks and the editor
// delegate. Nothing here knows the VST3 binary interface; framework/vst3 binds it to a host.
//
// Threads: parameter values are atomic and may be read anywhere. OnParamChange runs on the thread
// that changed the parameter (the audio thread for host automation, the UI thread for the editor
// and for state loading when the host does that there). Everything editor-related runs on the UI
// thread.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/plugin/byte_chunk.h"
#include "framework/plugin/iparam.h"

namespace iplug {

namespace igraphics {
class IGraphics;
}

// Who changed a parameter.
enum EParamSource {
  kReset = 0,
  kHost = 1,
  kPresetRecall = 2,
  kUI = 3,
  kDelegate,
  kRecompile,
  kUnknown,
  kNumParamSources
};

enum EIPlugPluginType { kEffect = 0, kInstrument = 1, kMIDIEffect = 2 };

// Four-character code as a big-endian 32-bit number (first character in the high byte).
constexpr int FourCC(const char (&s)[5]) {
  return IByteChunk::Tag(s);
}

// What a plug-in hands to the framework base at construction.
struct Config {
  int nParams = 0;
  int nPresets = 0;
  const char* channelIOStr = "2-2";
  const char* pluginName = "";
  const char* productName = "";
  const char* mfrName = "";
  int vendorVersion = 0;  // 0xMMMMmmpp: major, minor, patch
  int uniqueID = 0;
  int mfrID = 0;
  int latency = 0;
  bool plugDoesMidiIn = false;
  bool plugDoesMidiOut = false;
  bool plugDoesMPE = false;
  bool plugDoesChunks = false;
  int plugType = kEffect;
  bool plugHasUI = false;
  int plugWidth = 0;
  int plugHeight = 0;
  bool plugHostResize = false;
  int plugMinWidth = 0;
  int plugMaxWidth = 0;
  int plugMinHeight = 0;
  int plugMaxHeight = 0;
  const char* bundleID = "";
  const char* appGroupID = "";
};

// Handed by the binding to the plug-in's constructor; reserved for binding-specific data.
struct InstanceInfo {};

// One input/output channel configuration of the channel I/O text ("1-1 2-2").
struct ChannelIO {
  int inputs = 0;
  int outputs = 0;
};
// Parses a channel I/O text: space-separated "in-out" pairs; malformed pairs are skipped.
std::vector<ChannelIO> ParseChannelIO(const std::string& text);

// The editor half of the plug-in: the graphics object while an editor exists, the hooks that make
// and lay it out, the stored editor size and the gestures that tell the host about edits.
class IEditorDelegate {
 public:
  virtual ~IEditorDelegate() = default;

  // The editor's graphics object, or nullptr while no editor exists. The view that owns it sets
  // it when the editor opens and clears it before destroying it.
  igraphics::IGraphics* GetUI() const { return mGraphics; }
  void SetUI(igraphics::IGraphics* ui) { mGraphics = ui; }

  // Installed by the plug-in's constructor; the editor view calls them.
  std::function<igraphics::IGraphics*()> mMakeGraphicsFunc;
  std::function<void(igraphics::IGraphics*)> mLayoutFunc;

  // Receives parameter values (normalised) for the open editor; set by the editor view while it
  // exists. Called on the UI thread.
  std::function<void(int paramIdx, double normalised)> mEditorParamSink;

  virtual void OnUIOpen() {}
  virtual void OnUIClose() {}
  // The host resized the editor's parent window (physical pixels).
  virtual void OnParentWindowResize(int width, int height) { SetEditorSize(width, height); }
  // Adjusts a requested editor size; true when it was acceptable unchanged.
  virtual bool ConstrainEditorResize(int& width, int& height) const {
    (void)width;
    (void)height;
    return true;
  }

  // Scales of the open editor, kept up to date by the editor view: the platform window scale
  // (screen pixels per logical pixel) and the draw scale (logical pixels per design pixel). 1.0
  // while no editor exists.
  float GetEditorWindowScale() const { return mEditorWindowScale.load(std::memory_order_relaxed); }
  float GetEditorDrawScale() const { return mEditorDrawScale.load(std::memory_order_relaxed); }
  void SetEditorScales(float windowScale, float drawScale) {
    mEditorWindowScale.store(windowScale, std::memory_order_relaxed);
    mEditorDrawScale.store(drawScale, std::memory_order_relaxed);
  }
  // Installed by the editor view while it exists: redraws the editor's design at a new draw
  // scale without asking the platform to resize the window.
  std::function<void(float drawScale)> mResizeEditorFunc;

  // The stored editor size in physical pixels (what the host window should be).
  int GetEditorWidth() const { return mEditorWidth.load(std::memory_order_relaxed); }
  int GetEditorHeight() const { return mEditorHeight.load(std::memory_order_relaxed); }
  void SetEditorSize(int width, int height) {
    mEditorWidth.store(width, std::memory_order_relaxed);
    mEditorHeight.store(height, std::memory_order_relaxed);
  }

  // One user gesture on a parameter from the editor: begin, any number of values, end.
  virtual void BeginInformHostOfParamChangeFromUI(int paramIdx) = 0;
  virtual void SendParameterValueFromUI(int paramIdx, double normalisedValue) = 0;
  virtual void EndInformHostOfParamChangeFromUI(int paramIdx) = 0;

 protected:
  std::atomic<int> mEditorWidth{0};
  std::atomic<int> mEditorHeight{0};
  std::atomic<float> mEditorWindowScale{1.0f};
  std::atomic<float> mEditorDrawScale{1.0f};

 private:
  igraphics::IGraphics* mGraphics = nullptr;
};

// Parameters, configuration and state of one plug-in instance.
class IPluginBase : public IEditorDelegate {
 public:
  IPluginBase(int nParams, const Config& config);
  IPluginBase(const IPluginBase&) = delete;
  IPluginBase& operator=(const IPluginBase&) = delete;

  int NParams() const { return static_cast<int>(mParams.size()); }
  IParam* GetParam(int paramIdx) {
    return paramIdx >= 0 && paramIdx < NParams() ? mParams[static_cast<std::size_t>(paramIdx)].get() : nullptr;
  }
  const IParam* GetParam(int paramIdx) const {
    return paramIdx >= 0 && paramIdx < NParams() ? mParams[static_cast<std::size_t>(paramIdx)].get() : nullptr;
  }

  const Config& GetConfig() const { return mConfig; }
  const char* GetPluginName() const { return mConfig.pluginName; }
  const char* GetMfrName() const { return mConfig.mfrName; }
  // "major.minor.patch" of the vendor version.
  std::string GetPluginVersionStr() const;

  // Called after a parameter changed; sampleOffset is the position in the block, or -1.
  virtual void OnParamChange(int paramIdx, EParamSource source, int sampleOffset = -1) {
    (void)paramIdx;
    (void)source;
    (void)sampleOffset;
  }
  // Editor notification of a parameter change: forwards the value to the open editor.
  virtual void OnParamChangeUI(int paramIdx, EParamSource source);
  // OnParamChange and OnParamChangeUI for every parameter in index order.
  void OnParamReset(EParamSource source);
  // Sends every parameter's normalised value to the open editor.
  void SendCurrentParamValuesFromDelegate();

  // The UI thread's heartbeat (every 20 ms for the life of the instance).
  virtual void OnIdle() {}
  // After the host restored a state.
  virtual void OnRestoreState() { SendCurrentParamValuesFromDelegate(); }

  // The plug-in's saved state. Defaults: the plain parameter form.
  virtual bool SerializeState(IByteChunk& chunk) const { return SerializeParams(chunk); }
  virtual int UnserializeState(const IByteChunk& chunk, int startPos) { return UnserializeParams(chunk, startPos); }

  // The plain parameter form: one double per parameter in index order.
  bool SerializeParams(IByteChunk& chunk) const;
  // Reads the plain form at startPos: every value that fits is constrained and stored; at the
  // first that does not fit the position becomes -1 and the rest keep their values. Then every
  // parameter is announced as a preset recall. Returns the position after the last value, or -1.
  int UnserializeParams(const IByteChunk& chunk, int startPos);

 protected:
  Config mConfig;

 private:
  std::vector<std::unique_ptr<IParam>> mParams;
};

}  // namespace iplug
