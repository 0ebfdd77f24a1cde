#pragma once
// Our own declarations of the VST 3 binary interface: the interfaces (pure virtual classes whose
// vtable slot order is the contract), the structures (natural alignment, sizes checked below), the
// result codes and the constants this project uses. Method names follow the published interface
// where they do not clash; the ABI depends only on slot positions.
//
// Rules kept throughout: no virtual destructors in interfaces (they would add slots), no overloaded
// virtual names, one base per interface, FUnknown at the root.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(_WIN32)
// The calling convention is part of the contract on 32-bit x86, where a mismatch would corrupt the
// stack; 64-bit Windows has one convention and ignores the keyword.
#define VST3_API __stdcall
#else
#define VST3_API
#endif

namespace iplug::vst3 {

using int8 = std::int8_t;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using tresult = int32;
using TBool = uint8;
using char8 = char;
using char16 = char16_t;
using TChar = char16_t;
using FIDString = const char*;
using TUID = char[16];
using String128 = TChar[128];
using ParamID = uint32;
using ParamValue = double;
using SampleRate = double;
using TSamples = int64;
using SpeakerArrangement = uint64;
using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using UnitID = int32;
using TQuarterNotes = double;

// Result codes: small integers on Linux and macOS, HRESULT values on Windows.
inline constexpr tresult kResultOk = 0;
// Same value as kResultOk, so a yes/no answer and a plain success can be tested alike.
inline constexpr tresult kResultTrue = 0;
// Not negative, so a sign test in the HRESULT style would take it for success. Compare with
// kResultOk instead.
inline constexpr tresult kResultFalse = 1;
#if defined(_WIN32)
// The hexadecimal values have the top bit set, so after the cast these codes are negative, as
// failing HRESULTs are.
inline constexpr tresult kNoInterface = static_cast<tresult>(0x80004002u);
inline constexpr tresult kInvalidArgument = static_cast<tresult>(0x80070057u);
inline constexpr tresult kNotImplemented = static_cast<tresult>(0x80004001u);
inline constexpr tresult kInternalError = static_cast<tresult>(0x80004005u);
inline constexpr tresult kNotInitialized = static_cast<tresult>(0x8000FFFFu);
inline constexpr tresult kOutOfMemory = static_cast<tresult>(0x8007000Eu);
#else
// The values differ from the Windows branch in sign and size, so code has to use the names and
// must not store or compare raw numbers across platforms.
inline constexpr tresult kNoInterface = -1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotImplemented = 3;
inline constexpr tresult kInternalError = 4;
inline constexpr tresult kNotInitialized = 5;
inline constexpr tresult kOutOfMemory = 6;
#endif

// A 16-byte interface or class identifier built from its four 32-bit words. Linux and macOS keep
// the words big-endian; Windows lays the first eight bytes out in GUID order (Data1 little-endian
// uint32, Data2 and Data3 little-endian uint16). The text form (32 hex digits of the words) is the
// same everywhere, so projects move between platforms.
struct Uid {
  // Raw bytes with no terminator. They may contain zeros, so string functions must not be used on
  // them.
  std::array<char, 16> bytes{};

