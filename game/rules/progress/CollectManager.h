// The ten collections: a level 0 ... 10 per module (100, 200, ... 1000), the bonus of each module at its
// level, the three regeneration bonuses written into their save keys, and how many upgrades the bag
// pays for now (the collection badge).
#pragma once

#include <functional>
#include <map>

#include "game/data/GameCfg.h"
#include "game/rules/DataUpdates.h"

namespace Game {

struct CollectInfo {
  int ModuleId = 0;
  int Level = 0;
};

class CollectManager {
 public:
  static constexpr int kMaxLevel = Pellora::Data::ConfVar::collectMaxLv;
  // Levels from this one on need VIP or the subscription.
  static constexpr int kFreeLevels = 7;

  static CollectManager& Instance();

  int RegisterDataUpdate(std::function<void(int)> listener) {
    return m_updates.Register(std::move(listener));
  }
  void UnRegisterDataUpdate(int id) { m_updates.UnRegister(id); }
  void DataUpdate(Common::GameCore::ENotice code) const { m_updates.Send(code); }

  void ReadCollectInfosByPrefs();
  void SaveCollectInfos2Prefs();
  const std::map<int, CollectInfo>& GetAllCollectInfo();
  const CollectInfo* GetCollectInfoByMid(int moduleId);
  // Ignored for a module that is not in the map.
  void SetCollectInfo(int moduleId, int level);
  // The `attribute` of the module's current row; 0 when the module or the row is missing.
  int GetAttrByCollectMid(int moduleId);
  void UpdateAttr2Prefs();
  bool IsCanUpgrade(const Pellora::Data::GoodsList& need);
  int GetUpgradeNum();
  // Sets the collection menu badge to GetUpgradeNum.
  void RefreshBadge();

  // The collection row of a module at its current level, or null.
  const Pellora::Data::CollectCfg* CurrentRow(int moduleId);
  static const Pellora::Data::CollectCfg* Row(int moduleId, int level);
  // Locked by the player's level (and not opened by the subscription).
  bool IsLocked(int moduleId);

  // Back to a fresh process (tests): the next access reads the store again.
  void ResetRunState();

 private:
  CollectManager() = default;

  std::map<int, CollectInfo> collectList;
  DataUpdates m_updates;
};

}  // namespace Game
