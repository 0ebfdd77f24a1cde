#include "userfiles/user_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "test_files.h"

using namespace ondivale::userfiles;
using ondivale::testing::ReadFile;
using ondivale::testing::ScopedEnv;
using ondivale::testing::TempDir;
using ondivale::testing::WriteFile;
namespace fs = std::filesystem;

namespace {

std::string PresetText(const std::string& name, const std::string& state = "QUJD") {
  return "Ondivale preset 1\nname=" + name + "\nstate=" + state + "\n";
}

std::string TargetText(const std::string& name) {
  return FormatTargetText(name, "", TargetValues{}, TargetValues{});
}

// The names in a folder, sorted.
std::vector<std::string> FolderNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(UserFoldersTest, FoldersFollowTheDataFolderAndNeverTurnRelative) {
  {
    ScopedEnv xdg("XDG_DATA_HOME", "/data/me");
    EXPECT_EQ(PresetsFolderPath(), fs::path("/data/me/Ondivale/Presets"));
    EXPECT_EQ(TargetsFolderPath(), fs::path("/data/me/Ondivale/Targets"));
  }
  ScopedEnv xdg("XDG_DATA_HOME", nullptr);
  ScopedEnv home("HOME", nullptr);
  EXPECT_TRUE(PresetsFolderPath().empty());
  EXPECT_TRUE(TargetsFolderPath().empty());
  // With no folder nothing lands in the working directory.
  std::string error;
  EXPECT_FALSE(WriteFileAtomically(TargetFilePath(TargetsFolderPath(), "Club"), "x", error));
  EXPECT_EQ(error, "could not write Club.odtarget");
  EXPECT_FALSE(WritePresetFile(kPresetFormat, PresetsFolderPath(), "Mix", "x", error));
  EXPECT_EQ(error, "could not write Mix.odpreset");
  EXPECT_FALSE(fs::exists("Club.odtarget"));
  EXPECT_FALSE(fs::exists("Mix.odpreset"));
  EXPECT_TRUE(ReadPresetFolder(kPresetFormat, PresetsFolderPath()).empty());
  EXPECT_TRUE(ReadTargetFolder(TargetsFolderPath()).empty());
}

TEST(UserFoldersTest, SafeFileNames) {
  const std::string a79(79, 'a');
  const std::string twoByte = "\xC3\xA9";  // U+00E9
  std::string allTwoByte;
  for (int i = 0; i < 50; ++i) {
    allTwoByte += twoByte;
  }
  const std::pair<std::string, std::string> cases[] = {
      {"My/Preset?", "My-Preset-"},
      {"\tA", "-A"},
      {"a\\b:c*d\"e<f>g|h", "a-b-c-d-e-f-g-h"},
      {std::string("x\x7F\x01y", 4), std::string("x\x7F-y", 4)},
      {"  ..Mix.. ", "Mix"},
      {"in.side me", "in.side me"},
      {"...", "Preset"},
      {"", "Preset"},
      {"nul", "nul-"},
      {"COM1", "COM1-"},
      {"Lpt3", "Lpt3-"},
      {"COM0", "COM0"},
      {"COM10", "COM10"},
      {"CONSOLE", "CONSOLE"},
      {"AUXBUS", "AUXBUS"},
      {"Aux.Bus", "Aux-.Bus"},
      {"con.", "con-"},
      {std::string(81, 'x'), std::string(80, 'x')},
      {a79 + twoByte, a79},
      {allTwoByte, allTwoByte.substr(0, 80)},
      {std::string(78, 'x') + "  .x", std::string(78, 'x')},
      {"../../x", "-..-x"},
  };
  const fs::path folder = "/p/Presets";
  for (const auto& [name, stem] : cases) {
    EXPECT_EQ(SafeFileNameInFolder(folder, name, ".odpreset", "Preset"), folder / (stem + ".odpreset")) << name;
  }
  EXPECT_EQ(TargetFilePath(folder, "  "), folder / "Target.odtarget");
  EXPECT_EQ(SafeFileNameInFolder(folder, "../../x", ".odpreset", "Preset").parent_path(), folder);
  EXPECT_THROW(SafeFileNameInFolder(folder, "bad\xFF", ".odpreset", "Preset"), std::system_error);
}

TEST(UserFoldersTest, PresetFilePathForNameFindsTheSameNameOrAFreeNumber) {
  TempDir dir;
  const fs::path d = dir.path();
  EXPECT_EQ(PresetFilePathForName(kPresetFormat, d, "Drums"), d / "Drums.odpreset");

  WriteFile(d / "Drums.odpreset", PresetText("Drums"));
  EXPECT_EQ(PresetFilePathForName(kPresetFormat, d, "Drums"), d / "Drums.odpreset");

  WriteFile(d / "Drums.odpreset", PresetText("drums"));
  EXPECT_EQ(PresetFilePathForName(kPresetFormat, d, "Drums"), d / "Drums-1.odpreset");
  WriteFile(d / "Drums-1.odpreset", PresetText("Drums"));
  EXPECT_EQ(PresetFilePathForName(kPresetFormat, d, "Drums"), d / "Drums-1.odpreset");

  // An empty name line counts under the file stem; a damaged file and a folder are skipped.
  WriteFile(d / "Warm.odpreset", PresetText(""));
  EXPECT_EQ(PresetFilePathForName(kPresetFormat, d, "Warm"), d / "Warm.odpreset");
  fs::create_directory(d / "Bass.odpreset");
  WriteFile(d / "Bass-1.odpreset", "garbage");
  EXPECT_EQ(PresetFilePathForName(kPresetFormat, d, "Bass"), d / "Bass-2.odpreset");
}

TEST(UserFoldersTest, AllNumberedNamesTakenFailsTheWrite) {
  TempDir dir;
  const fs::path d = dir.path();
  WriteFile(d / "Mix.odpreset", PresetText("other"));
  for (int n = 1; n <= 999; ++n) {
    WriteFile(d / ("Mix-" + std::to_string(n) + ".odpreset"), PresetText("other"));
  }
  EXPECT_TRUE(PresetFilePathForName(kPresetFormat, d, "Mix").empty());
  std::string error;
  EXPECT_FALSE(WritePresetFile(kPresetFormat, d, "Mix", "state", error));
  EXPECT_EQ(error, "could not write " + (d / "Mix.odpreset").string());
  EXPECT_EQ(ReadFile(d / "Mix-999.odpreset"), PresetText("other"));
}

TEST(UserFoldersTest, WriteFileAtomically) {
  TempDir dir;
  std::string error;
  const fs::path file = dir.path() / "a" / "b" / "Mix.odpreset";
  const std::string bytes("line\r\n\0end", 10);
  ASSERT_TRUE(WriteFileAtomically(file, bytes, error)) << error;
  EXPECT_EQ(ReadFile(file), bytes);
  EXPECT_EQ(FolderNames(dir.path() / "a" / "b"), std::vector<std::string>{"Mix.odpreset"});

  // A temporary left by a crash does not stand in the way; the old file is replaced.
  WriteFile(dir.path() / "a" / "b" / "Mix.odpreset.partial", std::string(5000, 'z'));
  ASSERT_TRUE(WriteFileAtomically(file, "short", error));
  EXPECT_EQ(ReadFile(file), "short");
  EXPECT_EQ(FolderNames(dir.path() / "a" / "b"), (std::vector<std::string>{"Mix.odpreset", "Mix.odpreset.partial"}));
  fs::remove(dir.path() / "a" / "b" / "Mix.odpreset.partial");

  // A link planted at the temporary name is removed, not written through.
  const fs::path victim = dir.path() / "victim";
  WriteFile(victim, "precious");
  fs::create_symlink(victim, dir.path() / "a" / "b" / "Mix.odpreset.partial");
  ASSERT_TRUE(WriteFileAtomically(file, "new", error));
  EXPECT_EQ(ReadFile(victim), "precious");
  EXPECT_EQ(ReadFile(file), "new");

  // A folder in the way of the file fails with the full path and leaves no temporary behind.
  const fs::path blocked = dir.path() / "Blocked.odpreset";
  fs::create_directories(blocked / "inside");
  EXPECT_FALSE(WriteFileAtomically(blocked, "x", error));
  EXPECT_EQ(error, "could not write " + blocked.string());
  EXPECT_EQ(FolderNames(dir.path()), (std::vector<std::string>{"Blocked.odpreset", "a", "victim"}));
  EXPECT_TRUE(fs::is_directory(blocked / "inside"));

  // A parent that is a file: the write fails and the old file stays.
  WriteFile(dir.path() / "plain", "keep");
  EXPECT_FALSE(WriteFileAtomically(dir.path() / "plain" / "x.odpreset", "x", error));
  EXPECT_EQ(ReadFile(dir.path() / "plain"), "keep");
}

// Two editors (two plug-in instances) saving one name at the same moment: both saves succeed
// every time, the file is always one whole text, and no temporary file stays behind.
TEST(UserFoldersTest, ConcurrentWritesOfOnePathAllSucceed) {
  TempDir dir;
  const fs::path file = dir.path() / "Presets" / "Mix.odpreset";
  const std::string texts[2] = {PresetText("Mix", std::string(3000, 'A')), PresetText("Mix", std::string(40, 'B'))};
  constexpr int kWrites = 300;
  std::atomic<int> failures{0};
  std::atomic<int> torn{0};
  std::vector<std::thread> writers;
  for (const std::string& text : texts) {
    writers.emplace_back([&, text] {
      for (int i = 0; i < kWrites; ++i) {
        std::string error;
        if (!WriteFileAtomically(file, text, error)) {
          failures.fetch_add(1);
        }
        const std::string seen = ReadFile(file);
        if (seen != texts[0] && seen != texts[1]) {
          torn.fetch_add(1);
        }
      }
    });
  }
  for (std::thread& w : writers) {
    w.join();
  }
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(torn.load(), 0);
  const std::string last = ReadFile(file);
  EXPECT_TRUE(last == texts[0] || last == texts[1]);
  EXPECT_EQ(FolderNames(dir.path() / "Presets"), std::vector<std::string>{"Mix.odpreset"});
}

TEST(UserFoldersTest, DeleteUserFile) {
  TempDir dir;
  std::string error;
  WriteFile(dir.path() / "Club.odtarget", "x");
  EXPECT_TRUE(DeleteUserFile(dir.path() / "Club.odtarget", error));
  EXPECT_FALSE(fs::exists(dir.path() / "Club.odtarget"));
  EXPECT_FALSE(DeleteUserFile(dir.path() / "Club.odtarget", error));
  EXPECT_EQ(error, "could not delete Club.odtarget");
  fs::create_directories(dir.path() / "Dir.odtarget" / "x");
  EXPECT_FALSE(DeleteUserFile(dir.path() / "Dir.odtarget", error));
  EXPECT_EQ(error, "could not delete Dir.odtarget");
  fs::create_directories(dir.path() / "Empty.odtarget");
  EXPECT_FALSE(DeleteUserFile(dir.path() / "Empty.odtarget", error));
  EXPECT_TRUE(fs::exists(dir.path() / "Empty.odtarget"));
}

TEST(UserFoldersTest, ListingKeepsRegularFilesWithTheExactExtension) {
  TempDir dir;
  const fs::path d = dir.path();
  WriteFile(d / "b.odpreset", "x");
  WriteFile(d / "a.ODPRESET", "x");
  WriteFile(d / ".odpreset", "x");
  WriteFile(d / "sub" / "c.odpreset", "x");
  fs::create_directory(d / "dir.odpreset");
  fs::create_symlink(d / "b.odpreset", d / "link.odpreset");
  fs::create_symlink(d / "missing", d / "dangling.odpreset");
  ASSERT_EQ(::mkfifo((d / "fifo.odpreset").c_str(), 0600), 0);
  auto files = ListFilesWithExtension(d, ".odpreset");
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<fs::path>{d / "b.odpreset", d / "link.odpreset"}));
  EXPECT_TRUE(ListFilesWithExtension(d / "missing", ".odpreset").empty());
  EXPECT_TRUE(ListFilesWithExtension(d / "b.odpreset", ".odpreset").empty());
}

