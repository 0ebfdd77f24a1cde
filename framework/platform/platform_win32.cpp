// Windows implementation of the platform layer. Paths are wide (UTF-16) throughout; text that
// crosses into them is converted strictly, so a name that is not valid UTF-8 (or a wide name with
// an unpaired surrogate) is an error, never a silently substituted character.
#ifdef _WIN32

#include <windows.h>

#include <knownfolders.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "framework/platform/platform.h"

namespace iplug::platform {

namespace {

// Windows error codes as portable conditions where callers compare them (a missing file must
// read as std::errc::no_such_file_or_directory on every system); the rest keep the system code.
std::error_code WindowsError(DWORD code) noexcept {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return std::make_error_code(std::errc::no_such_file_or_directory);
    case ERROR_ACCESS_DENIED:
      return std::make_error_code(std::errc::permission_denied);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return std::make_error_code(std::errc::file_exists);
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return std::make_error_code(std::errc::not_enough_memory);
    default:
      return {static_cast<int>(code), std::system_category()};
  }
}

std::error_code LastError() noexcept {
  return WindowsError(::GetLastError());
}

[[noreturn]] void ThrowIllegalSequence(const char* what) {
  throw std::system_error(std::make_error_code(std::errc::illegal_byte_sequence), what);
}

// UTF-8 to UTF-16; throws on anything that is not well-formed UTF-8. The bytes are checked by
// our own validator first so that every system rejects exactly the same input (the system
// converter's idea of "invalid" has varied between versions).
std::wstring WideFromUtf8(std::string_view utf8, const char* what) {
  if (!IsValidUtf8(utf8)) {
    ThrowIllegalSequence(what);
  }
  if (utf8.empty()) {
    return {};
  }
  if (utf8.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    throw std::system_error(std::make_error_code(std::errc::value_too_large), what);
  }
  const int inLength = static_cast<int>(utf8.size());
  const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), inLength, nullptr, 0);
  if (length <= 0) {
    ThrowIllegalSequence(what);
  }
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), inLength, wide.data(), length) != length) {
    ThrowIllegalSequence(what);
  }
  return wide;
}

bool HasUnpairedSurrogate(std::wstring_view wide) noexcept {
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const auto unit = static_cast<std::uint16_t>(wide[i]);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 == wide.size()) {
        return true;
      }
      const auto next = static_cast<std::uint16_t>(wide[i + 1]);
      if (next < 0xDC00 || next > 0xDFFF) {
        return true;
      }
      ++i;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return true;
    }
  }
  return false;
}

// UTF-16 to UTF-8; throws on an unpaired surrogate (NTFS names are arbitrary 16-bit units).
std::string Utf8FromWide(std::wstring_view wide, const char* what) {
  if (HasUnpairedSurrogate(wide)) {
    ThrowIllegalSequence(what);
  }
  if (wide.empty()) {
    return {};
  }
  if (wide.size() > static_cast<std::size_t>(std::numeric_limits<int>::max() / 4)) {
    throw std::system_error(std::make_error_code(std::errc::value_too_large), what);
  }
  const int inLength = static_cast<int>(wide.size());
  const int length =
      ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), inLength, nullptr, 0, nullptr, nullptr);
  if (length <= 0) {
    ThrowIllegalSequence(what);
  }
  std::string utf8(static_cast<std::size_t>(length), '\0');
  if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), inLength, utf8.data(), length, nullptr,
                            nullptr) != length) {
    ThrowIllegalSequence(what);
  }
  return utf8;
}

class Handle {
 public:
  explicit Handle(HANDLE h) noexcept : mHandle(h) {}
  ~Handle() {
    if (valid()) {
      ::CloseHandle(mHandle);
    }
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const noexcept { return mHandle != INVALID_HANDLE_VALUE && mHandle != nullptr; }
  HANDLE get() const noexcept { return mHandle; }
  // Closes now and reports the result (a failed close can be a lost write-back).
  bool close() noexcept {
    const bool ok = ::CloseHandle(mHandle) != 0;
    mHandle = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE mHandle;
};

}  // namespace

std::optional<std::string> EnvironmentVariable(const char* name) {
  std::wstring wideName;
  try {
    wideName = WideFromUtf8(name != nullptr ? name : "", "environment variable name is not valid UTF-8");
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  if (wideName.empty()) {
    return std::nullopt;
  }
  std::wstring value(64, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD got = ::GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (got == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
        return std::nullopt;
      }
      return std::string();  // set, and empty
    }
    if (got < value.size()) {
      value.resize(got);
      break;
    }
    // Too small: `got` is the size needed, terminator included. The value may grow again
    // before the next call (another thread), hence the loop.
    value.assign(got, L'\0');
  }
  try {
    return Utf8FromWide(value, "environment variable is not valid UTF-16");
  } catch (const std::system_error&) {
    // A value that no UTF-8 text can represent is of no use to any caller: treat it as unset.
    return std::nullopt;
  }
}

std::filesystem::path UserDataFolder() {
  PWSTR folder = nullptr;
  std::filesystem::path result;
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder)) && folder != nullptr) {
    try {
      result = std::filesystem::path(folder);
    } catch (...) {
      result.clear();
    }
  }
  ::CoTaskMemFree(folder);
  return result;
}

std::filesystem::path PathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(WideFromUtf8(utf8, "path is not valid UTF-8"));
}

std::string Utf8FromPath(const std::filesystem::path& path) {
  return Utf8FromWide(path.native(), "file name is not valid UTF-16");
}

