#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include "framework/platform/platform.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;
using namespace iplug::platform;

namespace {

// "Mix é€🎵": two-, three- and four-byte UTF-8 (the last a surrogate pair in UTF-16).
const std::string kNonAsciiUtf8 = "Mix \xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5";
// Must spell the same text as kNonAsciiUtf8: 8 UTF-16 units here against 13 bytes there, since the
// last character takes two units.
const std::wstring kNonAsciiWide = L"Mix \u00E9\u20AC\U0001F3B5";

class ScopedEnv {
 public:
  ScopedEnv(const wchar_t* name, const wchar_t* value) : variable(name) {
    wchar_t buffer[32768];
    const DWORD n = ::GetEnvironmentVariableW(name, buffer, 32768);
    if (n > 0 && n < 32768) {
      saved = std::wstring(buffer, n);
    }
    ::SetEnvironmentVariableW(name, value);
  }
  ~ScopedEnv() { ::SetEnvironmentVariableW(variable, saved ? saved->c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const wchar_t* variable;
  std::optional<std::wstring> saved;
};

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    root = fs::temp_directory_path() / (L"ondivale-platform-" + std::to_wstring(rd()));
    fs::create_directories(root);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  const fs::path& path() const { return root; }

 private:
  fs::path root;
};

}  // namespace

TEST(PlatformWindowsTest, UserDataFolderIsTheLocalApplicationDataFolder) {
  const fs::path folder = UserDataFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(folder.is_absolute()) << folder.string();
  EXPECT_TRUE(fs::is_directory(folder)) << folder.string();
  EXPECT_EQ(folder.filename(), fs::path(L"Local"));
  EXPECT_EQ(folder.parent_path().filename(), fs::path(L"AppData"));
  // The known folder is the shell's, not an environment variable's.
  ScopedEnv local(L"LOCALAPPDATA", L"C:\\elsewhere");
  EXPECT_EQ(UserDataFolder(), folder);
}

TEST(PlatformWindowsTest, EnvironmentVariablesAreReadAsUtf8) {
  {
    ScopedEnv unset(L"ONDIVALE_TEST_VAR", nullptr);
    EXPECT_FALSE(EnvironmentVariable("ONDIVALE_TEST_VAR").has_value());
  }
  {
    ScopedEnv empty(L"ONDIVALE_TEST_VAR", L"");
    EXPECT_EQ(EnvironmentVariable("ONDIVALE_TEST_VAR"), std::string());
  }
  {
    ScopedEnv text(L"ONDIVALE_TEST_VAR", kNonAsciiWide.c_str());
    EXPECT_EQ(EnvironmentVariable("ONDIVALE_TEST_VAR"), kNonAsciiUtf8);
  }
  {
    // Longer than any first guess at the buffer size.
    const std::wstring longValue(5000, L'x');
    ScopedEnv text(L"ONDIVALE_TEST_VAR", longValue.c_str());
    EXPECT_EQ(EnvironmentVariable("ONDIVALE_TEST_VAR"), std::string(5000, 'x'));
  }
  {
    // An unpaired surrogate has no UTF-8 form: the value is of no use, so it reads as unset.
    const wchar_t broken[] = {L'a', static_cast<wchar_t>(0xD800), L'b', 0};
    ScopedEnv text(L"ONDIVALE_TEST_VAR", broken);
    EXPECT_FALSE(EnvironmentVariable("ONDIVALE_TEST_VAR").has_value());
  }
  EXPECT_FALSE(EnvironmentVariable("").has_value());
  EXPECT_FALSE(EnvironmentVariable("bad\xFF").has_value());
}

TEST(PlatformWindowsTest, PathConversionIsStrictBothWays) {
  EXPECT_EQ(PathFromUtf8(kNonAsciiUtf8).native(), kNonAsciiWide);
  EXPECT_EQ(Utf8FromPath(fs::path(kNonAsciiWide)), kNonAsciiUtf8);
  EXPECT_EQ(PathFromUtf8("").native(), std::wstring());

  for (const char* bad : {"bad\xFF", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"}) {
    try {
      PathFromUtf8(bad);
      ADD_FAILURE() << "accepted " << testing::PrintToString(std::string(bad));
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code(), std::errc::illegal_byte_sequence);
    }
  }
  const std::wstring lone[] = {
      {L'a', static_cast<wchar_t>(0xD83C)},        // high surrogate at the end
      {static_cast<wchar_t>(0xDF75), L'a'},        // low surrogate alone
      {static_cast<wchar_t>(0xD83C), L'a', L'b'},  // high surrogate, then no low one
  };
  for (const auto& name : lone) {
    EXPECT_THROW(Utf8FromPath(fs::path(name)), std::system_error);
  }
}

TEST(PlatformWindowsTest, NonAsciiFileNamesRoundTripThroughTheFileSystem) {
  TempDir dir;
  const fs::path file = dir.path() / PathFromUtf8(kNonAsciiUtf8 + ".odpreset");
  std::error_code ec;
  ASSERT_TRUE(WriteNewFileDurably(file, "bytes", ec)) << ec.message();
  int seen = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_EQ(Utf8FromPath(entry.path().filename()), kNonAsciiUtf8 + ".odpreset");
    ++seen;
  }
  EXPECT_EQ(seen, 1);
  std::string out;
  ASSERT_TRUE(ReadSmallFile(file, 100, out, ec)) << ec.message();
  EXPECT_EQ(out, "bytes");
}

