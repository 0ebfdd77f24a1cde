// The whole update check on Windows: the default fetch (WinHTTP) against a feed on 127.0.0.1,
// its state file in the maker's folder below the local application data folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "framework/platform/platform.h"
#include "loopback_server_win.h"
#include "updates/update_check.h"

namespace fs = std::filesystem;
using namespace tessivar::updates;
using namespace tessivar::updates::testing;

TEST(UpdateCheckWindows, FetchesTheFeedThroughWinHttpAndFindsTheNewerVersion) {
  const fs::path base = iplug::platform::UserDataFolder();
  ASSERT_FALSE(base.empty());
  const fs::path maker = MakerStateFolder(base);
  EXPECT_EQ(maker, base / L"Tessivar" / L"Shared");

  WinLoopbackServer feed([](const std::string&) {
    return ScriptedAnswer{HttpAnswer(200, R"({"ondivale":{"version":"0.5.0","page":"/ondivale#download"}})",
                                     "Content-Type: application/json\r\n"),
                          false};
  });
  // A folder of its own below the real one, so that no other test's state is met.
  std::random_device rd;
  const fs::path folder = maker / (L"test-" + std::to_wstring(rd()));

  ::SetEnvironmentVariableW(L"TESSIVAR_UPDATES_URL", nullptr);
  UpdateCheckConfig config;
  config.productKey = "ondivale";
  config.currentVersion = "0.4.17";
  config.stateFolder = folder;
  config.feedUrl = feed.Url("/updates.json");
  UpdateCheck check(config);
  check.Run();
  check.Refresh();

  ASSERT_EQ(feed.Requests().size(), 1u);
  EXPECT_TRUE(fs::is_regular_file(folder / L"updates.json"));
  EXPECT_NE(check.ReadState().feed.find("0.5.0"), std::string::npos);
  {
    std::lock_guard lock(check.mutex);
    EXPECT_TRUE(check.available.available);
    EXPECT_EQ(check.available.version, "0.5.0");
  }
  // Within the interval a second run stays off the network.
  check.Run();
  EXPECT_EQ(feed.Requests().size(), 1u);

  std::error_code ec;
  fs::remove_all(folder, ec);
}
