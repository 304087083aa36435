/*
 * Turns the state of tasks, sign-in days, collections and level rewards into plain structs ready
 * to draw, with texts, icons and button states already decided. Each look is built anew from the
 * models, the config tables and the bag, so a screen has to ask again after a change. The button
 * rules here have to agree with the checks in TaskControl and CollectControl, which decide what a
 * press does. Where a config row is absent, the entry is left out or keeps empty fields.
 */
#include "game/rules/progress/ProgressLooks.h"

#include <algorithm>
#include <cstdio>

#include "common/gamecore/config/ConfigMgr.h"
#include "game/data/GameCfg.h"
#include "game/rules/GameModel.h"
#include "game/rules/GoodsManager.h"
#include "game/rules/progress/CollectManager.h"
#include "game/rules/progress/TaskModel.h"
#include "game/store/PlayerPrefsMgr.h"

namespace Game {

using Common::GameCore::ConfigMgr;

namespace {
std::string GoodsIcon(int goodsId) {
  const auto* goods = ConfigMgr::Instance().GetConfig<Pellora::Data::GoodsCfg>(goodsId);
  return goods ? goods->Icon() : std::string();
}
std::string Message(const std::string& key) {
  return ConfigMgr::Instance().GetMessage(key);
}
}  // namespace

// For example 3725 gives 01:02:05: 3725 / 3600 is 1, 62 minutes modulo 60 is 2, and 5 seconds
// remain. Negative times show as 00:00:00. Hours do not wrap into days, so 100 hours read
// 100:00:00.
std::string ProgressLooks::TimeText(int seconds) {
  seconds = std::max(seconds, 0);
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return text;
}

std::vector<SignBoxLook> ProgressLooks::SignBoxes() {
  TaskModel& model = TaskModel::Instance();
  const int claimed = PlayerPrefsMgr::Instance().LastSignInIndex();
  const bool open = model.CheckSignIn();
  std::vector<SignBoxLook> days;
  // With 3 days claimed, days 1 to 3 are marked as claimed and day 4 as open, provided CheckSignIn
  // allows it. This is the same condition TaskControl::SignIn applies to a press.
  for (const auto& [day, reward] : model.SignReward())
    days.push_back({day, reward.goodsId, reward.count, day <= claimed, open && day == claimed + 1});
  return days;
}

TaskScreenLook ProgressLooks::TaskScreen(Common::GameCore::DateTime now) {
  TaskModel& model = TaskModel::Instance();
  TaskScreenLook look;
  bool allFinished = true;
  for (const TaskData& task : model.GetTodayTask()) {
    const auto* row = TaskModel::TaskRow(task.TaskId);
    // A task without a config row gets no line, and it counts neither for nor against
    // `allFinished`; the row count checked for the chest covers this.
    if (!row) continue;
    TaskRowLook r;
    r.taskId = task.TaskId;
    if (const auto* reward = TaskModel::RewardRow(task.Reward)) r.rewardIcon = GoodsIcon(reward->GoodsId());
    r.text = Message(row->Describe());
    // At least 1, since the fill below divides by it. With a condition of 100, a progress of 25
    // fills 0.25 and one of 130 is cut to 100 and fills 1.
    const int target = std::max(row->Condition(), 1);
    // Counting goes on past the target; the row never reads more than it asked for ("100/100").
    const int shown = std::min(task.Progress, target);
    r.progress = std::to_string(shown) + "/" + std::to_string(row->Condition());
    r.fill = std::clamp(static_cast<float>(shown) / static_cast<float>(target), 0.0f, 1.0f);
    r.price = row->Cash();
    // Claimed is tested before finished, because a claimed task is finished too and would
    // otherwise offer its claim button again.
    r.button = task.Get ? TaskRowLook::Button::Done
                        : (task.Finish ? TaskRowLook::Button::Claim : TaskRowLook::Button::Bill);
    look.finishedMarks += task.Finish ? 1 : 0;
    allFinished = allFinished && task.Finish;
    look.rows.push_back(std::move(r));
  }
  const bool closed = model.TaskBoxState();
  look.chestLight = closed;
  look.chestOpened = !closed;
  // `allFinished` starts as true and would stay so with no rows at all. Asking for exactly three
  // rows keeps the chest from looking ready when a task was skipped.
  look.chestFinish = closed && allFinished && look.rows.size() == 3;
  look.days = SignBoxes();
  look.secondsToMidnight = TaskModel::SecondsToMidnight(now);
  look.countdown = ConfigMgr::Instance().GetMessageFormat("task_new_time", TimeText(look.secondsToMidnight));
  return look;
}

std::vector<CollectRowLook> ProgressLooks::CollectScreen() {
  CollectManager& collections = CollectManager::Instance();
  const GoodsManager& bag = GoodsManager::Instance();
  std::vector<CollectRowLook> rows;
  for (const auto& [mid, info] : collections.GetAllCollectInfo()) {
    CollectRowLook r;
    const int n = mid / 100;
    r.moduleId = mid;
    r.name = Message("collect_layer" + std::to_string(n));
    r.stars = info.Level;
    r.locked = collections.IsLocked(mid);
    const auto* row = collections.CurrentRow(mid);
    r.subtitle =
        " - " + (r.locked && row ? ConfigMgr::Instance().GetMessageFormat("collect_condition", row->OpenLv())
                                 : Message("collect_tips" + std::to_string(n)));
    r.maxed = info.Level >= CollectManager::kMaxLevel;
    if (r.maxed) r.maxText = Message("collect_max");
    // The cost is listed only where a next level can be worked towards, so a maxed or locked
    // module shows no pieces.
    if (row && !r.maxed && !r.locked) {
      for (const auto& item : row->Condition()) {
        const int held = bag.GetGoodsNumByGoodsId(item.goodsId);
        r.pieces.push_back(
            {item.goodsId, GoodsIcon(item.goodsId),
             held > 0 ? std::to_string(held) + "/" + std::to_string(item.count) : Message("collect_miss")});
      }
    }
    // The limit on free levels is not part of this test. At level 7 without VIP or subscription
    // the button can still offer the upgrade, and CollectControl::Upgrade then answers with
    // SentToShop.
    r.canUpgrade = row && !r.maxed && collections.IsCanUpgrade(row->Condition());
    r.buttonText = Message(r.canUpgrade ? "collect_button_upgrade" : "collect_button_reward");
    r.buttonSprite = r.canUpgrade ? "btn_small_green" : "btn_small_blue";
    rows.push_back(std::move(r));
  }
  return rows;
}

CollectRewardLook ProgressLooks::CollectReward(int moduleId) {
  CollectRewardLook look;
  const int n = moduleId / 100;
  look.name = Message("collect_layer" + std::to_string(n));
  look.tip = Message("collect_tips" + std::to_string(n));
  const auto* row = CollectManager::Instance().CurrentRow(moduleId);
  // The first piece of the current level's price stands for the whole list. With no row or an
  // empty price the icon stays empty.
  if (row && !row->Condition().empty()) look.pieceIcon = GoodsIcon(row->Condition().front().goodsId);
  return look;
}

LevelUpLook ProgressLooks::LevelUp(int level) {
  LevelUpLook look;
  look.level = level;
  ConfigMgr& config = ConfigMgr::Instance();
  const auto* row = config.GetConfig<Pellora::Data::LevelUpCfg>(level);
  // A level without a row returns only its number, with the grid left empty.
  if (!row) return look;
  // Goods come first in the grid, with a count such as X5, followed by the functions the level
  // lists.
  for (const auto& item : row->Reward())
    look.grid.push_back({GoodsIcon(item.goodsId), "Goods", "X" + std::to_string(item.count),
                         Message(GoodsManager::Instance().GetGoodsNameByGoodsId(item.goodsId))});
  for (int function : row->FunctionId()) {
    const auto* f = config.GetConfig<Pellora::Data::FunctionCfg>(function);
    // Functions have no count, and their id written as text is the message key of their name. One
    // without a config row still takes a cell, only without an icon.
    look.grid.push_back({f ? f->Icon() : std::string(), "Icons", "", Message(std::to_string(function))});
  }
  look.gridVisible = !look.grid.empty();
  return look;
}

}  // namespace Game
