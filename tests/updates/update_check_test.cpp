#include "updates/update_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "loopback_server.h"
#include "temp_folder.h"
#include "updates/json.h"
#include "updates/state_files.h"
#include "updates/update_timer.h"

namespace tessivar::updates {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

constexpr std::int64_t kNow = 1'800'000'000;
// The other product comes first and has a higher version, so a parser that picks the wrong member
// would report 9.9.9.
const std::string kNewerFeed =
    R"({"other":{"version":"9.9.9","page":"/other"},"ondivale":{"version":"0.5.0","page":"/ondivale#download"}})";

// Keeps TESSIVAR_UPDATES_URL and the proxy variables out of the tests' way.
class UpdateCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name :
         {kUpdatesUrlVariable, "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      ::unsetenv(name);
    }
  }
  void TearDown() override { ::unsetenv(kUpdatesUrlVariable); }

  fs::path StateFile() const { return folder.Path() / "updates.json"; }
  fs::path Marker() const { return folder.Path() / "updates-off"; }

  // The lambdas capture the fixture, so an UpdateCheck built from this must not run after the test
  // ends. The fake fetch ignores the stop flag because it returns at once.
  UpdateCheckConfig Config() {
    UpdateCheckConfig config;
    config.productKey = "ondivale";
    config.currentVersion = "0.4.17";
    config.stateFolder = folder.Path();
    config.now = [this] { return now; };
    config.fetch = [this](const std::string& url, const std::atomic<bool>*) {
      fetchedUrls.push_back(url);
      return answer;
    };
    return config;
  }

  TempFolder folder;
  std::int64_t now = kNow;
  HttpResult answer{200, kNewerFeed, 0};
  std::vector<std::string> fetchedUrls;
};

TEST_F(UpdateCheckTest, WritesTheStateFileAsExactText) {
  UpdateCheck check(Config());
  ASSERT_TRUE(check.WriteState({86400, ""}));
  const std::string text = ReadBytes(StateFile());
  EXPECT_EQ(text, "{\"version\":1,\"checked_at\":86400,\"feed\":\"\"}\n");
  EXPECT_EQ(text.size(), 43u);
  // The feed is JSON kept inside a JSON string, so it is escaped once more: the backslash and n
  // within it become two backslashes and n, while the real line feed at its end becomes a
  // backslash and n.
  EXPECT_EQ(StateFileText({-5, "{\"a\":\"x\\n\"}\n"}),
            "{\"version\":1,\"checked_at\":-5,\"feed\":\"{\\\"a\\\":\\\"x\\\\n\\\"}\\n\"}\n");
  // The smallest value has no positive counterpart in 64 bits, so printing it by negating first
  // would overflow.
  EXPECT_EQ(StateFileText({std::numeric_limits<std::int64_t>::min(), "{}"}),
            "{\"version\":1,\"checked_at\":-9223372036854775808,\"feed\":\"{}\"}\n");
}

TEST_F(UpdateCheckTest, ReadsTheStateFileStrictly) {
  // A field that is absent or of the wrong kind falls back to 0 or empty text on its own. Of
  // duplicate fields the first one counts even when it is unusable: "x" followed by 7 gives 0, not
  // 7. A stored feed must itself parse as JSON but may be of another kind than an object, such as
  // an array.
  const struct {
    std::string text;
    std::int64_t checkedAt;
    std::string feed;
  } cases[] = {
      {R"({"version":1,"checked_at":86400,"feed":"{}"})", 86400, "{}"},
      {R"({"checked_at":86400.0})", 86400, ""},
      {R"({"checked_at":86400.5})", 0, ""},
      {R"({"checked_at":"86400"})", 0, ""},
      {R"({"checked_at":1e30})", 0, ""},
      {R"({"checked_at":-1e30})", 0, ""},
      {R"({"checked_at":9223372036854775807})", 0, ""},  // rounds to 2^63: out of range
      {R"({"checked_at":-9223372036854775808})", std::numeric_limits<std::int64_t>::min(), ""},
      {R"({"checked_at":5,"checked_at":7})", 5, ""},
      {R"({"checked_at":"x","checked_at":7})", 0, ""},
      {R"({"feed":"not json"})", 0, ""},
      {R"({"feed":"[1,\"a\"]"})", 0, R"([1,"a"])"},
      {R"({"feed":"{}","feed":"[]"})", 0, "{}"},
      {R"({"feed":{}})", 0, ""},
      {R"([{"checked_at":5}])", 0, ""},
      {R"({"checked_at":5)", 0, ""},
      {"", 0, ""},
  };
  UpdateCheck check(Config());
  for (const auto& c : cases) {
    WriteBytes(StateFile(), c.text);
    const UpdateState state = check.ReadState();
    EXPECT_EQ(state.checkedAt, c.checkedAt) << c.text;
    EXPECT_EQ(state.feed, c.feed) << c.text;
  }
  // A file over the limit reads as no state at all.
  WriteBytes(StateFile(), R"({"checked_at":5,"feed":"{}"})" + std::string(kMaxHttpBody, ' '));
  // The object at the start is valid and would give 5, so the 0 comes from the size alone.
  EXPECT_EQ(check.ReadState().checkedAt, 0);
}

