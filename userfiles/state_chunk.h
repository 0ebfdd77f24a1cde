// The byte layout of the plug-in's saved state (the "state chunk"), free of the plug-in itself.
//
// Little-endian throughout: int32 integers, IEEE 754 doubles, strings as an int32 byte count and
// the bytes. Tagged sections, each followed by a copy of the host-bypass flag:
//   ODS1 settings: version, accent colour mode, editor width and height, preset name, modified,
//        parameter count, the plain parameter values;
//   ODT1 target: kind, name, source, point count (180), curve, spread;
//   ODR1 display resolution;  ODL1 loudness view;  ODF1 factory-preset flag.
// A four-character tag is an int32 with the first character in the most significant byte, so
// "ODS1" is stored as the bytes "1SDO". The untagged alternative, the plain parameter form, is the
// parameter values alone.
//
// The plug-in's SerializeState and UnserializeState apply these records to its members; this
// layer only writes and reads bytes, so the factory preset generator and the fuzzer use it too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "userfiles/target_format.h"

namespace ondivale::userfiles {

constexpr std::int32_t FourCharTag(const char (&tag)[5]) {
  return static_cast<std::int32_t>((std::uint32_t(std::uint8_t(tag[0])) << 24) |
                                   (std::uint32_t(std::uint8_t(tag[1])) << 16) |
                                   (std::uint32_t(std::uint8_t(tag[2])) << 8) | std::uint32_t(std::uint8_t(tag[3])));
}

inline constexpr std::int32_t kSettingsTag = FourCharTag("ODS1");
inline constexpr std::int32_t kTargetTag = FourCharTag("ODT1");
inline constexpr std::int32_t kResolutionTag = FourCharTag("ODR1");
inline constexpr std::int32_t kLoudnessViewTag = FourCharTag("ODL1");
inline constexpr std::int32_t kFactoryFlagTag = FourCharTag("ODF1");

inline constexpr std::size_t kStateParameterCount = 18;
inline constexpr std::int32_t kStateVersion = 1;
inline constexpr std::int32_t kMaxAccentColourMode = 5;
inline constexpr std::int32_t kMaxTargetKind = 3;
inline constexpr std::int32_t kMaxResolution = 2;
inline constexpr std::int32_t kDefaultResolution = 2;

// The target as the state holds it (kind: Balanced 0, Factory 1, Saved 2, Learned 3).
struct StateTarget {
  std::int32_t kind = 0;
  std::string name = "Balanced";
  std::string source;
  TargetValues curve{};
  TargetValues spread{};
};

// What the writer stores.
struct StateChunkFields {
  std::int32_t accentColourMode = 0;
  std::int32_t editorWidth = 0;
  std::int32_t editorHeight = 0;
  std::string presetName;
  bool modified = false;
  std::array<double, kStateParameterCount> parameters{};
  bool bypass = false;  // written after every section
  StateTarget target;
  std::int32_t resolution = kDefaultResolution;
  bool integratedView = false;
  // Absent only in the built-in preset's state, which ends after the loudness-view section.
  std::optional<bool> factoryPreset = false;
};

// Appends a complete chunk to `bytes` (3,120 bytes plus the three strings' lengths, or 12 fewer
// without the factory flag). May throw std::bad_alloc.
void AppendStateChunk(std::string& bytes, const StateChunkFields& fields);

// What the reader found, before anything is applied. Sections that are missing or bad read as
// their defaults; `position` is the reader's result.
struct ParsedStateChunk {
  // True for the plain parameter form: `parameters` holds the values read in index order (those
  // beyond them keep their current values), and `position` is -1 when the chunk ended inside one.
  bool plainForm = false;
  std::vector<double> parameters;

  // The tagged form. `parameters` holds the stored values for indices below 18 (the rest keep
  // their defaults); when a value ran past the end, `parametersComplete` is false, `position` is
  // -1 and nothing after the parameters was read.
  std::int32_t accentColourMode = 0;
  std::int32_t editorWidth = 0;
  std::int32_t editorHeight = 0;
  std::string presetName;
  bool modified = false;
  bool parametersComplete = true;
  bool targetAccepted = false;
  StateTarget target;  // the Balanced default unless the target section was accepted
  std::int32_t resolution = kDefaultResolution;
  bool integratedView = false;
  bool factoryPreset = false;

  // Where the host-bypass value that follows the last accepted section starts, or -1.
  int position = -1;
};

// Reads a chunk from `start`. Never throws on bad data; string lengths are checked against the
// bytes left before anything is allocated. The preset and target names are cut to
// kMaxNameCharacters characters (userfiles/name_length.h); the bytes read are those stored. May throw std::bad_alloc
// like any allocation.
ParsedStateChunk ParseStateChunk(std::string_view bytes, int start);

}  // namespace ondivale::userfiles
