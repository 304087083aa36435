#include "game/rules/GameData.h"
#include "engine/core/Assets.h"
#include "engine/core/JsonRead.h"

#include <charconv>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "common/gamecore/config/ConfigMgr.h"
#include "engine/core/Log.h"
#include "game/data/GameCfg.h"

namespace Game {

GameData& GameData::Instance() {
  static GameData instance;
  return instance;
}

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

int GameData::TypeOf(int goodsId) const {
  const GoodsRow* row = Goods(goodsId);
  return row ? row->type : -1;
}

namespace {
nlohmann::json ReadTable(const std::string& dir, const std::string& name, bool& ok) {
  const auto text = engine::ReadFile(dir + "/" + name + ".json");
  nlohmann::json rows = text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
  if (!rows.is_array()) {
    engine::LogError("data: cannot read table " + name + " in " + dir);
    ok = false;
    return nlohmann::json::array();
  }
  return rows;
}
}  // namespace

bool GameData::LoadFromDirectory(const std::string& dir) {
  bool ok = true;
  const nlohmann::json goods = ReadTable(dir, "GoodsCfg", ok);
  const nlohmann::json lottery = ReadTable(dir, "LotteryGroupCfg", ok);
  const nlohmann::json levels = ReadTable(dir, "LevelUpCfg", ok);
  const nlohmann::json global = ReadTable(dir, "GlobalCfg", ok);
  if (!ok) return false;
  std::vector<GoodsRow> goodsRows;
  for (const auto& r : goods) {
    if (!r.is_object()) continue;
    goodsRows.push_back({engine::JsonValue(r, "key", 0), engine::JsonValue(r, "path", ""),
                         engine::JsonValue(r, "type", 0), engine::JsonValue(r, "param1", 0),
                         engine::JsonValue(r, "icon", ""), engine::JsonValue(r, "name", ""),
                         engine::JsonValue(r, "explaination", "")});
  }
  std::vector<LotteryRow> lotteryRows;
  for (const auto& r : lottery) {
    if (!r.is_object()) continue;
    lotteryRows.push_back({engine::JsonValue(r, "key", 0), engine::JsonValue(r, "group", 0),
                           engine::JsonValue(r, "goodsId", 0), engine::JsonValue(r, "goodsNum", 0),
                           engine::JsonValue(r, "condition", 0), engine::JsonValue(r, "module", 0),
                           engine::JsonValue(r, "weight", 0)});
  }
  std::vector<LevelRow> levelRows;
  for (const auto& r : levels) {
    if (!r.is_object()) continue;
    LevelRow row{engine::JsonValue(r, "key", 0), engine::JsonValue(r, "need_exp", 0), {}};
    if (!ParsePairList(engine::JsonValue(r, "reward2", ""), row.reward)) {
      engine::LogError("data: level " + std::to_string(row.key) + " has a broken reward list");
      return false;
    }
    levelRows.push_back(std::move(row));
  }
  for (const auto& r : global) {
    if (!r.is_object() || engine::JsonValue(r, "key", 0) != 1) continue;
    GlobalRow g;
    g.initCoinCount = engine::JsonValue(r, "initCoinCount", g.initCoinCount);
    g.fullCoinCount = engine::JsonValue(r, "fullCoinCount", g.fullCoinCount);
    g.coinOnCDTime = engine::JsonValue(r, "coinOnCDTime", g.coinOnCDTime);
    g.coinOffCDTime = engine::JsonValue(r, "coinOffCDTime", g.coinOffCDTime);
    g.video_coin = engine::JsonValue(r, "video_coin", g.video_coin);
    g.maxLv = engine::JsonValue(r, "maxLv", g.maxLv);
    g.secondAd = engine::JsonValue(r, "secondAd", g.secondAd);
    g.video_bill = engine::JsonValue(r, "video_bill", g.video_bill);
    g.jackpoCDTime = engine::JsonValue(r, "jackpoCDTime", g.jackpoCDTime);
    SetGlobal(g);
  }
  SetGoods(std::move(goodsRows));
  SetLottery(std::move(lotteryRows));
  SetLevels(std::move(levelRows));
  return true;
}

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
    LevelRow row{r->Key(), r->NeedExp(), {}};
    for (const GoodsCount& g : r->Reward()) row.reward.emplace_back(g.goodsId, g.count);
    levelRows.push_back(std::move(row));
  }
  SetGlobal({global->InitCoinCount(), global->FullCoinCount(), global->CoinOnCDTime(),
             global->CoinOffCDTime(), global->VideoCoin(), global->MaxLv(), global->SecondAd(),
             global->VideoBill(), global->JackpoCDTime()});
  SetGoods(std::move(goodsRows));
  SetLottery(std::move(lotteryRows));
  SetLevels(std::move(levelRows));
  return true;
}

bool ParsePairList(const std::string& text, std::vector<std::pair<int, int>>& out) {
  out.clear();
  if (text.size() < 2) return true;
  std::vector<int> numbers;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) {
      int value = 0;
      const char* first = text.data() + start;
      const char* last = text.data() + end;
      auto [ptr, ec] = std::from_chars(first, last, value);
      if (ec != std::errc() || ptr != last) return false;
      numbers.push_back(value);
    }
    start = end + 1;
  }
  if (numbers.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < numbers.size(); i += 2) {
    for (const auto& pair : out)
      if (pair.first == numbers[i]) return false;
    out.emplace_back(numbers[i], numbers[i + 1]);
  }
  return true;
}

}  // namespace Game