TEST_F(UpdateCheckTest, FetchesOnlyOnceTheIntervalHasPassed) {
  // The file holds numbers as doubles, so the extremes here are ones a double holds
  // exactly: -2^63 and 2^63 - 1024.
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  // Doubles just below 2^63 lie 1024 apart, which makes this the largest one that fits. Adding 599
  // still stays 424 below the integer maximum.
  constexpr std::int64_t kBig = std::numeric_limits<std::int64_t>::max() - 1023;
  // A fetch is due when at least 600 seconds have passed or when the stored time lies in the
  // future. An age of 599 waits and 600 fetches.
  const struct {
    std::int64_t checkedAt;
    std::int64_t now;
    bool fetches;
  } cases[] = {
      {kNow - 599, kNow, false},
      {kNow - 600, kNow, true},
      {kNow, kNow, false},
      {kNow + 1000, kNow, true},  // the clock was set back
      {0, kNow, true},
      // Far apart: the difference does not fit a signed 64-bit integer.
      {kMin, kBig, true},
      {kMin, 0, true},
      {kBig, kMin, true},
      {kMin, kMin + 599, false},
      {kBig, kBig + 599, false},
  };
  for (const auto& c : cases) {
    fetchedUrls.clear();
    now = c.now;
    UpdateCheck check(Config());
    ASSERT_TRUE(check.WriteState({c.checkedAt, "{}"}));
    check.Run();
    EXPECT_EQ(fetchedUrls.size(), c.fetches ? 1u : 0u) << c.checkedAt << " at " << c.now;
    // A fetch moves the stored time to `now`, and a skipped run leaves it. The values offset by
    // 599 from an extreme are not exact doubles, but those cases do not fetch, so they are never
    // stored.
    EXPECT_EQ(check.ReadState().checkedAt, c.fetches ? c.now : c.checkedAt);
  }
}

TEST_F(UpdateCheckTest, StoresOnlyAnswersThatAreJsonObjects) {
  const std::string oldFeed = R"({"ondivale":{"version":"0.4.18","page":"/old"}})";
  const struct {
    HttpResult answer;
    bool stored;
  } cases[] = {
      {{200, "{}", 0}, true},
      {{200, kNewerFeed, 0}, true},
      {{200, " {\"a\":1} ", 0}, true},
      {{200, "[]", 0}, false},
      {{200, "\"text\"", 0}, false},
      {{200, "{\"a\":", 0}, false},
      {{200, "", 0}, false},
      {{404, "{}", 0}, false},
      {{301, "{}", 0}, false},
      {{0, "", 0}, false},
      {{200, "{\"a\":\"" + std::string(kMaxHttpBody, 'x') + "\"}", 0}, false},  // over the limit
      // Fits the limit, but quoting doubles every line feed: the state file would become
      // too large to read back, losing the time gate with it.
      {{200, "{" + std::string(kMaxHttpBody - 2, '\n') + "}", 0}, false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteFileReplacing(StateFile(), StateFileText({kNow - 3600, oldFeed})));
    answer = c.answer;
    UpdateCheck check(Config());
    check.Run();
    const UpdateState state = check.ReadState();
    EXPECT_EQ(state.checkedAt, kNow) << c.answer.status << " " << c.answer.body.substr(0, 20);
    EXPECT_EQ(state.feed, c.stored ? c.answer.body : oldFeed) << c.answer.status << " " << c.answer.body.substr(0, 20);
  }
}