TEST(PlatformWindowsTest, WriteNewFileDurablyReplacesStaleFilesButNotFolders) {
  TempDir dir;
  const fs::path name = dir.path() / L"file.partial";
  std::error_code ec;
  { std::ofstream(name, std::ios::binary) << "a much longer stale file"; }
  ASSERT_TRUE(WriteNewFileDurably(name, std::string("line\nnext\r\n\0end", 15), ec)) << ec.message();
  EXPECT_EQ(ondivale::testing::ReadFile(name), std::string("line\nnext\r\n\0end", 15));  // byte for byte

  fs::create_directory(dir.path() / L"folder");
  EXPECT_FALSE(WriteNewFileDurably(dir.path() / L"folder", "x", ec));
  EXPECT_TRUE(ec);
  EXPECT_TRUE(fs::is_directory(dir.path() / L"folder"));

  EXPECT_FALSE(WriteNewFileDurably(dir.path() / L"missing" / L"f", "x", ec));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

TEST(PlatformWindowsTest, ReplaceFileReplacesAnExistingFile) {
  TempDir dir;
  { std::ofstream(dir.path() / L"a") << "A"; }
  { std::ofstream(dir.path() / L"b") << "old B"; }
  std::error_code ec;
  ASSERT_TRUE(ReplaceFile(dir.path() / L"a", dir.path() / L"b", ec)) << ec.message();
  EXPECT_FALSE(fs::exists(dir.path() / L"a"));
  EXPECT_EQ(ondivale::testing::ReadFile(dir.path() / L"b"), "A");

  EXPECT_FALSE(ReplaceFile(dir.path() / L"missing", dir.path() / L"b", ec));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  EXPECT_EQ(ondivale::testing::ReadFile(dir.path() / L"b"), "A");
}

TEST(PlatformWindowsTest, ReadSmallFileRefusesWhatIsNotASmallRegularFile) {
  TempDir dir;
  std::string out;
  std::error_code ec;
  { std::ofstream(dir.path() / L"ok", std::ios::binary) << "12345"; }
  ASSERT_TRUE(ReadSmallFile(dir.path() / L"ok", 5, out, ec));
  EXPECT_EQ(out, "12345");
  EXPECT_FALSE(ReadSmallFile(dir.path() / L"ok", 4, out, ec));
  EXPECT_EQ(ec, std::errc::file_too_large);
  EXPECT_TRUE(out.empty());

  { std::ofstream(dir.path() / L"empty"); }
  ASSERT_TRUE(ReadSmallFile(dir.path() / L"empty", 4, out, ec));
  EXPECT_EQ(out, "");

  EXPECT_FALSE(ReadSmallFile(dir.path(), 100, out, ec));
  EXPECT_EQ(ec, std::errc::is_a_directory);
  EXPECT_FALSE(ReadSmallFile(dir.path() / L"missing", 100, out, ec));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  // A device is no file to read whole.
  EXPECT_FALSE(ReadSmallFile(L"NUL", 100, out, ec));
}

TEST(PlatformWindowsTest, OnlyWebAddressesAreOpened) {
  const std::pair<std::string, bool> cases[] = {
      {"https://example.com/ondivale", true},
      {"http://example.com", true},
      {"HTTPS://example.com/a?b=c#d", true},
      {"https://example.com/caf\xC3\xA9", true},
      {"", false},
      {"https://", false},
      {"http:///path", false},
      {"ftp://example.com", false},
      {"file:///C:/Windows/System32/calc.exe", false},
      {"C:\\Windows\\System32\\calc.exe", false},
      {"calc.exe", false},
      {"javascript:alert(1)", false},
      {"https://example.com/a b", false},
      {"https://example.com/\"x\"", false},
      {"https://example.com/\r\nx", false},
      {"https://example.com/bad\xFF", false},
  };
  for (const auto& [url, web] : cases) {
    EXPECT_EQ(IsWebUrl(url), web) << testing::PrintToString(url);
    if (!web) {
      // Refused before the shell sees it (a web address is not opened here: it would start
      // a browser).
      EXPECT_FALSE(OpenWebPage(url)) << testing::PrintToString(url);
    }
  }
}
