// Cost of the store's three paths: a cached read (what the game does every frame), a first read in a run
// (hash, row lookup, decipher) and a write (encipher and one committed row).
#include <benchmark/benchmark.h>

#include "common/gamecore/prefs/CommonPrefsMgr.h"
#include "common/gamecore/prefs/PrefsTesting.h"

namespace {

using Common::GameCore::CommonPrefsMgr;

void BM_CachedGetInt(benchmark::State& state) {
  Common::GameCore::Testing::TempDir dir;
  CommonPrefsMgr prefs;
  prefs.Open(dir.Path());
  prefs.SetInt("_coin_count", 1234);
  for (auto _ : state) benchmark::DoNotOptimize(prefs.GetInt("_coin_count", 0));
}
BENCHMARK(BM_CachedGetInt);

void BM_FirstGetInt(benchmark::State& state) {
  Common::GameCore::Testing::TempDir dir;
  CommonPrefsMgr prefs;
  prefs.Open(dir.Path());
  for (int i = 0; i < 64; ++i) prefs.SetInt("_key" + std::to_string(i), i);
  int i = 0;
  for (auto _ : state) {
    // Dropping the cached entry makes every read go to the file.
    state.PauseTiming();
    prefs.Open(dir.Path());
    state.ResumeTiming();
    benchmark::DoNotOptimize(prefs.GetInt("_key" + std::to_string(i++ % 64), 0));
  }
}
BENCHMARK(BM_FirstGetInt);

void BM_SetInt(benchmark::State& state) {
  Common::GameCore::Testing::TempDir dir;
  CommonPrefsMgr prefs;
  prefs.Open(dir.Path());
  int value = 0;
  for (auto _ : state) prefs.SetInt("_coin_count", ++value);
}
BENCHMARK(BM_SetInt);

}  // namespace

BENCHMARK_MAIN();
