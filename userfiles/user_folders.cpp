#include "userfiles/user_folders.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <sstream>
#include <system_error>

#include "framework/platform/platform.h"

namespace ondivale::userfiles {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxStemBytes = 80;
constexpr int kMaxNumberedCandidates = 999;

// The path for a message; a path we made always converts, but a message must never throw.
std::string PathText(const fs::path& path) {
  try {
    return iplug::platform::Utf8FromPath(path);
  } catch (const std::exception&) {
    return "(a file name that is not valid text)";
  }
}

fs::path ProductFolder(std::string_view last) {
  fs::path base = iplug::platform::UserDataFolder();
  if (base.empty()) {
    return {};
  }
  return base / iplug::platform::PathFromUtf8(kPresetFormat.productFolder) / iplug::platform::PathFromUtf8(last);
}

bool IsReservedDeviceName(std::string_view part) {
  std::string upper(part);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") {
    return true;
  }
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
         upper[3] <= '9';
}

// "." + 16 hexadecimal digits + ".partial", different for every call of the process and, through
// a random start, from other processes writing into the same folder: two saves of one name at the
// same time then never share (and remove or rename) each other's temporary file.
std::string TemporarySuffix() {
  static const std::uint64_t start = [] {
    std::uint64_t seed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    try {
      std::random_device device;
      seed ^= (static_cast<std::uint64_t>(device()) << 32) ^ device();
    } catch (const std::exception&) {
      // No entropy source: the clock and the counter below still keep this process's names apart.
    }
    return seed;
  }();
  static std::atomic<std::uint64_t> counter{0};
  // splitmix64 of the start plus the call's number: distinct inputs give distinct outputs.
  std::uint64_t x = start + 0x9E3779B97F4A7C15ULL * (counter.fetch_add(1, std::memory_order_relaxed) + 1);
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  x ^= x >> 31;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string suffix = ".";
  for (int shift = 60; shift >= 0; shift -= 4) {
    suffix += kDigits[(x >> shift) & 0xF];
  }
  suffix += ".partial";
  return suffix;
}

template <typename Entry>
void SortByName(std::vector<Entry>& entries) {
  // std::string compares through char_traits<char>::compare, which is memcmp: unsigned bytes.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
}

}  // namespace

fs::path PresetsFolderPath() {
  return ProductFolder("Presets");
}

fs::path TargetsFolderPath() {
  return ProductFolder("Targets");
}

std::string SafeFileStem(std::string_view name, std::string_view fallback) {
  std::string s(name);
  for (char& c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' ||
        c == '|') {
      c = '-';
    }
  }
  if (s.size() > kMaxStemBytes) {
    std::size_t cut = kMaxStemBytes;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) {
      --cut;
    }
    s.resize(cut);
  }
  const auto first = s.find_first_not_of(" .");
  if (first == std::string::npos) {
    s.assign(fallback);
  } else {
    const auto last = s.find_last_not_of(" .");
    s = s.substr(first, last - first + 1);
  }
  const auto dot = s.find('.');
  if (IsReservedDeviceName(std::string_view(s).substr(0, dot))) {
    // "con" -> "con-", and "Aux.Bus" -> "Aux-.Bus": Windows also takes "AUX.anything" for the device.
    s.insert(dot == std::string::npos ? s.size() : dot, 1, '-');
  }
  return s;
}

fs::path SafeFileNameInFolder(const fs::path& folder, std::string_view name, std::string_view extension,
                              std::string_view fallback) {
  std::string file = SafeFileStem(name, fallback);
  file += extension;
  return folder / iplug::platform::PathFromUtf8(file);
}

fs::path TargetFilePath(const fs::path& folder, std::string_view name) {
  return SafeFileNameInFolder(folder, name, kTargetExtension, kTargetFallbackName);
}

fs::path PresetFilePathForName(const PresetFormat& format, const fs::path& folder, std::string_view name) {
  if (folder.empty()) {
    return {};
  }
  const std::string stem = SafeFileStem(name, kPresetFallbackName);
  const auto taken = [&](const fs::path& candidate) {
    std::error_code ec;
    const fs::file_status st = fs::status(candidate, ec);
    if (st.type() == fs::file_type::not_found || (ec && st.type() == fs::file_type::none)) {
      return true;
    }
    PresetEntry entry;
    std::string error;
    return ReadPresetFile(format, candidate, entry, error) && entry.name == name;
  };
  fs::path plain = folder / iplug::platform::PathFromUtf8(stem + std::string(format.extension));
  if (taken(plain)) {
    return plain;
  }
  for (int n = 1; n <= kMaxNumberedCandidates; ++n) {
    std::string file = stem;
    file += '-';
    file += std::to_string(n);
    file += format.extension;
    fs::path candidate = folder / iplug::platform::PathFromUtf8(file);
    if (taken(candidate)) {
      return candidate;
    }
  }
  return {};
}