TEST_F(UpdateCheckTest, NeitherFetchesNorWritesWhenItMayNot) {
  {  // the embedder says no
    UpdateCheckConfig config = Config();
    config.allowed = [] { return false; };
    UpdateCheck check(std::move(config));
    check.Run();
    EXPECT_TRUE(fetchedUrls.empty());
    // No state file also means that the time gate has not moved, so a later permitted run is not
    // delayed.
    EXPECT_FALSE(fs::exists(StateFile()));
  }
  {  // the marker file
    UpdateCheck check(Config());
    check.SetEnabled(false);
    check.Run();
    EXPECT_TRUE(fetchedUrls.empty());
    EXPECT_FALSE(fs::exists(StateFile()));
  }
  {  // a folder that cannot be written
    WriteBytes(folder.Path() / "plain", "x");
    UpdateCheckConfig config = Config();
    // "plain" is a file, so no folder can be created below it. Without a place to record the time
    // nothing could hold back the next request, so none is sent.
    config.stateFolder = folder.Path() / "plain" / "state";
    UpdateCheck check(std::move(config));
    check.Run();
    EXPECT_TRUE(fetchedUrls.empty());
  }
  for (const fs::path& relative : {fs::path(), fs::path("Tessivar/Shared")}) {
    UpdateCheckConfig config = Config();
    config.stateFolder = relative;  // no absolute base known: never the working folder
    UpdateCheck check(std::move(config));
    check.Run();
    // Switching off must not create a marker under the working folder either.
    check.SetEnabled(false);
    EXPECT_TRUE(fetchedUrls.empty());
    EXPECT_FALSE(fs::exists("Tessivar"));
  }
}

