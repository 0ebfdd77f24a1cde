#include <algorithm>
#include <charconv>
#include <cstring>

#include "tools/hostlib/host.h"

namespace vst3host {
namespace {

// Stops at the first zero or after max units, so a title that fills its array without a terminator
// is not read past its end.
std::string Utf16ToUtf8(const char16_t* s, std::size_t max) {
  std::string out;
  for (std::size_t i = 0; i < max && s[i]; ++i) {
    char32_t c = s[i];
    // A high surrogate is joined with the low one after it, provided that unit is still within
    // max. For D83D DE00: 0x3D << 10 is 0xF400, plus 0x200 and 0x10000 gives 0x1F600, written
    // below as F0 9F 98 80.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < max && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(s[i + 1]) - 0xDC00);
      // Skips the low surrogate, which has already been used.
      ++i;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      // Two-byte form: 0xE9 becomes C3 A9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Writes at most cap - 1 characters and a terminator, cutting longer text. cap must be at least 1,
// since cap - 1 would wrap around at 0.
void AsciiToUtf16(const std::string& s, char16_t* dst, std::size_t cap) {
  std::size_t n = std::min(s.size(), cap - 1);
  // Going through unsigned char keeps bytes of 0x80 and above from being sign-extended into 0xFFxx
  // where char is signed.
  for (std::size_t i = 0; i < n; ++i) dst[i] = static_cast<unsigned char>(s[i]);
  dst[n] = 0;
}

std::string Text(const char* s, std::size_t max) {
  return std::string(s, strnlen(s, max));
}

}  // namespace

std::string UidText(const Uid& uid) {
  // The text form is the four words in hex whatever the platform's byte order.
  const Uid probe = Uid::FromWords(0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F);
  unsigned char words[16];
  for (int i = 0; i < 16; ++i)
    words[static_cast<unsigned char>(probe.bytes[static_cast<std::size_t>(i)])] =
        static_cast<unsigned char>(uid.bytes[static_cast<std::size_t>(i)]);
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : words) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

std::vector<ClassInfo> ListClasses(const Module& module) {
  std::vector<ClassInfo> out;
  IPluginFactory* f = module.Factory();
  if (!f) return out;
  const int32 n = f->countClasses();
  for (int32 i = 0; i < n; ++i) {
    ClassInfo ci;
    PClassInfo info{};
    // Entries that cannot be read are left out, so a position in the result may differ from the
    // factory's own class index.
    if (f->getClassInfo(i, &info) != kResultOk) continue;
    std::memcpy(ci.cid.bytes.data(), info.cid, 16);
    ci.cardinality = info.cardinality;
    ci.category = Text(info.category, sizeof info.category);
    ci.name = Text(info.name, sizeof info.name);
    PClassInfo2 info2{};
    // The extended fields are optional: without them the entry keeps its defaults and hasInfo2
    // stays false.
    if (module.Factory2() && module.Factory2()->getClassInfo2(i, &info2) == kResultOk) {
      ci.hasInfo2 = true;
      ci.classFlags = info2.classFlags;
      ci.subCategories = Text(info2.subCategories, sizeof info2.subCategories);
      ci.vendor = Text(info2.vendor, sizeof info2.vendor);
      ci.version = Text(info2.version, sizeof info2.version);
      ci.sdkVersion = Text(info2.sdkVersion, sizeof info2.sdkVersion);
    }
    ci.cidText = UidText(ci.cid);
    out.push_back(std::move(ci));
  }
  return out;
}

// ---- HostApplication ----

tresult HostApplication::queryInterface(const TUID queried, void** obj) {
  if (!obj) return kInvalidArgument;
  for (auto& [offered, object] : extraInterfaces) {
    if (offered.Matches(queried) && object) {
      object->addRef();
      *obj = object;
      return kResultOk;
    }
  }
  return Answer<IHostApplication>(queried, obj);
}

tresult HostApplication::getName(String128 name) {
  if (!name) return kInvalidArgument;
  AsciiToUtf16(hostName, name, 128);
  return kResultOk;
}

tresult HostApplication::createInstance(TUID cid, TUID interfaceId, void** obj) {
  if (!obj) return kInvalidArgument;
  *obj = nullptr;
  // Both ids must name the attribute list. The new object's first reference passes to the caller,
  // who has to release it.
  if (IAttributeList::iid.Matches(cid) && IAttributeList::iid.Matches(interfaceId)) {
    *obj = static_cast<IAttributeList*>(new AttributeList());
    return kResultOk;
  }
  return kNotImplemented;
}

// ---- MemoryStream ----

tresult MemoryStream::queryInterface(const TUID queried, void** obj) {
  return Answer<IBStream>(queried, obj);
}

tresult MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead) {
  if (numBytesRead) *numBytesRead = 0;
  if (numBytes < 0 || (!buffer && numBytes > 0)) return kInvalidArgument;
  const int64 size = static_cast<int64>(contents.size());
  const int64 n = std::clamp<int64>(size - cursor, 0, numBytes);
  if (n > 0) std::memcpy(buffer, contents.data() + cursor, static_cast<std::size_t>(n));
  cursor += n;
  if (numBytesRead) *numBytesRead = static_cast<int32>(n);
  return kResultOk;
}

tresult MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten) {
  if (numBytesWritten) *numBytesWritten = 0;
  if (numBytes < 0 || (!buffer && numBytes > 0)) return kInvalidArgument;
  const auto end = static_cast<std::size_t>(cursor) + static_cast<std::size_t>(numBytes);
  if (end > contents.size()) contents.resize(end);
  if (numBytes > 0) std::memcpy(contents.data() + cursor, buffer, static_cast<std::size_t>(numBytes));
  cursor += numBytes;
  if (numBytesWritten) *numBytesWritten = numBytes;
  return kResultOk;
}

tresult MemoryStream::seek(int64 pos, int32 mode, int64* result) {
  int64 base = 0;
  if (mode == IBStream::kIBSeekCur)
    base = cursor;
  else if (mode == IBStream::kIBSeekEnd)
    base = static_cast<int64>(contents.size());
  else if (mode != IBStream::kIBSeekSet)
    return kInvalidArgument;
  const int64 target = base + pos;
  if (target < 0) return kInvalidArgument;
  cursor = target;
  if (result) *result = cursor;
  return kResultOk;
}

tresult MemoryStream::tell(int64* pos) {
  if (!pos) return kInvalidArgument;
  *pos = cursor;
  return kResultOk;
}

// ---- AttributeList ----

tresult AttributeList::queryInterface(const TUID queried, void** obj) {
  return Answer<IAttributeList>(queried, obj);
}
tresult AttributeList::setInt(AttrID id, int64 value) {
  if (!id) return kInvalidArgument;
  ints[id] = value;
  return kResultOk;
}
tresult AttributeList::getInt(AttrID id, int64& value) {
  auto it = id ? ints.find(id) : ints.end();
  if (it == ints.end()) return kResultFalse;
  value = it->second;
  return kResultOk;
}
tresult AttributeList::setFloat(AttrID id, double value) {
  if (!id) return kInvalidArgument;
  floats[id] = value;
  return kResultOk;
}
tresult AttributeList::getFloat(AttrID id, double& value) {
  auto it = id ? floats.find(id) : floats.end();
  if (it == floats.end()) return kResultFalse;
  value = it->second;
  return kResultOk;
}
tresult AttributeList::setString(AttrID id, const TChar* string) {
  if (!id || !string) return kInvalidArgument;
  strings[id] = std::u16string(string);
  return kResultOk;
}
tresult AttributeList::getString(AttrID id, TChar* string, uint32 sizeInBytes) {
  auto it = id ? strings.find(id) : strings.end();
  if (it == strings.end() || !string || sizeInBytes < 2) return kResultFalse;
  const std::size_t cap = sizeInBytes / 2;
  const std::size_t n = std::min(it->second.size(), cap - 1);
  std::copy_n(it->second.data(), n, string);
  string[n] = 0;
  return kResultOk;
}
tresult AttributeList::setBinary(AttrID id, const void* data, uint32 sizeInBytes) {
  if (!id || (!data && sizeInBytes)) return kInvalidArgument;
  const auto* p = static_cast<const std::uint8_t*>(data);
  binaries[id] = std::vector<std::uint8_t>(p, p + sizeInBytes);
  return kResultOk;
}
tresult AttributeList::getBinary(AttrID id, const void*& data, uint32& sizeInBytes) {
  auto it = id ? binaries.find(id) : binaries.end();
  if (it == binaries.end()) return kResultFalse;
  data = it->second.data();
  sizeInBytes = static_cast<uint32>(it->second.size());
  return kResultOk;
}

// ---- ParameterChanges ----

class ParameterChanges::Queue : public RefCounted<IParamValueQueue> {
 public:
  tresult VST3_API queryInterface(const TUID queried, void** obj) override {
    return Answer<IParamValueQueue>(queried, obj);
  }
  ParamID VST3_API getParameterId() override { return id; }
  int32 VST3_API getPointCount() override { return count; }
  tresult VST3_API getPoint(int32 index, int32& sampleOffset, ParamValue& value) override {
    if (index < 0 || index >= count) return kInvalidArgument;
    sampleOffset = offsets[static_cast<std::size_t>(index)];
    value = values[static_cast<std::size_t>(index)];
    return kResultOk;
  }
  tresult VST3_API addPoint(int32 sampleOffset, ParamValue value, int32& index) override {
    if (count >= kMaxPoints) return kResultFalse;
    offsets[static_cast<std::size_t>(count)] = sampleOffset;
    values[static_cast<std::size_t>(count)] = value;
    index = count++;
    return kResultOk;
  }
  ParamID id = 0;
  int32 count = 0;
  int32 offsets[kMaxPoints]{};
  double values[kMaxPoints]{};
};

ParameterChanges::ParameterChanges() {
  queues.reserve(kMaxQueues);
  for (int i = 0; i < kMaxQueues; ++i) queues.push_back(new Queue());
}
ParameterChanges::~ParameterChanges() {
  for (Queue* q : queues) q->release();
}
tresult ParameterChanges::queryInterface(const TUID queried, void** obj) {
  return Answer<IParameterChanges>(queried, obj);
}
int32 ParameterChanges::getParameterCount() {
  return used;
}
IParamValueQueue* ParameterChanges::getParameterData(int32 index) {
  return index >= 0 && index < used ? queues[static_cast<std::size_t>(index)] : nullptr;
}
IParamValueQueue* ParameterChanges::addParameterData(const ParamID& id, int32& index) {
  for (int32 i = 0; i < used; ++i)
    if (queues[static_cast<std::size_t>(i)]->id == id) {
      index = i;
      return queues[static_cast<std::size_t>(i)];
    }
  if (used >= kMaxQueues) return nullptr;
  Queue* q = queues[static_cast<std::size_t>(used)];
  q->id = id;
  q->count = 0;
  index = used++;
  return q;
}
void ParameterChanges::Clear() {
  used = 0;
}
bool ParameterChanges::Add(ParamID id, int32 offset, double normalised) {
  int32 index = 0;
  IParamValueQueue* q = addParameterData(id, index);
  int32 point = 0;
  return q && q->addPoint(offset, normalised, point) == kResultOk;
}

// ---- Plugin ----

bool Plugin::Create(const Module& module, const Uid& cid, HostApplication* host, std::string& error) {
  Destroy();
  if (!module.Factory()) {
    error = "no module loaded";
    return false;
  }
  if (module.Factory3() && host) module.Factory3()->setHostContext(host);
  void* obj = nullptr;
  if (module.Factory()->createInstance(cid.data(), IComponent::iid.data(), &obj) != kResultOk || !obj) {
    error = "the factory could not create the class";
    return false;
  }
  component = static_cast<IComponent*>(obj);
  if (component->initialize(host) != kResultOk) {
    error = "initialize failed";
    Destroy();
    return false;
  }
  initialized = true;
  processor = Query<IAudioProcessor>(component);
  if (!processor) {
    error = "the component is no audio processor";
    Destroy();
    return false;
  }
  controller = Query<IEditController>(component);
  if (!controller) {
    error = "the component has no edit controller of its own (split plug-ins are not supported)";
    Destroy();
    return false;
  }
  return true;
}

void Plugin::Destroy() {
  Unprepare();
  if (controller) controller->release();
  controller = nullptr;
  if (processor) processor->release();
  processor = nullptr;
  if (component) {
    if (initialized) component->terminate();
    component->release();
  }
  component = nullptr;
  initialized = false;
}

std::vector<ParamInfo> Plugin::Parameters() const {
  std::vector<ParamInfo> out;
  if (!controller) return out;
  const int32 n = controller->getParameterCount();
  for (int32 i = 0; i < n; ++i) {
    ParameterInfo info{};
    if (controller->getParameterInfo(i, info) != kResultOk) continue;
    ParamInfo p;
    p.id = info.id;
    p.title = Utf16ToUtf8(info.title, 128);
    p.units = Utf16ToUtf8(info.units, 128);
    p.stepCount = info.stepCount;
    p.defaultNormalised = info.defaultNormalizedValue;
    p.flags = info.flags;
    out.push_back(std::move(p));
  }
  return out;
}

// Titles win over indices: a parameter titled "3" is found before the one at index 3. The result
// is a position in Parameters(), not a ParamID.
int Plugin::FindParameter(const std::string& nameOrIndex) const {
  const auto params = Parameters();
  for (std::size_t i = 0; i < params.size(); ++i)
    if (params[i].title == nameOrIndex) return static_cast<int>(i);
  int idx = -1;
  const auto r = std::from_chars(nameOrIndex.data(), nameOrIndex.data() + nameOrIndex.size(), idx);
  // The whole text must be a number within the list, so "3x" and "-1" are both rejected.
  if (r.ec == std::errc() && r.ptr == nameOrIndex.data() + nameOrIndex.size() && idx >= 0 &&
      idx < static_cast<int>(params.size()))
    return idx;
  return -1;
}

std::string Plugin::DisplayText(ParamID id, double normalised) const {
  String128 s{};
  if (!controller || controller->getParamStringByValue(id, normalised, s) != kResultOk) return {};
  return Utf16ToUtf8(s, 128);
}

bool Plugin::Prepare(int channels, double sampleRate, int maxBlock, int sampleSize, int processMode,
                     std::string& error) {
  if (!processor) {
    error = "no plug-in";
    return false;
  }
  Unprepare();
  SpeakerArrangement arr = channels == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo;
  SpeakerArrangement in = arr, out = arr;
  if (processor->setBusArrangements(&in, 1, &out, 1) != kResultTrue) {
    error = "the plug-in refused " + std::to_string(channels) + " channel(s)";
    return false;
  }
  if (processor->canProcessSampleSize(sampleSize) != kResultTrue) {
    error = sampleSize == kSample64 ? "the plug-in cannot process 64-bit samples"
                                    : "the plug-in cannot process 32-bit samples";
    return false;
  }
  component->activateBus(kAudio, kInput, 0, 1);
  component->activateBus(kAudio, kOutput, 0, 1);
  ProcessSetup setup{processMode, sampleSize, maxBlock, sampleRate};
  if (processor->setupProcessing(setup) != kResultOk) {
    error = "setupProcessing failed";
    return false;
  }
  if (component->setActive(1) != kResultOk) {
    error = "setActive failed";
    return false;
  }
  active = true;
  currentProcessMode = processMode;
  processor->setProcessing(1);
  return true;
}

void Plugin::Unprepare() {
  if (!active) return;
  processor->setProcessing(0);
  component->setActive(0);
  active = false;
}

template <typename Sample>
bool Plugin::Process(Sample** in, Sample** out, int channels, int frames, ParameterChanges* changes, int32 sampleSize) {
  if (!processor) return false;
  AudioBusBuffers inBus{};
  AudioBusBuffers outBus{};
  inBus.numChannels = channels;
  outBus.numChannels = channels;
  if constexpr (sizeof(Sample) == 8) {
    inBus.channelBuffers64 = in;
    outBus.channelBuffers64 = out;
  } else {
    inBus.channelBuffers32 = in;
    outBus.channelBuffers32 = out;
  }
  ProcessData data{};
  data.processMode = currentProcessMode;
  data.symbolicSampleSize = sampleSize;
  data.numSamples = frames;
  data.numInputs = 1;
  data.numOutputs = 1;
  data.inputs = &inBus;
  data.outputs = &outBus;
  data.inputParameterChanges = changes;
  return processor->process(data) == kResultOk;
}

bool Plugin::Process32(float** in, float** out, int channels, int frames, ParameterChanges* changes) {
  return Process(in, out, channels, frames, changes, kSample32);
}
bool Plugin::Process64(double** in, double** out, int channels, int frames, ParameterChanges* changes) {
  return Process(in, out, channels, frames, changes, kSample64);
}

bool Plugin::GetState(std::vector<std::uint8_t>& bytes) const {
  if (!component) return false;
  auto* s = new MemoryStream();
  const bool ok = component->getState(s) == kResultOk;
  if (ok) bytes = s->Bytes();
  s->release();
  return ok;
}

bool Plugin::SetState(const std::vector<std::uint8_t>& bytes) const {
  if (!component) return false;
  auto* s = new MemoryStream(bytes);
  bool ok = component->setState(s) == kResultOk;
  if (ok && controller) {
    s->Rewind();
    controller->setComponentState(s);
  }
  s->release();
  return ok;
}

bool Module::AdoptFactory(IPluginFactory* factory, std::string& error) {
  pluginFactory = factory;
  if (!pluginFactory) {
    error = "GetPluginFactory of " + binaryPath + " returned no factory";
    Unload();
    return false;
  }
  // Weak references: the factory's own reference keeps them.
  pluginFactory2 = Query<IPluginFactory2>(pluginFactory);
  if (pluginFactory2) pluginFactory2->release();
  pluginFactory3 = Query<IPluginFactory3>(pluginFactory);
  if (pluginFactory3) pluginFactory3->release();
  return true;
}

void Module::ReleaseFactory() {
  if (pluginFactory) pluginFactory->release();
  pluginFactory = nullptr;
  pluginFactory2 = nullptr;
  pluginFactory3 = nullptr;
}

}  // namespace vst3host
