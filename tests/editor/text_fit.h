// What the editor's text shortening is checked against: the character-by-character rule itself,
// and a measurer whose characters have different widths and which counts its measurements.
#pragma once

#include <string>
#include <string_view>

#include "framework/graphics/canvas.h"
#include "framework/graphics/text_entry.h"

namespace ondivale::editor_testing {

// Each character 1 to 5 units wide by its code point, scaled by the text size; widths add up.
class VariedMeasurer final : public iplug::igraphics::ITextMeasurer {
 public:
  float MeasureText(const iplug::igraphics::IText& text, std::string_view utf8) override {
    ++calls;
    float w = 0.0f;
    for (const char32_t cp : iplug::igraphics::DecodeUtf8(utf8)) w += static_cast<float>(1 + cp % 5);
    return w * text.mSize / 10.0f;
  }
  int calls = 0;
};

// The rule as written: remove the last character (its continuation bytes and the byte that
// leads them) until the rest with "…" fits; "…" alone when nothing is left. A text that fits is
// kept whole.
template <typename Measure>
std::string FitOneCharacterAtATime(std::string s, float maxWidth, Measure&& width) {
  const std::string ellipsis = "\xE2\x80\xA6";
  if (width(s) <= maxWidth) return s;
  while (!s.empty()) {
    bool continuation = true;
    while (!s.empty() && continuation) {
      continuation = (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80;
      s.pop_back();
    }
    if (width(s + ellipsis) <= maxWidth) return s + ellipsis;
  }
  return ellipsis;
}

// Names with one-, two-, three- and four-byte characters, and damaged ones (a stray continuation
// byte, a lead byte without its continuation, one at the very end).
inline const std::string kFitNames[] = {
    "Short",
    "Backing track balancer",
    "abcd\xC3\xA9"
    "fghij",
    "\xC3\xA9\xC3\xA8\xC3\xAA\xC3\xAB\xC3\xA9\xC3\xA8\xC3\xAA\xC3\xAB",
    "Mix \xE2\x99\xAA bass \xE2\x99\xAA drums \xE2\x99\xAA",
    "\xF0\x9F\x8E\xB5\xF0\x9F\x8E\xB6 tune \xF0\x9F\x8E\xB5\xF0\x9F\x8E\xB6\xF0\x9F\x8E\xB5",
    "ab\x80\x80"
    "cd\xC3xy\xE2\x82z",
    "tail lead \xC3",
    "\xC3\xC3\xC3\xC3 leads",
};

}  // namespace ondivale::editor_testing
