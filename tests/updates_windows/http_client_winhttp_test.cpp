#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "loopback_server_win.h"
#include "updates/http_client.h"

using namespace tessivar::updates;
using namespace tessivar::updates::testing;
using std::chrono::steady_clock;

namespace {

// No proxy from the environment may come between the client and the loopback servers.
class HttpClientWinHttp : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const wchar_t* name :
         {L"http_proxy", L"https_proxy", L"HTTP_PROXY", L"HTTPS_PROXY", L"all_proxy", L"ALL_PROXY"}) {
      ::SetEnvironmentVariableW(name, nullptr);
    }
  }
};

ScriptedAnswer Answer(std::string bytes) {
  return {std::move(bytes), false};
}

bool RunningUnderWine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace

TEST_F(HttpClientWinHttp, CompleteAnswersKeepTheirStatusAndBody) {
  WinLoopbackServer server([](const std::string& head) {
    if (head.rfind("GET /missing ", 0) == 0) {
      return Answer(HttpAnswer(404, "no such feed"));
    }
    return Answer(HttpAnswer(200, "{\"version\":\"0.5.0\"}", "Content-Type: application/json\r\n"));
  });
  const HttpResult ok = HttpGet(server.Url("/updates.json"), 8);
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "{\"version\":\"0.5.0\"}");
  EXPECT_EQ(ok.retryAfter, 0);

  const HttpResult missing = HttpGet(server.Url("/missing"), 8);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "no such feed");
}

TEST_F(HttpClientWinHttp, SendsOneGetWithTheAgreedHeadersAndKeepsNoCookies) {
  WinLoopbackServer server(
      [](const std::string&) { return Answer(HttpAnswer(200, "{}", "Set-Cookie: session=abc; Path=/\r\n")); });
  ASSERT_EQ(HttpGet(server.Url("/feed.json?channel=stable"), 8).status, 200);
  ASSERT_EQ(HttpGet(server.Url("/feed.json"), 8).status, 200);
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].rfind("GET /feed.json?channel=stable HTTP/1.1\r\n", 0), 0u) << requests[0];
  for (const std::string& head : requests) {
    EXPECT_NE(head.find("\r\nAccept: application/json\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nUser-Agent: Tessivar plug-in\r\n"), std::string::npos) << head;
    EXPECT_EQ(head.find("Cookie"), std::string::npos) << head;
  }
}

TEST_F(HttpClientWinHttp, BodyLimitIsExactly65536Bytes) {
  WinLoopbackServer server([](const std::string& head) {
    const bool over = head.rfind("GET /over ", 0) == 0;
    return Answer(HttpAnswer(200, std::string(over ? 65537 : 65536, 'x')));
  });
  const HttpResult atLimit = HttpGet(server.Url("/at"), 8);
  EXPECT_EQ(atLimit.status, 200);
  EXPECT_EQ(atLimit.body.size(), 65536u);

  const HttpResult over = HttpGet(server.Url("/over"), 8);
  EXPECT_EQ(over.status, 0);
  EXPECT_TRUE(over.body.empty());
}

