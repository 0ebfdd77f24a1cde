// What the UI thread pays for reading user files: one target text, one preset's base64 state,
// one state chunk, and a whole folder of presets read from disk (every menu build reads it anew).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "userfiles/factory.h"
#include "userfiles/state_chunk.h"
#include "userfiles/user_folders.h"

using namespace ondivale::userfiles;

namespace {

void BM_ParseTargetText(benchmark::State& state) {
  const std::string text = kFactoryTargetTexts[0];
  for (auto _ : state) {
    std::istringstream in(text);
    TargetEntry entry;
    std::string error;
    benchmark::DoNotOptimize(ParseTargetText(in, entry, error, "bench"));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseTargetText);

void BM_FormatTargetText(benchmark::State& state) {
  const TargetEntry t = LoadFactoryTargets()[0];
  for (auto _ : state) {
    benchmark::DoNotOptimize(FormatTargetText(t.name, t.source, t.curve, t.spread));
  }
}
BENCHMARK(BM_FormatTargetText);

void BM_Base64DecodeFactoryState(benchmark::State& state) {
  const std::string text = Base64Encode(FactoryPresets().front().state);
  std::string out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Base64Decode(text, out));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Base64DecodeFactoryState);

void BM_ParseStateChunk(benchmark::State& state) {
  const std::string bytes = FactoryPresets().front().state;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ParseStateChunk(bytes, 0));
  }
}
BENCHMARK(BM_ParseStateChunk);

// A presets folder of N user presets of the factory preset's size (about 4 KB each).
void BM_ReadPresetFolder(benchmark::State& state) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "ondivale-bench-XXXXXX").string();
  const std::filesystem::path dir = ::mkdtemp(tmpl.data());
  const std::string text = kFactoryPresetTexts[0];
  for (int i = 0; i < state.range(0); ++i) {
    std::ofstream(dir / ("Preset " + std::to_string(i) + ".odpreset"), std::ios::binary) << text;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(ReadPresetFolder(kPresetFormat, dir));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ReadPresetFolder)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