  // Being constexpr, this lets each interface hold its iid as a compile-time constant, with no
  // start-up order to worry about.
  static constexpr Uid FromWords(uint32 l1, uint32 l2, uint32 l3, uint32 l4) {
    Uid u;
    // Writes one word with its highest byte first. The Windows branch needs it for the last two
    // words only, because the GUID order affects just the first eight bytes.
    auto put = [&u](int at, uint32 w) {
      u.bytes[static_cast<std::size_t>(at)] = static_cast<char>((w >> 24) & 0xFF);
      u.bytes[static_cast<std::size_t>(at + 1)] = static_cast<char>((w >> 16) & 0xFF);
      u.bytes[static_cast<std::size_t>(at + 2)] = static_cast<char>((w >> 8) & 0xFF);
      u.bytes[static_cast<std::size_t>(at + 3)] = static_cast<char>(w & 0xFF);
    };
#if defined(_WIN32)
    // For the words 0x42043F99 and 0xB7DA453C this branch stores 99 3F 04 42 DA B7 3C 45, while
    // the other branch stores 42 04 3F 99 B7 DA 45 3C. The second word is swapped within each
    // 16-bit half, not as a whole.
    u.bytes[0] = static_cast<char>(l1 & 0xFF);
    u.bytes[1] = static_cast<char>((l1 >> 8) & 0xFF);
    u.bytes[2] = static_cast<char>((l1 >> 16) & 0xFF);
    u.bytes[3] = static_cast<char>((l1 >> 24) & 0xFF);
    u.bytes[4] = static_cast<char>((l2 >> 16) & 0xFF);
    u.bytes[5] = static_cast<char>((l2 >> 24) & 0xFF);
    u.bytes[6] = static_cast<char>(l2 & 0xFF);
    u.bytes[7] = static_cast<char>((l2 >> 8) & 0xFF);
#else
    put(0, l1);
    put(4, l2);
#endif
    put(8, l3);
    put(12, l4);
    return u;
  }

  const char* data() const {
    return bytes.data();
  }
  bool Matches(const void* other) const {
    return other && std::memcmp(bytes.data(), other, 16) == 0;
  }
};

// Root of each interface here. Its three methods take vtable slots 0 to 2, so the first method of
// a directly derived interface sits in slot 3.
class FUnknown {
 public:
  // On success the pointer in obj carries a reference that the caller has to release.
  virtual tresult VST3_API queryInterface(const TUID queried, void** obj) = 0;
  virtual uint32 VST3_API addRef() = 0;
  // Returns the count left after the call. Once it reaches zero the pointer must not be used
  // again.
  virtual uint32 VST3_API release() = 0;
  static constexpr Uid iid = Uid::FromWords(0x00000000, 0x00000000, 0xC0000000, 0x00000046);

 protected:
  // Protected and non-virtual: deleting through an interface pointer does not compile, which
  // leaves release as the way to end an object's life, and no vtable slot is added. The derived
  // interfaces repeat the pattern.
  ~FUnknown() = default;
};

// Base of both IComponent and IEditController. A class that implements both therefore holds two
// IPluginBase subobjects, and one initialize override fills the slot in each.
class IPluginBase : public FUnknown {
 public:
  virtual tresult VST3_API initialize(FUnknown* context) = 0;
  virtual tresult VST3_API terminate() = 0;
  static constexpr Uid iid = Uid::FromWords(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);

