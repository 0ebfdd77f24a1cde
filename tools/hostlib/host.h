#pragma once
// Host-side helpers for one VST3 module: loading it, the host objects a plug-in talks to (host
// application, memory stream, parameter changes, attribute list) and a driver for one plug-in
// instance. Errors come back as false plus a message; nothing throws.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/vst3/abi.h"
#include "framework/vst3/ref_counted.h"

namespace vst3host {

using namespace iplug::vst3;

// The host objects below count references with the same template as the plug-in side
// (RefCounted, from framework/vst3): they start with one reference.

// The object's `T` interface, with a reference the caller releases; null when it has none.
template <typename T>
T* Query(FUnknown* object) {
  void* obj = nullptr;
  return object->queryInterface(T::iid.data(), &obj) == kResultOk && obj ? static_cast<T*>(obj) : nullptr;
}

// The binary inside a bundle folder ("X.vst3/Contents/<machine>-linux/X.so"); other paths are
// returned unchanged.
std::string ModuleBinaryPath(const std::string& path);

// Windows: dispatches the calling thread's pending messages, which is how a plug-in's idle timer
// (a thread timer) runs there. Linux hosts drive timers through the run loop; there it does nothing.
void DispatchPendingMessages();

// One loaded module. Load runs dlopen, looks up the three entry points, calls ModuleEntry and
// GetPluginFactory; Unload (also the destructor) releases the factory, calls ModuleExit and
// dlclose.
class Module {
 public:
  Module() = default;
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  ~Module() { Unload(); }

  bool Load(const std::string& path, std::string& error);
  void Unload();
  IPluginFactory* Factory() const { return pluginFactory; }
  // The factory as IPluginFactory2/3 when it offers them (no extra reference kept), else null.
  IPluginFactory2* Factory2() const { return pluginFactory2; }
  IPluginFactory3* Factory3() const { return pluginFactory3; }
  const std::string& BinaryPath() const { return binaryPath; }
  void* Handle() const { return library; }
  // Looks up an exported symbol.
  void* Symbol(const char* name) const;

 private:
  // Takes the factory GetPluginFactory returned (with its one reference) and finds its
  // IPluginFactory2/3 faces; on a null factory unloads and fails.
  bool AdoptFactory(IPluginFactory* factory, std::string& error);
  void ReleaseFactory();

  void* library = nullptr;
  bool (*moduleExit)() = nullptr;
  IPluginFactory* pluginFactory = nullptr;
  IPluginFactory2* pluginFactory2 = nullptr;
  IPluginFactory3* pluginFactory3 = nullptr;
  std::string binaryPath;
};

// Class information of one factory entry.
struct ClassInfo {
  Uid cid;
  std::string cidText;  // 32 upper-case hex digits of the four words
  int32 cardinality = 0;
  std::string category;
  std::string name;
  uint32 classFlags = 0;
  std::string subCategories;
  std::string vendor;
  std::string version;
  std::string sdkVersion;
  bool hasInfo2 = false;
};
std::vector<ClassInfo> ListClasses(const Module& module);
std::string UidText(const Uid& uid);

// IHostApplication with a name; answers createInstance for messages and attribute lists with
// kNotImplemented except attribute lists.
class HostApplication : public RefCounted<IHostApplication> {
 public:
  explicit HostApplication(std::string name = "ondivale-host") : hostName(std::move(name)) {}
  tresult VST3_API queryInterface(const TUID queried, void** obj) override;
  tresult VST3_API getName(String128 name) override;
  tresult VST3_API createInstance(TUID cid, TUID interfaceId, void** obj) override;
  // Extra interfaces answered by queryInterface (tests add fakes, e.g. a run loop).
  void Offer(const Uid& offered, FUnknown* object) { extraInterfaces.push_back({offered, object}); }

 private:
  std::string hostName;
  std::vector<std::pair<Uid, FUnknown*>> extraInterfaces;
};

// A growable in-memory IBStream.
class MemoryStream : public RefCounted<IBStream> {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::vector<std::uint8_t> bytes) : contents(std::move(bytes)) {}
  tresult VST3_API queryInterface(const TUID queried, void** obj) override;
  tresult VST3_API read(void* buffer, int32 numBytes, int32* numBytesRead) override;
  tresult VST3_API write(void* buffer, int32 numBytes, int32* numBytesWritten) override;
  tresult VST3_API seek(int64 pos, int32 mode, int64* result) override;
  tresult VST3_API tell(int64* pos) override;
  const std::vector<std::uint8_t>& Bytes() const { return contents; }
  void Rewind() { cursor = 0; }

 private:
  std::vector<std::uint8_t> contents;
  int64 cursor = 0;
};

