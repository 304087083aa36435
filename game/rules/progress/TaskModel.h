// Today's three tasks, the task chest, the seven-day sign-in and the task badge.
//
// Tasks come from the task table (group 1) with rewards from the task-reward lottery group; the list is
// kept in memory after its first use in a run and written after each claim or purchase and on pause and
// quit. Goods won from claims other than coins wait in `goodsList` until the task screen closes; they are
// kept under a save key of their own so a quit in between cannot lose them.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/gamecore/time/TimeMgr.h"
#include "game/rules/DataUpdates.h"

namespace Pellora::Data {
class LotteryGroupCfg;
class TaskGroupCfg;
}  // namespace Pellora::Data

namespace Game {

struct TaskData {
  int TaskId = 0;       // a TaskGroupCfg key
  int Reward = 0;       // a LotteryGroupCfg key
  int Progress = 0;     // may exceed the target
  bool Finish = false;  // target reached or bought
  bool Get = false;     // reward claimed
};

struct SignRewardItem {
  int goodsId = 0;
  int count = 0;
};

class TaskModel {
 public:
  static constexpr int kTaskGroup = 1;
  static constexpr int kSignDays = 7;

  static TaskModel& Instance();

  int RegisterDataUpdate(std::function<void(int)> listener) {
    return m_updates.Register(std::move(listener));
  }
  void UnRegisterDataUpdate(int id) { m_updates.UnRegister(id); }
  void DataUpdate(Common::GameCore::ENotice code) const { m_updates.Send(code); }

  // Today's tasks, read from the store or drawn on first use.
  const std::vector<TaskData>& GetTodayTask();
  // The daily reset: a fresh chest and a new draw.
  void ClearTodayTask();
  void UpdateTaskProgress(int taskType, int targetId, int amount);
  void UpdateTaskState(int taskId, bool finish, bool get);
  // Writes the list when it is not empty, and the goods still to fall.
  void SaveTaskInfos2Prefs();
  bool IsBoxCanOpen();
  // True while today's chest is unopened.
  bool TaskBoxState() const;
  void SetTaskBoxState(bool closed);
  int GetTaskRedNum();
  // Sets the task menu badge to GetTaskRedNum.
  void RefreshBadge();

  // Credits one reward row: coins at once, anything else queued for the table.
  void AddGoodsByBox(const Pellora::Data::LotteryGroupCfg& row);
  // Drops the queued goods onto the table; kept when there is no table to drop them on.
  void IssueBoxReward();
  const std::vector<int>& GoodsList() const { return goodsList; }

  // Sign-in: whether today's day can be claimed, and the fixed reward of day 1 ... 7.
  bool CheckSignIn() const;
  const std::map<int, SignRewardItem>& SignReward() const { return m_signReward; }
  // year * 10000 + month * 100 + day of a game-clock moment.
  static int DateNumber(Common::GameCore::DateTime t);
  // Whole seconds from `now` to the next local midnight (1 ... 86400).
  static int SecondsToMidnight(Common::GameCore::DateTime now);

  static const Pellora::Data::TaskGroupCfg* TaskRow(int taskId);
  static const Pellora::Data::LotteryGroupCfg* RewardRow(int rewardKey);
  // Analytics name of a task's reward goods.
  static std::string RewardName(const TaskData& task);
  static std::string TaskText(int taskId);

  // Back to a fresh process (tests).
  void ResetRunState();

 private:
  TaskModel();
  TaskData* Find(int taskId);
  void DrawTasks();
  void LoadPendingGoods();
  void SavePendingGoods();

  std::vector<TaskData> taskList;
  std::vector<int> goodsList;
  bool m_pendingRead = false;
  std::map<int, SignRewardItem> m_signReward;
  DataUpdates m_updates;
};

}  // namespace Game
