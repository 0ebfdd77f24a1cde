// The JSON reader on arbitrary bytes: it never crashes, never nests past its limit, and
// every string it yields (and the input itself) survives JsonQuote and a second parse
// unchanged. A parsed document also goes through the update feed reader, whose page
// addresses must stay on the maker's site.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "updates/json.h"
#include "updates/update_check.h"

using namespace tessivar::updates;

namespace {

void CheckQuoteRoundTrip(std::string_view bytes) {
  const std::string quoted = JsonQuote(bytes);
  JsonReader reader(quoted);
  const auto back = reader.ParseDocument();
  if (!back || back->kind != JsonKind::String || back->stringValue != bytes) std::abort();
}

void Walk(const JsonValue& value, int depth) {
  if (depth > JsonReader::kMaxDepth) std::abort();
  switch (value.kind) {
    case JsonKind::String:
      CheckQuoteRoundTrip(value.stringValue);
      break;
    case JsonKind::Array:
      for (const JsonValue& item : value.items) Walk(item, depth + 1);
      break;
    case JsonKind::Object:
      for (const JsonMember& member : value.members) {
        CheckQuoteRoundTrip(member.key);
        if (value.Find(member.key) == nullptr) std::abort();
        Walk(member.value, depth + 1);
      }
      break;
    default:
      break;
  }
  if (value.kind != JsonKind::Array && !value.items.empty()) std::abort();
  if (value.kind != JsonKind::Object && !value.members.empty()) std::abort();
}

const UpdateCheck& FeedReader() {
  // No state folder: the check reads and writes nothing.
  static const auto check = [] {
    UpdateCheckConfig config;
    config.productKey = "ondivale";
    config.currentVersion = "0.4.17";
    return std::make_unique<UpdateCheck>(std::move(config));
  }();
  return *check;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckQuoteRoundTrip(text);
  JsonReader reader(text);
  const auto doc = reader.ParseDocument();
  if (!doc) return 0;
  Walk(*doc, 0);

  const AvailableUpdate update = FeedReader().ParseFeed({0, std::string(text)});
  if (update.available) {
    const std::string origin = MakerSiteOrigin() + "/";
    if (update.url.compare(0, origin.size(), origin) != 0) std::abort();
    if (update.url.size() > origin.size() + 99) std::abort();
    if (!ParseVersionTriple(update.version)) std::abort();
  }
  return 0;
}
