// File helpers of the update check's two small files.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tessivar::updates {

// The largest file the update check reads or writes.
inline constexpr std::size_t kMaxStateFileBytes = 65536;

// The whole content of a regular file of at most kMaxStateFileBytes bytes. Fails for
// anything else: a missing or unreadable file, a larger one (never more than one byte
// past the limit is read), and any object that is not a regular file, so a FIFO or a
// device of that name cannot block the caller.
std::optional<std::string> ReadSmallFile(const std::filesystem::path& path);

// Writes `bytes` to a temporary file with a random name beside `path`, flushes it to
// storage and renames it over `path`, so readers see either the old or the new whole
// file. Creates missing parent folders. False when anything fails; the temporary file
// is then removed and the target is unchanged.
bool WriteFileReplacing(const std::filesystem::path& path, std::string_view bytes);

}  // namespace tessivar::updates
