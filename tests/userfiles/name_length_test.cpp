// Names far longer than anyone types are cut to 256 whole characters wherever they come in:
// saved states, preset files, target files and typed names.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "test_files.h"
#include "userfiles/name_length.h"
#include "userfiles/preset_format.h"
#include "userfiles/state_chunk.h"
#include "userfiles/target_format.h"
#include "userfiles/user_folders.h"

using namespace ondivale::userfiles;
using ondivale::testing::TempDir;
using ondivale::testing::WriteFile;

namespace {

// `count` characters cycling through one-, two-, three- and four-byte ones.
std::string Characters(std::size_t count) {
  static const char* const kCycle[] = {"a", "\xC3\xA9", "\xE2\x99\xAA", "\xF0\x9F\x8E\xB5"};
  std::string s;
  for (std::size_t i = 0; i < count; ++i) s += kCycle[i % 4];
  return s;
}

TEST(NameLength, BoundedNameKeepsTheFirst256WholeCharacters) {
  EXPECT_EQ(BoundedName(""), "");
  EXPECT_EQ(BoundedName(Characters(256)), Characters(256));
  EXPECT_EQ(BoundedName(Characters(257)), Characters(256));
  EXPECT_EQ(BoundedName(Characters(100000)), Characters(256));
  // Damaged text: a lead byte without its continuation is a character of its own; continuation
  // bytes at the very start make the first character.
  const std::string damaged = "\x80\x80" + std::string(300, '\xC3');
  EXPECT_EQ(BoundedName(damaged), damaged.substr(0, 2 + 255));
}

TEST(NameLength, EveryReaderCutsTheNamesItReads) {
  const std::string huge = Characters(1'000'000);
  const std::string bounded = Characters(256);

  StateChunkFields fields;
  fields.presetName = huge;
  fields.target.kind = 2;
  fields.target.name = huge;
  fields.target.source = "ref.wav";
  fields.resolution = 1;
  fields.integratedView = true;
  std::string bytes;
  AppendStateChunk(bytes, fields);
  const ParsedStateChunk parsed = ParseStateChunk(bytes, 0);
  EXPECT_EQ(parsed.presetName, bounded);
  ASSERT_TRUE(parsed.targetAccepted);
  EXPECT_EQ(parsed.target.name, bounded);
  EXPECT_EQ(parsed.target.source, "ref.wav");
  // What follows the names is read as before.
  EXPECT_EQ(parsed.resolution, 1);
  EXPECT_TRUE(parsed.integratedView);
  EXPECT_EQ(parsed.position, static_cast<int>(bytes.size()) - 4);

  std::istringstream preset(FormatPresetText(kPresetFormat, huge, "state"));
  PresetEntry presetEntry;
  std::string error;
  ASSERT_TRUE(ParsePresetText(kPresetFormat, preset, presetEntry, error, "big.odpreset")) << error;
  EXPECT_EQ(presetEntry.name, bounded);
  EXPECT_EQ(presetEntry.state, "state");

  std::istringstream target(FormatTargetText(huge, "", TargetValues{}, TargetValues{}));
  TargetEntry targetEntry;
  ASSERT_TRUE(ParseTargetText(target, targetEntry, error, "big")) << error;
  EXPECT_EQ(targetEntry.name, bounded);

  // Through the folder readers, as the preset bar and the target menu list them.
  TempDir dir;
  WriteFile(dir.path() / "big.odpreset", FormatPresetText(kPresetFormat, Characters(5000), "state"));
  WriteFile(dir.path() / "big.odtarget", FormatTargetText(Characters(5000), "", TargetValues{}, TargetValues{}));
  const auto presets = ReadPresetFolder(kPresetFormat, dir.path());
  ASSERT_EQ(presets.size(), 1u);
  EXPECT_EQ(presets[0].name, bounded);
  const auto targets = ReadTargetFolder(dir.path());
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0].name, bounded);
}

TEST(NameLength, TypedNamesAreTrimmedThenCut) {
  EXPECT_EQ(TrimSpacesAndTabs(" \tClub mix\t "), "Club mix");
  EXPECT_EQ(TrimSpacesAndTabs("  " + Characters(3000)), Characters(256));
  // A cut that ends on a space loses the space as well.
  EXPECT_EQ(TrimSpacesAndTabs(std::string(255, 'x') + "  tail"), std::string(255, 'x'));
}

}  // namespace