bool ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec) noexcept {
  // Copy-allowed keeps a move across volumes working; write-through returns only once the
  // move has reached the disk (the counterpart of syncing the folder on POSIX).
  if (!::MoveFileExW(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH)) {
    ec = LastError();
    return false;
  }
  ec.clear();
  return true;
}

bool WriteNewFileDurably(const std::filesystem::path& path, std::string_view bytes, std::error_code& ec) noexcept {
  // DeleteFileW removes a symbolic link itself, never its target. A folder in the way makes it
  // fail with access denied, and the exclusive create below then reports that something exists.
  if (!::DeleteFileW(path.c_str())) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND && error != ERROR_ACCESS_DENIED) {
      ec = WindowsError(error);
      return false;
    }
  }
  // CREATE_NEW fails on any existing entry, a dangling link included, so nothing is followed.
  Handle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    ec = LastError();
    return false;
  }
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file.get(), p, chunk, &written, nullptr) || written == 0) {
      ec = LastError();
      return false;
    }
    p += written;
    left -= written;
  }
  if (!::FlushFileBuffers(file.get())) {
    ec = LastError();
    return false;
  }
  if (!file.close()) {
    ec = LastError();
    return false;
  }
  ec.clear();
  return true;
}

void KeepModuleLoaded(const void* address) noexcept {
  HMODULE module = nullptr;
  // Pinned: FreeLibrary no longer unloads it, whoever calls it.
  ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       static_cast<LPCWSTR>(address), &module);
}

void SyncFolder(const std::filesystem::path&) noexcept {
  // Nothing to do: NTFS journals its folder entries, and ReplaceFile's move is write-through.
}

bool ReadSmallFile(const std::filesystem::path& path, std::size_t maxBytes, std::string& out, std::error_code& ec) {
  out.clear();
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    ec = LastError();
    return false;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    ec = std::make_error_code(std::errc::is_a_directory);
    return false;
  }
  // Links are followed (no FILE_FLAG_OPEN_REPARSE_POINT); others may keep writing or renaming.
  Handle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    ec = LastError();
    return false;
  }
  // Only files on disk: a pipe or a device would block or never end.
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
    ec = std::make_error_code(std::errc::invalid_argument);
    return false;
  }
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.get(), &size)) {
    ec = LastError();
    return false;
  }
  if (size.QuadPart < 0 || static_cast<std::uint64_t>(size.QuadPart) > maxBytes) {
    ec = std::make_error_code(std::errc::file_too_large);
    return false;
  }
  // Read to the limit plus one byte: the file may have grown since the size was taken.
  out.resize(static_cast<std::size_t>(size.QuadPart) + 1);
  std::size_t got = 0;
  for (;;) {
    if (got == out.size()) {
      if (out.size() > maxBytes) {
        ec = std::make_error_code(std::errc::file_too_large);
        out.clear();
        return false;
      }
      out.resize(std::min(maxBytes + 1, out.size() * 2));
    }
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(out.size() - got, 1u << 30));
    DWORD n = 0;
    if (!::ReadFile(file.get(), out.data() + got, want, &n, nullptr)) {
      ec = LastError();
      out.clear();
      return false;
    }
    if (n == 0) {
      break;
    }
    got += n;
  }
  out.resize(got);
  ec.clear();
  return true;
}

bool OpenWebPage(std::string_view url) {
  if (!IsWebUrl(url)) {
    return false;
  }
  std::wstring wide;
  try {
    wide = WideFromUtf8(url, "address is not valid UTF-8");
  } catch (const std::system_error&) {
    return false;
  }
  // The shell hands an http(s) address to the default browser; nothing else is opened here.
  const auto result =
      reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return result > 32;
}

std::unique_ptr<ReadOnlyFile> ReadOnlyFile::Open(const std::string& utf8Path) {
  std::filesystem::path path;
  try {
    path = PathFromUtf8(utf8Path);
  } catch (const std::exception&) {
    return nullptr;
  }
  if (path.empty()) return nullptr;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  // Only files on disk: a pipe or a device would block or never end.
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    return nullptr;
  }
  return std::unique_ptr<ReadOnlyFile>(new ReadOnlyFile(reinterpret_cast<std::intptr_t>(h)));
}

ReadOnlyFile::~ReadOnlyFile() {
  CloseHandle(reinterpret_cast<HANDLE>(mHandle));
}

std::int64_t ReadOnlyFile::Size() const noexcept {
  LARGE_INTEGER size{};
  return GetFileSizeEx(reinterpret_cast<HANDLE>(mHandle), &size) ? size.QuadPart : -1;
}

std::int64_t ReadOnlyFile::Seek(std::int64_t offset, int whence) noexcept {
  const DWORD method = whence == SEEK_SET ? FILE_BEGIN : whence == SEEK_END ? FILE_END : FILE_CURRENT;
  LARGE_INTEGER distance{};
  distance.QuadPart = offset;
  LARGE_INTEGER position{};
  return SetFilePointerEx(reinterpret_cast<HANDLE>(mHandle), distance, &position, method) ? position.QuadPart : -1;
}

std::int64_t ReadOnlyFile::Read(void* into, std::int64_t count) noexcept {
  auto* out = static_cast<char*>(into);
  std::int64_t done = 0;
  while (done < count) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::int64_t>(count - done, 1 << 30));
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(mHandle), out + done, chunk, &got, nullptr) || got == 0) break;
    done += got;
  }
  return done;
}

}  // namespace iplug::platform

#endif  // _WIN32
