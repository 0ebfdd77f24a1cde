#include "userfiles/preset_format.h"

#include <array>
#include <cstdint>
#include <sstream>

#include "framework/platform/platform.h"
#include "userfiles/name_length.h"
#include "userfiles/text_lines.h"
#include "userfiles/user_folders.h"

namespace ondivale::userfiles {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> MakeDecodeTable() {
  std::array<std::int8_t, 256> table{};
  for (auto& v : table) {
    v = -1;
  }
  for (int i = 0; i < 64; ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  }
  return table;
}

constexpr auto kDecode = MakeDecodeTable();

}  // namespace

std::string ToSingleLine(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\n' || c == '\r') {
      c = ' ';
    }
  }
  return out;
}

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t{p[i]} << 16) | (std::uint32_t{p[i + 1]} << 8) | p[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const std::uint32_t v = std::uint32_t{p[i]} << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    const std::uint32_t v = (std::uint32_t{p[i]} << 16) | (std::uint32_t{p[i + 1]} << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

bool Base64Decode(std::string_view text, std::string& out) {
  out.clear();
  if (text.size() % 4 != 0) {
    return false;
  }
  out.reserve(text.size() / 4 * 3);
  for (std::size_t g = 0; g < text.size(); g += 4) {
    const bool last = g + 4 == text.size();
    std::size_t dataChars = 4;
    if (last && text[g + 3] == '=') {
      dataChars = text[g + 2] == '=' ? 2 : 3;
    }
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      std::uint32_t six = 0;
      if (k < dataChars) {
        const std::int8_t d = kDecode[static_cast<unsigned char>(text[g + k])];
        if (d < 0) {
          return false;
        }
        six = static_cast<std::uint32_t>(d);
      }
      v = (v << 6) | six;
    }
    out += static_cast<char>((v >> 16) & 0xFF);
    if (dataChars >= 3) {
      out += static_cast<char>((v >> 8) & 0xFF);
    }
    if (dataChars == 4) {
      out += static_cast<char>(v & 0xFF);
    }
  }
  return true;
}

std::string FormatPresetText(const PresetFormat& format, std::string_view name, std::string_view state) {
  std::string text;
  text.reserve(format.header.size() + name.size() + state.size() / 3 * 4 + 24);
  text += format.header;
  text += "\nname=";
  text += ToSingleLine(name);
  text += "\nstate=";
  text += Base64Encode(state);
  text += '\n';
  return text;
}

bool WritePresetFile(const PresetFormat& format, const std::filesystem::path& folder, std::string_view name,
                     std::string_view state, std::string& error) {
  const std::string text = FormatPresetText(format, name, state);
  std::filesystem::path path = PresetFilePathForName(format, folder, name);
  if (path.empty()) {
    // Every numbered name holds another preset: refuse rather than overwrite one of them.
    path = SafeFileNameInFolder(folder, name, format.extension, kPresetFallbackName);
    error = "could not write " + iplug::platform::Utf8FromPath(path);
    return false;
  }
  return WriteFileAtomically(path, text, error);
}

bool ParsePresetText(const PresetFormat& format, std::istream& in, PresetEntry& entry, std::string& error,
                     std::string_view displayName) {
  std::string line;
  if (!detail::ReadLine(in, line) || line != format.header) {
    error = "not an ";
    error += format.productWord;
    error += " preset: ";
    error += displayName;
    return false;
  }
  entry = PresetEntry{};
  bool haveState = false;
  detail::ForEachKeyValue(in, [&](std::string_view key, std::string_view value) {
    if (key == "name") {
      entry.name = BoundedName(value);
    } else if (key == "state") {
      haveState = Base64Decode(value, entry.state) && !entry.state.empty();
    }
  });
  if (!haveState) {
    error = "the preset has no readable state: ";
    error += displayName;
    return false;
  }
  return true;
}

bool ReadPresetFile(const PresetFormat& format, const std::filesystem::path& file, PresetEntry& entry,
                    std::string& error) {
  std::string bytes;
  if (!ReadUserFile(file, bytes)) {
    bytes.clear();
  }
  std::istringstream in(std::move(bytes));
  if (!ParsePresetText(format, in, entry, error, iplug::platform::Utf8FromPath(file.filename()))) {
    return false;
  }
  if (entry.name.empty()) {
    entry.name = iplug::platform::Utf8FromPath(file.stem());
  }
  entry.path = file;
  return true;
}

}  // namespace ondivale::userfiles