TEST(UserFoldersTest, FolderReadersSkipWhatIsNotOurs) {
  TempDir dir;
  const fs::path d = dir.path();
  WriteFile(d / "z.odpreset", PresetText("Zed"));
  WriteFile(d / "b.odpreset", PresetText("\xC3\xA9tage"));
  WriteFile(d / "a.odpreset", PresetText("Alpha"));
  WriteFile(d / "Warm.odpreset", PresetText(""));
  WriteFile(d / "damaged.odpreset", "Ondivale preset 1\nstate=@@@@\n");
  WriteFile(d / "bad\xFF.odpreset", PresetText("Bad name"));
  WriteFile(d / "huge.odpreset", PresetText("Huge", std::string(kMaxUserFileBytes, 'Q')));
  ASSERT_EQ(::mkfifo((d / "pipe.odpreset").c_str(), 0600), 0);
  const auto presets = ReadPresetFolder(kPresetFormat, d);
  std::vector<std::string> names;
  for (const auto& p : presets) {
    names.push_back(p.name);
    EXPECT_EQ(p.state, "ABC");
    EXPECT_EQ(p.path.parent_path(), d);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Warm", "Zed", "\xC3\xA9tage"}));

  WriteFile(d / "t" / "Club.odtarget", TargetText("Club"));
  WriteFile(d / "t" / "club2.odtarget", TargetText("Another"));
  WriteFile(d / "t" / "Stem.odtarget", TargetText(""));
  WriteFile(d / "t" / "broken.odtarget", "Ondivale target 1\n");
  WriteFile(d / "t" / "bad\xFF.odtarget", TargetText("Bad name"));
  const auto targets = ReadTargetFolder(d / "t");
  ASSERT_EQ(targets.size(), 3u);
  EXPECT_EQ(targets[0].name, "Another");
  EXPECT_EQ(targets[1].name, "Club");
  EXPECT_EQ(targets[1].path, d / "t" / "Club.odtarget");
  EXPECT_FALSE(targets[1].factory);
  EXPECT_EQ(targets[2].name, "Stem");
}
