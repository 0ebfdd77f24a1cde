// The background update check: where its files live, when a fetch is due, what is
// stored, how the feed is read and how versions compare.
//
// Several plug-in instances, in one or several processes, share the maker's state
// folder. There is no file lock: the 600-second gate stored in "updates.json" and the
// replace-by-rename writes are the only coordination.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "updates/http_client.h"

namespace tessivar::updates {

inline constexpr const char* kUpdatesUrlVariable = "TESSIVAR_UPDATES_URL";
inline constexpr const char* kStateFileName = "updates.json";
inline constexpr const char* kMarkerFileName = "updates-off";
inline constexpr const char* kMarkerText = "The Tessivar plug-ins do not check for updates while this file is here.\n";
inline constexpr std::int64_t kCheckIntervalSeconds = 600;
inline constexpr int kFetchTimeoutSeconds = 8;

// The maker's site (scheme and host, no trailing slash): a build setting. Update pages
// are addresses on it and the default feed is its "/updates.json".
std::string MakerSiteOrigin();
std::string DefaultFeedUrl();

// The maker's per-user state folder below the per-user application-data folder,
// shared by all of the maker's plug-ins. Empty when `localAppData` is not an absolute
// path (no home folder known): the check then neither reads nor writes anything.
std::filesystem::path MakerStateFolder(const std::filesystem::path& localAppData);

using NowHook = std::function<std::int64_t()>;
// Takes the feed address and an abort flag (may be null) that a stopping timer sets.
using FetchHook = std::function<HttpResult(const std::string& url, const std::atomic<bool>* abort)>;
using AllowedHook = std::function<bool()>;

std::int64_t DefaultNowHook();  // whole seconds since 1970-01-01 UTC
HttpResult DefaultFetchHook(const std::string& url, const std::atomic<bool>* abort);
bool DefaultAllowedHook();

struct UpdateCheckConfig {
  std::string productKey;      // this product's member in the feed
  std::string currentVersion;  // this build's version, "major.minor.patch"
  std::filesystem::path stateFolder;
  std::string feedUrl = DefaultFeedUrl();
  NowHook now;          // empty: DefaultNowHook
  FetchHook fetch;      // empty: DefaultFetchHook
  AllowedHook allowed;  // empty: DefaultAllowedHook
};

struct AvailableUpdate {
  std::string version;  // the newer version as the feed writes it
  std::string url;      // the update's page: site origin + page
  bool available = false;
};

// The content of "updates.json".
struct UpdateState {
  std::int64_t checkedAt = 0;  // Unix seconds of the last attempted fetch; 0 = never
  std::string feed;            // raw text of the last feed that was a JSON object
};

// Exactly three '.'-separated parts of one to four ASCII digits, nothing around them.
std::optional<std::array<int, 3>> ParseVersionTriple(std::string_view text);

// The exact text of the state file.
std::string StateFileText(const UpdateState& state);

class UpdateCheck {
 public:
  // Takes the config, fills empty hooks with the defaults, lets TESSIVAR_UPDATES_URL
  // (when set and not empty) replace the feed address, then refreshes the published
  // state from the folder. Opens no network connection.
  explicit UpdateCheck(UpdateCheckConfig checkConfig);

  // One check, on the timer thread. `abort`, when given and set, cuts a fetch short;
  // the fetch then counts as failed.
  void Run(const std::atomic<bool>* abort = nullptr);
  // Recomputes and publishes `enabled` and `available` from the marker and state file.
  void Refresh();
  bool IsEnabled() const;
  // Switches checks on (removes the marker) or off (writes it), then refreshes.
  void SetEnabled(bool on);

  UpdateState ReadState() const;
  bool WriteState(const UpdateState& state) const;
  AvailableUpdate ParseFeed(const UpdateState& state) const;
  bool MarkerPresent() const;

  UpdateCheckConfig config;
  // Guards the three published fields below; never held during file or network work.
  mutable std::mutex mutex;
  AvailableUpdate available;
  bool enabled = true;
  std::int32_t changeCount = 0;  // moves whenever `enabled` or `available` changes

 private:
  std::optional<std::filesystem::path> FolderEntry(const char* name) const;
};

// The task the update timer runs: Run, then Refresh. Holds its own reference to the
// check, so the check lives as long as the timer may still use it.
struct UpdateCheckTask {
  std::shared_ptr<UpdateCheck> check;
  void operator()(const std::atomic<bool>& stopping) const;
};

}  // namespace tessivar::updates
