// Switches the process's C locale to one whose decimal separator is a comma, as some
// hosts do, for as long as the object lives. When no such locale is installed, one is
// compiled into a temporary folder with localedef.
#pragma once

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace tessivar::updates::testing {

class CommaLocale {
 public:
  CommaLocale() {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    saved = previous != nullptr ? previous : "C";
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) {
      active = true;
      return;
    }
    namespace fs = std::filesystem;
    folder = fs::temp_directory_path() / ("ondivale-locale-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string command =
        "localedef -i de_DE -f UTF-8 '" + (folder / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    (void)std::system(command.c_str());  // warnings give a non-zero code; the result decides
    ::setenv("LOCPATH", folder.c_str(), 1);
    active = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  }
  ~CommaLocale() {
    std::setlocale(LC_ALL, saved.c_str());
    if (!folder.empty()) {
      ::unsetenv("LOCPATH");
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    }
  }
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;

  // True when the C library now formats 1.5 as "1,5".
  bool Active() const {
    if (!active) return false;
    const std::lconv* conv = std::localeconv();
    return conv != nullptr && conv->decimal_point != nullptr && conv->decimal_point[0] == ',';
  }

 private:
  std::string saved;
  std::filesystem::path folder;
  bool active = false;
};

}  // namespace tessivar::updates::testing
