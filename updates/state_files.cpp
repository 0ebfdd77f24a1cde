#include "updates/state_files.h"

#include <string>
#include <system_error>

#include "framework/platform/platform.h"
#include "updates/random_value.h"

namespace tessivar::updates {

namespace fs = std::filesystem;

std::optional<std::string> ReadSmallFile(const fs::path& path) {
  std::string text;
  std::error_code ec;
  if (!iplug::platform::ReadSmallFile(path, kMaxStateFileBytes, text, ec)) return std::nullopt;
  return text;
}

bool WriteFileReplacing(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  const fs::path parent = path.parent_path();
  if (!parent.empty()) fs::create_directories(parent, ec);  // a failure shows at the write

  // Each write has its own random temporary name, so concurrent writers (other plug-in
  // instances, other hosts) never write into one another's file.
  fs::path temporary = path;
  temporary += ".tmp-" + std::to_string(RandomDeviceValue());
  if (!iplug::platform::WriteNewFileDurably(temporary, bytes, ec) ||
      !iplug::platform::ReplaceFile(temporary, path, ec)) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return false;
  }
  iplug::platform::SyncFolder(parent);
  return true;
}

}  // namespace tessivar::updates
