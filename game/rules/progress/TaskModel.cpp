/*
 * Keeps two lists in memory over the preference store: the day's tasks and the goods waiting to
 * fall onto the table. Both load lazily, so the code that needs a list goes through GetTodayTask
 * or LoadPendingGoods first. Progress changes stay in memory until SaveTaskInfos2Prefs writes
 * them, whereas the goods queue is written whenever it grows or is dropped. Changes to the tasks
 * or the chest are announced through DataUpdate, and the badge number is recomputed from tasks,
 * chest and sign-in on each request.
 */
#include "game/rules/progress/TaskModel.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "common/gamecore/config/ConfigMgr.h"
#include "common/tablerandom/RandomMgr.h"
#include "engine/core/Log.h"
#include "game/data/GameCfg.h"
#include "game/platform/MenuControl.h"
#include "game/platform/PelloraUtils.h"
#include "game/rules/GameModel.h"
#include "game/rules/GameServices.h"
#include "game/store/PlayerPrefsMgr.h"

namespace Game {

using Common::GameCore::ConfigMgr;
using Common::GameCore::DateTime;
using Common::TableRandom::RandomMgr;
using Common::TableRandom::RandomRow;
using Pellora::Data::ConfVar;
using Pellora::Data::LotteryGroupCfg;
using Pellora::Data::TaskGroupCfg;
namespace TimeUtil = Common::GameCore::TimeUtil;

namespace {

PlayerPrefsMgr& P() {
  return PlayerPrefsMgr::Instance();
}

template <class Row>
std::vector<RandomRow> RowsOf(const std::vector<const Row*>& rows) {
  std::vector<RandomRow> out;
  out.reserve(rows.size());
  for (const Row* row : rows) out.push_back(Common::TableRandom::ToRandomRow(*row));
  return out;
}

std::vector<RandomRow> LotteryRows() {
  return RowsOf(ConfigMgr::Instance().GetAllConfig<LotteryGroupCfg>());
}
}  // namespace

TaskModel& TaskModel::Instance() {
  static TaskModel instance;
  return instance;
}

TaskModel::TaskModel()
    : m_signReward{{1, {ConfVar::defaultBill, 10}}, {2, {ConfVar::defaultCoin, 30}},
                   {3, {ConfVar::defaultBill, 15}}, {4, {ConfVar::defaultBill, 30}},
                   {5, {ConfVar::defaultCoin, 50}}, {6, {ConfVar::defaultCoin, 60}},
                   {7, {ConfVar::defaultCoin, 100}}} {}

// The store is left alone, so the next use reads it again. The goods list must be emptied together
// with its flag: LoadPendingGoods appends, and leftovers would be queued twice.
void TaskModel::ResetRunState() {
  taskList.clear();
  goodsList.clear();
  m_pendingRead = false;
  m_updates.Clear();
}

const TaskGroupCfg* TaskModel::TaskRow(int taskId) {
  return ConfigMgr::Instance().GetConfig<TaskGroupCfg>(taskId);
}
const LotteryGroupCfg* TaskModel::RewardRow(int rewardKey) {
  return ConfigMgr::Instance().GetConfig<LotteryGroupCfg>(rewardKey);
}

std::string TaskModel::RewardName(const TaskData& task) {
  const LotteryGroupCfg* reward = RewardRow(task.Reward);
  if (!reward) return {};
  const auto* goods = ConfigMgr::Instance().GetConfig<Pellora::Data::GoodsCfg>(reward->GoodsId());
  return goods ? goods->Explaination() : std::string();
}

std::string TaskModel::TaskText(int taskId) {
  const TaskGroupCfg* row = TaskRow(taskId);
  return row ? ConfigMgr::Instance().GetMessage(row->Describe()) : std::string();
}

// The returned reference is to the live list, so its contents change with later progress, claims
// and the daily reset.
const std::vector<TaskData>& TaskModel::GetTodayTask() {
  LoadPendingGoods();
  if (!taskList.empty()) return taskList;
  const std::string stored = P().TodayTaskInfo();
  if (!stored.empty()) {
    const std::vector<RandomRow> lottery = LotteryRows();
    for (const TodayTaskRecord& r : ParseTodayTaskInfo(stored)) {
      TaskData task{r.TaskId, r.Reward, r.Progress, r.Finish, r.Get};
      const LotteryGroupCfg* reward = RewardRow(task.Reward);
      // A task whose reward row is gone is logged but kept, so it still counts towards the chest;
      // RewardName then yields an empty name for it.
      if (!reward) {
        engine::LogError("tasks: the reward row " + std::to_string(task.Reward) + " of task " +
                         std::to_string(task.TaskId) + " is not in the table");
      } else if (reward->GoodsId() == ConfVar::collectVirtualId) {
        // The placeholder is swapped for a concrete piece in memory, and the next save stores that
        // piece's key, so later loads no longer meet the placeholder here.
        if (auto piece = RandomMgr::Instance().Range(lottery, ConfVar::collectGroup)) task.Reward = *piece;
      }
      taskList.push_back(task);
    }
  }
  // Reached with nothing stored, and also when the stored text yields no records.
  if (taskList.empty()) DrawTasks();
  return taskList;
}

void TaskModel::DrawTasks() {
  ConfigMgr& config = ConfigMgr::Instance();
  const std::vector<RandomRow> taskRows = RowsOf(config.GetAllConfig<TaskGroupCfg>());
  const std::vector<RandomRow> lottery = LotteryRows();
  const std::vector<int> tasks = RandomMgr::Instance().Range(taskRows, kTaskGroup, 3, false, false);
  std::vector<int> rewards = RandomMgr::Instance().Range(lottery, ConfVar::taskGroup, 3, false, false);
  for (int& key : rewards) {
    const LotteryGroupCfg* row = RewardRow(key);
    // Placeholder rewards and rows without goods are replaced by a collection piece. If no piece
    // can be drawn, the original key stays.
    if (row && (row->GoodsId() == ConfVar::collectVirtualId || row->GoodsId() == 0)) {
      if (auto piece = RandomMgr::Instance().Range(lottery, ConfVar::collectGroup)) key = *piece;
    }
  }
  // Tasks and rewards are paired by position, so the shorter draw decides the length: 3 tasks with
  // 2 rewards give 2 entries.
  const std::size_t n = std::min(tasks.size(), rewards.size());
  for (std::size_t i = 0; i < n; ++i) {
    taskList.push_back({tasks[i], rewards[i], 0, false, false});
    Pellora::Utils::Upload("coin_task_detail", RewardName(taskList.back()), std::to_string(tasks[i]),
                           TaskText(tasks[i]));
  }
}

void TaskModel::ClearTodayTask() {
  taskList.clear();
  // Emptying the stored record keeps a restart before the next save from bringing the old tasks
  // back.
  P().SetTodayTaskInfo("");
  SetTaskBoxState(true);
  DrawTasks();
  DataUpdate(ENotice::TodayTaskUpdate);
}

// Null for an id that is not among today's tasks. The pointer leads into taskList and must not be
// kept across a reset of the list.
TaskData* TaskModel::Find(int taskId) {
  GetTodayTask();
  for (TaskData& task : taskList)
    if (task.TaskId == taskId) return &task;
  return nullptr;
}

void TaskModel::UpdateTaskProgress(int taskType, int targetId, int amount) {
  GetTodayTask();
  for (TaskData& task : taskList) {
    const TaskGroupCfg* row = TaskRow(task.TaskId);
    if (!row || row->TaskType() != taskType || row->TargetId() != targetId) continue;
    const int target = row->Condition();
    // A task bought with bills is finished already: it neither completes again nor falls back.
    if (!task.Finish && task.Progress < target && task.Progress + amount >= target) {
      Pellora::Utils::Upload("coin_task_finish", RewardName(task), std::to_string(task.TaskId),
                             TaskText(task.TaskId));
      // Set ahead of RefreshBadge, which counts finished, unclaimed tasks and would otherwise miss
      // this one.
      task.Finish = true;
      RefreshBadge();
    }
    task.Progress += amount;
    task.Finish = task.Finish || task.Progress >= target;
  }
  DataUpdate(ENotice::TodayTaskUpdate);
}

void TaskModel::UpdateTaskState(int taskId, bool finish, bool get) {
  TaskData* task = Find(taskId);
  if (!task) return;
  task->Finish = finish;
  task->Get = get;
  DataUpdate(ENotice::TodayTaskUpdate);
  SaveTaskInfos2Prefs();
}

void TaskModel::SaveTaskInfos2Prefs() {
  // An empty list may just mean the tasks were not read in this run; writing it would wipe the
  // stored record.
  if (!taskList.empty()) {
    std::vector<TodayTaskRecord> records;
    records.reserve(taskList.size());
    for (const TaskData& t : taskList) records.push_back({t.TaskId, t.Reward, t.Progress, t.Finish, t.Get});
    P().SetTodayTaskInfo(ToJson(records));
  }
  SavePendingGoods();
}

bool TaskModel::IsBoxCanOpen() {
  const auto& tasks = GetTodayTask();
  return std::all_of(tasks.begin(), tasks.end(), [](const TaskData& t) { return t.Finish; });
}

bool TaskModel::TaskBoxState() const {
  return P().TaskBoxState();
}

void TaskModel::SetTaskBoxState(bool closed) {
  // Without a change there is neither a write nor a notice to the listeners.
  if (P().TaskBoxState() == closed) return;
  P().SetTaskBoxState(closed);
  DataUpdate(ENotice::TodayTaskUpdate);
}

// An openable chest, each finished but unclaimed task and an available sign-in add one apiece: all
// three tasks finished with one claimed, the chest closed and sign-in due give 1 + 2 + 1 = 4.
int TaskModel::GetTaskRedNum() {
  int count = IsBoxCanOpen() && TaskBoxState() ? 1 : 0;
  for (const TaskData& t : GetTodayTask()) count += t.Finish && !t.Get ? 1 : 0;
  return count + (CheckSignIn() ? 1 : 0);
}

void TaskModel::RefreshBadge() {
  MenuControl::Instance().SetMenuRedNum(MenuId::Tasks, GetTaskRedNum());
}

void TaskModel::AddGoodsByBox(const LotteryGroupCfg& row) {
  int goodsId = row.GoodsId();
  if (goodsId == ConfVar::collectVirtualId) {
    // A piece still to be drawn cannot lie on the table.
    const auto piece = RandomMgr::Instance().Range(LotteryRows(), ConfVar::collectGroup);
    const LotteryGroupCfg* drawn = piece ? RewardRow(*piece) : nullptr;
    if (!drawn || drawn->GoodsId() <= 0) return;
    goodsId = drawn->GoodsId();
  }
  // The count comes from the row passed in, even when the goods were drawn: a placeholder row with
  // a count of 2 queues two of the same piece.
  const int count = row.GoodsNum();
  if (goodsId <= 0 || count <= 0) return;
  if (goodsId == ConfVar::defaultCoin) {
    GameModel& model = GameModel::Instance();
    model.SetCoinCount(model.CoinCount() + count);
    return;
  }
  // Earlier goods must be read in before the insert, because the save below replaces the whole
  // stored queue.
  LoadPendingGoods();
  goodsList.insert(goodsList.end(), static_cast<std::size_t>(count), goodsId);
  SavePendingGoods();
}

void TaskModel::IssueBoxReward() {
  LoadPendingGoods();
  if (goodsList.empty()) return;
  IPlayfield* table = GameServices::Playfield();
  if (!table) return;
  table->SpawnGroup(goodsList);
  // Once handed to the table, the goods leave both memory and store, so a second call does not
  // drop them again.
  goodsList.clear();
  SavePendingGoods();
}

void TaskModel::LoadPendingGoods() {
  if (m_pendingRead) return;
  // Set before parsing, so unreadable text is tried and logged only once per run. It also unlocks
  // SavePendingGoods, which refuses to overwrite a queue that has not been read.
  m_pendingRead = true;
  const std::string text = P().TaskPendingGoods();
  if (text.empty()) return;
  // With exceptions turned off, malformed text gives a discarded value, which fails the array
  // check below.
  const nlohmann::json list = nlohmann::json::parse(text, nullptr, false);
  if (!list.is_array()) {
    engine::LogError("tasks: the goods waiting for the table are unreadable; dropped");
    return;
  }
  for (const auto& id : list)
    if (id.is_number_integer()) goodsList.push_back(id.get<int>());
}

void TaskModel::SavePendingGoods() {
  if (!m_pendingRead) return;
  P().SetTaskPendingGoods(goodsList.empty() ? std::string() : nlohmann::json(goodsList).dump());
}

// Day numbers compare in calendar order, so a claim made today, or a clock set back before the
// last claim, gives false. An index above 6 ends the sign-in whatever the day.
bool TaskModel::CheckSignIn() const {
  if (P().LastSignInIndex() > 6) return false;
  const int last = P().LastSignInDay();
  if (last == 0) return true;
  return last < DateNumber(Common::GameCore::TimeMgr::Instance().NowTime());
}

int TaskModel::DateNumber(DateTime t) {
  // "yyyy-MM-dd HH:mm:ss"
  const std::string text = TimeUtil::Format(t);
  const auto number = [&](std::size_t at, std::size_t n) { return std::stoi(text.substr(at, n)); };
  // Month and day take two digits each, which keeps the order across months: 31 January ends in
  // 0131, below 0201 for 1 February.
  return number(0, 4) * 10000 + number(5, 2) * 100 + number(8, 2);
}

int TaskModel::SecondsToMidnight(DateTime now) {
  const DateTime next = TimeUtil::DateOf(now) + TimeUtil::kMsPerDay;
  // Rounds up, so the last partial second still counts: 1500 ms left give 2 and 1 ms gives 1.
  // Exactly at midnight the next one is a full day off, hence 86400 and not 0.
  return static_cast<int>((next - now + TimeUtil::kMsPerSecond - 1) / TimeUtil::kMsPerSecond);
}

}  // namespace Game
