#include "updates/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "loopback_server.h"

namespace tessivar::updates {
namespace {

using namespace std::chrono_literals;
using testing::HttpAnswer;
using testing::LoopbackServer;
using testing::ScriptedAnswer;
using Clock = std::chrono::steady_clock;

// The tests talk to 127.0.0.1 only; a proxy from the environment must not take over.
const bool kProxiesCleared = [] {
  for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    ::unsetenv(name);
  }
  return true;
}();

// The bytes are captured by copy because the server calls the script after this function has
// returned.
LoopbackServer::Script Always(std::string bytes) {
  return [bytes](const std::string&) { return ScriptedAnswer{bytes, false}; };
}

// Holds even when the server had already sent a 200 status line and part of a body: nothing of a
// broken answer may show in the result.
void ExpectFailure(const HttpResult& r) {
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.body.empty());
  EXPECT_EQ(r.retryAfter, 0);
}

// Header lines of a request head, the request line first.
std::vector<std::string> HeadLines(const std::string& head) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The condition stores the position of the next CRLF in `end`, and the step moves past its two
  // characters. Text after the last CRLF is not returned.
  for (std::size_t end; (end = head.find("\r\n", start)) != std::string::npos; start = end + 2) {
    // An empty line closes the head, so nothing behind it is taken for a header.
    if (end == start) break;
    lines.push_back(head.substr(start, end - start));
  }
  return lines;
}

// Matches names without regard to case but returns the lines as they were sent, so callers can
// compare the exact spelling. `name` is taken by value because it is lowered in place.
std::vector<std::string> HeadersNamed(const std::string& head, std::string name) {
  // The cast matters: std::tolower is undefined for negative values, which a plain char can hold.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::vector<std::string> found;
  for (const std::string& line : HeadLines(head)) {
    std::string lower = line;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The colon keeps "Accept" from matching "Accept-Encoding". With position 0, rfind tests only
    // the start of the line.
    if (lower.rfind(name + ":", 0) == 0) found.push_back(line);
  }
  return found;
}

TEST(HttpClient, ReturnsCompleteAnswersWithTheirStatusAndBody) {
  const std::string body = R"({"ondivale":{"version":"0.5.0"}})";
  // An error status with a complete body is an answer like any other, not a failure.
  for (const int status : {200, 404, 500}) {
    LoopbackServer server(Always(HttpAnswer(status, body)));
    const HttpResult r = HttpGet(server.Url("/updates.json"), 5);
    EXPECT_EQ(r.status, status);
    EXPECT_EQ(r.body, body);
    EXPECT_EQ(r.retryAfter, 0);
  }
}

TEST(HttpClient, EnforcesTheBodyLimitWhileReceiving) {
  const struct {
    std::size_t size;
    bool chunked;
    bool ok;
  } cases[] = {
      {0, false, true},           {kMaxHttpBody, false, true},     {kMaxHttpBody + 1, false, false},
      {kMaxHttpBody, true, true}, {kMaxHttpBody + 1, true, false}, {1 << 20, true, false},
  };
  for (const auto& c : cases) {
    const std::string body(c.size, 'x');
    std::string answer;
    if (c.chunked) {
      // No length announced: the limit can only be enforced as the data arrives.
      answer = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
      for (std::size_t at = 0; at < body.size(); at += 4096) {
        const std::size_t n = std::min<std::size_t>(4096, body.size() - at);
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", n);
        answer += size + body.substr(at, n) + "\r\n";
      }
      answer += "0\r\n\r\n";
    } else {
      answer = HttpAnswer(200, body);
    }
    LoopbackServer server(Always(answer));
    const HttpResult r = HttpGet(server.Url(), 5);
    if (c.ok) {
      EXPECT_EQ(r.status, 200) << c.size << (c.chunked ? " chunked" : "");
      EXPECT_EQ(r.body.size(), c.size);
    } else {
      ExpectFailure(r);
    }
  }
}

