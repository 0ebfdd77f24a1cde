#pragma once
// The reference count of every object this code hands across the VST 3 boundary, written once.
// An object starts with one reference (its creator's); every successful queryInterface hands the
// caller one more. Hosts add and release references from several threads, so the count is atomic:
// an increment needs no ordering, the last decrement must see every earlier write to the object
// before it is freed.

#include <atomic>

#include "framework/vst3/abi.h"

namespace iplug::vst3 {

// Implements FUnknown's addRef and release for all the listed interfaces at once (one final
// overrider serves every base's slot) and offers queryInterface helpers. The object is freed by
// its last release.
template <typename... Interfaces>
class RefCounted : public Interfaces... {
 public:
  RefCounted() = default;
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;
  virtual ~RefCounted() = default;

  uint32 VST3_API addRef() override { return mRefs.fetch_add(1, std::memory_order_relaxed) + 1; }
  uint32 VST3_API release() override {
    const uint32 left = mRefs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

  // For checks that an object was handed back as often as it was taken.
  uint32 RefCount() const { return mRefs.load(std::memory_order_acquire); }

 protected:
  // Ends a queryInterface: hands out `found` (this object already converted to the interface
  // asked for, which is not `this` under multiple inheritance) with one reference, or reports
  // that the object offers no such interface.
  tresult Hand(void* found, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = found;
    if (!found) return kNoInterface;
    addRef();
    return kResultOk;
  }

  // queryInterface over a list of interfaces this object derives from; FUnknown is answered with
  // the first of them.
  template <typename First, typename... More>
  tresult Answer(const TUID requested, void** obj) {
    void* found = nullptr;
    if (FUnknown::iid.Matches(requested) || First::iid.Matches(requested))
      found = static_cast<First*>(this);
    else
      static_cast<void>(((More::iid.Matches(requested) && (found = static_cast<More*>(this)) != nullptr) || ...));
    return Hand(found, obj);
  }

 private:
  std::atomic<uint32> mRefs{1};
};

}  // namespace iplug::vst3
