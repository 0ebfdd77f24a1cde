// The HTTP client on WinHTTP (Windows). One synchronous session per call: crack the URL, open a
// session (automatic proxy discovery, else the default proxy), set the four timeouts, connect,
// open a GET, switch redirects and cookies off, send with the JSON Accept header, receive, read
// the status, read the body against the limit, read Retry-After, close everything.
#ifdef _WIN32

#include <windows.h>

#include <winhttp.h>

#include <iterator>
#include <limits>
#include <string>
#include <utility>

#include "updates/http_client.h"

namespace tessivar::updates {

namespace {

void CloseHttpHandle(HINTERNET handle) {
  if (handle != nullptr) {
    ::WinHttpCloseHandle(handle);
  }
}

// Owns one WinHTTP handle. Declared session, connection, request in that order, so that every
// exit (an exception while the body grows included) closes request, connection, session.
class HttpHandle {
 public:
  explicit HttpHandle(HINTERNET owned = nullptr) noexcept : handle(owned) {}
  ~HttpHandle() { CloseHttpHandle(handle); }
  HttpHandle(const HttpHandle&) = delete;
  HttpHandle& operator=(const HttpHandle&) = delete;
  HINTERNET get() const noexcept { return handle; }
  explicit operator bool() const noexcept { return handle != nullptr; }

 private:
  HINTERNET handle;
};

bool Aborted(const std::atomic<bool>* abort) {
  return abort != nullptr && abort->load(std::memory_order_relaxed);
}

std::wstring WideUrl(std::string_view url) {
  if (url.empty() || url.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return {};
  }
  const int inLength = static_cast<int>(url.size());
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, url.data(), inLength, nullptr, 0);
  if (length <= 0) {
    return {};
  }
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  if (::MultiByteToWideChar(CP_UTF8, 0, url.data(), inLength, wide.data(), length) != length) {
    return {};
  }
  return wide;
}

}  // namespace

// `abort` is looked at between the operations and between body reads: a blocking WinHTTP
// operation itself ends at its own timeout.
HttpResult HttpRequest(std::string_view url, int timeoutSeconds, const std::atomic<bool>* abort) {
  const HttpResult failure;
  const std::wstring wideUrl = WideUrl(url);

  wchar_t hostName[256] = {};
  wchar_t urlPath[2048] = {};
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.lpszHostName = hostName;
  parts.dwHostNameLength = static_cast<DWORD>(std::size(hostName));
  parts.lpszUrlPath = urlPath;
  parts.dwUrlPathLength = static_cast<DWORD>(std::size(urlPath));
  if (!::WinHttpCrackUrl(wideUrl.c_str(), 0, 0, &parts)) {
    return failure;
  }
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
    return failure;
  }
  if (hostName[0] == L'\0') {
    return failure;  // "https:///feed": nothing to connect to
  }
  const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;

  HINTERNET opened = ::WinHttpOpen(L"Tessivar plug-in", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                   WINHTTP_NO_PROXY_BYPASS, 0);
  if (opened == nullptr) {
    // Automatic proxy discovery needs Windows 8.1; older systems take the default setting.
    opened = ::WinHttpOpen(L"Tessivar plug-in", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                           WINHTTP_NO_PROXY_BYPASS, 0);
  }
  HttpHandle session(opened);
  if (!session) {
    return failure;
  }

  // A timeout of 0 would mean "wait for ever" to WinHTTP: the clamp keeps every phase bounded.
  const int timeoutMs = HttpClampTimeout(timeoutSeconds) * 1000;
  ::WinHttpSetTimeouts(session.get(), timeoutMs, timeoutMs, timeoutMs, timeoutMs);

  HttpHandle connection(::WinHttpConnect(session.get(), hostName, parts.nPort, 0));
  if (!connection || Aborted(abort)) {
    return failure;
  }
  HttpHandle request(::WinHttpOpenRequest(connection.get(), L"GET", urlPath, nullptr, WINHTTP_NO_REFERER,
                                          WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0));
  if (!request) {
    return failure;
  }

  DWORD redirectPolicy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  ::WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &redirectPolicy, sizeof(redirectPolicy));
  DWORD disabled = WINHTTP_DISABLE_COOKIES;
  ::WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof(disabled));
  // Waiting for the answer's head is governed by its own timeout, not by the receive timeout
  // above (Windows' default is 90 s, Wine's is endless): hold it to the same bound, so that a
  // server that accepts and stays silent cannot keep the update thread waiting.
  DWORD responseTimeout = static_cast<DWORD>(timeoutMs);
  ::WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseTimeout, sizeof(responseTimeout));

  if (!::WinHttpSendRequest(request.get(), L"Accept: application/json\r\n", static_cast<DWORD>(-1),
                            WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      Aborted(abort) || !::WinHttpReceiveResponse(request.get(), nullptr) || Aborted(abort)) {
    return failure;
  }

  DWORD status = 0;
  DWORD size = sizeof(status);
  if (!::WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    return failure;
  }

  std::string body;
  for (;;) {
    DWORD available = 0;
    if (!::WinHttpQueryDataAvailable(request.get(), &available) || Aborted(abort)) {
      return failure;
    }
    if (available == 0) {
      break;
    }
    if (available > kMaxHttpBody - body.size()) {
      return failure;  // exactly kMaxHttpBody bytes is still accepted
    }
    const std::size_t held = body.size();
    body.resize(held + available);
    DWORD read = 0;
    if (!::WinHttpReadData(request.get(), body.data() + held, available, &read)) {
      return failure;
    }
    body.resize(held + read);
  }

  // A connection that closes early can end the body "cleanly" short of what the server
  // announced; that is a partial answer, not a complete one.
  DWORD announced = 0;
  size = sizeof(announced);
  if (::WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &announced, &size, WINHTTP_NO_HEADER_INDEX) &&
      announced != body.size()) {
    return failure;
  }

  HttpResult result;
  DWORD retryAfter = 0;
  size = sizeof(retryAfter);
  if (::WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_RETRY_AFTER | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &retryAfter, &size, WINHTTP_NO_HEADER_INDEX) &&
      retryAfter >= 1 && retryAfter <= 3600) {
    result.retryAfter = static_cast<std::int32_t>(retryAfter);
  }
  result.status = static_cast<std::int32_t>(status);
  result.body = std::move(body);
  return result;
}

}  // namespace tessivar::updates

#endif  // _WIN32