 protected:
  ~IPluginBase() = default;
};

// ---- factory -------------------------------------------------------------------------------

struct PFactoryInfo {
  enum { kNameSize = 64, kURLSize = 256, kEmailSize = 128 };
  enum FactoryFlags {
    kNoFlags = 0,
    kClassesDiscardable = 1,
    kLicenseCheck = 2,
    kComponentNonDiscardable = 8,
    kUnicode = 16
  };
  char8 vendor[kNameSize];
  char8 url[kURLSize];
  char8 email[kEmailSize];
  int32 flags;
};

// The sizes add up without padding: 16 + 4 + 32 + 64 = 116 bytes.
struct PClassInfo {
  enum { kCategorySize = 32, kNameSize = 64 };
  static constexpr int32 kManyInstances = 0x7FFFFFFF;
  // The 16 raw identifier bytes, not text.
  TUID cid;
  int32 cardinality;
  char8 category[kCategorySize];
  char8 name[kNameSize];
};

// Starts with the same four fields as PClassInfo, in the same order, and then adds the longer
// description.
struct PClassInfo2 {
  enum { kVendorSize = 64, kVersionSize = 64, kSubCategoriesSize = 128 };
  TUID cid;
  int32 cardinality;
  char8 category[PClassInfo::kCategorySize];
  char8 name[PClassInfo::kNameSize];
  uint32 classFlags;
  char8 subCategories[kSubCategoriesSize];
  char8 vendor[kVendorSize];
  char8 version[kVersionSize];
  char8 sdkVersion[kVersionSize];
};

// The wide variant of PClassInfo2. Name, vendor and the two versions become UTF-16, while category
// and subCategories stay 8-bit. The array lengths count characters, so the 64-character name takes
// 128 bytes.
struct PClassInfoW {
  TUID cid;
  int32 cardinality;
  char8 category[PClassInfo::kCategorySize];
  char16 name[PClassInfo::kNameSize];
  uint32 classFlags;
  char8 subCategories[PClassInfo2::kSubCategoriesSize];
  char16 vendor[PClassInfo2::kVendorSize];
  char16 version[PClassInfo2::kVersionSize];
  char16 sdkVersion[PClassInfo2::kVersionSize];
};

enum ComponentFlags : uint32 { kDistributable = 1, kSimpleModeSupported = 2 };

// Later factory versions derive from this one and append their methods, so a pointer to
// IPluginFactory3 also serves a caller that knows just these slots.
class IPluginFactory : public FUnknown {
 public:
  virtual tresult VST3_API getFactoryInfo(PFactoryInfo* info) = 0;
  virtual int32 VST3_API countClasses() = 0;
  virtual tresult VST3_API getClassInfo(int32 index, PClassInfo* info) = 0;
  // Despite the string type, cid points at 16 raw identifier bytes, and so does interfaceId.
  // Neither may be measured or copied as a C string.
  virtual tresult VST3_API createInstance(FIDString cid, FIDString interfaceId, void** obj) = 0;
  static constexpr Uid iid = Uid::FromWords(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);

 protected:
  ~IPluginFactory() = default;
};

class IPluginFactory2 : public IPluginFactory {
 public:
  virtual tresult VST3_API getClassInfo2(int32 index, PClassInfo2* info) = 0;
  static constexpr Uid iid = Uid::FromWords(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);

 protected:
  ~IPluginFactory2() = default;
};

// Adds slots 8 and 9 behind the single slot 7 of IPluginFactory2. Their order must stay as it is.
class IPluginFactory3 : public IPluginFactory2 {
 public:
  virtual tresult VST3_API getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
  virtual tresult VST3_API setHostContext(FUnknown* context) = 0;
  static constexpr Uid iid = Uid::FromWords(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);

 protected:
  ~IPluginFactory3() = default;
};

// ---- streams and attributes ---------------------------------------------------------------------

class IBStream : public FUnknown {
 public:
  enum IStreamSeekMode { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };
  // A call may deliver fewer bytes than asked for, so callers look at numBytesRead and repeat.
  virtual tresult VST3_API read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
  // The buffer is not const in this signature, although it is data to be written; callers with
  // const data need a cast.
  virtual tresult VST3_API write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
  virtual tresult VST3_API seek(int64 pos, int32 mode, int64* result) = 0;
  virtual tresult VST3_API tell(int64* pos) = 0;
  static constexpr Uid iid = Uid::FromWords(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);

 protected:
  ~IBStream() = default;
};

// Values are looked up by a text key, and the result code says whether the value was delivered.
class IAttributeList : public FUnknown {
 public:
  using AttrID = const char*;
  virtual tresult VST3_API setInt(AttrID id, int64 value) = 0;
  virtual tresult VST3_API getInt(AttrID id, int64& value) = 0;
  virtual tresult VST3_API setFloat(AttrID id, double value) = 0;
  virtual tresult VST3_API getFloat(AttrID id, double& value) = 0;
  virtual tresult VST3_API setString(AttrID id, const TChar* string) = 0;
  // The size is in bytes, not characters: a String128 is passed as 256.
  virtual tresult VST3_API getString(AttrID id, TChar* string, uint32 sizeInBytes) = 0;
  virtual tresult VST3_API setBinary(AttrID id, const void* data, uint32 sizeInBytes) = 0;
  virtual tresult VST3_API getBinary(AttrID id, const void*& data, uint32& sizeInBytes) = 0;
  static constexpr Uid iid = Uid::FromWords(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4);

