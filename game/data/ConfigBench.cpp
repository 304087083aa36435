// Start-up cost of the data tables (read, descramble, parse every shipped table once) and the cost of a
// row lookup afterwards, which should be a hash hit.
#include <benchmark/benchmark.h>

#include "common/gamecore/config/ConfigMgr.h"
#include "engine/core/Log.h"
#include "game/data/GameCfg.h"

namespace {

using Common::GameCore::ConfigMgr;
using namespace Pellora::Data;

void LoadAll(ConfigMgr& mgr) {
  benchmark::DoNotOptimize(mgr.LoadConfig<GlobalCfg>());
  benchmark::DoNotOptimize(mgr.LoadConfig<GoodsCfg>());
  benchmark::DoNotOptimize(mgr.LoadConfig<LotteryGroupCfg>());
  benchmark::DoNotOptimize(mgr.LoadConfig<LevelUpCfg>());
  benchmark::DoNotOptimize(mgr.LoadConfig<CollectCfg>());
  benchmark::DoNotOptimize(mgr.LoadConfig<TaskGroupCfg>());
  benchmark::DoNotOptimize(mgr.LoadConfig<FunctionCfg>());
  benchmark::DoNotOptimize(mgr.LoadConfig<ShopCfg>());
  benchmark::DoNotOptimize(mgr.LoadConfig<SlotRewardCfg>());
  benchmark::DoNotOptimize(mgr.LoadConfig<WheelCfg>());
  benchmark::DoNotOptimize(mgr.LoadConfig<WheelRewardCfg>());
  benchmark::DoNotOptimize(mgr.LoadConfig<ExchangeCfg>());
  benchmark::DoNotOptimize(mgr.LoadConfig<Common::GameCore::Config::AudioCfg>());
  benchmark::DoNotOptimize(mgr.LoadConfig<Common::GameCore::Config::ServerPrefixCfg>());
}

void BM_LoadEveryShippedTable(benchmark::State& state) {
  for (auto _ : state) {
    ConfigMgr mgr(ConfigMgr::DefaultTextLoader());  // the message table loads here
    LoadAll(mgr);
  }
}
BENCHMARK(BM_LoadEveryShippedTable)->Unit(benchmark::kMillisecond);

void BM_RowLookup(benchmark::State& state) {
  ConfigMgr mgr(ConfigMgr::DefaultTextLoader());
  LoadAll(mgr);
  int key = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(mgr.GetConfig<LotteryGroupCfg>(101 + (key++ & 7)));
  }
}
BENCHMARK(BM_RowLookup);

}  // namespace

BENCHMARK_MAIN();
