// Files embedded in the module (fonts, the logo), found by name.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace iplug::igraphics {

struct IResource {
  std::string_view name;
  const unsigned char* data = nullptr;
  std::size_t size = 0;
};

using ResourceTable = std::span<const IResource>;

}  // namespace iplug::igraphics
