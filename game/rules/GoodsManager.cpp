/*
 * Holds the goods bag as a list in memory and exchanges it with a JSON string in PlayerPrefsMgr.
 * Adding and removing change only the list, so the caller has to save afterwards. The goods table
 * decides which ids are accepted and what type a new entry gets. Two resolvers replace the virtual
 * collection id with a drawn piece, using GameModel for the draw and GameData for the row.
 */
#include "game/rules/GoodsManager.h"
#include "engine/core/JsonRead.h"

#include <nlohmann/json.hpp>

#include "engine/core/Log.h"
#include "game/rules/GameModel.h"
#include "game/rules/GameServices.h"
#include "game/store/PlayerPrefsMgr.h"

namespace Game {

GoodsManager& GoodsManager::Instance() {
  static GoodsManager instance;
  return instance;
}

void GoodsManager::Clear() {
  bagGoodsInfos.clear();
  m_read = false;
}

void GoodsManager::ReadBagInfosByPrefs() {
  // Goods added before the read win: the stored list is overwritten, not merged.
  if (!bagGoodsInfos.empty()) {
    m_read = true;
    SaveBagInfos2Prefs();
    return;
  }
  m_read = true;
  const std::string text = PlayerPrefsMgr::Instance().BagGoodsInfo();
  if (text.empty()) return;
  // With exceptions turned off a broken text gives a discarded value, which fails the array test
  // below and leaves the bag empty.
  const nlohmann::json list = nlohmann::json::parse(text, nullptr, false);
  if (!list.is_array()) {
    engine::LogError("goods bag: stored value is not a list; starting with an empty bag");
    return;
  }
  for (const nlohmann::json& item : list) {
    if (!item.is_object()) continue;
    GoodsInfo info;
    info.GoodsId = engine::JsonValue(item, "GoodsId", 0);
    info.GoodsNum = engine::JsonValue(item, "GoodsNum", 0);
    info.GoodsType = engine::JsonValue(item, "GoodsType", 0);
    bagGoodsInfos.push_back(info);
  }
}

void GoodsManager::SaveBagInfos2Prefs() {
  // m_read tells a bag that was spent empty from one not loaded yet; only the first may overwrite
  // the stored text with nothing.
  if (!m_read && bagGoodsInfos.empty()) return;
  if (bagGoodsInfos.empty()) {
    PlayerPrefsMgr::Instance().SetBagGoodsInfo("");
    return;
  }
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const GoodsInfo& info : bagGoodsInfos)
    list.push_back({{"GoodsId", info.GoodsId}, {"GoodsNum", info.GoodsNum}, {"GoodsType", info.GoodsType}});
  PlayerPrefsMgr::Instance().SetBagGoodsInfo(list.dump());
}

void GoodsManager::AddGoods2BagList(int goodsId, int count) {
  const GoodsCfg* row = GameData::Instance().Goods(goodsId);
  if (!row) return;
  bool found = false;
  for (GoodsInfo& info : bagGoodsInfos) {
    if (info.GoodsId == goodsId) {
      info.GoodsNum += count;
      found = true;
      break;
    }
  }
  if (!found) bagGoodsInfos.push_back({goodsId, count, row->Type()});
  // Asked for after the list has changed, so the badge number can take the new piece into account.
  if (IsSeries(row->Type()))
    GameServices::Get().SetBadge(100002, GameServices::Get().UpgradableCollections());
}

void GoodsManager::RemoveGoodsByBagList(int goodsId, int count) {
  if (!GameData::Instance().Goods(goodsId)) return;
  for (auto it = bagGoodsInfos.begin(); it != bagGoodsInfos.end(); ++it) {
    if (it->GoodsId != goodsId) continue;
    it->GoodsNum -= count;
    // Taking 3 from an entry of 2 drops it, so no negative count stays behind. The erase
    // invalidates the iterator, hence the return right after.
    if (it->GoodsNum <= 0) bagGoodsInfos.erase(it);
    return;
  }
}

int GoodsManager::GetGoodsNumByGoodsId(int goodsId) const {
  int total = 0;
  for (const GoodsInfo& info : bagGoodsInfos)
    if (info.GoodsId == goodsId) total += info.GoodsNum;
  return total;
}

bool GoodsManager::IsCollectGood(int goodsId) const {
  return IsSeries(GameData::Instance().TypeOf(goodsId));
}

std::string GoodsManager::GetGoodsNameByGoodsId(int goodsId) const {
  const GoodsCfg* row = GameData::Instance().Goods(goodsId);
  if (!row) return {};
  // Type 9 gives collect_layer1.
  if (IsSeries(row->Type())) return "collect_layer" + std::to_string(row->Type() - 8);
  return std::to_string(goodsId);
}

LotteryRow GoodsManager::GetIdWithVirtual(const LotteryRow& row) const {
  if (row.goodsId != ConfVar::collectVirtualId) return row;
  // The draw yields a lottery key, not a goods id, so a second lookup finds the row. If either
  // fails, the caller gets its own row back, still with the virtual id.
  const std::optional<int> key = GameModel::Instance().DrawLottery(ConfVar::collectGroup);
  if (!key) return row;
  const std::optional<LotteryRow> drawn = GameData::Instance().LotteryByKey(*key);
  return drawn && drawn->goodsId > 0 ? *drawn : row;
}

int GoodsManager::GetIdWithVirtual(int goodsId) const {
  if (goodsId != ConfVar::collectVirtualId) return goodsId;
  const std::optional<int> key = GameModel::Instance().DrawLottery(ConfVar::collectGroup);
  if (!key) return -1;
  const std::optional<LotteryRow> drawn = GameData::Instance().LotteryByKey(*key);
  return drawn && drawn->goodsId > 0 ? drawn->goodsId : -1;
}

}  // namespace Game
