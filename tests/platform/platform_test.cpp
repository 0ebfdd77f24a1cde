#include "framework/platform/platform.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/test_files.h"

namespace fs = std::filesystem;
using namespace iplug::platform;
using ondivale::testing::ReadFile;
using ondivale::testing::ScopedEnv;
using ondivale::testing::TempDir;

TEST(PlatformTest, UserDataFolderFollowsXdgRulesAtEachCall) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* expected;
  };
  const Case cases[] = {
      {"/data/xdg", "/home/u", "/data/xdg"},
      {"relative/xdg", "/home/u", "/home/u/.local/share"},
      {"", "/home/u", "/home/u/.local/share"},
      {nullptr, "/home/u", "/home/u/.local/share"},
      {nullptr, "home/u", ""},
      {nullptr, nullptr, ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(UserDataFolder(), fs::path(c.expected))
        << (c.xdg ? c.xdg : "(unset)") << " / " << (c.home ? c.home : "(unset)");
  }
}

TEST(PlatformTest, EnvironmentVariableTellsUnsetFromEmpty) {
  ScopedEnv a("ONDIVALE_TEST_VAR", nullptr);
  EXPECT_FALSE(EnvironmentVariable("ONDIVALE_TEST_VAR").has_value());
  ScopedEnv b("ONDIVALE_TEST_VAR", "");
  EXPECT_EQ(EnvironmentVariable("ONDIVALE_TEST_VAR"), std::string());
}

TEST(PlatformTest, Utf8Validation) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"plain", true},
      {"\xC3\xA9", true},           // U+00E9
      {"\xE2\x82\xAC", true},       // U+20AC
      {"\xF0\x9F\x8E\xB5", true},   // U+1F3B5
      {"\xC3", false},              // truncated
      {"\x80", false},              // lone continuation
      {"\xC0\xAF", false},          // overlong '/'
      {"\xE0\x80\xAF", false},      // overlong '/'
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xFF", false},
      {std::string("a\0b", 3), true},
  };
  for (const auto& [text, valid] : cases) {
    EXPECT_EQ(IsValidUtf8(text), valid) << testing::PrintToString(text);
  }
  EXPECT_THROW(PathFromUtf8("bad\xFF"), std::system_error);
  EXPECT_THROW(Utf8FromPath(fs::path("bad\xC3")), std::system_error);
  EXPECT_EQ(Utf8FromPath(PathFromUtf8("Mix \xC3\xA9")), "Mix \xC3\xA9");
}

TEST(PlatformTest, WriteNewFileDurablyNeverWritesThroughALink) {
  TempDir dir;
  const fs::path victim = dir.path() / "victim";
  const fs::path name = dir.path() / "file.partial";
  { std::ofstream(victim) << "keep me"; }
  fs::create_symlink(victim, name);

  std::error_code ec;
  ASSERT_TRUE(WriteNewFileDurably(name, "new bytes", ec)) << ec.message();
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(name)));
  EXPECT_EQ(ReadFile(name), "new bytes");
  EXPECT_EQ(ReadFile(victim), "keep me");

  // A stale file is replaced, not appended to.
  ASSERT_TRUE(WriteNewFileDurably(name, "x", ec));
  EXPECT_EQ(ReadFile(name), "x");

  // A folder in the way fails and stays.
  fs::create_directory(dir.path() / "folder");
  EXPECT_FALSE(WriteNewFileDurably(dir.path() / "folder", "x", ec));
  EXPECT_TRUE(ec);
  EXPECT_TRUE(fs::is_directory(dir.path() / "folder"));
}

TEST(PlatformTest, ReplaceFileReplaces) {
  TempDir dir;
  { std::ofstream(dir.path() / "a") << "A"; }
  { std::ofstream(dir.path() / "b") << "B"; }
  std::error_code ec;
  ASSERT_TRUE(ReplaceFile(dir.path() / "a", dir.path() / "b", ec));
  EXPECT_FALSE(fs::exists(dir.path() / "a"));
  EXPECT_EQ(ReadFile(dir.path() / "b"), "A");
  EXPECT_FALSE(ReplaceFile(dir.path() / "missing", dir.path() / "b", ec));
  EXPECT_TRUE(ec);
}

TEST(PlatformTest, ReadSmallFileRefusesWhatIsNotASmallRegularFile) {
  TempDir dir;
  std::string out;
  std::error_code ec;

  { std::ofstream(dir.path() / "ok") << "12345"; }
  ASSERT_TRUE(ReadSmallFile(dir.path() / "ok", 5, out, ec));
  EXPECT_EQ(out, "12345");
  EXPECT_FALSE(ReadSmallFile(dir.path() / "ok", 4, out, ec));
  EXPECT_EQ(ec, std::errc::file_too_large);

  { std::ofstream(dir.path() / "empty"); }
  ASSERT_TRUE(ReadSmallFile(dir.path() / "empty", 4, out, ec));
  EXPECT_EQ(out, "");

  EXPECT_FALSE(ReadSmallFile(dir.path(), 100, out, ec));
  EXPECT_FALSE(ReadSmallFile(dir.path() / "missing", 100, out, ec));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);

  // A FIFO with no writer would block an ordinary open for ever.
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(ReadSmallFile(dir.path() / "fifo", 100, out, ec));

  // Links are followed to a regular file.
  fs::create_symlink(dir.path() / "ok", dir.path() / "link");
  ASSERT_TRUE(ReadSmallFile(dir.path() / "link", 100, out, ec));
  EXPECT_EQ(out, "12345");
}
