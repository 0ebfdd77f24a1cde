#include "userfiles/preset_format.h"

#include <gtest/gtest.h>

#include <sstream>

#include "test_files.h"
#include "userfiles/user_folders.h"

using namespace ondivale::userfiles;
using ondivale::testing::ReadFile;
using ondivale::testing::TempDir;
using ondivale::testing::WriteFile;

TEST(Base64Test, EncodesWithPadding) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},        {"A", "QQ=="},        {"AB", "QUI="},
      {"ABC", "QUJD"}, {"ABCD", "QUJDRA=="}, {std::string("\0\xff\xfe", 3), "AP/+"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(Base64Encode(bytes), text);
    std::string back;
    EXPECT_TRUE(Base64Decode(text, back));
    EXPECT_EQ(back, bytes);
  }
}

TEST(Base64Test, DecodeIsStrict) {
  struct Case {
    const char* text;
    bool ok;
    const char* bytes;  // what the output holds afterwards
  };
  const Case cases[] = {
      {"QR==", true, "A"},                                   // unused low bits are ignored
      {"QUI=", true, "AB"},       {"QUJ", false, ""},        // length not a multiple of four
      {"QQ=A", false, ""},                                   // pad before data
      {"Q===", false, ""},                                   // a pad where data must be
      {"====", false, ""},        {"QUJD QQ==", false, ""},  // length 9
      {"QUJDQ Q=", false, "ABC"},                            // space in the second group: first group kept
      {"QQ==QUJD", false, ""},                               // pad in a group that is not the last
      {"QUJ-", false, ""},                                   // URL-safe alphabet is not ours
      {"QUJ_", false, ""},        {"QUJD\n", false, ""},
  };
  for (const auto& c : cases) {
    std::string out = "junk";
    EXPECT_EQ(Base64Decode(c.text, out), c.ok) << c.text;
    EXPECT_EQ(out, c.bytes) << c.text;
  }
}

TEST(PresetFormatTest, ToSingleLineReplacesEachBreakByASpace) {
  EXPECT_EQ(ToSingleLine("a\r\nb\nc\rd"), "a  b c d");
  EXPECT_EQ(ToSingleLine(std::string("\0x", 2)), std::string("\0x", 2));
}

namespace {

struct ParseOutcome {
  bool ok;
  std::string error;
  PresetEntry entry;
};

ParseOutcome Parse(const std::string& text) {
  std::istringstream in(text);
  ParseOutcome out{};
  out.entry.name = "untouched";
  out.ok = ParsePresetText(kPresetFormat, in, out.entry, out.error, "Mix.odpreset");
  return out;
}

}  // namespace

TEST(PresetFormatTest, ParserTable) {
  struct Case {
    std::string text;
    bool ok;
    std::string nameOrError;
    std::string state;
  };
  const std::string h = "Ondivale preset 1\n";
  const std::string notPreset = "not an Ondivale preset: Mix.odpreset";
  const std::string noState = "the preset has no readable state: Mix.odpreset";
  const Case cases[] = {
      {"", false, notPreset, ""},
      {"Ondivale preset 2\nname=x\nstate=QUJD\n", false, notPreset, ""},
      {"\xEF\xBB\xBFOndivale preset 1\nstate=QUJD\n", false, notPreset, ""},
      {"Ondivale preset 1 \nstate=QUJD\n", false, notPreset, ""},
      {h, false, noState, ""},
      {h + "state=\n", false, noState, ""},
      {h + "state=QUJD \n", false, noState, ""},
      {h + "state=QUJ\n", false, noState, ""},
      {h + "state=QQ=A\n", false, noState, ""},
      {h + "state=Q===\n", false, noState, ""},
      {h + "state=QUJD\nstate=bad\n", false, noState, ""},
      {h + "name=Mix\nstate=QUJD\n", true, "Mix", "ABC"},
      {h + "state=QUI=", true, "", "AB"},  // last line without LF
      {h + "state=QQ==\n", true, "", "A"},
      {h + "state=bad\nstate=QQ==\n", true, "", "A"},
      {h + "NAME=x\nname =y\nstate=QQ==\n", true, "", "A"},
      {h + "name=a=b\nstate=QQ==\n", true, "a=b", "A"},
      {h + "name=one\nname=two\nstate=QQ==\n", true, "two", "A"},
      {h + "garbage\n\nname=x\nstate=QQ==\n", true, "x", "A"},
      {"Ondivale preset 1\r\nname=Mix\r\nstate=QUJD\r\n", true, "Mix", "ABC"},
  };
  for (const auto& c : cases) {
    const ParseOutcome out = Parse(c.text);
    EXPECT_EQ(out.ok, c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(out.entry.name, c.nameOrError) << c.text;
      EXPECT_EQ(out.entry.state, c.state) << c.text;
      EXPECT_TRUE(out.entry.path.empty());
    } else {
      EXPECT_EQ(out.error, c.nameOrError) << c.text;
    }
  }
  // A text that is no preset at all leaves the entry as it was.
  EXPECT_EQ(Parse("nothing").entry.name, "untouched");
}

TEST(PresetFormatTest, WriteThenReadIsByteForByte) {
  TempDir dir;
  std::string state;
  for (int i = 0; i < 3135; ++i) {
    state += static_cast<char>((i * 7919) & 0xFF);
  }
  std::string error;
  ASSERT_TRUE(WritePresetFile(kPresetFormat, dir.path(), "Warm mix", state, error)) << error;
  const auto file = dir.path() / "Warm mix.odpreset";
  EXPECT_EQ(ReadFile(file), "Ondivale preset 1\nname=Warm mix\nstate=" + Base64Encode(state) + "\n");

  PresetEntry entry;
  ASSERT_TRUE(ReadPresetFile(kPresetFormat, file, entry, error)) << error;
  EXPECT_EQ(entry.name, "Warm mix");
  EXPECT_EQ(entry.state, state);
  EXPECT_EQ(entry.path, file);

  // A name with line breaks is stored on one line; the path comes from the unchanged name.
  ASSERT_TRUE(WritePresetFile(kPresetFormat, dir.path(), "Two\nlines", "x", error));
  EXPECT_EQ(ReadFile(dir.path() / "Two-lines.odpreset"), "Ondivale preset 1\nname=Two lines\nstate=eA==\n");
}

TEST(PresetFormatTest, ReadPresetFileNamesAndFallsBackToTheStem) {
  TempDir dir;
  std::string error;
  PresetEntry entry;
  WriteFile(dir.path() / "Warm.odpreset", "Ondivale preset 1\r\nname=\r\nstate=QUJD\r\n");
  ASSERT_TRUE(ReadPresetFile(kPresetFormat, dir.path() / "Warm.odpreset", entry, error));
  EXPECT_EQ(entry.name, "Warm");
  EXPECT_EQ(entry.state, "ABC");

  WriteFile(dir.path() / "Empty.odpreset", "");
  EXPECT_FALSE(ReadPresetFile(kPresetFormat, dir.path() / "Empty.odpreset", entry, error));
  EXPECT_EQ(error, "not an Ondivale preset: Empty.odpreset");
  EXPECT_FALSE(ReadPresetFile(kPresetFormat, dir.path() / "Missing.odpreset", entry, error));
  EXPECT_EQ(error, "not an Ondivale preset: Missing.odpreset");
}
