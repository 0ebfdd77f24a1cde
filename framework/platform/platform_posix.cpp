// POSIX implementation of the platform layer (Linux, and any other POSIX system).
#ifndef _WIN32

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "framework/platform/platform.h"

namespace iplug::platform {

namespace {

std::error_code LastError() noexcept {
  return {errno, std::generic_category()};
}

// close(2) that keeps retrying on EINTR is wrong on Linux (the descriptor is gone either way);
// one call, with its result, is what we need to report write-back errors.
bool CloseDescriptor(int fd, std::error_code& ec) noexcept {
  if (::close(fd) != 0 && errno != EINTR) {
    ec = LastError();
    return false;
  }
  return true;
}

bool IsAbsolute(const std::optional<std::string>& value) {
  return value && !value->empty() && value->front() == '/';
}

}  // namespace

std::optional<std::string> EnvironmentVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) {
    return std::nullopt;
  }
  return std::string(value);
}

std::filesystem::path UserDataFolder() {
  // XDG Base Directory Specification: a relative $XDG_DATA_HOME is invalid and must be ignored.
  const auto xdg = EnvironmentVariable("XDG_DATA_HOME");
  if (IsAbsolute(xdg)) {
    return std::filesystem::path(*xdg);
  }
  const auto home = EnvironmentVariable("HOME");
  if (IsAbsolute(home)) {
    return std::filesystem::path(*home) / ".local" / "share";
  }
  return {};
}

std::filesystem::path PathFromUtf8(std::string_view utf8) {
  if (!IsValidUtf8(utf8)) {
    throw std::system_error(std::make_error_code(std::errc::illegal_byte_sequence), "path is not valid UTF-8");
  }
  return std::filesystem::path(std::string(utf8));
}

std::string Utf8FromPath(const std::filesystem::path& path) {
  // POSIX names are bytes; we only ever hand out names that are UTF-8.
  std::string bytes = path.native();
  if (!IsValidUtf8(bytes)) {
    throw std::system_error(std::make_error_code(std::errc::illegal_byte_sequence), "file name is not valid UTF-8");
  }
  return bytes;
}

bool ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec) noexcept {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    ec = LastError();
    return false;
  }
  ec.clear();
  return true;
}

bool WriteNewFileDurably(const std::filesystem::path& path, std::string_view bytes, std::error_code& ec) noexcept {
  // unlink(2) removes a link itself, never its target; a folder in the way makes it fail with
  // EISDIR/EPERM and the exclusive create below then reports EEXIST.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    const int removeError = errno;
    if (removeError != EISDIR && removeError != EPERM) {
      ec = {removeError, std::generic_category()};
      return false;
    }
  }
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    ec = LastError();
    return false;
  }
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      ec = LastError();
      ::close(fd);
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // Without this a crash after the rename can leave a renamed but empty file on ext4/xfs.
  if (::fsync(fd) != 0) {
    ec = LastError();
    ::close(fd);
    return false;
  }
  if (!CloseDescriptor(fd, ec)) {
    return false;
  }
  ec.clear();
  return true;
}

void KeepModuleLoaded(const void* address) noexcept {
  Dl_info info{};
  if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
    return;
  }
  // RTLD_NOLOAD only finds the library that is already loaded; RTLD_NODELETE then keeps it
  // mapped after its last dlclose. The handle is kept on purpose.
  ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

void SyncFolder(const std::filesystem::path& folder) noexcept {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

bool ReadSmallFile(const std::filesystem::path& path, std::size_t maxBytes, std::string& out, std::error_code& ec) {
  out.clear();
  // O_NONBLOCK so that opening a FIFO returns at once; the type check below then rejects it.
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    ec = LastError();
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ec = LastError();
    ::close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    ec = std::make_error_code(S_ISDIR(st.st_mode) ? std::errc::is_a_directory : std::errc::invalid_argument);
    ::close(fd);
    return false;
  }
  if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > maxBytes) {
    ec = std::make_error_code(std::errc::file_too_large);
    ::close(fd);
    return false;
  }
  // Read to the limit plus one byte: the file may have grown since fstat.
  out.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t got = 0;
  for (;;) {
    if (got == out.size()) {
      if (out.size() > maxBytes) {
        ec = std::make_error_code(std::errc::file_too_large);
        ::close(fd);
        out.clear();
        return false;
      }
      out.resize(std::min(maxBytes + 1, out.size() * 2));
    }
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      ec = LastError();
      ::close(fd);
      out.clear();
      return false;
    }
    if (n == 0) {
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  out.resize(got);
  ec.clear();
  return true;
}

std::unique_ptr<ReadOnlyFile> ReadOnlyFile::Open(const std::string& utf8Path) {
  // O_NONBLOCK so that opening a FIFO returns at once; the type check then refuses it.
  int fd = -1;
  do {
    fd = ::open(utf8Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return std::unique_ptr<ReadOnlyFile>(new ReadOnlyFile(fd));
}

ReadOnlyFile::~ReadOnlyFile() {
  ::close(static_cast<int>(mHandle));
}

std::int64_t ReadOnlyFile::Size() const noexcept {
  struct stat st {};
  return ::fstat(static_cast<int>(mHandle), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

std::int64_t ReadOnlyFile::Seek(std::int64_t offset, int whence) noexcept {
  return static_cast<std::int64_t>(::lseek(static_cast<int>(mHandle), static_cast<off_t>(offset), whence));
}

std::int64_t ReadOnlyFile::Read(void* into, std::int64_t count) noexcept {
  auto* out = static_cast<char*>(into);
  std::int64_t done = 0;
  while (done < count) {
    const ssize_t got = ::read(static_cast<int>(mHandle), out + done, static_cast<std::size_t>(count - done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += got;
  }
  return done;
}

}  // namespace iplug::platform

#endif  // _WIN32