TEST_F(HttpClientWinHttp, RedirectIsAnAnswerNotFollowed) {
  WinLoopbackServer server([](const std::string& head) {
    if (head.rfind("GET /old ", 0) == 0) {
      return Answer(HttpAnswer(301, "moved", "Location: /new\r\n"));
    }
    return Answer(HttpAnswer(200, "followed"));
  });
  const HttpResult result = HttpGet(server.Url("/old"), 8);
  EXPECT_EQ(result.status, 301);
  EXPECT_EQ(result.body, "moved");
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(HttpClientWinHttp, RetryAfterCountsFromOneSecondToAnHour) {
  const std::pair<const char*, std::int32_t> cases[] = {
      {"120", 120}, {"1", 1}, {"3600", 3600}, {"0", 0}, {"3601", 0}, {"Wed, 21 Oct 2026 07:28:00 GMT", 0},
  };
  for (const auto& [header, expected] : cases) {
    const std::string value = header;
    WinLoopbackServer server(
        [value](const std::string&) { return Answer(HttpAnswer(503, "busy", "Retry-After: " + value + "\r\n")); });
    const HttpResult result = HttpGet(server.Url("/updates.json"), 8);
    EXPECT_EQ(result.status, 503) << value;
    EXPECT_EQ(result.body, "busy") << value;
    EXPECT_EQ(result.retryAfter, expected) << value;
  }
}

TEST_F(HttpClientWinHttp, NothingPartialIsEverReported) {
  // The connection closes half-way through the announced body.
  WinLoopbackServer dropped([](const std::string&) {
    return Answer("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n" + std::string(50, 'x'));
  });
  const HttpResult cut = HttpGet(dropped.Url("/updates.json"), 8);
  EXPECT_EQ(cut.status, 0);
  EXPECT_TRUE(cut.body.empty());

  // Headers, then silence: the receive timeout ends it.
  WinLoopbackServer silent([](const std::string&) {
    return ScriptedAnswer{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true};
  });
  const auto start = steady_clock::now();
  const HttpResult stalled = HttpGet(silent.Url("/updates.json"), 1);
  EXPECT_EQ(stalled.status, 0);
  EXPECT_TRUE(stalled.body.empty());
  EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(20));
}

TEST_F(HttpClientWinHttp, ServerThatNeverAnswersTimesOut) {
  WinLoopbackServer silent([](const std::string&) { return ScriptedAnswer{"", true}; });
  const auto start = steady_clock::now();
  const HttpResult result = HttpGet(silent.Url("/updates.json"), 1);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.retryAfter, 0);
  EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(20));
}

TEST_F(HttpClientWinHttp, UnusableAddressesFailAtOnce) {
  for (const char* url :
       {"", "ftp://127.0.0.1/updates.json", "https:///updates.json", "http://", "not a url", "file:///C:/feed.json"}) {
    const HttpResult result = HttpGet(url, 8);
    EXPECT_EQ(result.status, 0) << url;
    EXPECT_TRUE(result.body.empty()) << url;
  }
  const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/";
  EXPECT_EQ(HttpGet(closed, 8).status, 0);
  // A path longer than the cracking buffer.
  EXPECT_EQ(HttpGet("http://127.0.0.1/" + std::string(3000, 'a'), 8).status, 0);
}

TEST_F(HttpClientWinHttp, AbortBeforeTheRequestSendsNothing) {
  WinLoopbackServer server([](const std::string&) { return Answer(HttpAnswer(200, "{}")); });
  std::atomic<bool> abort{true};
  EXPECT_EQ(HttpGet(server.Url("/updates.json"), 8, &abort).status, 0);
  EXPECT_TRUE(server.Requests().empty());
}

// An HTTPS server with a self-signed certificate, run by the openssl command of the machine
// Wine runs on (Wine starts Unix programs by their path); the client must refuse it.
TEST_F(HttpClientWinHttp, UntrustedCertificateFails) {
  if (!RunningUnderWine()) {
    GTEST_SKIP() << "the TLS test server is a Unix program started through Wine";
  }
  const int port = ClosedLoopbackPort();
  std::wstring command =
      L"Z:\\usr\\bin\\sh -c \"d=$(mktemp -d) && trap 'rm -rf $d' EXIT && "
      L"openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
      L"-keyout $d/key.pem -out $d/cert.pem >/dev/null 2>&1 && "
      L"exec timeout 30 openssl s_server -quiet -www -accept 127.0.0.1:" +
      std::to_wstring(port) + L" -cert $d/cert.pem -key $d/key.pem >/dev/null 2>&1\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(
      ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);

  // Wait until it listens (a plain GET to a TLS port is no complete answer either).
  WinLoopbackServer unused([](const std::string&) { return Answer(""); });
  bool listening = false;
  for (int i = 0; i < 100 && !listening; ++i) {
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(port));
    listening = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::closesocket(s);
    if (!listening) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  if (!listening) {
    GTEST_SKIP() << "the openssl command could not start a TLS server";
  }
  const HttpResult result = HttpGet("https://127.0.0.1:" + std::to_string(port) + "/", 8);
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(result.body.empty());
}
