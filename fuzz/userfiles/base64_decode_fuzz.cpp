// Base64: the strict decoder accepts only what the encoder can produce up to ignored low bits, and
// encoding what it decoded decodes to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "userfiles/preset_format.h"

using namespace ondivale::userfiles;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string bytes;
  if (!Base64Decode(text, bytes)) {
    if (bytes.size() > text.size() / 4 * 3) {
      std::abort();
    }
    return 0;
  }
  const std::string encoded = Base64Encode(bytes);
  if (encoded.size() != text.size()) {
    std::abort();
  }
  std::string again;
  if (!Base64Decode(encoded, again) || again != bytes) {
    std::abort();
  }
  return 0;
}
