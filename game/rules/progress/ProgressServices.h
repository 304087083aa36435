// Plugs the daily tasks and the collections into the rules.
//
// The game's services class derives from `ProgressServices` (instead of `GameServices`) so that the rules'
// calls for collection bonuses, task progress, the daily reset, the saves and the menu badges reach the
// models here. `InstallProgressFacts` gives the lottery columns the player's level, subscription and
// collection bonuses.
#pragma once

#include "game/rules/GameServices.h"

namespace Game {

class ProgressServices : public GameServices {
 public:
  int GetAttrByCollectMid(int moduleId) override;
  int UpgradableCollections() override;
  void UpdateTaskProgress(int taskType, int goodsId, int amount) override;
  void ClearTodayTask() override;
  void SaveTaskInfos() override;
  void SaveCollectInfos() override;
  // The task badge is always the task model's own count, whatever count the caller passes.
  void SetBadge(int menuId, int count) override;
  void OnLevelUpBadge() override;
};

// Idempotent; the facts live for the process.
void InstallProgressFacts();

}  // namespace Game
