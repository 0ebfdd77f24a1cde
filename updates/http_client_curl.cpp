// The HTTP client on libcurl (every platform but Windows).
#include <curl/curl.h>
#include <dlfcn.h>

#include <memory>
#include <mutex>

#include "updates/http_client.h"

namespace tessivar::updates {

namespace {

// libcurl's global set-up is not guaranteed thread-safe on every build, and several
// plug-in instances may start requests at once. It is done once and never undone:
// the host may hold other users of the same shared library.
//
// An aborted transfer leaves a name lookup that is still running to finish on its own thread
// (see CURLOPT_QUICK_EXIT below). That thread runs libcurl's code, so libcurl is pinned in
// memory: the host may unload this module, and with it the last reference to libcurl, before
// a stuck lookup returns.
bool EnsureCurlInitialised() {
  static std::once_flag once;
  static CURLcode result = CURLE_FAILED_INIT;
  std::call_once(once, [] {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&curl_easy_init), &info) != 0 && info.dli_fname != nullptr) {
      (void)::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
    result = curl_global_init(CURL_GLOBAL_DEFAULT);
  });
  return result == CURLE_OK;
}

struct Transfer {
  const std::atomic<bool>* abort = nullptr;
  std::string body;
  bool sawRetryAfter = false;
  std::string retryAfterRaw;
};

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// Callbacks run inside libcurl's C code: nothing may be thrown through them.
std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  // Enforced as the data arrives, so an oversized answer never grows in memory.
  if (bytes > kMaxHttpBody - transfer.body.size()) return 0;
  try {
    transfer.body.append(data, bytes);
  } catch (...) {
    return 0;
  }
  return bytes;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  const std::string_view line(data, bytes);
  if (StartsWithNoCase(line, "http/")) {
    // A new status line (after an interim 1xx answer): only the final answer's
    // headers count.
    transfer.sawRetryAfter = false;
    transfer.retryAfterRaw.clear();
  } else if (!transfer.sawRetryAfter && StartsWithNoCase(line, "retry-after:")) {
    transfer.sawRetryAfter = true;
    // A valid value is at most four digits; anything longer is invalid anyway.
    const std::string_view value = line.substr(12, 64);
    try {
      transfer.retryAfterRaw.assign(value);
    } catch (...) {
      return 0;
    }
  }
  return bytes;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
  const auto& transfer = *static_cast<const Transfer*>(user);
  return transfer.abort != nullptr && transfer.abort->load(std::memory_order_relaxed) ? 1 : 0;
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

HttpResult HttpRequest(std::string_view url, int timeoutSeconds, const std::atomic<bool>* abort) {
  HttpResult failure;
  // The scheme must be spelled out: libcurl would otherwise guess one for a bare host.
  if (!StartsWithNoCase(url, "https://") && !StartsWithNoCase(url, "http://")) return failure;
  if (url.find('\0') != std::string_view::npos) return failure;
  if (abort != nullptr && abort->load()) return failure;
  if (!EnsureCurlInitialised()) return failure;

  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return failure;
  std::unique_ptr<curl_slist, ListDeleter> headers(curl_slist_append(nullptr, "Accept: application/json"));
  if (!headers) return failure;

  const std::string urlText(url);
  const long timeout = HttpClampTimeout(timeoutSeconds);
  Transfer transfer;
  transfer.abort = abort;
  CURL* h = easy.get();

  bool ok = true;
  const auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
  set(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));  // threads: no SIGALRM for timeouts
  set(curl_easy_setopt(h, CURLOPT_URL, urlText.c_str()));
  set(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L));
  set(curl_easy_setopt(h, CURLOPT_HTTPGET, 1L));
  set(curl_easy_setopt(h, CURLOPT_USERAGENT, kHttpUserAgent));
  set(curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()));
  // The body is taken exactly as sent: no Accept-Encoding is offered and nothing is
  // decompressed, so the size limit holds for what reaches memory.
  set(curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L));
  set(curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L));
  set(curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L));
  set(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, timeout));
  // A transfer that moves no byte for `timeout` seconds is a stall.
  set(curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L));
  set(curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, timeout));
  set(curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(HttpOverallDeadlineSeconds(timeout))));
  set(curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxHttpBody)));
  set(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBody));
  set(curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer));
  set(curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &OnHeader));
  set(curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer));
  set(curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &OnProgress));
  set(curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer));
  set(curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L));
  if (!ok) return failure;
#if LIBCURL_VERSION_NUM >= 0x075700
  // Cleaning up after an abort must not wait for a name lookup that hangs (an unreachable
  // resolver can take half a minute): the lookup thread is left to end by itself.
  (void)curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
#endif

  if (curl_easy_perform(h) != CURLE_OK) return failure;
  long status = 0;
  if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) return failure;
  if (status <= 0 || status > 999) return failure;

  HttpResult result;
  result.status = static_cast<std::int32_t>(status);
  result.body = std::move(transfer.body);
  result.retryAfter = transfer.sawRetryAfter ? ParseRetryAfter(transfer.retryAfterRaw) : 0;
  return result;
}

}  // namespace tessivar::updates