 protected:
  ~IAttributeList() = default;
};

class IHostApplication : public FUnknown {
 public:
  // An array parameter is really a pointer, so the callee cannot see the length and has to keep to
  // 128 UTF-16 units, terminator included.
  virtual tresult VST3_API getName(String128 name) = 0;
  virtual tresult VST3_API createInstance(TUID cid, TUID interfaceId, void** obj) = 0;
  static constexpr Uid iid = Uid::FromWords(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);

 protected:
  ~IHostApplication() = default;
};

// ---- component and processor ---------------------------------------------------------------------

enum MediaTypes : int32 { kAudio = 0, kEvent = 1 };
enum BusDirections : int32 { kInput = 0, kOutput = 1 };
enum BusTypes : int32 { kMain = 0, kAux = 1 };
enum BusFlags : uint32 { kDefaultActive = 1, kIsControlVoltage = 2 };
enum ProcessModes : int32 { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
// Selects which member of the union in AudioBusBuffers is valid.
enum SymbolicSampleSizes : int32 { kSample32 = 0, kSample64 = 1 };

namespace SpeakerArr {
inline constexpr SpeakerArrangement kEmpty = 0;
// Arrangements are bit sets with one bit per speaker. Mono has a bit of its own and is not half of
// kStereo, which has two bits set, so layouts are compared as whole values.
inline constexpr SpeakerArrangement kMono = 1u << 19;
inline constexpr SpeakerArrangement kStereo = 3;
}  // namespace SpeakerArr

struct BusInfo {
  MediaType mediaType;
  BusDirection direction;
  int32 channelCount;
  String128 name;
  BusType busType;
  uint32 flags;
};

struct RoutingInfo {
  MediaType mediaType;
  int32 busIndex;
  int32 channel;
};

// Continues after the IPluginBase slots, so getControllerClassId is slot 5, and setState and
// getState are slots 12 and 13.
class IComponent : public IPluginBase {
 public:
  virtual tresult VST3_API getControllerClassId(TUID classId) = 0;
  virtual tresult VST3_API setIoMode(IoMode mode) = 0;
  virtual int32 VST3_API getBusCount(MediaType type, BusDirection dir) = 0;
  // The bus is addressed by type, direction and index together; the index counts from zero within
  // that type and direction.
  virtual tresult VST3_API getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) = 0;
  virtual tresult VST3_API getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
  virtual tresult VST3_API activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;
  virtual tresult VST3_API setActive(TBool state) = 0;
  virtual tresult VST3_API setState(IBStream* state) = 0;
  virtual tresult VST3_API getState(IBStream* state) = 0;
  static constexpr Uid iid = Uid::FromWords(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);

 protected:
  ~IComponent() = default;
};

// Three int32 fields take 12 bytes, then 4 bytes of padding bring sampleRate to offset 16, which
// gives 24 in all.
struct ProcessSetup {
  int32 processMode;
  int32 symbolicSampleSize;
  int32 maxSamplesPerBlock;
  SampleRate sampleRate;
};

struct AudioBusBuffers {
  int32 numChannels;
  uint64 silenceFlags;
  // Both members share one pointer. The structure does not say which applies; symbolicSampleSize
  // in ProcessData does.
  union {
    float** channelBuffers32;
    double** channelBuffers64;
  };
};

// The automation points of one parameter within one block, with sample offsets counted from the
// start of that block.
class IParamValueQueue : public FUnknown {
 public:
  virtual ParamID VST3_API getParameterId() = 0;
  virtual int32 VST3_API getPointCount() = 0;
  // Valid indices run from 0 to getPointCount() - 1; the last one is the latest point.
  virtual tresult VST3_API getPoint(int32 index, int32& sampleOffset, ParamValue& value) = 0;
  virtual tresult VST3_API addPoint(int32 sampleOffset, ParamValue value, int32& index) = 0;
  static constexpr Uid iid = Uid::FromWords(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);

