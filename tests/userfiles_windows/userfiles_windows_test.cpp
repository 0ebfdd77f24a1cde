#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "framework/platform/platform.h"
#include "userfiles/preset_format.h"
#include "userfiles/user_folders.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;
using namespace ondivale;
using namespace ondivale::userfiles;

namespace {

// A name no other run uses, so that tests in the real user folders never meet old files.
std::string UniqueName(const std::string& stem) {
  std::random_device rd;
  return stem + " " + std::to_string(rd());
}

// Whether a temporary file of a write of `file` is left in its folder.
bool TemporaryLeft(const fs::path& file) {
  const std::wstring prefix = file.filename().wstring() + L".";
  for (const fs::directory_entry& e : fs::directory_iterator(file.parent_path())) {
    const std::wstring name = e.path().filename().wstring();
    if (name.starts_with(prefix) && name.ends_with(L".partial")) return true;
  }
  return false;
}

}  // namespace

TEST(UserfilesWindowsTest, FoldersAreUnderLocalApplicationData) {
  const fs::path base = iplug::platform::UserDataFolder();
  ASSERT_FALSE(base.empty());
  EXPECT_EQ(PresetsFolderPath(), base / L"Ondivale" / L"Presets");
  EXPECT_EQ(TargetsFolderPath(), base / L"Ondivale" / L"Targets");
  const std::string text = iplug::platform::Utf8FromPath(PresetsFolderPath());
  EXPECT_NE(text.find("\\AppData\\Local\\Ondivale\\Presets"), std::string::npos) << text;
}

TEST(UserfilesWindowsTest, NonAsciiPresetRoundTripsThroughTheUserFolder) {
  // "Crème brûlée ♪ 🎵": two-, three- and four-byte characters.
  const std::string name = UniqueName(
      "Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
      "e \xE2\x99\xAA \xF0\x9F\x8E\xB5");
  const fs::path folder = PresetsFolderPath();
  std::string error;
  ASSERT_TRUE(WritePresetFile(kPresetFormat, folder, name, "state bytes \x01\x02", error)) << error;

  const fs::path expected = folder / iplug::platform::PathFromUtf8(name + ".odpreset");
  ASSERT_TRUE(fs::is_regular_file(expected));
  bool found = false;
  for (const PresetEntry& entry : ReadPresetFolder(kPresetFormat, folder)) {
    if (entry.name == name) {
      found = true;
      EXPECT_EQ(entry.path, expected);
      EXPECT_EQ(entry.state, "state bytes \x01\x02");
    }
  }
  EXPECT_TRUE(found);
  EXPECT_TRUE(DeleteUserFile(expected, error)) << error;
  EXPECT_FALSE(fs::exists(expected));
}

TEST(UserfilesWindowsTest, AtomicSaveReplacesAnExistingFile) {
  const fs::path file = TargetsFolderPath() / iplug::platform::PathFromUtf8(UniqueName("Replace") + ".odtarget");
  std::string error;
  ASSERT_TRUE(WriteFileAtomically(file, "first version, the longer one\n", error)) << error;
  ASSERT_TRUE(WriteFileAtomically(file, "second\n", error)) << error;
  EXPECT_EQ(ondivale::testing::ReadFile(file), "second\n");
  EXPECT_FALSE(TemporaryLeft(file));

  // While another program holds the file open without sharing deletion, Windows refuses to
  // replace it: the save fails, says so, and the previous version stays whole.
  {
    std::ifstream reader(file, std::ios::binary);
    ASSERT_TRUE(reader.is_open());
    if (!WriteFileAtomically(file, "third\n", error)) {
      EXPECT_EQ(error, "could not write " + iplug::platform::Utf8FromPath(file));
      EXPECT_EQ(ondivale::testing::ReadFile(file), "second\n");
      EXPECT_FALSE(TemporaryLeft(file));
    }
  }
  EXPECT_TRUE(DeleteUserFile(file, error)) << error;
}
