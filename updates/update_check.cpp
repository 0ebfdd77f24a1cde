#include "updates/update_check.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

#include "framework/platform/platform.h"
#include "updates/json.h"
#include "updates/state_files.h"

#ifndef ONDIVALE_MAKER_SITE_ORIGIN
// A reserved example domain until the maker's real site is chosen at build time.
#define ONDIVALE_MAKER_SITE_ORIGIN "https://tessivar.example"
#endif

namespace tessivar::updates {

namespace fs = std::filesystem;

namespace {

// Within the maker's folder, one fixed folder shared by all of the maker's plug-ins.
constexpr const char* kMakerFolderName = "Tessivar";
constexpr const char* kSharedFolderName = "Shared";

// A page is a plain path on the maker's site: it cannot leave the site ("//host"),
// carry a query, an escape or a dot segment, or hold anything but these bytes.
bool IsValidPage(std::string_view page) {
  if (page.empty() || page.size() > 100) return false;
  if (page[0] != '/') return false;
  if (page.size() > 1 && page[1] == '/') return false;
  for (const char c : page) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '#' ||
                    c == '/' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::optional<JsonValue> ParseJson(std::string_view text) {
  JsonReader reader(text);
  return reader.ParseDocument();
}

// The signed 64-bit integer a double holds exactly, if it holds one.
std::optional<std::int64_t> WholeInt64(double value) {
  // 2^63 is exact in double; every double below it converts without overflow.
  constexpr double kLimit = 9223372036854775808.0;
  if (!std::isfinite(value) || value < -kLimit || value >= kLimit) return std::nullopt;
  if (std::trunc(value) != value) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

}  // namespace

std::string MakerSiteOrigin() {
  return ONDIVALE_MAKER_SITE_ORIGIN;
}

std::string DefaultFeedUrl() {
  return MakerSiteOrigin() + "/updates.json";
}

fs::path MakerStateFolder(const fs::path& localAppData) {
  if (localAppData.empty() || !localAppData.is_absolute()) return {};
  return localAppData / kMakerFolderName / kSharedFolderName;
}

std::int64_t DefaultNowHook() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

HttpResult DefaultFetchHook(const std::string& url, const std::atomic<bool>* abort) {
  return HttpGet(url, kFetchTimeoutSeconds, abort);
}

bool DefaultAllowedHook() {
  return true;
}

std::optional<std::array<int, 3>> ParseVersionTriple(std::string_view text) {
  std::array<int, 3> parts{};
  std::size_t pos = 0;
  for (std::size_t part = 0; part < parts.size(); ++part) {
    if (part > 0) {
      if (pos >= text.size() || text[pos] != '.') return std::nullopt;
      ++pos;
    }
    int value = 0;
    std::size_t digits = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      if (++digits > 4) return std::nullopt;
      value = value * 10 + (text[pos] - '0');
      ++pos;
    }
    if (digits == 0) return std::nullopt;
    parts[part] = value;
  }
  if (pos != text.size()) return std::nullopt;
  return parts;
}

std::string StateFileText(const UpdateState& state) {
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, state.checkedAt);
  (void)ec;  // 24 bytes hold any 64-bit integer
  std::string text = "{\"version\":1,\"checked_at\":";
  text.append(digits, end);
  text += ",\"feed\":";
  text += JsonQuote(state.feed);
  text += "}\n";
  return text;
}

UpdateCheck::UpdateCheck(UpdateCheckConfig checkConfig) : config(std::move(checkConfig)) {
  if (!config.now) config.now = &DefaultNowHook;
  if (!config.fetch) config.fetch = &DefaultFetchHook;
  if (!config.allowed) config.allowed = &DefaultAllowedHook;
  if (auto url = iplug::platform::EnvironmentVariable(kUpdatesUrlVariable); url && !url->empty()) {
    config.feedUrl = std::move(*url);
  }
  Refresh();
}

std::optional<fs::path> UpdateCheck::FolderEntry(const char* name) const {
  // Without an absolute folder the files would land in the host's working folder.
  if (config.stateFolder.empty() || !config.stateFolder.is_absolute()) return std::nullopt;
  return config.stateFolder / name;
}

bool UpdateCheck::MarkerPresent() const {
  const auto marker = FolderEntry(kMarkerFileName);
  if (!marker) return false;
  std::error_code ec;
  // Any object of that name counts, a dangling link included; a status that cannot be
  // read (access denied) counts as absent.
  const fs::file_status status = fs::symlink_status(*marker, ec);
  return !ec && fs::exists(status);
}

UpdateState UpdateCheck::ReadState() const {
  UpdateState state;
  const auto path = FolderEntry(kStateFileName);
  if (!path) return state;
  const std::optional<std::string> text = ReadSmallFile(*path);
  if (!text) return state;
  const std::optional<JsonValue> doc = ParseJson(*text);
  if (!doc || doc->kind != JsonKind::Object) return state;
  if (const JsonValue* checked = doc->Find("checked_at"); checked != nullptr && checked->kind == JsonKind::Number) {
    state.checkedAt = WholeInt64(checked->numberValue).value_or(0);
  }
  if (const JsonValue* feed = doc->Find("feed"); feed != nullptr && feed->kind == JsonKind::String &&
                                                 feed->stringValue.size() <= kMaxHttpBody &&
                                                 ParseJson(feed->stringValue)) {
    state.feed = feed->stringValue;
  }
  return state;
}

bool UpdateCheck::WriteState(const UpdateState& state) const {
  const auto path = FolderEntry(kStateFileName);
  if (!path) return false;
  const std::string text = StateFileText(state);
  // A file the reader would refuse as too large would lose the time gate with it.
  if (text.size() > kMaxStateFileBytes) return false;
  return WriteFileReplacing(*path, text);
}

void UpdateCheck::Run(const std::atomic<bool>* abort) {
  const auto aborted = [abort] { return abort != nullptr && abort->load(); };
  if (MarkerPresent()) return;
  if (!config.allowed()) return;

  UpdateState state = ReadState();
  const std::int64_t now = config.now();
  // Less than the interval since the last check holds this one back. The difference is
  // taken in unsigned arithmetic, which is exact whenever checkedAt <= now, so no
  // stored time, however far off, can overflow it. A stored time in the future (the
  // clock was set back) never holds the check back.
  if (state.checkedAt <= now && static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(state.checkedAt) <
                                    static_cast<std::uint64_t>(kCheckIntervalSeconds)) {
    return;
  }

  // The time is stored before the fetch, so failed fetches are rate-limited like
  // successful ones, and a folder that cannot be written never leads to a fetch.
  state.checkedAt = now;
  if (StateFileText(state).size() > kMaxStateFileBytes) state.feed.clear();
  if (!WriteState(state)) return;
  if (aborted()) return;

  HttpResult answer = config.fetch(config.feedUrl, abort);
  if (aborted()) return;
  if (answer.status != 200 || answer.body.size() > kMaxHttpBody) return;
  const std::optional<JsonValue> doc = ParseJson(answer.body);
  if (!doc || doc->kind != JsonKind::Object) return;
  state.feed = std::move(answer.body);
  // Refused (and the previous feed kept) when the quoted feed would not fit the file.
  WriteState(state);
}

AvailableUpdate UpdateCheck::ParseFeed(const UpdateState& state) const {
  const AvailableUpdate none;
  if (state.feed.size() > kMaxHttpBody) return none;
  const std::optional<JsonValue> doc = ParseJson(state.feed);
  if (!doc) return none;
  const JsonValue* product = doc->Find(config.productKey);
  if (product == nullptr || product->kind != JsonKind::Object) return none;
  const JsonValue* version = product->Find("version");
  const JsonValue* page = product->Find("page");
  if (version == nullptr || version->kind != JsonKind::String) return none;
  if (page == nullptr || page->kind != JsonKind::String) return none;
  if (!IsValidPage(page->stringValue)) return none;
  const auto offered = ParseVersionTriple(version->stringValue);
  const auto current = ParseVersionTriple(config.currentVersion);
  if (!offered || !current) return none;
  if (!(*offered > *current)) return none;  // array comparison: part by part, in order
  AvailableUpdate update;
  update.available = true;
  update.version = version->stringValue;
  update.url = MakerSiteOrigin() + page->stringValue;
  return update;
}

void UpdateCheck::Refresh() {
  const bool nowEnabled = !MarkerPresent();
  AvailableUpdate found = nowEnabled ? ParseFeed(ReadState()) : AvailableUpdate{};
  std::lock_guard<std::mutex> lock(mutex);
  const bool changed = nowEnabled != enabled || found.available != available.available ||
                       (found.available && (found.version != available.version || found.url != available.url));
  enabled = nowEnabled;
  available = std::move(found);
  if (changed) {
    changeCount = changeCount == std::numeric_limits<std::int32_t>::max() ? 0 : changeCount + 1;
  }
}

bool UpdateCheck::IsEnabled() const {
  std::lock_guard<std::mutex> lock(mutex);
  return enabled;
}

void UpdateCheck::SetEnabled(bool on) {
  if (const auto marker = FolderEntry(kMarkerFileName)) {
    if (on) {
      std::error_code ignored;
      fs::remove(*marker, ignored);
    } else {
      WriteFileReplacing(*marker, kMarkerText);
    }
  }
  Refresh();
}

void UpdateCheckTask::operator()(const std::atomic<bool>& stopping) const {
  if (!check) return;
  check->Run(&stopping);
  if (stopping.load()) return;
  check->Refresh();
}

}  // namespace tessivar::updates
