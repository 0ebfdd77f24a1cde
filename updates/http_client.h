// A small blocking HTTP client for fetching the update feed.
//
// One GET, http or https only, no redirects followed, no cookies, the single header
// "Accept: application/json", no compression, certificate checks on, and a body of at
// most kMaxHttpBody bytes enforced while it arrives. The answer is all or nothing: a
// complete response (whatever its status) or the failure result, never partial data.
// Network failures never throw. Calls share no state, so any number of threads (and
// plug-in instances in one process) may run requests at the same time.
//
// The transport lives in its own file per platform (libcurl here, WinHTTP on Windows).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessivar::updates {

inline constexpr std::size_t kMaxHttpBody = 65536;
inline constexpr const char* kHttpUserAgent = "Tessivar plug-in";

struct HttpResult {
  std::int32_t status = 0;      // 0 when no complete answer arrived
  std::string body;             // the whole body; empty when status is 0
  std::int32_t retryAfter = 0;  // numeric Retry-After from 1 to 3600 s, else 0
};

// Performs the request. `timeoutSeconds` bounds connecting and any stall of the
// transfer; the whole exchange is also held to an overall deadline. When `abort` is
// given and becomes true, the transfer gives up within about a second and the call
// returns the failure result.
HttpResult HttpRequest(std::string_view url, int timeoutSeconds, const std::atomic<bool>* abort = nullptr);

// The entry point the update check uses: runs HttpRequest.
HttpResult HttpGet(std::string_view url, int timeoutSeconds, const std::atomic<bool>* abort = nullptr);

// The seconds of a raw Retry-After header value: digits only (surrounding spaces and
// tabs allowed), from 1 to 3600; anything else (a date, 0, 3601, a sign) gives 0.
std::int32_t ParseRetryAfter(std::string_view raw);

// The overall deadline of one request with the given phase timeout: resolving,
// connecting, sending and receiving may each take up to the timeout.
int HttpOverallDeadlineSeconds(int timeoutSeconds);

// The phase timeout actually used: at least 1 s (0 would mean "no timeout" to the
// transport) and at most 600 s.
int HttpClampTimeout(int timeoutSeconds);

}  // namespace tessivar::updates