TEST(HttpClient, DoesNotFollowRedirects) {
  LoopbackServer target(Always(HttpAnswer(200, "{}")));
  LoopbackServer server(Always(HttpAnswer(301, "moved", "Location: " + target.Url("/elsewhere") + "\r\n")));
  const HttpResult r = HttpGet(server.Url("/updates.json"), 5);
  EXPECT_EQ(r.status, 301);
  EXPECT_EQ(r.body, "moved");
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(target.Connections(), 0);
}

TEST(HttpClient, SendsOneGetWithTheAgreedHeadersAndNoCookies) {
  LoopbackServer server(Always(HttpAnswer(200, "{}", "Set-Cookie: session=abc; Path=/\r\n")));
  ASSERT_EQ(HttpGet(server.Url("/updates.json?x=1"), 5).status, 200);
  ASSERT_EQ(HttpGet(server.Url("/updates.json"), 5).status, 200);
  const std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const std::string& head : requests) {
    const std::vector<std::string> lines = HeadLines(head);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("GET /updates.json", 0), 0u) << lines[0];
    EXPECT_EQ(HeadersNamed(head, "Accept"), std::vector<std::string>{"Accept: application/json"});
    EXPECT_EQ(HeadersNamed(head, "User-Agent"), std::vector<std::string>{"User-Agent: Tessivar plug-in"});
    EXPECT_TRUE(HeadersNamed(head, "Cookie").empty()) << head;
    EXPECT_TRUE(HeadersNamed(head, "Accept-Encoding").empty()) << head;
    EXPECT_TRUE(HeadersNamed(head, "Content-Length").empty()) << head;
  }
  EXPECT_EQ(HeadLines(requests[0])[0], "GET /updates.json?x=1 HTTP/1.1");
}

TEST(HttpClient, ReadsRetryAfterAsWholeSecondsFromOneToAnHour) {
  const struct {
    const char* raw;
    std::int32_t seconds;
  } cases[] = {
      {"120", 120},
      {"1", 1},
      {"3600", 3600},
      {"0", 0},
      {"3601", 0},
      {" 120 ", 120},
      {"0120", 120},
      {"12a", 0},
      {"-5", 0},
      {"+5", 0},
      {"1.5", 0},
      {"", 0},
      {"99999999999999999999", 0},
      {"Wed, 21 Oct 2026 07:28:00 GMT", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseRetryAfter(c.raw), c.seconds) << c.raw;

  // The same rule on the wire, from the raw header of the final answer.
  const struct {
    const char* header;
    std::int32_t seconds;
  } wire[] = {
      {"Retry-After: 120\r\n", 120},
      {"retry-after:7\r\n", 7},
      {"Retry-After: 0\r\n", 0},
      {"Retry-After: 3601\r\n", 0},
      {"Retry-After: Wed, 21 Oct 2026 07:28:00 GMT\r\n", 0},
      {"", 0},
  };
  for (const auto& c : wire) {
    LoopbackServer server(Always(HttpAnswer(503, "busy", c.header)));
    const HttpResult r = HttpGet(server.Url(), 5);
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.body, "busy");
    EXPECT_EQ(r.retryAfter, c.seconds) << c.header;
  }
}

