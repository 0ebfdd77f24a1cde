// Per-OS services shared by the plug-in's subsystems.
//
// Everything here is free of Ondivale: folders, environment variables, UTF-8 <-> path conversion
// and the few file-system primitives that durable writes need. One header; the POSIX and Windows
// implementations live in platform_posix.cpp and platform_win32.cpp, each compiled only on its
// own system. Every function may be called from any thread; none keeps state between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

// <windows.h> maps ReplaceFile to its own ReplaceFileW; ours is a different function.
#ifdef ReplaceFile
#undef ReplaceFile
#endif

namespace iplug::platform {

// The value of an environment variable, or nothing when it is not set. Read at each call.
std::optional<std::string> EnvironmentVariable(const char* name);

// The per-user application-data base folder: on Linux $XDG_DATA_HOME when it is an absolute path,
// else $HOME/.local/share when $HOME is absolute; on Windows the local application data folder.
// Read at each call. Empty when the environment names no absolute folder: callers must then treat
// their folders as unavailable instead of falling back to the working directory.
std::filesystem::path UserDataFolder();

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool IsValidUtf8(std::string_view text) noexcept;

// Appends the UTF-8 form of one code point (the caller passes at most U+10FFFF).
void AppendUtf8(std::string& out, char32_t cp);

// Strict conversions between UTF-8 text and file-system paths. Both throw std::system_error with
// std::errc::illegal_byte_sequence when the input cannot be converted (invalid UTF-8, or on Windows
// an unpaired surrogate in the wide name).
std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string Utf8FromPath(const std::filesystem::path& path);

// Renames `from` to `to`, replacing an existing file at `to`. On POSIX this is rename(2), atomic for
// readers; on Windows a move with replace-existing and copy-allowed. False with `ec` set on failure.
bool ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec) noexcept;

// Writes `bytes` into a fresh file at `path` and flushes it to storage before returning.
// Whatever non-folder entry already sits at `path` is removed first, without following it (so a
// symbolic link planted there is unlinked, never written through); the file is then created
// exclusively (O_CREAT | O_EXCL | O_NOFOLLOW on POSIX), written whole and synced (fsync).
// False with `ec` set on failure; a partly written file may then remain at `path`.
bool WriteNewFileDurably(const std::filesystem::path& path, std::string_view bytes, std::error_code& ec) noexcept;

// Flushes a folder's entries to storage so that a rename inside it survives a power cut.
// Best effort: failures are ignored (some file systems refuse to sync a folder).
void SyncFolder(const std::filesystem::path& folder) noexcept;

// Reads a whole regular file of at most `maxBytes` bytes (links followed). Fails with `ec` set for a
// missing or unreadable file, for anything that is not a regular file (folders, pipes, devices; a
// pipe is never waited on) and for a file larger than `maxBytes`
// (std::errc::file_too_large).
bool ReadSmallFile(const std::filesystem::path& path, std::size_t maxBytes, std::string& out, std::error_code& ec);

// A regular file opened for reading without ever waiting on the open itself: a pipe, a device
// or a folder under an audio file's name is refused (a FIFO named song.wav would otherwise block
// the open until some other program writes to it). Decoders of audio
// files read through it (opened by its wide name on Windows).
class ReadOnlyFile {
 public:
  static std::unique_ptr<ReadOnlyFile> Open(const std::string& utf8Path);
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  std::int64_t Size() const noexcept;
  // As lseek: the new position, or -1.
  std::int64_t Seek(std::int64_t offset, int whence) noexcept;
  std::int64_t Tell() noexcept { return Seek(0, SEEK_CUR); }
  // Reads up to `count` bytes; fewer only at the end of the file or on an error.
  std::int64_t Read(void* into, std::int64_t count) noexcept;

 private:
  explicit ReadOnlyFile(std::intptr_t handle) : mHandle(handle) {}
  std::intptr_t mHandle;  // a file descriptor on POSIX, a file HANDLE on Windows
};

// Keeps the shared library (or DLL) whose code holds `address` loaded until the process ends,
// whatever the host unloads: for a thread that was left running and may still return into that
// code. Best effort; does nothing for code of the main program.
void KeepModuleLoaded(const void* address) noexcept;

// True for an absolute http or https address (scheme in any case, a non-empty host part) made of
// valid UTF-8 without spaces, control characters or double quotes: the only addresses we hand to
// a browser.
bool IsWebUrl(std::string_view url) noexcept;

#ifdef _WIN32
// Opens an address that IsWebUrl accepts in the default browser (ShellExecuteW "open"); anything
// else is refused. False when refused or when the shell could not start it. On Linux the editor's
// X11 platform starts xdg-open itself.
bool OpenWebPage(std::string_view url);
#endif

}  // namespace iplug::platform
