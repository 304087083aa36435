/*
 * Routes the rules' service calls to the task and collection models, which hold the state these
 * overrides read and change. Entry to the main screens first installs the player facts, then has
 * the collection bonuses written to the preferences, and last sets both menu badges from the
 * models' counts.
 */
#include "game/rules/progress/ProgressServices.h"

#include "game/data/GameCfg.h"
#include "game/platform/MenuControl.h"
#include "game/rules/GameModel.h"
#include "game/rules/progress/CollectManager.h"
#include "game/rules/progress/TaskModel.h"

namespace Game {

int ProgressServices::GetAttrByCollectMid(int moduleId) {
  return CollectManager::Instance().GetAttrByCollectMid(moduleId);
}
int ProgressServices::UpgradableCollections() {
  return CollectManager::Instance().GetUpgradeNum();
}
void ProgressServices::UpdateTaskProgress(int taskType, int goodsId, int amount) {
  TaskModel::Instance().UpdateTaskProgress(taskType, goodsId, amount);
}
void ProgressServices::ClearTodayTask() {
  TaskModel::Instance().ClearTodayTask();
}
void ProgressServices::SaveTaskInfos() {
  TaskModel::Instance().SaveTaskInfos2Prefs();
}
void ProgressServices::SaveCollectInfos() {
  CollectManager::Instance().SaveCollectInfos2Prefs();
}
void ProgressServices::SetBadge(int menuId, int count) {
  // A caller's count for the task menu is dropped here, so a stale number cannot reach that badge;
  // other menus get the count as passed.
  PlatformServices::SetBadge(menuId, menuId == MenuId::Tasks ? TaskModel::Instance().GetTaskRedNum() : count);
}

void ProgressServices::OpenMainScreens() {
  EnterProgress();
}

void EnterProgress() {
  InstallProgressFacts();
  CollectManager& collections = CollectManager::Instance();
  collections.GetAllCollectInfo();
  collections.UpdateAttr2Prefs();
  MenuControl::Instance().InitRedNumber(TaskModel::Instance().GetTaskRedNum(), collections.GetUpgradeNum());
}

void InstallProgressFacts() {
  Pellora::Data::SetPlayerFacts(&GameModel::Instance().Facts());
}

}  // namespace Game
