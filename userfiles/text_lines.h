// Line and key=value splitting shared by the preset and target readers.
#pragma once

#include <istream>
#include <string>
#include <string_view>

namespace ondivale::userfiles::detail {

// Reads one line up to the next LF (a last line without LF counts) and drops one trailing CR.
inline bool ReadLine(std::istream& in, std::string& line) {
  if (!std::getline(in, line)) {
    return false;
  }
  if (!line.empty() && line.back() == '\r') {
    line.pop_back();
  }
  return true;
}

// Splits at the first '='; false for an empty line or one without '='.
inline bool SplitKeyValue(std::string_view line, std::string_view& key, std::string_view& value) {
  const auto eq = line.find('=');
  if (eq == std::string_view::npos) {
    return false;
  }
  key = line.substr(0, eq);
  value = line.substr(eq + 1);
  return true;
}

// Calls `onPair(key, value)` for every remaining line of `in` that holds a '='; lines without one
// are passed over, so a reader ignores what it does not know.
template <typename OnPair>
void ForEachKeyValue(std::istream& in, OnPair&& onPair) {
  std::string line;
  while (ReadLine(in, line)) {
    std::string_view key;
    std::string_view value;
    if (SplitKeyValue(line, key, value)) {
      onPair(key, value);
    }
  }
}

}  // namespace ondivale::userfiles::detail
