// The preset file: a named plug-in state stored as a three-line UTF-8 text.
//
//   Ondivale preset 1
//   name=<name, line breaks turned into spaces>
//   state=<base64 of the state chunk>
//
// Everything here is pure or plain file access on the caller's thread.
#pragma once

#include <filesystem>
#include <istream>
#include <string>
#include <string_view>

namespace ondivale::userfiles {

// The constant descriptor of the preset file kind, passed to every preset file operation.
struct PresetFormat {
  std::string_view extension;      // ".odpreset"
  std::string_view header;         // first line of every preset file
  std::string_view productFolder;  // folder of the per-user data folder that holds "Presets"
  std::string_view productWord;    // names the product in "not an ... preset: " messages
};

inline constexpr PresetFormat kPresetFormat{".odpreset", "Ondivale preset 1", "Ondivale", "Ondivale"};

// One listed preset. `state` holds the state chunk bytes (one char per byte).
struct PresetEntry {
  std::string name;
  std::string state;
  std::filesystem::path path;  // empty for the built-in preset
};

// The text with every LF and CR replaced by a space; length and every other byte unchanged.
std::string ToSingleLine(std::string_view text);

// RFC 4648 base64 with the standard alphabet and '=' padding, no line breaks.
std::string Base64Encode(std::string_view bytes);

// Strict base64: the length must be a multiple of four, '=' may only pad the last group, and no
// character outside the alphabet is accepted. `out` is cleared first; after a failure it holds the
// bytes of the groups decoded before the bad one. Bits below the last whole byte are ignored
// ("QR==" decodes like "QQ==").
bool Base64Decode(std::string_view text, std::string& out);

// The whole file text for a preset of that name and state.
std::string FormatPresetText(const PresetFormat& format, std::string_view name, std::string_view state);

// Writes the preset under the path PresetFilePathForName gives for the folder and the unchanged
// name, through WriteFileAtomically. False with WriteFileAtomically's error text on failure (also
// when every numbered name of the folder holds another preset).
bool WritePresetFile(const PresetFormat& format, const std::filesystem::path& folder, std::string_view name,
                     std::string_view state, std::string& error);

// Reads a preset text. On success `entry` holds the name (possibly empty, cut to
// kMaxNameCharacters characters) and a non-empty state,
// with an empty path. Failures:
//   "not an <product word> preset: <display name>" (no first line, or not the header; `entry` then
//   stays as it was),
//   "the preset has no readable state: <display name>".
bool ParsePresetText(const PresetFormat& format, std::istream& in, PresetEntry& entry, std::string& error,
                     std::string_view displayName);

// Reads a preset file (a file that cannot be read counts as empty input), naming it in messages by
// its file name. On success an empty name becomes the file stem and `path` the file.
bool ReadPresetFile(const PresetFormat& format, const std::filesystem::path& file, PresetEntry& entry,
                    std::string& error);

}  // namespace ondivale::userfiles
