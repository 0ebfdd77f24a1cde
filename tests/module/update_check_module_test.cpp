// The update check as the built module runs it: the instance's timer thread fetches the feed
// named by TESSIVAR_UPDATES_URL (a server on 127.0.0.1 here) 4 to 10 s after construction and
// keeps its state below the per-user data folder; releasing the instance cuts a slow fetch short.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "module_fixture.h"
#include "tests/updates/loopback_server.h"
#include "tests/updates/temp_folder.h"

namespace moduletest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tessivar::updates::testing::HttpAnswer;
using tessivar::updates::testing::LoopbackServer;
using tessivar::updates::testing::ScriptedAnswer;

const char* const kFeed = R"({"ondivale":{"version":"0.5.0","page":"/ondivale#download"}})";

// Points the data folder and the feed at test-owned places for one test and puts the
// program's own settings back afterwards.
class UpdateModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedDataHome = std::getenv("XDG_DATA_HOME");
    savedUrl = std::getenv("TESSIVAR_UPDATES_URL");
    dataHome = fs::path(savedDataHome) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dataHome);
    fs::create_directories(dataHome);
    ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    std::string error;
    ASSERT_TRUE(module.Load(BundlePath(), error)) << error;
    cid = vst3host::ListClasses(module).at(0).cid;
    host = new vst3host::HostApplication("update-tests");
  }
  void TearDown() override {
    plugin.Destroy();
    if (host) host->release();
    module.Unload();
    ::setenv("XDG_DATA_HOME", savedDataHome.c_str(), 1);
    ::setenv("TESSIVAR_UPDATES_URL", savedUrl.c_str(), 1);
  }
  void CreatePlugin(const std::string& feedUrl) {
    ::setenv("TESSIVAR_UPDATES_URL", feedUrl.c_str(), 1);
    std::string error;
    ASSERT_TRUE(plugin.Create(module, cid, host, error)) << error;
  }
  fs::path StateFile() const { return dataHome / "Tessivar" / "Shared" / "updates.json"; }

  std::string savedDataHome;
  std::string savedUrl;
  fs::path dataHome;
  vst3host::Module module;
  vst3host::Plugin plugin;
  vst3host::HostApplication* host = nullptr;
  iplug::vst3::Uid cid;
};

TEST_F(UpdateModuleTest, TheInstanceFetchesTheFeedInTheBackground) {
  LoopbackServer server([](const std::string&) { return ScriptedAnswer{HttpAnswer(200, kFeed), false}; });
  CreatePlugin(server.Url("/updates.json"));
  EXPECT_TRUE(server.Requests().empty());  // construction opens no connection
  ASSERT_TRUE(server.WaitForRequests(1, 20s));
  EXPECT_EQ(server.Requests()[0].rfind("GET /updates.json HTTP/1.1\r\n", 0), 0u);
  // The feed is stored once the answer is in.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  std::string state;
  while (state.find("0.5.0") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
    state = tessivar::updates::testing::ReadBytes(StateFile());
  }
  EXPECT_EQ(state.rfind("{\"version\":1,\"checked_at\":", 0), 0u) << state;
  EXPECT_NE(state.find("0.5.0"), std::string::npos) << state;
}

TEST_F(UpdateModuleTest, ReleasingTheInstanceCutsASlowFetchShort) {
  LoopbackServer silent([](const std::string&) { return ScriptedAnswer{"", true}; });
  CreatePlugin(silent.Url("/updates.json"));
  ASSERT_TRUE(silent.WaitForRequests(1, 20s));
  const auto start = std::chrono::steady_clock::now();
  plugin.Destroy();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);  // not the fetch's 8 s timeout
}

}  // namespace
}  // namespace moduletest
