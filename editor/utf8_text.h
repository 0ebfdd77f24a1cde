// Shortening UTF-8 labels by whole characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ondivale_panel {

inline constexpr const char* kEllipsisText = "\xE2\x80\xA6";  // U+2026

// Removes exactly the last UTF-8 character: its continuation bytes, then the byte that leads it.
inline void DropLastCharacter(std::string& s) {
  unsigned char last = 0;
  do {
    last = static_cast<unsigned char>(s.back());
    s.pop_back();
  } while (!s.empty() && (last & 0xC0) == 0x80);
}

// The first `length` bytes of `text` without their last UTF-8 character, as a new length: the
// trailing continuation bytes (10xxxxxx) go together with the byte that leads them, so a cut
// never splits a character (a damaged text loses one byte that is no continuation at a time).
inline std::size_t ShortenedLength(std::string_view text, std::size_t length) {
  while (length > 0) {
    --length;
    if ((static_cast<unsigned char>(text[length]) & 0xC0) != 0x80) break;
  }
  return length;
}

// The longest text made by shortening `text` one character at a time (above) that, with "…" appended, is at
// most `maxWidth` wide, with the "…"; "…" alone when no step leaves a text that fits. `width`
// measures a string; widths are sums of advances, so a longer cut is never narrower, and a binary
// search over the cuts finds the same one as trying them from the longest down, with a handful of
// measurements instead of one per character.
template <typename Measure>
std::string FitWithEllipsis(std::string_view text, float maxWidth, Measure&& width) {
  std::vector<std::size_t> cuts;  // lengths of the non-empty cuts, longest first
  for (std::size_t n = ShortenedLength(text, text.size()); n > 0; n = ShortenedLength(text, n)) cuts.push_back(n);
  std::string candidate;
  const auto fits = [&](std::size_t length) {
    candidate.assign(text.substr(0, length));
    candidate += kEllipsisText;
    return width(std::string_view(candidate)) <= maxWidth;
  };
  // The first index whose cut fits; cuts.size() when none does.
  std::size_t lo = 0;
  std::size_t hi = cuts.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (fits(cuts[mid])) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  std::string result(lo < cuts.size() ? text.substr(0, cuts[lo]) : std::string_view());
  result += kEllipsisText;
  return result;
}

}  // namespace ondivale_panel