// An attribute list holding ints, floats, strings and binaries.
class AttributeList : public RefCounted<IAttributeList> {
 public:
  tresult VST3_API queryInterface(const TUID queried, void** obj) override;
  tresult VST3_API setInt(AttrID id, int64 value) override;
  tresult VST3_API getInt(AttrID id, int64& value) override;
  tresult VST3_API setFloat(AttrID id, double value) override;
  tresult VST3_API getFloat(AttrID id, double& value) override;
  tresult VST3_API setString(AttrID id, const TChar* string) override;
  tresult VST3_API getString(AttrID id, TChar* string, uint32 sizeInBytes) override;
  tresult VST3_API setBinary(AttrID id, const void* data, uint32 sizeInBytes) override;
  tresult VST3_API getBinary(AttrID id, const void*& data, uint32& sizeInBytes) override;

 private:
  std::map<std::string, int64> ints;
  std::map<std::string, double> floats;
  std::map<std::string, std::u16string> strings;
  std::map<std::string, std::vector<std::uint8_t>> binaries;
};

// Parameter changes for one block, with room for a fixed number of queues and points so that a
// block never allocates.
class ParameterChanges : public RefCounted<IParameterChanges> {
 public:
  static constexpr int kMaxQueues = 64;
  static constexpr int kMaxPoints = 16;
  ParameterChanges();
  ~ParameterChanges() override;
  tresult VST3_API queryInterface(const TUID queried, void** obj) override;
  int32 VST3_API getParameterCount() override;
  IParamValueQueue* VST3_API getParameterData(int32 index) override;
  IParamValueQueue* VST3_API addParameterData(const ParamID& id, int32& index) override;
  void Clear();
  // Adds one point; false when full.
  bool Add(ParamID id, int32 offset, double normalised);

 private:
  class Queue;
  std::vector<Queue*> queues;
  int32 used = 0;
};

// Parameter information read from a controller.
struct ParamInfo {
  ParamID id = 0;
  std::string title;
  std::string units;
  int32 stepCount = 0;
  double defaultNormalised = 0.0;
  int32 flags = 0;
};

// One plug-in instance: created from the factory, initialised with a host application, its
// component, processor and controller interfaces (the controller the same object or a separate
// one is not supported: this host drives single components only).
class Plugin {
 public:
  Plugin() = default;
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;
  ~Plugin() { Destroy(); }

  bool Create(const Module& module, const Uid& cid, HostApplication* host, std::string& error);
  void Destroy();

  IComponent* Component() const { return component; }
  IAudioProcessor* Processor() const { return processor; }
  IEditController* Controller() const { return controller; }

  std::vector<ParamInfo> Parameters() const;
  // Finds a parameter by its title (exact) or its index in the list; -1 when absent.
  int FindParameter(const std::string& nameOrIndex) const;
  std::string DisplayText(ParamID id, double normalised) const;

  // Bus arrangement, setup, activation: the usual order before processing.
  bool Prepare(int channels, double sampleRate, int maxBlock, int sampleSize, int processMode, std::string& error);
  void Unprepare();

  // Processes one block of planar channels in place of the output buffers (inputs may alias).
  // changes may be null.
  bool Process32(float** in, float** out, int channels, int frames, ParameterChanges* changes);
  bool Process64(double** in, double** out, int channels, int frames, ParameterChanges* changes);

  bool GetState(std::vector<std::uint8_t>& bytes) const;
  bool SetState(const std::vector<std::uint8_t>& bytes) const;

 private:
  template <typename Sample>
  bool Process(Sample** in, Sample** out, int channels, int frames, ParameterChanges* changes, int32 sampleSize);

  IComponent* component = nullptr;
  IAudioProcessor* processor = nullptr;
  IEditController* controller = nullptr;
  bool initialized = false;
  bool active = false;
  int currentProcessMode = kRealtime;
};

}  // namespace vst3host

namespace vst3host {

// A host run loop for plug-ins without an event loop of their own: timers registered by the
// plug-in fire when the host calls Advance with the time that passed (real or simulated).
class RunLoop : public RefCounted<Linux::IRunLoop> {
 public:
  ~RunLoop() override;
  tresult VST3_API queryInterface(const TUID queried, void** obj) override;
  tresult VST3_API registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) override;
  tresult VST3_API unregisterEventHandler(Linux::IEventHandler* handler) override;
  tresult VST3_API registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override;
  tresult VST3_API unregisterTimer(Linux::ITimerHandler* handler) override;
  // Fires every timer whose interval elapsed within the next milliseconds (each as often as it
  // fell due).
  void Advance(double milliseconds);
  std::size_t TimerCount() const { return timers.size(); }
  Linux::TimerInterval IntervalOf(std::size_t i) const { return timers[i].interval; }

 private:
  struct Timer {
    Linux::ITimerHandler* handler;
    Linux::TimerInterval interval;
    double due;
  };
  std::vector<Timer> timers;
  double now = 0.0;
};

}  // namespace vst3host
