#include "framework/plugin/byte_chunk.h"

#include <cstring>
#include <limits>
#include <new>

namespace iplug {

int IByteChunk::PutBytes(const void* src, int count) {
  if (count < 0) return 0;
  if (count == 0) return Size();
  if (mBytes.size() + static_cast<std::size_t>(count) > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return 0;
  try {
    const auto* p = static_cast<const std::uint8_t*>(src);
    mBytes.insert(mBytes.end(), p, p + count);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return Size();
}

int IByteChunk::PutStr(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return 0;
  const auto n = static_cast<std::int32_t>(text.size());
  if (Put(&n) == 0) return 0;
  return PutBytes(text.data(), n);
}

// For "abc" stored at 0, Get reads the count 3 and moves to 4, and the result is 7. When the bytes
// do not fit, text keeps its old content.
int IByteChunk::GetStr(std::string& text, int startPos) const {
  std::int32_t n = 0;
  const int pos = Get(&n, startPos);
  if (pos < 0) return -1;
  if (n <= 0) {
    text.clear();
    return pos;
  }
  if (!Fits(pos, n)) return -1;
  text.assign(reinterpret_cast<const char*>(mBytes.data()) + pos, static_cast<std::size_t>(n));
  return pos + n;
}

int IByteChunk::Resize(int newSize) {
  if (newSize < 0) return Size();
  try {
    mBytes.resize(static_cast<std::size_t>(newSize));
  } catch (const std::bad_alloc&) {}
  return Size();
}

}  // namespace iplug