 protected:
  ~IParamValueQueue() = default;
};

class IParameterChanges : public FUnknown {
 public:
  virtual int32 VST3_API getParameterCount() = 0;
  // The returned queue is borrowed: the caller does not release it and must not keep it after the
  // process call.
  virtual IParamValueQueue* VST3_API getParameterData(int32 index) = 0;
  virtual IParamValueQueue* VST3_API addParameterData(const ParamID& id, int32& index) = 0;
  static constexpr Uid iid = Uid::FromWords(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);

 protected:
  ~IParameterChanges() = default;
};

class IEventList;       // not used by an effect without event buses
struct ProcessContext;  // not read: the plug-in asks for no process-context fields

// Five int32 fields take 20 bytes, 4 bytes of padding follow, and seven pointers complete the 80
// bytes on a 64-bit target. The pointers can be null, so they are checked before use.
struct ProcessData {
  int32 processMode;
  int32 symbolicSampleSize;
  int32 numSamples;
  int32 numInputs;
  int32 numOutputs;
  AudioBusBuffers* inputs;
  AudioBusBuffers* outputs;
  IParameterChanges* inputParameterChanges;
  IParameterChanges* outputParameterChanges;
  IEventList* inputEvents;
  IEventList* outputEvents;
  ProcessContext* processContext;
};

class IAudioProcessor : public FUnknown {
 public:
  virtual tresult VST3_API setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                              int32 numOuts) = 0;
  virtual tresult VST3_API getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
  virtual tresult VST3_API canProcessSampleSize(int32 symbolicSampleSize) = 0;
  virtual uint32 VST3_API getLatencySamples() = 0;
  virtual tresult VST3_API setupProcessing(ProcessSetup& setup) = 0;
  virtual tresult VST3_API setProcessing(TBool state) = 0;
  virtual tresult VST3_API process(ProcessData& data) = 0;
  virtual uint32 VST3_API getTailSamples() = 0;
  static constexpr Uid iid = Uid::FromWords(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);

 protected:
  ~IAudioProcessor() = default;
};

// Lets a host ask which ProcessContext fields it has to fill. The answer is a bit mask, and zero
// asks for none.
class IProcessContextRequirements : public FUnknown {
 public:
  virtual uint32 VST3_API getProcessContextRequirements() = 0;
  static constexpr Uid iid = Uid::FromWords(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);

 protected:
  ~IProcessContextRequirements() = default;
};

// ---- edit controller --------------------------------------------------------------------------

struct ParameterInfo {
  enum ParameterFlags : int32 {
    kNoFlags = 0,
    kCanAutomate = 1,
    kIsReadOnly = 2,
    kIsWrapAround = 4,
    kIsList = 8,
    kIsHidden = 16,
    // The bits are combined with |, and this one and the next lie well above the others, so the
    // values cannot be derived by counting on.
    kIsProgramChange = 1 << 15,
    kIsBypass = 1 << 16
  };
  // The caller's handle for the parameter in all later calls. It need not equal the index used to
  // list it.
  ParamID id;
  String128 title;
  String128 shortTitle;
  String128 units;
  // Number of steps, not of values: 0 means continuous, 1 means a switch with two values, and n
  // gives n + 1 values.
  int32 stepCount;
  // The id and three strings end at byte 772; 4 bytes of padding move this double to 776, as
  // asserted below.
  ParamValue defaultNormalizedValue;
  UnitID unitId;
  int32 flags;
};

enum RestartFlags : int32 { kReloadComponent = 1, kIoChanged = 2, kParamValuesChanged = 4, kLatencyChanged = 8 };

