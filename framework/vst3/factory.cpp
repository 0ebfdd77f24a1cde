#include "framework/vst3/factory.h"

#include <cstring>
#include <mutex>
#include <string_view>
#include <type_traits>

#include "framework/vst3/ref_counted.h"
#include "framework/vst3/utf16.h"

namespace iplug::vst3 {
namespace {

class PluginFactory;

// Constant-initialised: no global constructor runs at load.
std::mutex gFactoryMutex;
// Holds no reference of its own: release() clears it when the count reaches zero, so a non-null
// value means a living factory while the mutex is held.
PluginFactory* gFactory = nullptr;

class PluginFactory final : public RefCounted<IPluginFactory3> {
 public:
  PluginFactory(const FactoryDefinition& factory, const ClassDefinition* classes, int32 count)
      : mFactory(factory), mClasses(classes), mCount(classes ? count : 0) {}
  ~PluginFactory() override {
    // Runs inside release, under the factory lock.
    if (gFactory == this) gFactory = nullptr;
    if (mHostContext) mHostContext->release();
  }

  tresult VST3_API queryInterface(const TUID requested, void** obj) override {
    return Answer<IPluginFactory3, IPluginFactory2, IPluginFactory>(requested, obj);
  }
  uint32 VST3_API release() override {
    // Counted under the module's factory lock so that GetPluginFactory never hands out a factory
    // that is being freed.
    std::lock_guard<std::mutex> lock(gFactoryMutex);
    return RefCounted::release();
  }

  tresult VST3_API getFactoryInfo(PFactoryInfo* info) override {
    if (!info) return kInvalidArgument;
    std::memset(info, 0, sizeof *info);
    CopyUtf8(mFactory.vendor ? mFactory.vendor : "", info->vendor, sizeof info->vendor);
    CopyUtf8(mFactory.url ? mFactory.url : "", info->url, sizeof info->url);
    CopyUtf8(mFactory.email ? mFactory.email : "", info->email, sizeof info->email);
    info->flags = mFactory.flags;
    return kResultOk;
  }

  int32 VST3_API countClasses() override { return mCount; }

  tresult VST3_API getClassInfo(int32 index, PClassInfo* info) override {
    const ClassDefinition* c = Class(index);
    if (!c || !info) return kInvalidArgument;
    FillCommon(*c, *info);
    CopyUtf8(Text(c->name), info->name, sizeof info->name);
    return kResultOk;
  }

  tresult VST3_API getClassInfo2(int32 index, PClassInfo2* info) override {
    const ClassDefinition* c = Class(index);
    if (!c || !info) return kInvalidArgument;
    FillCommon(*c, *info);
    CopyUtf8(Text(c->name), info->name, sizeof info->name);
    CopyUtf8(Text(c->vendor), info->vendor, sizeof info->vendor);
    CopyUtf8(Text(c->version), info->version, sizeof info->version);
    CopyUtf8(Text(c->sdkVersion), info->sdkVersion, sizeof info->sdkVersion);
    return kResultOk;
  }

  tresult VST3_API getClassInfoUnicode(int32 index, PClassInfoW* info) override {
    const ClassDefinition* c = Class(index);
    if (!c || !info) return kInvalidArgument;
    FillCommon(*c, *info);
    // These limits are the size constants rather than sizeof, which would count bytes, two for
    // each char16.
    Utf8ToUtf16(Text(c->name), info->name, PClassInfo::kNameSize);
    Utf8ToUtf16(Text(c->vendor), info->vendor, PClassInfo2::kVendorSize);
    Utf8ToUtf16(Text(c->version), info->version, PClassInfo2::kVersionSize);
    Utf8ToUtf16(Text(c->sdkVersion), info->sdkVersion, PClassInfo2::kVersionSize);
    return kResultOk;
  }

  tresult VST3_API createInstance(FIDString cid, FIDString interfaceId, void** obj) override {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (!cid || !interfaceId) return kInvalidArgument;
    for (int32 i = 0; i < mCount; ++i) {
      const ClassDefinition& c = mClasses[i];
      // An entry without a create function is passed over, even if its id matches.
      if (!c.cid.Matches(cid) || !c.create) continue;
      FUnknown* instance = c.create(c.context);
      if (!instance) return kOutOfMemory;
      const tresult r = instance->queryInterface(interfaceId, obj);
      // Drops the creation reference. After a successful query the count goes 1, 2, 1 and the host
      // owns what is left; after a failed one this gives up the instance.
      instance->release();
      if (r != kResultOk) {
        *obj = nullptr;
        return kNoInterface;
      }
      return kResultOk;
    }
    return kNoInterface;
  }

  tresult VST3_API setHostContext(FUnknown* context) override {
    std::lock_guard<std::mutex> lock(mContextMutex);
    // Adding before releasing keeps a context alive when the host passes the same one again: a
    // count of 1 goes to 2 and back to 1.
    if (context) context->addRef();
    if (mHostContext) mHostContext->release();
    mHostContext = context;
    return kResultOk;
  }

  FUnknown* AcquireHostContext() {
    std::lock_guard<std::mutex> lock(mContextMutex);
    if (mHostContext) mHostContext->addRef();
    return mHostContext;
  }

 private:
  // With a count of 2, indexes 0 and 1 give an entry, while -1 and 2 give null.
  const ClassDefinition* Class(int32 index) const { return index >= 0 && index < mCount ? &mClasses[index] : nullptr; }
  // Building a string_view from a null pointer is undefined, so null becomes an empty view.
  static std::string_view Text(const char* s) { return s ? std::string_view(s) : std::string_view(); }

  // The fields every class-information record shares (the text ones are 8-bit in all three).
  template <typename Info>
  static void FillCommon(const ClassDefinition& c, Info& info) {
    std::memset(&info, 0, sizeof info);
    std::memcpy(info.cid, c.cid.data(), 16);
    info.cardinality = c.cardinality;
    CopyUtf8(Text(c.category), info.category, sizeof info.category);
    // The branch must be discarded at compile time, since PClassInfo has no such fields.
    if constexpr (!std::is_same_v<Info, PClassInfo>) {
      info.classFlags = c.classFlags;
      CopyUtf8(Text(c.subCategories), info.subCategories, sizeof info.subCategories);
    }
  }

  // The struct is copied but its strings are not; they stay the caller's, like the class table.
  FactoryDefinition mFactory;
  const ClassDefinition* mClasses;
  int32 mCount;
  std::mutex mContextMutex;
  FUnknown* mHostContext = nullptr;
};

}  // namespace

IPluginFactory* AcquirePluginFactory(const FactoryDefinition& factory, const ClassDefinition* classes, int32 count) {
  std::lock_guard<std::mutex> lock(gFactoryMutex);
  // On later calls the arguments are ignored and the first definitions stay in force.
  if (gFactory) {
    gFactory->addRef();
    return gFactory;
  }
  try {
    // The initial count of 1 is the caller's reference. If construction throws, gFactory stays
    // null and a later call can try again.
    gFactory = new PluginFactory(factory, classes, count);
  } catch (...) {
    return nullptr;
  }
  return gFactory;
}

FUnknown* AcquireFactoryHostContext() {
  std::lock_guard<std::mutex> lock(gFactoryMutex);
  // Holding the factory lock across the call keeps the factory from being freed before the context
  // has its extra reference.
  return gFactory ? gFactory->AcquireHostContext() : nullptr;
}

}  // namespace iplug::vst3
