// Plugs the daily tasks and the collections into the rules.
//
// Adds the collection and task part to the platform's services: the window's and the headless game's
// services derive from `ProgressServices` so that the rules' calls for collection bonuses, task progress,
// the daily reset and the saves reach the models here. `InstallProgressFacts` gives the lottery
// columns the player's level, subscription and collection bonuses.
#pragma once

#include "game/platform/PlatformServices.h"

namespace Game {

class ProgressServices : public Pellora::PlatformServices {
 public:
  int GetAttrByCollectMid(int moduleId) override;
  int UpgradableCollections() override;
  void UpdateTaskProgress(int taskType, int goodsId, int amount) override;
  void ClearTodayTask() override;
  void SaveTaskInfos() override;
  void SaveCollectInfos() override;
  // The task badge is always the task model's own count, whatever count the caller passes.
  void SetBadge(int menuId, int count) override;
  // Game entry opens the main screens right after reading the bag: the collection bonuses are refreshed
  // and the menu badges set first. A screens' class that overrides this calls it first.
  void OpenMainScreens() override;
};

// Idempotent; the facts live for the process.
void InstallProgressFacts();
// The progress part of game entry: collection bonuses into their save keys, the menu badges.
void EnterProgress();

}  // namespace Game