// Implemented by the host. An edit made in the plug-in is reported as beginEdit, any number of
// performEdit calls, then endEdit for the same id, so that the host can treat it as one gesture.
class IComponentHandler : public FUnknown {
 public:
  virtual tresult VST3_API beginEdit(ParamID id) = 0;
  virtual tresult VST3_API performEdit(ParamID id, ParamValue valueNormalized) = 0;
  virtual tresult VST3_API endEdit(ParamID id) = 0;
  virtual tresult VST3_API restartComponent(int32 flags) = 0;
  static constexpr Uid iid = Uid::FromWords(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);

 protected:
  ~IComponentHandler() = default;
};

class IPlugView;

// The controller's own state pair (slots 6 and 7) carries different C++ names from
// IComponent::setState/getState so that one object can implement both without one method
// overriding both slots.
class IEditController : public IPluginBase {
 public:
  virtual tresult VST3_API setComponentState(IBStream* state) = 0;
  virtual tresult VST3_API setControllerState(IBStream* state) = 0;
  virtual tresult VST3_API getControllerState(IBStream* state) = 0;
  virtual int32 VST3_API getParameterCount() = 0;
  virtual tresult VST3_API getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0;
  // The string has room for 128 UTF-16 units, and the length is not passed along.
  virtual tresult VST3_API getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) = 0;
  virtual tresult VST3_API getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) = 0;
  // Normalized values lie in 0 to 1, plain values in the parameter's own range; this method and
  // the next convert between them.
  virtual ParamValue VST3_API normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
  virtual ParamValue VST3_API plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
  virtual ParamValue VST3_API getParamNormalized(ParamID id) = 0;
  virtual tresult VST3_API setParamNormalized(ParamID id, ParamValue value) = 0;
  virtual tresult VST3_API setComponentHandler(IComponentHandler* handler) = 0;
  virtual IPlugView* VST3_API createView(FIDString name) = 0;
  static constexpr Uid iid = Uid::FromWords(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);

 protected:
  ~IEditController() = default;
};

// Asked for by hosts of split plug-ins; a single component refuses it so that nothing tries to
// connect the object to itself.
struct IConnectionPointId {
  // Holds the identifier alone, enough to recognise the request without declaring an interface
  // that nothing here implements.
  static constexpr Uid iid = Uid::FromWords(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
};

namespace ChannelContext {
class IInfoListener : public FUnknown {
 public:
  virtual tresult VST3_API setChannelContextInfos(IAttributeList* list) = 0;
  static constexpr Uid iid = Uid::FromWords(0x0F194781, 0x8D984ADA, 0xBBA0C1EF, 0xC011D8D0);

 protected:
  ~IInfoListener() = default;
};
// Attribute keys of the channel context.
inline constexpr const char* kChannelNameKey = "channel name";
inline constexpr const char* kChannelColorKey = "channel color";
inline constexpr const char* kChannelIndexKey = "channel index";
}  // namespace ChannelContext

// ---- editor view ------------------------------------------------------------------------------

struct ViewRect {
  int32 left;
  int32 top;
  int32 right;
  int32 bottom;
};

class IPlugFrame;

// Implemented by the plug-in. Drawing belongs to the time between attached and removed, because
// the parent window is valid just for that span.
class IPlugView : public FUnknown {
 public:
  virtual tresult VST3_API isPlatformTypeSupported(FIDString type) = 0;
  // The real type behind parent depends on the type string, so the string has to be checked before
  // the pointer is cast.
  virtual tresult VST3_API attached(void* parent, FIDString type) = 0;
  virtual tresult VST3_API removed() = 0;
  virtual tresult VST3_API onWheel(float distance) = 0;
  virtual tresult VST3_API onKeyDown(char16 key, int16 keyCode, int16 modifiers) = 0;
  virtual tresult VST3_API onKeyUp(char16 key, int16 keyCode, int16 modifiers) = 0;
  virtual tresult VST3_API getSize(ViewRect* size) = 0;
  virtual tresult VST3_API onSize(ViewRect* newSize) = 0;
  virtual tresult VST3_API onFocus(TBool state) = 0;
  virtual tresult VST3_API setFrame(IPlugFrame* frame) = 0;
  virtual tresult VST3_API canResize() = 0;
  // The rectangle goes both ways: the view may change it in place to a size it accepts.
  virtual tresult VST3_API checkSizeConstraint(ViewRect* rect) = 0;
  static constexpr Uid iid = Uid::FromWords(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);

