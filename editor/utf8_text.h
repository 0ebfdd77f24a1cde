// Shortening UTF-8 labels by whole characters.
#pragma once

#include <string>

namespace ondivale_panel {

// Removes exactly the last UTF-8 character: its continuation bytes, then the byte that leads it.
inline void DropLastCharacter(std::string& s) {
  unsigned char last = 0;
  do {
    last = static_cast<unsigned char>(s.back());
    s.pop_back();
  } while (!s.empty() && (last & 0xC0) == 0x80);
}

}  // namespace ondivale_panel
