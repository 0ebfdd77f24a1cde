// Transport-independent parts of the HTTP client.
#include "updates/http_client.h"

#include <algorithm>

namespace tessivar::updates {

HttpResult HttpGet(std::string_view url, int timeoutSeconds, const std::atomic<bool>* abort) {
  return HttpRequest(url, timeoutSeconds, abort);
}

std::int32_t ParseRetryAfter(std::string_view raw) {
  // The curl transport hands over the rest of the header line with its line ending still attached,
  // so CR and LF are trimmed along with blanks.
  const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!raw.empty() && isBlank(raw.front())) raw.remove_prefix(1);
  while (!raw.empty() && isBlank(raw.back())) raw.remove_suffix(1);
  if (raw.empty()) return 0;
  std::int64_t value = 0;
  for (const char c : raw) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
    if (value > 3600) return 0;  // also keeps the sum far from overflow
  }
  return value >= 1 ? static_cast<std::int32_t>(value) : 0;
}

int HttpClampTimeout(int timeoutSeconds) {
  return std::clamp(timeoutSeconds, 1, 600);
}

int HttpOverallDeadlineSeconds(int timeoutSeconds) {
  return 4 * HttpClampTimeout(timeoutSeconds);
}

}  // namespace tessivar::updates
