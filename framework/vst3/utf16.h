#pragma once
// UTF-8 <-> UTF-16 for the host's String128 buffers. Invalid input becomes U+FFFD; output is
// always NUL-terminated and cut only at whole characters.

#include <cstddef>
#include <string>
#include <string_view>

namespace iplug::vst3 {

void Utf8ToUtf16(std::string_view text, char16_t* dst, std::size_t capacity);
std::string Utf16ToUtf8(const char16_t* src, std::size_t maxUnits);
// Copies ASCII/UTF-8 into a fixed char buffer, NUL-terminated, cut at a whole character.
void CopyUtf8(std::string_view text, char* dst, std::size_t capacity);

}  // namespace iplug::vst3