 protected:
  ~IPlugView() = default;
};

// The host's side of the editor, handed to the view through setFrame; the view uses it to ask for
// a new size.
class IPlugFrame : public FUnknown {
 public:
  virtual tresult VST3_API resizeView(IPlugView* view, ViewRect* newSize) = 0;
  static constexpr Uid iid = Uid::FromWords(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);

 protected:
  ~IPlugFrame() = default;
};

class IPlugViewContentScaleSupport : public FUnknown {
 public:
  virtual tresult VST3_API setContentScaleFactor(float factor) = 0;
  static constexpr Uid iid = Uid::FromWords(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F);

 protected:
  ~IPlugViewContentScaleSupport() = default;
};

// These names are compared by content. The host's copy lives in another binary, so comparing the
// pointers would fail.
inline constexpr const char* kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";
inline constexpr const char* kPlatformTypeHWND = "HWND";
inline constexpr const char* kEditorViewType = "editor";

// ---- Linux run loop -------------------------------------------------------------------------------

namespace Linux {
using FileDescriptor = int;
using TimerInterval = uint64;

class IEventHandler : public FUnknown {
 public:
  virtual void VST3_API onFDIsSet(FileDescriptor fd) = 0;
  static constexpr Uid iid = Uid::FromWords(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);

 protected:
  ~IEventHandler() = default;
};

class ITimerHandler : public FUnknown {
 public:
  virtual void VST3_API onTimer() = 0;
  static constexpr Uid iid = Uid::FromWords(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);

 protected:
  ~ITimerHandler() = default;
};

// Lets the host's own loop deliver file descriptor events and timer ticks to the plug-in. Each
// registered handler has to be unregistered before it goes away, or the loop would call a dead
// object.
class IRunLoop : public FUnknown {
 public:
  virtual tresult VST3_API registerEventHandler(IEventHandler* handler, FileDescriptor fd) = 0;
  virtual tresult VST3_API unregisterEventHandler(IEventHandler* handler) = 0;
  virtual tresult VST3_API registerTimer(ITimerHandler* handler, TimerInterval milliseconds) = 0;
  virtual tresult VST3_API unregisterTimer(ITimerHandler* handler) = 0;
  static constexpr Uid iid = Uid::FromWords(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);

 protected:
  ~IRunLoop() = default;
};
}  // namespace Linux

// ---- constants ------------------------------------------------------------------------------

inline constexpr const char* kVstAudioEffectClass = "Audio Module Class";
// The largest ParamID, so ids counted up from zero do not meet it.
inline constexpr ParamID kNoParamId = 0xFFFFFFFF;
inline constexpr UnitID kRootUnitId = 0;

// Layouts the host relies on (natural alignment; identical on Linux x86_64 and Windows x64).
static_assert(sizeof(PFactoryInfo) == 452);
// A failure here means that a field, an array length or the packing changed. Correct the
// structure, not the number, because the host was built with these sizes.
static_assert(sizeof(PClassInfo) == 116);
static_assert(sizeof(PClassInfo2) == 440);
static_assert(sizeof(PClassInfoW) == 696);
static_assert(sizeof(BusInfo) == 276);
static_assert(sizeof(RoutingInfo) == 12);
static_assert(sizeof(ProcessSetup) == 24);
static_assert(sizeof(AudioBusBuffers) == 24);
static_assert(sizeof(ProcessData) == 80);
static_assert(sizeof(ParameterInfo) == 792);
static_assert(offsetof(ParameterInfo, defaultNormalizedValue) == 776);
static_assert(offsetof(ParameterInfo, flags) == 788);
static_assert(sizeof(ViewRect) == 16);

}  // namespace iplug::vst3
