// The JSON reader on a typical feed and on a feed at the 64 KiB limit, beside nlohmann/json
// parsing the same bytes; JsonQuote at the limit; and one UpdateCheck::Refresh reading a full
// state file from disk, which is what the settings menu costs the UI thread.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "updates/json.h"
#include "updates/update_check.h"

using namespace tessivar::updates;

namespace {

const std::string kTypicalFeed =
    R"({"ondivale":{"version":"0.5.0","page":"/ondivale#download","notes":"Faster analysis."},)"
    R"("other":{"version":"1.2.3","page":"/other#download"}})";

// A feed near 64 KiB: many products, each with a few members, numbers and escapes.
std::string LargeFeed() {
  std::string text = "{";
  for (int i = 0; text.size() < 65000; ++i) {
    if (i > 0) text += ",";
    text += "\"product" + std::to_string(i) + "\":{\"version\":\"" + std::to_string(i % 10) + ".4.17\",\"page\":\"/p" +
            std::to_string(i) +
            "#download\",\"size\":12345.5e-2,\"tags\":[true,false,null],\"notes\":\"caf\\u00e9 \\\"x\\\"\"}";
  }
  text += "}";
  return text;
}

const std::string& Feed(int which) {
  static const std::string large = LargeFeed();
  return which == 0 ? kTypicalFeed : large;
}

void BM_JsonReader(benchmark::State& state) {
  const std::string& text = Feed(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    JsonReader reader(text);
    auto doc = reader.ParseDocument();
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonReader)->Arg(0)->Arg(1);

void BM_NlohmannJson(benchmark::State& state) {
  const std::string& text = Feed(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto doc = nlohmann::json::parse(text, nullptr, false);
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannJson)->Arg(0)->Arg(1);

void BM_JsonQuote(benchmark::State& state) {
  const std::string& text = Feed(1);
  for (auto _ : state) benchmark::DoNotOptimize(JsonQuote(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonQuote);

void BM_Refresh(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path folder =
      fs::temp_directory_path() / ("ondivale-updates-bench-" + std::to_string(std::random_device{}()));
  UpdateCheckConfig config;
  config.productKey = "product7";
  config.currentVersion = "0.4.17";
  config.stateFolder = folder;
  UpdateCheck check(std::move(config));
  // The largest feed that still fits the state file once quoted.
  std::string feed = Feed(static_cast<int>(state.range(0)));
  while (StateFileText({1'800'000'000, feed}).size() > 65536) feed.resize(feed.rfind(",\"product"));
  if (feed.back() != '}') feed += "}";
  if (!check.WriteState({1'800'000'000, feed})) state.SkipWithError("cannot write the state file");
  for (auto _ : state) check.Refresh();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * feed.size()));
  fs::remove_all(folder);
}
BENCHMARK(BM_Refresh)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