TEST(HttpClient, FailsWithoutACompleteAnswerInBoundedTime) {
  const std::string dropped = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(500, 'x');
  LoopbackServer droppedServer(Always(dropped));
  LoopbackServer droppedChunked(
      Always("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n100\r\n" + std::string(100, 'x')));
  LoopbackServer silent([](const std::string&) { return ScriptedAnswer{"", true}; });
  LoopbackServer headersOnly([](const std::string&) {
    return ScriptedAnswer{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n", true};
  });
  LoopbackServer noBodyYet(Always(HttpAnswer(200, "{}")));  // never reached by the refused schemes
  const std::string port = std::to_string(noBodyYet.Port());

  const std::string urls[] = {
      "",
      "ftp://127.0.0.1:" + port + "/updates.json",
      "file:///etc/hostname",
      "gopher://127.0.0.1:" + port + "/",
      "http://",
      "https:///updates.json",
      "http://:" + port + "/",
      "127.0.0.1:" + port,
      "http://127.0.0.1:" + std::to_string(testing::ClosedLoopbackPort()) + "/",
      droppedServer.Url(),
      droppedChunked.Url(),
      silent.Url(),
      headersOnly.Url(),
  };
  for (const std::string& url : urls) {
    const auto start = Clock::now();
    const HttpResult r = HttpGet(url, 1);
    const auto elapsed = Clock::now() - start;
    ExpectFailure(r);
    // Connecting and every stall are bounded by the 1 s timeout; allow for a loaded machine.
    EXPECT_LT(elapsed, 6s) << url;
  }
  EXPECT_EQ(noBodyYet.Connections(), 0);
}

TEST(HttpClient, RefusesAnUntrustedCertificate) {
  const auto folder = std::filesystem::temp_directory_path() / ("ondivale-tls-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  testing::TlsIdentity identity;
  ASSERT_TRUE(testing::MakeSelfSignedIdentity(folder, identity)) << "the openssl command failed";
  {
    LoopbackServer server(Always(HttpAnswer(200, "{}")), identity);
    // The server works for a client that does not check who it talks to...
    EXPECT_NE(testing::FetchWithoutVerification(server.Port(), "/").find("\r\n\r\n{}"), std::string::npos);
    ASSERT_EQ(server.Requests().size(), 1u);
    // ...but this client refuses the certificate and sends nothing over that connection.
    const HttpResult r = HttpGet(server.Url("/updates.json"), 5);
    ExpectFailure(r);
    EXPECT_EQ(server.Connections(), 2);
    EXPECT_EQ(server.Requests().size(), 1u);
  }
  std::filesystem::remove_all(folder);
}

TEST(HttpClient, AbortFlagCutsATransferShort) {
  LoopbackServer silent([](const std::string&) { return ScriptedAnswer{"", true}; });
  std::atomic<bool> abort{false};
  std::thread stopper([&] {
    // Waiting for the request puts the flag in the middle of the transfer; set earlier, it would
    // only test the case at the end. The 5 s bound keeps the thread from waiting forever if no
    // request comes.
    silent.WaitForRequests(1, 5s);
    abort = true;
  });
  const auto start = Clock::now();
  const HttpResult r = HttpGet(silent.Url(), 8, &abort);
  const auto elapsed = Clock::now() - start;
  stopper.join();
  ExpectFailure(r);
  EXPECT_LT(elapsed, 4s);  // about a second after the flag, far below the 8 s timeout

  abort = true;  // already set: no connection at all
  ExpectFailure(HttpGet(silent.Url(), 8, &abort));
  // Still the single connection of the first call.
  EXPECT_EQ(silent.Connections(), 1);
}

TEST(HttpClient, RunsRequestsFromSeveralThreadsAtOnce) {
  LoopbackServer server([](const std::string& head) {
    // Echo the path, so every caller can tell its own answer.
    const std::string path = head.substr(4, head.find(' ', 4) - 4);
    return ScriptedAnswer{HttpAnswer(200, "\"" + path + "\""), false};
  });
  constexpr int kThreads = 6;
  constexpr int kEach = 4;
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is copied because the loop goes on changing it; the rest is used by reference and
    // outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const std::string path = "/t" + std::to_string(t) + "-" + std::to_string(i);
        const HttpResult r = HttpGet(server.Url(path), 10);
        // A failed call or an answer meant for another thread is not counted, which leaves the
        // total short of 6 * 4 = 24.
        if (r.status == 200 && r.body == "\"" + path + "\"") ++good;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(good.load(), kThreads * kEach);
}

}  // namespace
}  // namespace tessivar::updates
