/*
 * Holds the goods, lottery, level and global tables in memory and answers lookups by key.
 * LoadFromConfig copies the configuration into plain rows and hands them to the setters, which
 * replace a whole table and rebuild its index. Lookups return pointers into these tables, so a
 * pointer must not be kept across a later load or setter call.
 */
#include "game/rules/GameData.h"

#include "common/gamecore/config/ConfigMgr.h"
#include "engine/core/Log.h"
#include "game/data/GameCfg.h"

namespace Game {

GameData& GameData::Instance() {
  static GameData instance;
  return instance;
}

// The index maps a key to a position in goods_, so both have to be replaced together. With
// duplicate keys emplace keeps the first: keys 7, 9, 7 index 7 at 0 and 9 at 1, and the third row
// cannot be found by id.
void GameData::SetGoods(std::vector<GoodsRow> rows) {
  goods_ = std::move(rows);
  goodsIndex_.clear();
  for (std::size_t i = 0; i < goods_.size(); ++i) goodsIndex_.emplace(goods_[i].key, i);
}

void GameData::SetLottery(std::vector<LotteryRow> rows) {
  lottery_ = std::move(rows);
  lotteryIndex_.clear();
  for (std::size_t i = 0; i < lottery_.size(); ++i) lotteryIndex_.emplace(lottery_[i].key, i);
}

// Assignment through the key makes the last of two rows with the same level win, unlike the goods
// and lottery indexes.
void GameData::SetLevels(std::vector<LevelRow> rows) {
  levels_.clear();
  for (LevelRow& row : rows) levels_[row.key] = std::move(row);
}

const GoodsRow* GameData::Goods(int id) const {
  auto it = goodsIndex_.find(id);
  return it == goodsIndex_.end() ? nullptr : &goods_[it->second];
}

const LotteryRow* GameData::LotteryByKey(int key) const {
  auto it = lotteryIndex_.find(key);
  return it == lotteryIndex_.end() ? nullptr : &lottery_[it->second];
}

const LevelRow* GameData::Level(int level) const {
  auto it = levels_.find(level);
  return it == levels_.end() ? nullptr : &it->second;
}

// Gives -1 for an unknown id, so callers need no null check.
int GameData::TypeOf(int goodsId) const {
  const GoodsRow* row = Goods(goodsId);
  return row ? row->type : -1;
}

// All four tables are checked before anything is stored, so a failed load leaves the earlier data
// untouched.
bool GameData::LoadFromConfig() {
  using namespace Pellora::Data;
  Common::GameCore::ConfigMgr& config = Common::GameCore::ConfigMgr::Instance();
  const auto goods = config.GetAllConfig<GoodsCfg>();
  const auto lottery = config.GetAllConfig<LotteryGroupCfg>();
  const auto levels = config.GetAllConfig<LevelUpCfg>();
  const GlobalCfg* global = config.GetConfig<GlobalCfg>(1);
  if (goods.empty() || lottery.empty() || levels.empty() || !global) {
    engine::LogError("data: the goods, lottery, level or global table is missing");
    return false;
  }
  std::vector<GoodsRow> goodsRows;
  for (const GoodsCfg* r : goods)
    goodsRows.push_back(
        {r->Key(), r->Path(), r->Type(), r->Param1(), r->Icon(), r->Name(), r->Explaination()});
  std::vector<LotteryRow> lotteryRows;
  for (const LotteryGroupCfg* r : lottery)
    lotteryRows.push_back({r->Key(), r->Group(), r->GoodsId(), r->BaseGoodsNum(), r->Condition(), r->Module(),
                           r->BaseWeight()});
  std::vector<LevelRow> levelRows;
  for (const LevelUpCfg* r : levels) {
    // The reward starts empty and is filled with pairs of goods id and count, in configuration
    // order.
    LevelRow row{r->Key(), r->NeedExp(), {}};
    for (const GoodsCount& g : r->Reward()) row.reward.emplace_back(g.goodsId, g.count);
    levelRows.push_back(std::move(row));
  }
  global_ = *global;
  SetGoods(std::move(goodsRows));
  SetLottery(std::move(lotteryRows));
  SetLevels(std::move(levelRows));
  return true;
}

}  // namespace Game
