#include "framework/vst3/utf16.h"

#include <cstdint>

namespace iplug::vst3 {
namespace {

// Decodes one code point at text[i]; returns its length (at least 1) and stores U+FFFD on error.
std::size_t DecodeUtf8(std::string_view text, std::size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  std::size_t len = 0;
  char32_t min = 0;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
    min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
    min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
    min = 0x10000;
  } else {
    cp = 0xFFFD;
    return 1;
  }
  // A sequence cut off by the end of the text consumes just its lead byte, so decoding resumes at
  // the next byte and never reads past the view.
  if (i + len > text.size()) {
    cp = 0xFFFD;
    return 1;
  }
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) {
      cp = 0xFFFD;
      return 1;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values above U+10FFFF are replaced as a whole sequence. C0 80
  // decodes to 0, below min 0x80, so it yields U+FFFD and not a terminator.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  return len;
}

}  // namespace

void Utf8ToUtf16(std::string_view text, char16_t* dst, std::size_t capacity) {
  if (!dst || capacity == 0) return;
  std::size_t out = 0;
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    i += DecodeUtf8(text, i, cp);
    if (cp == 0) break;
    if (cp >= 0x10000) {
      // Both surrogates and the terminator must fit, otherwise the pair is dropped whole: with
      // capacity 3 a pair fits only at out 0.
      if (out + 2 >= capacity) break;
      cp -= 0x10000;
      dst[out++] = static_cast<char16_t>(0xD800 + (cp >> 10));
      dst[out++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      if (out + 1 >= capacity) break;
      dst[out++] = static_cast<char16_t>(cp);
    }
  }
  dst[out] = 0;
}

std::string Utf16ToUtf8(const char16_t* src, std::size_t maxUnits) {
  std::string out;
  if (!src) return out;
  for (std::size_t i = 0; i < maxUnits && src[i] != 0; ++i) {
    char32_t cp = src[i];
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i + 1 < maxUnits && src[i + 1] >= 0xDC00 && src[i + 1] <= 0xDFFF) {
        // For D83D DE00 this gives 0x10000 + 0xF400 + 0x200 = U+1F600.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char32_t>(src[i + 1]) - 0xDC00);
        ++i;
      } else {
        cp = 0xFFFD;
      }
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

void CopyUtf8(std::string_view text, char* dst, std::size_t capacity) {
  if (!dst || capacity == 0) return;
  // With capacity 3, the bytes 61 C3 A9 start at n = 2; text[2] is a continuation byte, so n drops
  // to 1 and only 61 is copied.
  std::size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
  // Do not cut inside a multi-byte character.
  if (n < text.size())
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  for (std::size_t i = 0; i < n; ++i) dst[i] = text[i];
  dst[n] = 0;
}

}  // namespace iplug::vst3
