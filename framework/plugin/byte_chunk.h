#pragma once
// A growable byte buffer for saved state. Every number is stored little-endian whatever the
// machine: signed 32-bit integers and IEEE 754 doubles. A string is an int32 byte count followed by
// that many bytes of UTF-8 without a terminator. Readers take a start position and return the
// position after what they read, or -1 when it does not fit (and at a position of -1 nothing fits).

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace iplug {

class IByteChunk {
 public:
  // A four-character tag as an int32 with the first character in the most significant byte, so a
  // tag "ODS1" is stored (little-endian) as the bytes "1SDO".
  static constexpr std::int32_t Tag(const char (&s)[5]) {
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) << 24) |
                                     (static_cast<std::uint32_t>(static_cast<unsigned char>(s[1])) << 16) |
                                     (static_cast<std::uint32_t>(static_cast<unsigned char>(s[2])) << 8) |
                                     static_cast<std::uint32_t>(static_cast<unsigned char>(s[3])));
  }

  // Appends one value (int32, uint32 or double and the other fixed-width arithmetic types).
  // Returns the new size, or 0 when the chunk could not grow.
  template <typename T>
  int Put(const T* value) {
    static_assert(std::is_arithmetic_v<T>);
    unsigned char raw[sizeof(T)];
    Encode(*value, raw);
    return PutBytes(raw, static_cast<int>(sizeof(T)));
  }

  // Reads one value at startPos. Returns the position after it, or -1 when it does not fit.
  template <typename T>
  int Get(T* value, int startPos) const {
    static_assert(std::is_arithmetic_v<T>);
    if (!Fits(startPos, static_cast<int>(sizeof(T)))) return -1;
    *value = Decode<T>(mBytes.data() + startPos);
    return startPos + static_cast<int>(sizeof(T));
  }

  int PutStr(std::string_view text);
  // Reads a string at startPos. A count of 0 or less reads as an empty string (the position moves
  // past the count only); a count whose bytes run past the end gives -1.
  int GetStr(std::string& text, int startPos) const;

  int PutBytes(const void* src, int count);

  // True when count bytes lie wholly inside the chunk at pos.
  bool Fits(int pos, int count) const {
    return pos >= 0 && count >= 0 && static_cast<std::size_t>(pos) + static_cast<std::size_t>(count) <= mBytes.size();
  }

  void Clear() { mBytes.clear(); }
  int Size() const { return static_cast<int>(mBytes.size()); }
  // Returns the new size, or the old one when the chunk could not grow.
  int Resize(int newSize);
  const std::uint8_t* GetData() const { return mBytes.data(); }
  std::uint8_t* GetData() { return mBytes.data(); }

 private:
  template <typename T>
  static void Encode(T v, unsigned char* out) {
    using U = std::conditional_t<sizeof(T) == 8, std::uint64_t,
                                 std::conditional_t<sizeof(T) == 4, std::uint32_t,
                                                    std::conditional_t<sizeof(T) == 2, std::uint16_t, std::uint8_t>>>;
    U bits;
    static_assert(sizeof(U) == sizeof(T));
    __builtin_memcpy(&bits, &v, sizeof(T));
    for (std::size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<unsigned char>((bits >> (8 * i)) & 0xFF);
  }
  template <typename T>
  static T Decode(const unsigned char* in) {
    using U = std::conditional_t<sizeof(T) == 8, std::uint64_t,
                                 std::conditional_t<sizeof(T) == 4, std::uint32_t,
                                                    std::conditional_t<sizeof(T) == 2, std::uint16_t, std::uint8_t>>>;
    U bits = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) bits = static_cast<U>(bits | (static_cast<U>(in[i]) << (8 * i)));
    T v;
    __builtin_memcpy(&v, &bits, sizeof(T));
    return v;
  }

  std::vector<std::uint8_t> mBytes;
};

}  // namespace iplug
