#include "editor/parse_typed_number.h"

#include <cctype>

namespace ondivale::editor {

namespace {

bool IsSpace(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

bool ParseTypedNumber(std::string_view text, double minimum, double maximum, double& value) {
  std::size_t p = 0;
  const std::size_t n = text.size();
  const auto skipSpace = [&] {
    while (p < n && IsSpace(text[p])) ++p;
  };
  skipSpace();
  bool negative = false;
  if (p < n && (text[p] == '-' || text[p] == '+')) {
    negative = text[p] == '-';
    ++p;
  } else if (text.substr(p, 3) == "\xE2\x88\x92") {
    negative = true;
    p += 3;
  }
  skipSpace();
  double v = 0.0;
  bool digits = false;
  while (p < n && IsDigit(text[p])) {
    v = v * 10.0 + (text[p] - '0');
    digits = true;
    ++p;
  }
  if (p < n && (text[p] == '.' || text[p] == ',')) {
    ++p;
    double step = 0.1;
    // For "2,75" the steps are 0.1 and 0.01, giving 2 + 0.7 + 0.05.
    while (p < n && IsDigit(text[p])) {
      v += (text[p] - '0') * step;
      step *= 0.1;
      digits = true;
      ++p;
    }
  }
  // A lone sign or separator ends here with `value` untouched, while ".5" and "5." count as
  // numbers.
  if (!digits) return false;
  if (negative) v = -v;
  value = v < minimum ? minimum : (v > maximum ? maximum : v);
  return true;
}

}  // namespace ondivale::editor
