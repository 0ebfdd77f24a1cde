// Temporary folders, small file helpers and a comma-decimal locale for the user-file tests.
#pragma once

#include <clocale>
#include <locale>
#include <string>

#include "tests/support/test_files.h"

namespace ondivale::testing {

// Makes the whole process use ',' as the decimal point and '.' to group thousands, as a host
// running in a German locale does: the global C++ locale (every new stream) and, where such a
// locale is installed, the C locale too.
class ScopedCommaLocale {
 public:
  ScopedCommaLocale() : previous(std::locale::global(std::locale(std::locale::classic(), new CommaPunct))) {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
      if (std::setlocale(LC_ALL, name) != nullptr) {
        break;
      }
    }
  }
  ~ScopedCommaLocale() {
    std::setlocale(LC_ALL, "C");
    std::locale::global(previous);
  }
  ScopedCommaLocale(const ScopedCommaLocale&) = delete;
  ScopedCommaLocale& operator=(const ScopedCommaLocale&) = delete;

 private:
  struct CommaPunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
  };
  std::locale previous;
};

}  // namespace ondivale::testing
