// A loaded SVG image. Copies share the parsed document. Not valid when the resource was
// missing, unreadable or zero-sized.
#pragma once

#include <memory>

namespace iplug::igraphics {

class ISVG {
 public:
  struct Impl;

  ISVG() = default;
  explicit ISVG(std::shared_ptr<Impl> impl);

  bool IsValid() const { return mImpl != nullptr; }
  explicit operator bool() const { return IsValid(); }
  // Intrinsic size in pixels at the dots per inch it was loaded with.
  float W() const;
  float H() const;
  Impl* GetImpl() const { return mImpl.get(); }

 private:
  std::shared_ptr<Impl> mImpl;
};

}  // namespace iplug::igraphics