TEST_F(UpdateCheckTest, FindsANewerVersionInTheFeed) {
  const struct {
    const char* version;
    bool newer;
  } cases[] = {
      {"0.4.18", true},      {"0.5.0", true},    {"1.0.0", true},      {"0.4.17", false},
      {"0.4.9", false},      {"0.3.99", false},  {"0.4.017", false},   {"0.5", false},
      {"0.5.0-beta", false}, {"9999.0.0", true}, {"10000.0.0", false}, {"", false},
  };
  UpdateCheck check(Config());
  for (const auto& c : cases) {
    const std::string feed =
        std::string(R"({"ondivale":{"page":"/ondivale#download","version":")") + c.version + "\"}}";
    const AvailableUpdate update = check.ParseFeed({0, feed});
    EXPECT_EQ(update.available, c.newer) << c.version;
    EXPECT_EQ(update.version, c.newer ? c.version : "");
    EXPECT_EQ(update.url, c.newer ? MakerSiteOrigin() + "/ondivale#download" : "");
  }
}

TEST_F(UpdateCheckTest, AcceptsOnlyPlainPagesOnTheMakersSite) {
  const struct {
    std::string page;
    bool ok;
  } cases[] = {
      {"/ondivale#download", true},
      {"/", true},
      {"/a-b_c/D9", true},
      {"/" + std::string(99, 'a'), true},
      {"/" + std::string(100, 'a'), false},
      {"ondivale", false},
      {"//other", false},
      {"/a.html", false},
      {"/a?b=c", false},
      {"", false},
      {"/a b", false},
      {"/%2e", false},
      {"/caf\xC3\xA9", false},
      {"/a\\b", false},
      {"/@evil", false},
  };
  UpdateCheck check(Config());
  for (const auto& c : cases) {
    const std::string feed = R"({"ondivale":{"version":"0.5.0","page":)" + JsonQuote(c.page) + "}}";
    EXPECT_EQ(check.ParseFeed({0, feed}).available, c.ok) << c.page;
  }
  // The product's member and its fields must have the right kinds; the first one counts.
  for (const char* feed : {
           R"({"ondivale":{"version":"0.5.0"}})",
           R"({"ondivale":{"version":5,"page":"/x"}})",
           R"({"ondivale":["0.5.0","/x"]})",
           R"({"Ondivale":{"version":"0.5.0","page":"/x"}})",
           R"([{"ondivale":{"version":"0.5.0","page":"/x"}}])",
           R"({"ondivale":{"version":"0.4.0","page":"/x"},"ondivale":{"version":"0.5.0","page":"/x"}})",
       }) {
    EXPECT_FALSE(check.ParseFeed({0, feed}).available) << feed;
  }
  EXPECT_TRUE(check.ParseFeed({0, R"({"ondivale":{"version":"0.5.0","page":"/x","page":"bad"}})"}).available);
}

TEST_F(UpdateCheckTest, TheMarkerSwitchesChecksOffAndOn) {
  WriteBytes(StateFile(), StateFileText({kNow, kNewerFeed}));
  UpdateCheck check(Config());
  {
    std::lock_guard<std::mutex> lock(check.mutex);
    EXPECT_TRUE(check.enabled);
    EXPECT_TRUE(check.available.available);
    EXPECT_EQ(check.available.version, "0.5.0");
    EXPECT_EQ(check.changeCount, 1);  // the constructor's refresh found the update
  }
  check.SetEnabled(false);
  EXPECT_EQ(ReadBytes(Marker()), kMarkerText);
  EXPECT_EQ(ReadBytes(Marker()), "The Tessivar plug-ins do not check for updates while this file is here.\n");
  {
    std::lock_guard<std::mutex> lock(check.mutex);
    EXPECT_FALSE(check.enabled);
    EXPECT_FALSE(check.available.available);
    EXPECT_TRUE(check.available.version.empty());
    EXPECT_EQ(check.changeCount, 2);
  }
  check.Refresh();  // nothing changed: the counter stays
  EXPECT_FALSE(check.IsEnabled());
  check.SetEnabled(true);
  EXPECT_FALSE(fs::exists(Marker()));
  {
    std::lock_guard<std::mutex> lock(check.mutex);
    EXPECT_TRUE(check.enabled);
    EXPECT_TRUE(check.available.available);
    EXPECT_EQ(check.changeCount, 3);
  }

  // Any object of that name counts: a folder, or a link to nothing.
  fs::create_directory(Marker());
  check.Refresh();
  EXPECT_FALSE(check.IsEnabled());
  fs::remove(Marker());
  fs::create_symlink(folder.Path() / "nowhere", Marker());
  check.Refresh();
  EXPECT_FALSE(check.IsEnabled());
  check.Run();
  EXPECT_TRUE(fetchedUrls.empty());
}

// The update notice redraws only when the counter moves, so every change of what is offered must
// move it, and a refresh that finds the same offer must not.
TEST_F(UpdateCheckTest, EachChangeOfTheOfferMovesTheCounterOnce) {
  const struct {
    const char* feed;
    bool available;
    const char* version;
    std::int32_t count;
  } steps[] = {
      {R"({"ondivale":{"version":"0.6.0","page":"/ondivale#download"}})", true, "0.6.0", 2},  // a newer version
      {R"({"ondivale":{"version":"0.6.0","page":"/ondivale#download"}})", true, "0.6.0", 2},  // the same again
      {R"({"ondivale":{"version":"0.6.0","page":"/ondivale"}})", true, "0.6.0", 3},           // another page
      {R"({"ondivale":{"version":"0.4.17","page":"/ondivale"}})", false, "", 4},              // nothing newer
      {R"({"ondivale":{"version":"0.4.17","page":"/other"}})", false, "", 4},
  };
  WriteBytes(StateFile(), StateFileText({kNow, kNewerFeed}));
  UpdateCheck check(Config());
  {
    std::lock_guard<std::mutex> lock(check.mutex);
    ASSERT_EQ(check.available.version, "0.5.0");
    ASSERT_EQ(check.changeCount, 1);
  }
  for (const auto& step : steps) {
    WriteBytes(StateFile(), StateFileText({kNow, step.feed}));
    check.Refresh();
    std::lock_guard<std::mutex> lock(check.mutex);
    EXPECT_EQ(check.available.available, step.available) << step.feed;
    EXPECT_EQ(check.available.version, step.version) << step.feed;
    EXPECT_EQ(check.changeCount, step.count) << step.feed;
  }
}

TEST_F(UpdateCheckTest, ConstructionReadsOnlyTheFolder) {
  // A FIFO in the state file's place must not block the plug-in's constructor.
  ASSERT_EQ(::mkfifo(StateFile().c_str(), 0600), 0);
  UpdateCheck check(Config());
  EXPECT_TRUE(check.IsEnabled());
  EXPECT_TRUE(fetchedUrls.empty());
  // Reading the state must not wait on the FIFO either; it counts as no state.
  EXPECT_EQ(check.ReadState().checkedAt, 0);
}

TEST_F(UpdateCheckTest, TheEnvironmentCanRedirectTheFeed) {
  {
    UpdateCheck check(Config());
    EXPECT_EQ(check.config.feedUrl, DefaultFeedUrl());
  }
  ::setenv(kUpdatesUrlVariable, "", 1);
  {
    UpdateCheck check(Config());
    // A variable set to empty text counts as unset.
    EXPECT_EQ(check.config.feedUrl, DefaultFeedUrl());
  }
  ::setenv(kUpdatesUrlVariable, "http://127.0.0.1:9/feed", 1);
  UpdateCheck check(Config());
  check.Run();
  // Nothing contacts that port, because the fake fetch only records the address.
  EXPECT_EQ(fetchedUrls, std::vector<std::string>{"http://127.0.0.1:9/feed"});
  EXPECT_EQ(DefaultFeedUrl(), MakerSiteOrigin() + "/updates.json");
  EXPECT_EQ(MakerSiteOrigin().rfind("https://", 0), 0u);
}

TEST_F(UpdateCheckTest, MakerStateFolderLiesBelowTheUsersDataFolder) {
  EXPECT_EQ(MakerStateFolder("/home/u/.local/share"), fs::path("/home/u/.local/share/Tessivar/Shared"));
  // An empty or relative data folder gives an empty path, which Run treats as having no place for
  // its state.
  EXPECT_TRUE(MakerStateFolder("").empty());
  EXPECT_TRUE(MakerStateFolder("relative/share").empty());
}

TEST(ParseVersionTriple, TakesExactlyThreeShortNumbers) {
  const struct {
    const char* text;
    std::optional<std::array<int, 3>> parts;
  } cases[] = {
      {"1.2.3", std::array<int, 3>{1, 2, 3}},
      {"01.2.3", std::array<int, 3>{1, 2, 3}},
      {"9999.0.0017", std::array<int, 3>{9999, 0, 17}},
      {"1.2", std::nullopt},
      {"1.2.3.4", std::nullopt},
      {"1.2.3 ", std::nullopt},
      {" 1.2.3", std::nullopt},
      {"a1.2.3", std::nullopt},
      {"1..3", std::nullopt},
      {"10000.0.0", std::nullopt},
      {"1.2.-3", std::nullopt},
      {"1.2.", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseVersionTriple(c.text), c.parts) << c.text;
}

// End to end: the default fetch against a server on 127.0.0.1 named by the environment.
TEST_F(UpdateCheckTest, RunFetchesTheFeedFromTheServer) {
  // The script runs on the server's thread, so it touches only the constant feed and no fixture
  // member.
  testing::LoopbackServer server([](const std::string&) {
    return testing::ScriptedAnswer{testing::HttpAnswer(200, kNewerFeed), false};
  });
  ::setenv(kUpdatesUrlVariable, server.Url("/updates.json").c_str(), 1);
  UpdateCheckConfig config = Config();
  config.fetch = nullptr;  // the real client
  config.now = nullptr;    // the real clock
  auto check = std::make_shared<UpdateCheck>(std::move(config));
  // No state file exists yet, so no update can be known before the first run.
  EXPECT_FALSE(check->IsEnabled() && check->available.available);

  UpdateCheckTask task{check};
  std::atomic<bool> stopping{false};
  // Called directly on this thread without a timer, so the results are in place when it returns.
  task(stopping);
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].rfind("GET /updates.json HTTP/1.1\r\n", 0), 0u);
  {
    std::lock_guard<std::mutex> lock(check->mutex);
    EXPECT_TRUE(check->available.available);
    EXPECT_EQ(check->available.version, "0.5.0");
    EXPECT_EQ(check->available.url, MakerSiteOrigin() + "/ondivale#download");
  }
  EXPECT_EQ(check->ReadState().feed, kNewerFeed);
  const std::int64_t wallClock = DefaultNowHook();
  // The margin covers the time between the check and this reading of the clock.
  EXPECT_LE(std::abs(check->ReadState().checkedAt - wallClock), 5);

  task(stopping);  // within the interval: no second request
  EXPECT_EQ(server.Requests().size(), 1u);
}

// Stopping the timer cuts a fetch from a server that never answers short.
TEST_F(UpdateCheckTest, StoppingTheTimerAbortsARunningFetch) {
  testing::LoopbackServer silent([](const std::string&) { return testing::ScriptedAnswer{"", true}; });
  ::setenv(kUpdatesUrlVariable, silent.Url("/updates.json").c_str(), 1);
  UpdateCheckConfig config = Config();
  config.fetch = nullptr;
  auto check = std::make_shared<UpdateCheck>(std::move(config));
  WriteBytes(StateFile(), StateFileText({1, kNewerFeed}));

  UpdateTimer timer;
  UpdateSchedule fast;
  fast.firstDelay = 0ms;
  fast.firstDelayJitter = 0ms;
  timer.Start(UpdateCheckTask{check}, fast);
  ASSERT_TRUE(silent.WaitForRequests(1, 10s));
  const auto start = std::chrono::steady_clock::now();
  timer.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);  // not the 8 s fetch timeout
  EXPECT_FALSE(timer.IsRunning());
  const UpdateState state = check->ReadState();
  EXPECT_EQ(state.checkedAt, kNow);   // counted as a failed check
  EXPECT_EQ(state.feed, kNewerFeed);  // the previous feed stays
}

}  // namespace
}  // namespace tessivar::updates