bool WriteFileAtomically(const fs::path& path, std::string_view text, std::string& error) {
  const auto fail = [&] {
    error = "could not write " + PathText(path);
    return false;
  };
  // A relative path can only come from a missing user folder; it would land in whatever the
  // host's working directory happens to be.
  if (path.empty() || !path.is_absolute() || !path.has_filename()) {
    return fail();
  }
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);

  fs::path temporary = path;
  temporary += TemporarySuffix();
  const auto removeTemporary = [&] {
    std::error_code ignored;
    if (!fs::is_directory(fs::symlink_status(temporary, ignored))) {
      fs::remove(temporary, ignored);
    }
  };
  if (!iplug::platform::WriteNewFileDurably(temporary, text, ec)) {
    removeTemporary();
    return fail();
  }
  if (!iplug::platform::ReplaceFile(temporary, path, ec)) {
    removeTemporary();
    return fail();
  }
  iplug::platform::SyncFolder(path.parent_path());
  return true;
}

bool DeleteUserFile(const fs::path& path, std::string& error) {
  std::error_code ec;
  // Only files: an empty folder of the same name is not what the user asked to delete.
  const bool removed =
      path.is_absolute() && !fs::is_directory(fs::symlink_status(path, ec)) && fs::remove(path, ec) && !ec;
  if (!removed) {
    error = "could not delete " + PathText(path.filename());
    return false;
  }
  return true;
}

std::vector<fs::path> ListFilesWithExtension(const fs::path& folder, std::string_view extension) {
  std::vector<fs::path> files;
  const fs::path wanted = iplug::platform::PathFromUtf8(extension);
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(fs::status(folder, ec))) {
    return files;
  }
  fs::directory_iterator it(folder, ec);
  if (ec) {
    return files;
  }
  for (const fs::directory_iterator end; it != end;) {
    std::error_code statusError;
    const fs::path& p = it->path();
    if (fs::is_regular_file(it->status(statusError)) && p.extension().native() == wanted.native()) {
      files.push_back(p);
    }
    it.increment(ec);
    if (ec) {
      throw fs::filesystem_error("directory_iterator::operator++", folder, ec);
    }
  }
  return files;
}

bool ReadUserFile(const fs::path& path, std::string& bytes) {
  std::error_code ec;
  return iplug::platform::ReadSmallFile(path, kMaxUserFileBytes, bytes, ec);
}

std::vector<PresetEntry> ReadPresetFolder(const PresetFormat& format, const fs::path& folder) {
  std::vector<PresetEntry> entries;
  for (const fs::path& file : ListFilesWithExtension(folder, format.extension)) {
    PresetEntry entry;
    std::string error;
    try {
      if (ReadPresetFile(format, file, entry, error)) {
        entries.push_back(std::move(entry));
      }
    } catch (const std::system_error&) {
      // A name that is not UTF-8 cannot be shown or saved back; leave that one file out.
    }
  }
  SortByName(entries);
  return entries;
}

std::vector<TargetEntry> ReadTargetFolder(const fs::path& folder) {
  std::vector<TargetEntry> entries;
  for (const fs::path& file : ListFilesWithExtension(folder, kTargetExtension)) {
    try {
      const std::string stem = iplug::platform::Utf8FromPath(file.stem());
      std::string bytes;
      if (!ReadUserFile(file, bytes)) {
        bytes.clear();
      }
      std::istringstream in(std::move(bytes));
      TargetEntry entry;
      std::string error;
      if (ParseTargetText(in, entry, error, stem)) {
        entry.path = file;
        entries.push_back(std::move(entry));
      }
    } catch (const std::system_error&) {
      // As above: a file name that is not UTF-8 is skipped, not fatal for the whole folder.
    }
  }
  SortByName(entries);
  return entries;
}

namespace {

std::string_view Trimmed(std::string_view name) {
  const auto first = name.find_first_not_of(" \t");
  if (first == std::string_view::npos) {
    return {};
  }
  const auto last = name.find_last_not_of(" \t");
  return name.substr(first, last - first + 1);
}

}  // namespace

std::string TrimSpacesAndTabs(std::string_view name) {
  // The cut may leave a space at the new end, which goes too.
  return std::string(Trimmed(BoundedName(Trimmed(name))));
}

}  // namespace ondivale::userfiles
