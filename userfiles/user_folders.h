// The user's preset and target folders and the file helpers around them.
//
// Nothing here keeps state or caches a folder: every list is read from disk on each call. Runs on
// the caller's thread (the UI thread), without locks; readers are protected from half-written
// files only by writing to a temporary file and renaming it into place.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "userfiles/name_length.h"
#include "userfiles/preset_format.h"
#include "userfiles/target_format.h"

namespace ondivale::userfiles {

// Files larger than this are no preset or target of ours (a preset is about 4 KB) and are skipped
// by the readers instead of being loaded whole.
inline constexpr std::size_t kMaxUserFileBytes = std::size_t{1} << 20;

inline constexpr std::string_view kPresetFallbackName = "Preset";
inline constexpr std::string_view kTargetFallbackName = "Target";

// <per-user data folder>/Ondivale/Presets and .../Targets, read at each call. Empty when the
// platform names no per-user folder: the folders are then unavailable (lists are empty and writes
// fail), never relative to the working directory.
std::filesystem::path PresetsFolderPath();
std::filesystem::path TargetsFolderPath();

// The folder joined with a file name made safe from the name: separators, ':', wildcard and quote
// characters and control bytes become '-'; the name is cut to 80 bytes on a character boundary;
// leading and trailing spaces and full stops go; reserved device names get a '-'; an empty result
// becomes the fallback. Throws std::system_error when the name is not valid UTF-8.
std::filesystem::path SafeFileNameInFolder(const std::filesystem::path& folder, std::string_view name,
                                           std::string_view extension, std::string_view fallback);

// The file name part (without extension) that SafeFileNameInFolder makes of a name.
std::string SafeFileStem(std::string_view name, std::string_view fallback);

// SafeFileNameInFolder with ".odtarget" and "Target"; no numbered variants.
std::filesystem::path TargetFilePath(const std::filesystem::path& folder, std::string_view name);

// The path a preset of that name is saved under: the plain safe name, or the first of
// "<stem>-1" .. "<stem>-999" that is free or already holds a preset of exactly that name. An
// existing returned path means a preset of that very name is stored there. Empty when every
// candidate holds another preset (the write must then fail rather than overwrite one), and when
// the folder is empty.
std::filesystem::path PresetFilePathForName(const PresetFormat& format, const std::filesystem::path& folder,
                                            std::string_view name);

// Writes `text` to `path` so that a reader sees the old file or the new one, never a mix: missing
// parent folders are created, the bytes go to a temporary file of this write alone,
// "<path>.<16 hexadecimal digits>.partial" (created exclusively, never through a link), are
// flushed to disk, and the temporary file is renamed over the target. Two writes of one path at
// the same time both succeed, the last rename winning. False with "could not write <path>" on
// failure; the temporary file is then removed and the previous file stays.
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view text, std::string& error);

// Removes a file. True only when a file was removed; else false with "could not delete <file name>".
bool DeleteUserFile(const std::filesystem::path& path, std::string& error);

// The folder's direct entries that are regular files (links followed) with exactly that extension,
// in enumeration order. Empty when the folder is not a readable directory. Throws
// std::filesystem::filesystem_error ("directory_iterator::operator++") when advancing fails.
std::vector<std::filesystem::path> ListFilesWithExtension(const std::filesystem::path& folder,
                                                          std::string_view extension);

// Every readable preset / target of the folder, sorted by name in byte order. Unreadable, damaged,
// oversized files and files whose names are not valid UTF-8 are left out silently.
std::vector<PresetEntry> ReadPresetFolder(const PresetFormat& format, const std::filesystem::path& folder);
std::vector<TargetEntry> ReadTargetFolder(const std::filesystem::path& folder);

// A typed name without leading and trailing spaces and tabs (only those two characters: a name
// keeps every other character), cut to kMaxNameCharacters characters.
std::string TrimSpacesAndTabs(std::string_view name);

// Reads a small user file whole (at most kMaxUserFileBytes); false when it cannot be read.
bool ReadUserFile(const std::filesystem::path& path, std::string& bytes);

}  // namespace ondivale::userfiles
