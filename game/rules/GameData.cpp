#include "game/rules/GameData.h"

#include "common/gamecore/config/ConfigMgr.h"
#include "engine/core/Log.h"
#include "game/data/GameCfg.h"

namespace Game {

namespace {

using Common::GameCore::ConfigMgr;
using Pellora::Data::GlobalCfg;
using Pellora::Data::LotteryGroupCfg;

// A row of T's table by key, or null; unlike ConfigMgr::GetConfig an absent key is not logged (the rules
// ask for ids that may have no row, the virtual piece and the level after the last among them).
template <class T>
const T* Find(int key) {
  const Common::GameCore::ConfigTable* table = ConfigMgr::Instance().LoadConfig<T>();
  return table ? static_cast<const T*>(table->Find(key)) : nullptr;
}

LotteryRow RowOf(const LotteryGroupCfg& r) {
  return {r.Key(), r.Group(), r.GoodsId(), r.BaseGoodsNum(), r.Condition(), r.Module(), r.BaseWeight()};
}

}  // namespace

GameData& GameData::Instance() {
  static GameData instance;
  return instance;
}

bool GameData::LoadFromConfig() {
  ConfigMgr& config = ConfigMgr::Instance();
  if (config.GetAllConfig<GoodsCfg>().empty() || config.GetAllConfig<LotteryGroupCfg>().empty() ||
      config.GetAllConfig<LevelUpCfg>().empty() || !Find<GlobalCfg>(1)) {
    engine::LogError("data: the goods, lottery, level or global table is missing");
    return false;
  }
  return true;
}

const GoodsCfg* GameData::Goods(int id) const {
  return Find<GoodsCfg>(id);
}

std::vector<const GoodsCfg*> GameData::AllGoods() const {
  return ConfigMgr::Instance().GetAllConfig<GoodsCfg>();
}

std::vector<LotteryRow> GameData::Lottery() const {
  std::vector<LotteryRow> rows;
  for (const LotteryGroupCfg* r : ConfigMgr::Instance().GetAllConfig<LotteryGroupCfg>())
    rows.push_back(RowOf(*r));
  return rows;
}

std::optional<LotteryRow> GameData::LotteryByKey(int key) const {
  const LotteryGroupCfg* r = Find<LotteryGroupCfg>(key);
  return r ? std::optional<LotteryRow>(RowOf(*r)) : std::nullopt;
}

const LevelUpCfg* GameData::Level(int level) const {
  return Find<LevelUpCfg>(level);
}

const GlobalCfg& GameData::Global() const {
  static const GlobalCfg none{};
  const GlobalCfg* row = Find<GlobalCfg>(1);
  return row ? *row : none;
}

int GameData::TypeOf(int goodsId) const {
  const GoodsCfg* row = Goods(goodsId);
  return row ? row->Type() : -1;
}

}  // namespace Game
