// The longest name a preset or a target can have. Names come from typed text, preset and target
// files and saved states, and any of them may carry a name far longer than a person would type
// (a damaged or hostile file, a host project with a million-character name); every place a name
// enters cuts it here, so nothing later has to cope with such a name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ondivale::userfiles {

// Characters, not bytes: 256 characters of any script, far beyond what fits on the preset bar or
// the target chip, and at most 1,024 bytes of UTF-8.
inline constexpr std::size_t kMaxNameCharacters = 256;

// The name cut after its first kMaxNameCharacters characters, on a character boundary: a
// character is a byte that is no UTF-8 continuation byte (10xxxxxx) with the continuation bytes
// that follow it (continuation bytes at the very start make the first one). A shorter name is
// returned unchanged.
inline std::string BoundedName(std::string_view name) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if ((static_cast<unsigned char>(name[i]) & 0xC0) != 0x80 && i > 0 && ++characters == kMaxNameCharacters) {
      return std::string(name.substr(0, i));
    }
  }
  return std::string(name);
}

}  // namespace ondivale::userfiles
