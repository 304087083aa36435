/*
 * Holds the collection levels in a map that fills itself from the save store on first access, so
 * most calls here start with GetAllCollectInfo. A level change lives in memory until
 * SaveCollectInfos2Prefs is called. Costs, bonuses and opening levels come from the config row for
 * a module at its current level, which CurrentRow looks up. The badge count walks those rows
 * forward and weighs their cost against the bag.
 */
#include "game/rules/progress/CollectManager.h"

#include <algorithm>

#include "common/gamecore/NoticeCenter.h"
#include "common/gamecore/config/ConfigMgr.h"
#include "engine/core/Log.h"
#include "game/platform/MenuControl.h"
#include "game/rules/GameModel.h"
#include "game/rules/GoodsManager.h"
#include "game/store/PlayerPrefsMgr.h"

namespace Game {

using Common::GameCore::ConfigMgr;
using Pellora::Data::CollectCfg;
using Pellora::Data::GoodsList;

namespace {
// Module ids lie a step of 100 apart because Row adds the level to the id: the levels of module
// 300 use rows from 300 up and stay clear of 400.
constexpr int kFirstModule = 100;
constexpr int kLastModule = 1000;
constexpr int kModuleStep = 100;

bool Subscribed() {
  return GameModel::Instance().GetSubscribeState() == SubscribeState::Subscribed;
}
}  // namespace

CollectManager& CollectManager::Instance() {
  static CollectManager instance;
  return instance;
}

// An empty map is what triggers loading, so clearing it drops levels that were not saved.
// Listeners are dropped too and have to register again.
void CollectManager::ResetRunState() {
  collectList.clear();
  m_updates.Clear();
}

// Once the map is filled, memory wins over the store: the call then saves instead of reading, so a
// repeated call cannot roll levels back.
void CollectManager::ReadCollectInfosByPrefs() {
  if (!collectList.empty()) {
    SaveCollectInfos2Prefs();
    return;
  }
  const std::string stored = PlayerPrefsMgr::Instance().CollectInfo();
  if (!stored.empty()) {
    for (const CollectRecord& r : ParseCollectInfo(stored)) {
      // An id such as 150 would read as row 100 plus 50 levels, so only exact module ids get in.
      if (r.ModuleId < kFirstModule || r.ModuleId > kLastModule || r.ModuleId % kModuleStep != 0) {
        engine::LogError("collections: stored module " + std::to_string(r.ModuleId) + " is unknown; skipped");
        continue;
      }
      // If a module is stored twice, the later record replaces the earlier one.
      collectList[r.ModuleId] = {r.ModuleId, std::clamp(r.Level, 0, kMaxLevel)};
    }
  }
  // A fresh installation, or a list that lost modules, starts those at level 0.
  for (int m = kFirstModule; m <= kLastModule; m += kModuleStep)
    collectList.try_emplace(m, CollectInfo{m, 0});
  // Must come after the map is filled: it reads the bonuses through GetAllCollectInfo, which on an
  // empty map would call this method again.
  UpdateAttr2Prefs();
}

// An empty map means nothing has been loaded yet, so the stored text is left as it is.
void CollectManager::SaveCollectInfos2Prefs() {
  if (collectList.empty()) return;
  std::vector<CollectRecord> records;
  records.reserve(collectList.size());
  for (const auto& [mid, info] : collectList) records.push_back({info.ModuleId, info.Level});
  PlayerPrefsMgr::Instance().SetCollectInfo(ToJson(records));
}

const std::map<int, CollectInfo>& CollectManager::GetAllCollectInfo() {
  if (collectList.empty()) ReadCollectInfosByPrefs();
  return collectList;
}

const CollectInfo* CollectManager::GetCollectInfoByMid(int moduleId) {
  const auto& all = GetAllCollectInfo();
  auto it = all.find(moduleId);
  return it == all.end() ? nullptr : &it->second;
}

// Changes memory only; the caller saves, as CollectControl::Upgrade does. The level is set before
// the notice goes out, so a listener reading it back gets the new one.
void CollectManager::SetCollectInfo(int moduleId, int level) {
  GetAllCollectInfo();
  auto it = collectList.find(moduleId);
  if (it == collectList.end()) return;
  it->second.Level = std::clamp(level, 0, kMaxLevel);
  DataUpdate(Common::GameCore::ENotice::CollectUpgrade);
  // Modules 100, 200 and 300 are the ones UpdateAttr2Prefs reads; a higher module would not alter
  // what it writes.
  if (moduleId <= 300) UpdateAttr2Prefs();
}

const CollectCfg* CollectManager::Row(int moduleId, int level) {
  return ConfigMgr::Instance().GetConfig<CollectCfg>(moduleId + level);
}

const CollectCfg* CollectManager::CurrentRow(int moduleId) {
  const CollectInfo* info = GetCollectInfoByMid(moduleId);
  return info ? Row(moduleId, info->Level) : nullptr;
}

int CollectManager::GetAttrByCollectMid(int moduleId) {
  const CollectCfg* row = CurrentRow(moduleId);
  return row ? row->Attribute() : 0;
}

// Starts from the global row each time, not from the saved values, so calling it repeatedly does
// not stack the bonuses. The two times stop at 1: a base of 60 with a bonus of 70 gives 1, not
// -10.
void CollectManager::UpdateAttr2Prefs() {
  const auto* global = ConfigMgr::Instance().GetConfig<Pellora::Data::GlobalCfg>(1);
  if (!global) {
    engine::LogError("collections: no global row; the regeneration bonuses are not written");
    return;
  }
  PlayerPrefsMgr& prefs = PlayerPrefsMgr::Instance();
  prefs.SetCoinOnCdTime(std::max(global->CoinOnCDTime() - GetAttrByCollectMid(100), 1));
  prefs.SetCoinOffCdTime(std::max(global->CoinOffCDTime() - GetAttrByCollectMid(200), 1));
  prefs.SetFullCoinCount(global->FullCoinCount() + GetAttrByCollectMid(300));
}

// Compares entry by entry, so a goods id listed twice would be checked twice against the same
// stock; GetUpgradeNum merges its costs for this reason. An empty list passes.
bool CollectManager::IsCanUpgrade(const GoodsList& need) {
  if (GetAllCollectInfo().empty()) return false;
  const GoodsManager& bag = GoodsManager::Instance();
  return std::all_of(need.begin(), need.end(),
                     [&](const auto& item) { return bag.GetGoodsNumByGoodsId(item.goodsId) >= item.count; });
}

bool CollectManager::IsLocked(int moduleId) {
  const CollectCfg* row = CurrentRow(moduleId);
  return row && GameModel::Instance().Level() < row->OpenLv() && !Subscribed();
}

int CollectManager::GetUpgradeNum() {
  const bool premium = GameModel::Instance().Vip() || Subscribed();
  int count = 0;
  for (int m = kFirstModule; m <= kLastModule; m += kModuleStep) {
    const CollectInfo* info = GetCollectInfoByMid(m);
    if (!info || !CurrentRow(m)) continue;
    // Modules open in order of the player's level: the first locked one ends the count.
    if (IsLocked(m)) break;
    // The cost adds up over the levels of one module and starts empty for the next. With 5 pieces
    // held and steps costing 3 and then 4 of the same goods, the first step fits (3), the second
    // does not (7), and the module adds 1.
    GoodsList cost;
    for (int i = info->Level; i < kMaxLevel; ++i) {
      // Row i pays for the step from level i to i + 1, so without VIP or subscription the last
      // step counted is 6 to 7.
      if (i >= kFreeLevels && !premium) break;
      const CollectCfg* row = Row(m, i);
      if (!row) break;
      for (const auto& item : row->Condition()) {
        auto it =
            std::find_if(cost.begin(), cost.end(), [&](const auto& c) { return c.goodsId == item.goodsId; });
        if (it == cost.end())
          cost.push_back(item);
        else
          it->count += item.count;
      }
      if (!IsCanUpgrade(cost)) break;
      ++count;
    }
  }
  return count;
}

void CollectManager::RefreshBadge() {
  MenuControl::Instance().SetMenuRedNum(MenuId::Collections, GetUpgradeNum());
}

}  // namespace Game
