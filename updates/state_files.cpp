#include "updates/state_files.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <system_error>

#include "updates/random_value.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace tessivar::updates {

#if !defined(_WIN32)

std::optional<std::string> ReadSmallFile(const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open itself from waiting on a FIFO; the type check below
  // then refuses it before any read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;

  std::string text(kMaxStateFileBytes + 1, '\0');
  std::size_t held = 0;
  while (held < text.size()) {
    const ssize_t n = ::read(fd, text.data() + held, text.size() - held);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    held += static_cast<std::size_t>(n);
  }
  if (held > kMaxStateFileBytes) return std::nullopt;
  text.resize(held);
  return text;
}

#else

std::optional<std::string> ReadSmallFile(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(kMaxStateFileBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad()) return std::nullopt;
  const auto held = static_cast<std::size_t>(in.gcount());
  if (held > kMaxStateFileBytes) return std::nullopt;
  text.resize(held);
  return text;
}

#endif

bool WriteFileReplacing(const std::filesystem::path& path, std::string_view bytes) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path parent = path.parent_path();
  if (!parent.empty()) fs::create_directories(parent, ec);  // a failure shows at the open

  fs::path temporary = path;
  temporary += ".tmp-" + std::to_string(RandomDeviceValue());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      out.close();
      fs::remove(temporary, ec);
      return false;
    }
  }
  fs::rename(temporary, path, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return false;
  }
  return true;
}

}  // namespace tessivar::updates
