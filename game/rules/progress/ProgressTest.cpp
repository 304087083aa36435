// Daily tasks, sign-in and collections on the shipped tables, the real preference store and, for bills,
// the stand-in lottery service over HTTPS on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "common/gamecore/config/ConfigMgr.h"
#include "common/gamecore/prefs/CommonPrefsMgr.h"
#include "common/gamecore/prefs/PrefsTesting.h"
#include "common/gamecore/time/TimeMgr.h"
#include "common/tablerandom/RandomMgr.h"
#include "engine/platform/NativeBridge.h"
#include "game/cash/LuckyControl.h"
#include "game/data/GameCfg.h"
#include "game/platform/Bridge.h"
#include "game/platform/MenuControl.h"
#include "game/rules/GameControl.h"
#include "game/rules/GameData.h"
#include "game/rules/GameModel.h"
#include "game/rules/GameTimeMgr.h"
#include "game/rules/GoodsManager.h"
#include "game/rules/progress/CollectManager.h"
#include "game/rules/progress/ProgressControl.h"
#include "game/rules/progress/ProgressLooks.h"
#include "game/rules/progress/ProgressServices.h"
#include "game/rules/progress/TaskModel.h"
#include "game/store/PlayerPrefsMgr.h"
#include "services/ServiceTestKit.h"
#include "tests/GameTestKit.h"

namespace Game {
namespace {

using game_test::ReadFile;
using game_test::RecordingTable;
using game_test::SourceDir;

using Common::GameCore::ConfigMgr;
using Common::GameCore::TimeMgr;
using Pellora::Data::LotteryGroupCfg;
namespace TimeUtil = Common::GameCore::TimeUtil;

// Analytics events as the bridge sends them: operation, entrance, tab, remark.
struct RecordingShell : engine::INativeHandler {
  std::vector<std::vector<std::string>> events;
  std::optional<std::string> Call(const std::string& method,
                                  const std::vector<engine::BridgeArg>& args) override {
    // Matching the prefix takes in every method whose name starts with Upload103; other bridge
    // calls get no answer and leave no record.
    if (method.rfind("Upload103", 0) != 0) return std::nullopt;
    // Only string arguments are kept, so numbers or flags among them do not shift the positions
    // read below.
    std::vector<std::string> texts;
    for (const auto& a : args)
      if (const auto* s = std::get_if<std::string>(&a)) texts.push_back(*s);
    // operation, statistics object, entrance, tab, remark
    if (texts.size() >= 5) events.push_back({texts[0], texts[2], texts[3], texts[4]});
    return std::nullopt;
  }
  // Compares the operation alone, so events from different entrances add up. Tests that care about
  // the entrance compare the whole event instead.
  int Count(const std::string& op) const {
    return static_cast<int>(
        std::count_if(events.begin(), events.end(), [&](const auto& e) { return e[0] == op; }));
  }
};

// The progress part of the game's services, with the screens recorded.
struct RecordingServices : game_test::ScreenAnswers<game_test::CashAnswers<ProgressServices>> {
  std::vector<std::string> toasts;
  std::vector<int> sounds;
  void ShowToast(const std::string& key) override { toasts.push_back(key); }
  void PlaySound(int id) override { sounds.push_back(id); }
  // Draws and credits within the call, with no box to tap, so a test can check the payout right
  // after OpenBox returns. When the draw yields no row, nothing is credited.
  void OpenTaskBox(int group, std::function<void(const Pellora::Data::LotteryGroupCfg&)> credit) override {
    if (const auto* row = DrawTaskBox(group)) credit(*row);
  }
  std::vector<std::string> moreBills, promotions;
  std::vector<std::pair<int, int>> rewards, stars;
  std::vector<int> collectRewards;
  int shopVip = 0;
  // Fly-ins wait for the test to land them when set.
  bool holdFlights = false;
  // Each entry is the completion of a held fly-in. Whatever the rules do on landing, such as
  // adding bills to the balance, waits until the test calls it.
  std::vector<std::function<void()>> flights;
  void OpenMoreDollars(const std::string& entrance, const std::string& tab) override {
    moreBills.push_back(entrance + "/" + tab);
  }
  void ShowReward(int goodsId, int count) override { rewards.emplace_back(goodsId, count); }
  // By default the flight lands inside the call, so the work that follows a landing is finished
  // when the rules' method returns.
  void FlyReward(int, int, int, std::function<void()> done) override {
    if (holdFlights)
      flights.push_back(std::move(done));
    else
      done();
  }
  void PlayStarEffect(int moduleId, int level) override { stars.emplace_back(moduleId, level); }
  void OpenCollectReward(int moduleId) override { collectRewards.push_back(moduleId); }
  void OpenShopAtVip() override { ++shopVip; }
  void OpenPromotion(const std::string& entrance) override { promotions.push_back(entrance); }
};

// Gives each test an empty player on the shipped tables. The models are process-wide singletons,
// so SetUp has to clear what the previous test left in them, and TearDown has to take back the
// pointers to this fixture's members.
class Progress : public ::testing::Test {
 protected:
  void SetUp() override {
    // The store comes first because the models below read their saved state from it; without it
    // there is nothing to test against, so SetUp stops here.
    ASSERT_TRUE(PlayerPrefsMgr::Instance().AttachPlayerStore(m_dir.Path().string()));
    LoadTables({});
    // Reads the tables loaded on the line before, so the two cannot change places.
    ASSERT_TRUE(GameData::Instance().LoadFromConfig());
    GameModel::Instance().ResetRunState();
    GoodsManager::Instance().Clear();
    GoodsManager::Instance().ReadBagInfosByPrefs();
    GameTimeMgr::Instance().Reset();
    TaskModel::Instance().ResetRunState();
    CollectManager::Instance().ResetRunState();
    MenuControl::Instance().Clear();
    MenuControl::Instance().LoadConfig();
    GameServices::Set(&m_services);
    GameServices::SetPlayfield(&m_table);
    Pellora::EngineToPlatform::SetHandler(&m_shell);
    InstallProgressFacts();
    // A fixed seed makes the draws of tasks, rewards and chest contents repeat from run to run.
    Common::TableRandom::GameRandom::Instance().Seed(7);
    // The clock reads m_now on each call, so a test moves time by assigning to m_now. The lambda
    // holds this, which is why TearDown replaces it first.
    TimeMgr::Instance().SetDeviceClock([this] { return m_now; });
  }
  // Runs while the members are still alive: the clock, shell, table and services are detached
  // here, before the objects they point to are destroyed.
  void TearDown() override {
    TimeMgr::Instance().SetDeviceClock({});
    Pellora::EngineToPlatform::SetHandler(nullptr);
    Pellora::Data::SetPlayerFacts(nullptr);
    GameServices::SetPlayfield(nullptr);
    game_test::RestoreServices();
    TaskControl::Instance().SetCash(nullptr);
    PlayerPrefsMgr::Instance().ResetMemory();
    // The store is closed while m_dir, which holds its files, still exists; members are destroyed
    // after TearDown returns.
    Common::GameCore::CommonPrefsMgr::Instance().Close();
  }
  // The shipped tables, with some replaced by the given clear JSON.
  static void LoadTables(std::map<std::string, std::string> replaced) {
    // The shipped text is read first and then overwritten by name, so a test that replaces
    // TaskGroupCfg keeps the other seven tables as shipped. Tests may call this again after SetUp,
    // but GameData is not reloaded by it.
    std::map<std::string, std::string> tables;
    for (const char* name : {"GlobalCfg", "GoodsCfg", "LotteryGroupCfg", "LevelUpCfg", "CollectCfg",
                             "TaskGroupCfg", "FunctionCfg", "MessageCfg"})
      tables[name] = ReadFile(SourceDir() + "/assets/data/" + name + ".json");
    for (auto& [name, text] : replaced) tables[name] = text;
    ConfigMgr::Instance().SetTextLoader(ConfigMgr::InMemoryLoader(tables));
  }
  // Today's tasks as stored: task id, reward key.
  void StoreTasks(const std::vector<std::pair<int, int>>& tasks) {
    std::vector<TodayTaskRecord> records;
    // Each record starts with progress 0 and both flags false, neither finished nor claimed.
    for (auto [task, reward] : tasks) records.push_back({task, reward, 0, false, false});
    PlayerPrefsMgr::Instance().SetTodayTaskInfo(ToJson(records));
    // Drops the list held in memory so that the next GetTodayTask reads the records just stored.
    TaskModel::Instance().ResetRunState();
  }
  // Looks the task up afresh on each call, so an assertion after ResetRunState sees the reloaded
  // list. An unknown id fails the test but still returns an empty record, which lets the remaining
  // checks run.
  const TaskData& Task(int id) {
    for (const TaskData& t : TaskModel::Instance().GetTodayTask())
      if (t.TaskId == id) return t;
    static TaskData none;
    ADD_FAILURE() << "no task " << id;
    return none;
  }

  // Declared first and therefore destroyed last, after the members that may still refer to the
  // store.
  Common::GameCore::Testing::TempDir m_dir;
  // Three in the afternoon leaves nine hours to midnight, so a test that does not move the clock
  // stays within one day.
  Common::GameCore::DateTime m_now = TimeUtil::FromCivil(2026, 3, 10, 15, 0, 0);
  RecordingServices m_services;
  // A second name for the same object: assertions about opened screens and about toasts or sounds
  // read one recorder.
  RecordingServices& m_screens = m_services;
  RecordingShell m_shell;
  RecordingTable m_table;
};

// Three tasks of every kind, with targets and prices the tests name.
constexpr const char* kTaskTable = R"([
  {"key":1,"group":1,"describe":"task_drop_100","condition":2,"taskType":1,"targetId":1001,"cash":3,
   "module":0,"weight":10,"goods_type":5,"goodsId":"task1"},
  {"key":2,"group":1,"describe":"task_start_jackpot_1","condition":1,"taskType":2,"targetId":19001,"cash":8,
   "module":0,"weight":10,"goods_type":5,"goodsId":"task2"},
  {"key":3,"group":1,"describe":"task_reap_jackpot_1","condition":3,"taskType":3,"targetId":19001,"cash":50,
   "module":0,"weight":10,"goods_type":5,"goodsId":"task3"}])";

// With nothing stored, the first GetTodayTask draws the list; after a save and a reset, the same
// call must read it back. The event count tells the two apart, since each drawn task sends one
// coin_task_detail.
TEST_F(Progress, three_tasks_are_drawn_from_the_table_with_distinct_rewards_and_read_back_after_a_save) {
  const std::vector<TaskData> drawn = TaskModel::Instance().GetTodayTask();
  ASSERT_EQ(drawn.size(), 3u);
  std::set<int> ids, rewards;
  // The ids and rewards go into sets, so a duplicate would leave fewer than three elements and
  // fail the size checks below.
  for (const TaskData& t : drawn) {
    ids.insert(t.TaskId);
    rewards.insert(t.Reward);
    const LotteryGroupCfg* reward = TaskModel::RewardRow(t.Reward);
    ASSERT_NE(reward, nullptr);
    // Virtual pieces are resolved into a real piece of the collection group.
    EXPECT_TRUE(reward->Group() == 11 || reward->Group() == 4) << t.Reward;
    // 200000 is the goods id of a virtual piece, which must no longer appear once the reward has
    // been resolved.
    EXPECT_NE(reward->GoodsId(), 200000);
    EXPECT_EQ(TaskModel::TaskRow(t.TaskId)->Group(), 1);
    EXPECT_EQ(t.Progress, 0);
    EXPECT_FALSE(t.Finish || t.Get);
  }
  EXPECT_EQ(ids.size(), 3u);
  EXPECT_EQ(rewards.size(), 3u);
  EXPECT_EQ(m_shell.Count("coin_task_detail"), 3);

  // Which tasks were drawn depends on the seed, so the test does not name a task here. It compares
  // the progress of all three before and after the reload.
  TaskModel::Instance().UpdateTaskProgress(1, 1001, 5);
  TaskModel::Instance().SaveTaskInfos2Prefs();
  // A copy, because the reset on the next line discards the model's list.
  const std::vector<TaskData> before = TaskModel::Instance().GetTodayTask();
  TaskModel::Instance().ResetRunState();
  const std::vector<TaskData>& after = TaskModel::Instance().GetTodayTask();
  ASSERT_EQ(after.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(after[i].TaskId, before[i].TaskId);
    EXPECT_EQ(after[i].Reward, before[i].Reward);
    EXPECT_EQ(after[i].Progress, before[i].Progress);
  }
  EXPECT_EQ(m_shell.Count("coin_task_detail"), 3);  // read, not drawn again
}

TEST_F(Progress, a_stored_virtual_reward_becomes_a_real_piece_each_time_it_is_loaded) {
  StoreTasks({{1, 1105}});  // 1105: two pieces still to be drawn
  // The loaded task must refer to a row of group 4 with a concrete series piece, so the key it
  // carries is looked up again rather than assumed to be 1105.
  const LotteryGroupCfg* reward = TaskModel::RewardRow(Task(1).Reward);
  ASSERT_NE(reward, nullptr);
  EXPECT_EQ(reward->Group(), 4);
  EXPECT_TRUE(Pellora::Data::IsSeriesType(GameData::Instance().TypeOf(reward->GoodsId())));
}

// Reports carry a task type, a goods id and an amount, and a task counts a report only when type
// and target both fit. The three rows of the table differ in type, and two share the target 19001,
// so a mix-up of types would show.
TEST_F(Progress, progress_counts_by_kind_and_a_task_completes_once) {
  LoadTables({{"TaskGroupCfg", kTaskTable}});
  StoreTasks({{1, 1101}, {2, 1102}, {3, 1106}});
  TaskModel& tasks = TaskModel::Instance();
  int updates = 0;
  // Code 17 is the one counted here; other codes leave the counter alone.
  tasks.RegisterDataUpdate([&](int code) { updates += code == 17; });

  // Jackpot tokens collected on the table count for the reap task, through the payout.
  for (int i = 0; i < 2; ++i) GameControl::Instance().CollectCoin({19001, {}});
  EXPECT_EQ(Task(3).Progress, 2);
  EXPECT_FALSE(Task(3).Finish);
  GameControl::Instance().CollectCoin({19001, {}});
  // The third token brings the progress to the condition of 3, which finishes the task and sends
  // one coin_task_finish.
  EXPECT_TRUE(Task(3).Finish);
  EXPECT_EQ(m_shell.Count("coin_task_finish"), 1);
  // Progress goes on counting past the target, 4 of 3, but the finish is a single transition and
  // its event is not sent again.
  tasks.UpdateTaskProgress(3, 19001, 1);
  EXPECT_EQ(Task(3).Progress, 4);
  EXPECT_EQ(m_shell.Count("coin_task_finish"), 1);
  // Neither the drop task nor the jackpot-start task counted a collected token.
  EXPECT_EQ(Task(1).Progress, 0);
  EXPECT_EQ(Task(2).Progress, 0);

  tasks.UpdateTaskProgress(1, 1001, 1);  // a coin dropped by a tap
  // Goods 1001 is the drop task's target, but type 3 is not its type, so the report changes no
  // task. It still notifies the listeners.
  tasks.UpdateTaskProgress(3, 1001, 1);  // a coin collected: not a drop
  EXPECT_EQ(Task(1).Progress, 1);
  tasks.UpdateTaskProgress(2, 19001, 1);  // a jackpot started
  EXPECT_TRUE(Task(2).Finish);
  EXPECT_EQ(Task(3).Progress, 4);
  // Three collected tokens and four direct reports make 7, the report that fitted no task
  // included.
  EXPECT_EQ(updates, 7);  // once per report

  // Finished and unclaimed tasks, and today's open sign-in, are on the badge.
  EXPECT_EQ(tasks.GetTaskRedNum(), 2 + 1);
  // The model already counts 3, yet the locked menu shows 0: the lock applies to the menu's number
  // and not to the model's.
  EXPECT_EQ(MenuControl::Instance().GetMenuRedNum(MenuId::Tasks), 0);  // menu still locked at level 1
  GameModel::Instance().SetLevel(3);
  // Sends the count to the menu again now that level 3 has opened it.
  tasks.RefreshBadge();
  EXPECT_EQ(MenuControl::Instance().GetMenuRedNum(MenuId::Tasks), 3);
}

// Follows a reward through its two routes. Coins go straight to the balance, while other goods
// wait in a stored list that is emptied onto the table when the task screen closes.
TEST_F(Progress, claimed_coins_count_at_once_and_other_goods_fall_once_when_the_task_screen_closes) {
  LoadTables({{"TaskGroupCfg", kTaskTable}});
  StoreTasks({{1, 1101}, {2, 1109}, {3, 1106}});  // 30 coins, a coin shower, a wheel ticket
  TaskModel& tasks = TaskModel::Instance();
  TaskControl& control = TaskControl::Instance();
  EXPECT_FALSE(control.ClaimTask(1));  // not finished
  // The amounts 2, 1 and 3 equal the conditions in kTaskTable, so each task finishes with a single
  // report.
  tasks.UpdateTaskProgress(1, 1001, 2);
  tasks.UpdateTaskProgress(2, 19001, 1);
  tasks.UpdateTaskProgress(3, 19001, 3);
  const int coins = GameModel::Instance().CoinCount();
  EXPECT_TRUE(control.ClaimTask(1));
  EXPECT_EQ(GameModel::Instance().CoinCount(), coins + 30);
  EXPECT_FALSE(control.ClaimTask(1));  // claimed once only
  EXPECT_EQ(GameModel::Instance().CoinCount(), coins + 30);
  EXPECT_TRUE(control.ClaimTask(2));
  EXPECT_TRUE(control.ClaimTask(3));
  // Each claim shows its reward once, in claim order. The refused second claim of task 1 adds no
  // entry.
  EXPECT_EQ(m_screens.rewards, (std::vector<std::pair<int, int>>{{1001, 30}, {5001, 1}, {20001, 1}}));
  EXPECT_EQ(m_shell.Count("coin_reward_claim"), 3);
  // Claiming alone drops nothing on the table, even though two of the rewards are goods.
  EXPECT_TRUE(m_table.groups.empty());

  // The claims are stored; the goods still waiting survive a restart before the screen closes.
  TaskModel::Instance().ResetRunState();
  // No explicit save was made, so the claimed flag can only have come from a write done by the
  // claim itself.
  EXPECT_TRUE(Task(2).Get);
  control.OnTaskScreenClosed();
  // Both waiting goods arrive as one group rather than one group each.
  ASSERT_EQ(m_table.groups.size(), 1u);
  EXPECT_EQ(m_table.groups[0], (std::vector<int>{5001, 20001}));
  // Closing again must find an empty list in memory. The reset and third close then check that the
  // stored list was emptied too; otherwise the goods would fall again after a restart.
  control.OnTaskScreenClosed();
  TaskModel::Instance().ResetRunState();
  control.OnTaskScreenClosed();
  EXPECT_EQ(m_table.groups.size(), 1u);
}

// The chest depends on all three tasks being finished, not on their being claimed: no task is
// claimed in this test, and it still opens.
TEST_F(Progress, the_chest_opens_once_after_all_three_tasks) {
  LoadTables({{"TaskGroupCfg", kTaskTable}});
  StoreTasks({{1, 1101}, {2, 1102}, {3, 1106}});
  TaskModel& tasks = TaskModel::Instance();
  EXPECT_FALSE(TaskControl::Instance().OpenBox());
  EXPECT_EQ(m_services.toasts, std::vector<std::string>{"box_reward_fail"});
  tasks.UpdateTaskProgress(1, 1001, 2);
  tasks.UpdateTaskProgress(2, 19001, 1);
  // Two of three finished is not enough.
  EXPECT_FALSE(tasks.IsBoxCanOpen());
  tasks.UpdateTaskProgress(3, 19001, 3);
  EXPECT_TRUE(tasks.IsBoxCanOpen());
  // The openable chest counts 1, the three unclaimed tasks 3 and today's sign-in 1, so the badge
  // shows 5.
  EXPECT_EQ(tasks.GetTaskRedNum(), 1 + 3 + 1);

  const int coins = GameModel::Instance().CoinCount();
  EXPECT_TRUE(TaskControl::Instance().OpenBox());
  // True stands for an unopened chest, so opening turns it to false, in the model and in the store
  // alike.
  EXPECT_FALSE(tasks.TaskBoxState());
  EXPECT_FALSE(PlayerPrefsMgr::Instance().TaskBoxState());
  // The chest paid something of group 10: coins, or goods waiting for the table.
  EXPECT_TRUE(GameModel::Instance().CoinCount() > coins || !tasks.GoodsList().empty());
  // The opened chest leaves the count, which falls from 5 to 4.
  EXPECT_EQ(tasks.GetTaskRedNum(), 3 + 1);
  // The second attempt is refused with a different toast from the first one, since the chest is
  // spent rather than not yet earned.
  EXPECT_FALSE(TaskControl::Instance().OpenBox());
  EXPECT_EQ(m_services.toasts.back(), "box_reward_success");
}

// Moves the clock over midnight in two steps, 23:59:59 and 00:00:01, and lets the time manager's
// Update find the change of day. Everything the reset must undo is set up beforehand.
TEST_F(Progress, tasks_are_redrawn_and_the_chest_closed_at_local_midnight) {
  m_now = TimeUtil::FromCivil(2026, 3, 10, 23, 59, 58);
  GameTimeMgr::Instance().Init();  // first run: the daily reset runs at once
  TaskModel& tasks = TaskModel::Instance();
  const std::vector<TaskData> first = tasks.GetTodayTask();
  ASSERT_EQ(first.size(), 3u);
  // An amount of 500 gives the old list progress to lose, if a matching drop task was drawn.
  tasks.UpdateTaskProgress(1, 1001, 500);
  tasks.SetTaskBoxState(false);
  // Index 7 is the last day of the cycle, and the date below marks it as claimed today, so the
  // sign-in is closed until the date changes.
  PlayerPrefsMgr::Instance().SetLastSignInIndex(7);
  PlayerPrefsMgr::Instance().SetLastSignInDay(20260310);
  GameModel::Instance().SetLevel(3);  // the task menu is open
  tasks.SaveTaskInfos2Prefs();
  const std::string saved = PlayerPrefsMgr::Instance().TodayTaskInfo();
  EXPECT_FALSE(tasks.CheckSignIn());

  // One second, in milliseconds: 23:59:59 still belongs to the old day.
  m_now += 1000;
  GameTimeMgr::Instance().Update(1.0);
  EXPECT_EQ(m_shell.Count("coin_task_detail"), 3);  // no reset before midnight
  EXPECT_EQ(PlayerPrefsMgr::Instance().TodayTaskInfo(), saved);

  m_now += 2000;  // 00:00:01
  GameTimeMgr::Instance().Update(1.0);
  // Three events from the first draw and three from the second. The count is read before
  // GetTodayTask is called again, so the reset itself did the drawing.
  EXPECT_EQ(m_shell.Count("coin_task_detail"), 6);
  const std::vector<TaskData>& second = tasks.GetTodayTask();
  ASSERT_EQ(second.size(), 3u);
  for (const TaskData& t : second) EXPECT_TRUE(t.Progress == 0 && !t.Finish && !t.Get);
  EXPECT_TRUE(tasks.TaskBoxState());
  // The seven-day cycle was complete, so it starts again with day 1.
  EXPECT_EQ(PlayerPrefsMgr::Instance().LastSignInIndex(), 0);
  EXPECT_TRUE(tasks.CheckSignIn());
  // Only the open sign-in counts: the new tasks are unfinished, so neither they nor the chest add
  // to the badge.
  EXPECT_EQ(MenuControl::Instance().GetMenuRedNum(MenuId::Tasks), 1);
  // The old list is gone from the store.
  EXPECT_EQ(PlayerPrefsMgr::Instance().TodayTaskInfo(), "");
}

TEST_F(Progress, countdown_to_midnight_in_whole_seconds) {
  EXPECT_EQ(TaskModel::SecondsToMidnight(TimeUtil::FromCivil(2026, 3, 10, 23, 59, 59)), 1);
  // Midnight belongs to the day that begins, so the result is a full day of 24 × 3600 seconds and
  // not 0.
  EXPECT_EQ(TaskModel::SecondsToMidnight(TimeUtil::FromCivil(2026, 3, 10, 0, 0, 0)), 86400);
  // At half a second past 22:58:59, 3660.5 seconds remain, and the result is 3661: the countdown
  // does not drop a second early.
  EXPECT_EQ(TaskModel::SecondsToMidnight(TimeUtil::FromCivil(2026, 3, 10, 22, 58, 59) + 500), 3661);
  // The date is packed as year × 10000 + month × 100 + day, so 2026, 12 and 31 give 20261231.
  EXPECT_EQ(TaskModel::DateNumber(TimeUtil::FromCivil(2026, 12, 31, 23, 59, 59)), 20261231);
  EXPECT_EQ(TaskModel::DateNumber(TimeUtil::FromCivil(2024, 2, 29, 0, 0, 0)), 20240229);
}

// The player model's balances, as the game's cash logic sees them.
struct ModelWallet : ICashWallet {
  // The wallet keeps no state of its own. Bills that LuckyControl sets land in GameModel, where
  // the tests read them.
  long long CoinCount() const override { return GameModel::Instance().CoinCount(); }
  int BillCount() const override { return GameModel::Instance().BillCount(); }
  void SetBillCount(int bills) override { GameModel::Instance().SetBillCount(bills); }
};

// Builds a fault for the test service. The one value is written to status, delay and code alike,
// so the same helper serves each mode; path and count limit which requests it hits and how many.
Services::Fault MakeFault(Services::Fault::Mode mode, int value, std::string path, int count) {
  Services::Fault f;
  f.mode = mode;
  f.status = f.delayMs = f.code = value;
  f.path = std::move(path);
  f.count = count;
  return f;
}

// Adds a lottery client and cash control to the base fixture, talking to a running test service.
// Answers arrive asynchronously, so tests pump the loop until a callback has set its result, for
// five seconds at most.
class ProgressCash : public Progress {
 protected:
  void SetUp() override {
    // The base runs first because it installs the clock that reads m_now, which the next step sets
    // to real time.
    Progress::SetUp();
    // Requests are signed with the game clock, which the service checks against its own.
    m_now = TimeUtil::DeviceNow();
    // The service is shared and not owned here, so its request count carries over between tests;
    // tests compare it with an earlier reading.
    m_service =
        &Services::TestKit::SharedService(R"({"cashLotteries":{"22038":[{"amount":"1","weight":1}]}})");
    // The user id is kept in this fixture and not on disk, so each test begins without one and its
    // balance cannot leak into the next test.
    m_client = std::make_unique<Network::Lottery::LuckyHttpClient>(
        m_service->LotteryRow(),
        Network::Lottery::UserIdStore{[this] { return m_userId; },
                                      [this](const std::string& v) { m_userId = v; }});
    m_control = std::make_unique<LuckyControl>(*m_client, m_wallet);
    TaskControl::Instance().SetCash(m_control.get());
    // A new account, its balance synced into the player model.
    bool entered = false;
    m_client->GetUserInfo(
        [&](const Network::Lottery::UserAssetResponse& r) {
          m_control->SyncUserAsset(r.asset, false);
          entered = true;
        },
        false, true, false);
    // The callback above writes to a local variable, so the pump has to see it run before SetUp
    // returns.
    ASSERT_TRUE(Services::TestKit::Pump([&] { return entered; }, 5));
  }
  // Takes the control away from TaskControl before destroying it, and destroys it before the
  // client it was built on. The base part goes last.
  void TearDown() override {
    TaskControl::Instance().SetCash(nullptr);
    m_control.reset();
    m_client.reset();
    Progress::TearDown();
  }
  void Earn(double amount) {
    // Empty means that no answer has come yet, which a plain bool could not tell from a refusal.
    std::optional<bool> ok;
    m_control->CustomAdd(
        amount, [&](bool v) { ok = v; }, false);
    ASSERT_TRUE(Services::TestKit::Pump([&] { return ok.has_value(); }, 5));
    ASSERT_TRUE(*ok);
    // CustomAdd credits the service's side; the model's balance is raised here by hand so that
    // both agree. The cast drops a fraction, so pass whole amounts.
    GameModel::Instance().SetBillCount(GameModel::Instance().BillCount() + static_cast<int>(amount));
  }
  // Asks the service rather than the model, as text with two decimals. Checks use it to show what
  // was really charged or credited.
  std::string Balance() { return m_service->service.CashBalance(m_userId); }

  Services::TestKit::ScopedAppFace m_face;
  Services::TestKit::RunningService* m_service = nullptr;
  std::string m_userId;
  ModelWallet m_wallet;
  std::unique_ptr<Network::Lottery::LuckyHttpClient> m_client;
  std::unique_ptr<LuckyControl> m_control;
};

// A purchase is pending until the service answers. The test presses twice during that time, then
// checks that one charge was made and that the finished state is stored and holds against later
// progress.
TEST_F(ProgressCash, a_task_bought_with_bills_is_charged_once_and_stays_finished_until_claimed) {
  LoadTables({{"TaskGroupCfg", kTaskTable}});
  StoreTasks({{1, 1101}, {2, 1102}, {3, 1106}});
  Earn(10);
  TaskControl& control = TaskControl::Instance();
  std::vector<bool> results;
  control.BuyTask(1, [&](bool ok) { results.push_back(ok); });
  control.BuyTask(1, [&](bool ok) { results.push_back(ok); });  // pressed again while on its way
  // The one result so far is the refusal of the second press, which comes back at once; the first
  // press is still waiting for the service.
  EXPECT_EQ(results, std::vector<bool>{false});
  ASSERT_TRUE(Services::TestKit::Pump([&] { return results.size() == 2; }, 5));
  EXPECT_TRUE(results[1]);
  // 10 earned less the price of 3 leaves 7. Two charges would have left 4.
  EXPECT_EQ(Balance(), "7.00");
  EXPECT_EQ(GameModel::Instance().BillCount(), 7);
  EXPECT_TRUE(Task(1).Finish);
  EXPECT_FALSE(Task(1).Get);
  // The refused press sends no click event either.
  EXPECT_EQ(m_shell.Count("task_dollar_click"), 1);
  EXPECT_EQ(m_shell.Count("task_dollar_finish"), 1);
  // Finished, not claimed: it counts on the badge, and later progress does not take the finish back.
  EXPECT_EQ(TaskModel::Instance().GetTaskRedNum(), 1 + 1);
  // Progress becomes 1 of 2, below the condition. Working out the finish from progress alone would
  // reopen a task that was paid for.
  TaskModel::Instance().UpdateTaskProgress(1, 1001, 1);
  EXPECT_TRUE(Task(1).Finish);
  EXPECT_EQ(m_shell.Count("coin_task_finish"), 0);
  // Stored as finished at once.
  TaskModel::Instance().ResetRunState();
  EXPECT_TRUE(Task(1).Finish);
  // A finished task cannot be bought again, and the refusal comes without waiting for the service.
  control.BuyTask(1, [&](bool ok) { results.push_back(ok); });
  EXPECT_EQ(results.back(), false);
  // Gives a mistaken request time to reach the service before the balance is compared.
  Services::TestKit::PumpFor(0.2);
  EXPECT_EQ(Balance(), "7.00");
}

TEST_F(ProgressCash, a_task_is_not_bought_when_the_balance_is_short_or_the_service_refuses) {
  LoadTables({{"TaskGroupCfg", kTaskTable}});
  StoreTasks({{1, 1101}, {2, 1102}, {3, 1106}});
  Earn(10);
  // Taken after Earn, so that its request is not counted against the purchase.
  const long long requests = m_service->service.RequestCount();
  std::optional<bool> result;
  TaskControl::Instance().BuyTask(3, [&](bool ok) { result = ok; });  // costs 50
  // No pumping here: with 10 bills against a price of 50 the refusal has to arrive inside the
  // call.
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(*result);
  EXPECT_EQ(m_services.toasts, std::vector<std::string>{"need_dollars"});
  EXPECT_EQ(m_screens.moreBills, std::vector<std::string>{"taskmoredollars/task"});
  // The unchanged count shows that the shortage was found from the local balance, before any
  // request was sent.
  EXPECT_EQ(m_service->service.RequestCount(), requests);
  EXPECT_FALSE(Task(3).Finish);

  // One failing answer with status 500 on the consume path. Task 2 costs 8 of 10 bills, so this
  // time the request does go out.
  m_service->service.SetFault(MakeFault(Services::Fault::Mode::Status, 500, "/api/v3/consume", 1));
  result.reset();
  TaskControl::Instance().BuyTask(2, [&](bool ok) { result = ok; });  // costs 8
  ASSERT_TRUE(Services::TestKit::Pump([&] { return result.has_value(); }, 5));
  EXPECT_FALSE(*result);
  EXPECT_EQ(m_services.toasts.back(), "redeem_failed");
  EXPECT_FALSE(Task(2).Finish);
  // The failed purchase leaves the service's balance whole and the task unfinished, so bills and
  // task stay in step.
  EXPECT_EQ(Balance(), "10.00");
}

// Checks the order of a sign-in that pays bills: the service credits first, then the day is
// recorded, and the model's balance grows on landing. A failure at the first step must leave the
// day open.
TEST_F(ProgressCash, a_bill_sign_in_that_the_service_did_not_credit_stays_open) {
  GameModel& model = GameModel::Instance();
  TaskControl& control = TaskControl::Instance();
  // Day 1 pays 10 bills; the service fails and the player dismisses the retry.
  m_service->service.SetFault(
      MakeFault(Services::Fault::Mode::Status, 500, "/api/v3/activity/custom/add", 1));
  std::optional<bool> result;
  control.SignIn(1, [&](bool ok) { result = ok; });
  // Signing counts as under way from the press until the result is delivered, the fly-in included.
  EXPECT_TRUE(control.IsSigning());
  ASSERT_TRUE(Services::TestKit::Pump([&] { return result.has_value(); }, 5));
  EXPECT_FALSE(*result);
  EXPECT_EQ(m_services.toasts.back(), "redeem_failed");
  // The failed credit was not recorded as a claim, so day 1 can be pressed again.
  EXPECT_EQ(PlayerPrefsMgr::Instance().LastSignInIndex(), 0);
  EXPECT_TRUE(TaskModel::Instance().CheckSignIn());
  EXPECT_EQ(model.BillCount(), 0);
  EXPECT_EQ(m_shell.Count("coin_reward_claim"), 0);

  // Pressed again: credited once, recorded, and the balance grows when the bills have landed.
  m_screens.holdFlights = true;
  result.reset();
  control.SignIn(1, [&](bool ok) { result = ok; });
  // Waits for the flight and not for the result, because the result comes only after the held
  // landing.
  ASSERT_TRUE(Services::TestKit::Pump([&] { return !m_screens.flights.empty(); }, 5));
  // The claim is already stored while the bills are in the air, so the day is spent before the
  // balance shows it.
  EXPECT_EQ(PlayerPrefsMgr::Instance().LastSignInIndex(), 1);
  EXPECT_EQ(PlayerPrefsMgr::Instance().LastSignInDay(), TaskModel::DateNumber(m_now));
  EXPECT_EQ(model.BillCount(), 0);
  EXPECT_TRUE(control.IsSigning());
  // Landing the flight completes the sign-in: the result arrives and the 10 bills are added within
  // this call.
  m_screens.flights[0]();
  EXPECT_TRUE(result.value_or(false));
  EXPECT_EQ(model.BillCount(), 10);
  EXPECT_EQ(Balance(), "10.00");
  // Compares whole events, so the claim must carry the entrance dailysign1 and appear exactly once
  // despite the two attempts.
  EXPECT_EQ(std::count(m_shell.events.begin(), m_shell.events.end(),
                       std::vector<std::string>{"coin_reward_claim", "dailysign1", "", ""}),
            1);

  // The same day again, and a day beyond the claimed ones.
  m_screens.holdFlights = false;
  control.SignIn(1);
  EXPECT_EQ(m_services.toasts.back(), "sign_reward_success");
  // Day 1 is claimed, so day 2 is the next one and day 3 is out of turn. It is refused with
  // another toast than a day already claimed.
  control.SignIn(3);
  EXPECT_EQ(m_services.toasts.back(), "sign_reward_fail");
  control.SignInNextDay();
  EXPECT_EQ(m_services.toasts.back(), "sign_reward_success");
  EXPECT_EQ(Balance(), "10.00");

  // The next day pays 30 coins at once.
  m_now += TimeUtil::kMsPerDay;
  const int coins = model.CoinCount();
  result.reset();
  control.SignInNextDay([&](bool ok) { result = ok; });
  // Coins need no answer from the service, so the result is there without pumping.
  EXPECT_TRUE(result.value_or(false));
  EXPECT_EQ(model.CoinCount(), coins + 30);
  EXPECT_EQ(PlayerPrefsMgr::Instance().LastSignInIndex(), 2);
}

class Collections : public Progress {
 protected:
  // Goes through the bag's normal entry point, so side effects such as the collection badge happen
  // as in play.
  void Give(int goodsId, int count) { GoodsManager::Instance().AddGoods2BagList(goodsId, count); }
  int Held(int goodsId) { return GoodsManager::Instance().GetGoodsNumByGoodsId(goodsId); }
  // The looked-up record is used without a null check, so pass the id of an existing module, 100
  // to 1000 in steps of 100.
  int LevelOf(int moduleId) { return CollectManager::Instance().GetCollectInfoByMid(moduleId)->Level; }
};

TEST_F(Collections, a_fresh_installation_has_ten_modules_at_level_zero_and_the_global_regeneration) {
  const auto& all = CollectManager::Instance().GetAllCollectInfo();
  ASSERT_EQ(all.size(), 10u);
  // Relies on the modules being iterated in ascending id order, from 100 to 1000.
  int m = 100;
  for (const auto& [id, info] : all) {
    EXPECT_EQ(id, m);
    EXPECT_EQ(info.Level, 0);
    m += 100;
  }
  // Global row: cap 60, online 10 s, offline 90 s; the level-0 bonuses are 0.
  EXPECT_EQ(GameModel::Instance().FullCoinCount(), 60);
  EXPECT_EQ(GameModel::Instance().CoinOnCdTime(), 10);
  EXPECT_EQ(GameModel::Instance().CoinOffCdTime(), 90);
}

// Module 300 is raised twice and then refused for lack of pieces. The bag, the level, the
// regeneration cap and the recorded effects are followed at each step, and the last part reloads
// everything from the store.
TEST_F(Collections, an_upgrade_takes_the_pieces_of_the_current_level_and_the_regeneration_follows) {
  // Module 300 opens at player level 5.
  GameModel::Instance().SetLevel(5);
  Give(11001, 6);
  Give(11002, 1);
  Give(9001, 1);
  int upgrades = 0;
  // Counts code 13 alone, which is expected once for each successful upgrade.
  CollectManager::Instance().RegisterDataUpdate([&](int code) { upgrades += code == 13; });
  CollectControl& control = CollectControl::Instance();
  // Module 300 (the regeneration cap), level 0 costs 2 × 11001.
  EXPECT_EQ(control.Upgrade(300), CollectControl::Outcome::Upgraded);
  EXPECT_EQ(LevelOf(300), 1);
  EXPECT_EQ(Held(11001), 4);
  EXPECT_EQ(Held(11002), 1);
  // Piece 9001 is no part of this cost and must stay in the bag.
  EXPECT_EQ(Held(9001), 1);
  EXPECT_EQ(CollectManager::Instance().GetAttrByCollectMid(300), 5);
  // The base cap of 60 plus the level-1 bonus of 5. The next level brings the bonus to 10 and the
  // cap to 70.
  EXPECT_EQ(GameModel::Instance().FullCoinCount(), 65);
  // Level 1 costs 3 × 11001 and 1 × 11002: the bag is left with 1 × 11001.
  EXPECT_EQ(control.Upgrade(300), CollectControl::Outcome::Upgraded);
  EXPECT_EQ(LevelOf(300), 2);
  EXPECT_EQ(Held(11001), 1);
  EXPECT_EQ(Held(11002), 0);
  EXPECT_EQ(GameModel::Instance().FullCoinCount(), 70);
  EXPECT_EQ(upgrades, 2);
  EXPECT_EQ(m_services.sounds, (std::vector<int>{26, 26}));
  // The effect gets the level just reached, 1 and then 2, not the level that was paid for.
  EXPECT_EQ(m_screens.stars, (std::vector<std::pair<int, int>>{{300, 1}, {300, 2}}));
  EXPECT_EQ(m_shell.events.back(),
            (std::vector<std::string>{"tollex_collect_click", "upgrade", "Vault", ""}));
  // Not enough for level 2: the reward dialog instead, nothing spent.
  EXPECT_EQ(control.Upgrade(300), CollectControl::Outcome::ShowedReward);
  EXPECT_EQ(m_screens.collectRewards, std::vector<int>{300});
  EXPECT_EQ(Held(11001), 1);
  EXPECT_EQ(LevelOf(300), 2);

  // The periods follow modules 100 and 200, never below one second.
  CollectManager::Instance().SetCollectInfo(100, 9);  // 5 s off the online period
  // The base period of 10 seconds less the bonus of 5.
  EXPECT_EQ(GameModel::Instance().CoinOnCdTime(), 5);
  GameModel::Instance().SetSubscribeState(SubscribeState::Subscribed);
  // A subscription shortens the 5-second period further, to 2 whole seconds.
  EXPECT_EQ(GameModel::Instance().CoinOnCdTime(), 2);
  GameModel::Instance().SetSubscribeState(SubscribeState::None);

  // Levels and spent pieces were written together; a restart reads them back.
  CollectManager::Instance().ResetRunState();
  GoodsManager::Instance().Clear();
  GoodsManager::Instance().ReadBagInfosByPrefs();
  EXPECT_EQ(LevelOf(300), 2);
  EXPECT_EQ(Held(11001), 1);
  EXPECT_EQ(Held(11002), 0);
}

// Sets the two limits apart by keeping everything else plentiful: at level 10 nothing more can be
// bought, while at level 7 the same request leads to the shop until the player is VIP.
TEST_F(Collections, level_ten_is_final_and_levels_from_seven_need_vip) {
  // High enough that the opening level of a module plays no part in the outcomes.
  GameModel::Instance().SetLevel(50);
  CollectManager& collections = CollectManager::Instance();
  CollectControl& control = CollectControl::Instance();
  Give(9001, 100);
  Give(9002, 100);
  Give(9003, 100);
  collections.SetCollectInfo(100, 10);
  // The bag holds plenty of pieces, so it is the final level that refuses, with the reward dialog
  // and nothing spent.
  EXPECT_EQ(control.Upgrade(100), CollectControl::Outcome::ShowedReward);
  EXPECT_EQ(LevelOf(100), 10);
  EXPECT_EQ(Held(9001), 100);
  EXPECT_EQ(collections.GetAttrByCollectMid(100), 6);

  collections.SetCollectInfo(100, 7);
  EXPECT_EQ(control.Upgrade(100), CollectControl::Outcome::SentToShop);
  EXPECT_EQ(m_screens.shopVip, 1);
  EXPECT_EQ(LevelOf(100), 7);
  EXPECT_EQ(Held(9001), 100);
  GameModel::Instance().SetVip(true);
  EXPECT_EQ(control.Upgrade(100), CollectControl::Outcome::Upgraded);
  EXPECT_EQ(LevelOf(100), 8);
  // Level 7 costs 9 pieces of 9001, so 100 become 91. Neither refused attempt above took any.
  EXPECT_EQ(Held(9001), 91);
}

TEST_F(Collections, the_badge_counts_consecutive_levels_and_stops_at_the_first_locked_module) {
  CollectManager& collections = CollectManager::Instance();
  // Module 100: level 0 costs 2 × 9001, level 1 costs 3 × 9001 + 1 × 9002.
  Give(9001, 5);
  Give(9002, 1);
  EXPECT_EQ(collections.GetUpgradeNum(), 0);  // player level 1: module 100 opens at 4
  GameModel::Instance().SetLevel(4);
  // The count spends the pieces in thought: 2 for level 0 leaves 3, and level 1 takes those 3 and
  // the one 9002. That makes two upgrades.
  EXPECT_EQ(collections.GetUpgradeNum(), 2);
  // With 4 pieces, 2 remain after the first upgrade, one short of the 3 that level 1 needs, so the
  // count stops at 1.
  GoodsManager::Instance().RemoveGoodsByBagList(9001, 1);
  EXPECT_EQ(collections.GetUpgradeNum(), 1);
  // Adding a piece refreshes the collection menu badge.
  Give(9001, 1);
  EXPECT_EQ(MenuControl::Instance().GetMenuRedNum(MenuId::Collections), 2);

  // From level 7 on only VIP or subscribed players count.
  collections.SetCollectInfo(100, 7);
  Give(9001, 100);
  Give(9002, 100);
  Give(9003, 100);
  // The pieces would cover upgrades, but without VIP or a subscription the count ends before level
  // 7.
  EXPECT_EQ(collections.GetUpgradeNum(), 0);
  GameModel::Instance().SetSubscribeState(SubscribeState::Subscribed);
  // Levels 7, 8 and 9 can each be raised, and 10 is the end, so more pieces would not add to the
  // 3.
  EXPECT_EQ(collections.GetUpgradeNum(), 3);
}

TEST_F(Collections, bonuses_reach_the_lottery_columns_and_the_jackpot_stage) {
  const auto* row = ConfigMgr::Instance().GetConfig<LotteryGroupCfg>(102);  // module 400, weight 15
  ASSERT_NE(row, nullptr);
  // All modules are at level 0, so the row shows its table weight without a bonus.
  EXPECT_EQ(row->Weight(), 15);
  CollectManager::Instance().SetCollectInfo(400, 10);
  const int bonus = CollectManager::Instance().GetAttrByCollectMid(400);
  ASSERT_GT(bonus, 0);
  // Weight takes the player facts that SetUp installed, so it must agree with a direct calculation
  // from those facts. The same row object answers differently after the level change, so the value
  // is worked out on each call.
  EXPECT_EQ(row->Weight(), row->WeightFor(Pellora::Data::PlayerFacts()));
  EXPECT_GT(row->Weight(), 15);
  const int before = GameModel::Instance().JackpotCDTime();
  CollectManager::Instance().SetCollectInfo(1000, 3);
  // Level 3 of module 1000 adds 3 here and also to the goods number of row 301 below.
  EXPECT_EQ(GameModel::Instance().JackpotCDTime(), before + 3);
  EXPECT_EQ(ConfigMgr::Instance().GetConfig<LotteryGroupCfg>(301)->GoodsNum(), 20 + 3);
}

TEST_F(Collections, game_entry_writes_the_stored_bonuses_and_sets_the_badges) {
  // Two modules, out of id order, as a player's earlier run might have left them.
  PlayerPrefsMgr::Instance().SetCollectInfo(R"([{"ModuleId":300,"Level":2},{"ModuleId":100,"Level":9}])");
  PlayerPrefsMgr::Instance().SetFullCoinCount(60);  // written by an older table
  GameModel::Instance().SetLevel(5);
  Give(11001, 4);  // the level-2 cost of module 300, with 11002
  Give(11002, 1);
  GameControl::Instance().OnGameEnter();
  // The stored 60 is stale on purpose. Entry has to replace it with the base of 60 plus the
  // level-2 bonus of 10.
  EXPECT_EQ(GameModel::Instance().FullCoinCount(), 70);
  EXPECT_EQ(GameModel::Instance().CoinOnCdTime(), 5);
  // The bag covers exactly one upgrade of module 300, so the badge shows 1.
  EXPECT_EQ(MenuControl::Instance().GetMenuRedNum(MenuId::Collections), 1);
  EXPECT_EQ(MenuControl::Instance().GetMenuRedNum(MenuId::Tasks), 1);  // today's sign-in
}

TEST_F(Collections, leaving_with_a_locked_module_offers_the_retention_promotion) {
  // At player level 1 module 100 is still locked, so trying it opens the reward dialog. That
  // attempt is what makes the retention offer due.
  EXPECT_EQ(CollectControl::Instance().Upgrade(100), CollectControl::Outcome::ShowedReward);
  EXPECT_TRUE(CollectControl::Instance().RetentionDue());
  CollectControl::Instance().OnCollectScreenClosed(true);
  EXPECT_EQ(m_screens.promotions, std::vector<std::string>{"collectionretain"});
  // The offer is used up by the first close, so closing again adds no second promotion.
  CollectControl::Instance().OnCollectScreenClosed(true);
  EXPECT_EQ(m_screens.promotions.size(), 1u);
}

TEST_F(Collections, a_broken_stored_list_starts_the_collections_afresh) {
  // Captures the log so that the test can check that the unreadable list was reported and not
  // silently replaced.
  Common::GameCore::Testing::LogCapture log;
  PlayerPrefsMgr::Instance().SetCollectInfo("{not a list");
  EXPECT_EQ(CollectManager::Instance().GetAllCollectInfo().size(), 10u);
  EXPECT_EQ(LevelOf(500), 0);
  EXPECT_FALSE(log.Lines().empty());
  PlayerPrefsMgr::Instance().SetCollectInfo(R"([{"ModuleId":500,"Level":42},{"ModuleId":7,"Level":1}])");
  CollectManager::Instance().ResetRunState();
  // The stored level 42 is cut to the maximum of 10.
  EXPECT_EQ(LevelOf(500), 10);
  // Module 7 does not exist in the table, so its entry is dropped and does not become an eleventh
  // module.
  EXPECT_EQ(CollectManager::Instance().GetAllCollectInfo().size(), 10u);
}

// Puts the three tasks into three different states, in progress, finished and claimed, so that one
// screen shows every button. Finishing the first task and opening the chest then run through the
// chest's flags.
TEST_F(Progress, the_task_screen_shows_progress_buttons_chest_days_and_the_countdown) {
  LoadTables({{"TaskGroupCfg", kTaskTable}});
  StoreTasks({{1, 1101}, {2, 1109}, {3, 1106}});
  TaskModel& tasks = TaskModel::Instance();
  tasks.UpdateTaskProgress(1, 1001, 1);
  tasks.UpdateTaskProgress(2, 19001, 1);
  tasks.UpdateTaskProgress(3, 19001, 4);  // one past its target of 3
  TaskControl::Instance().ClaimTask(3);
  PlayerPrefsMgr::Instance().SetLastSignInIndex(2);
  // Day 2 was claimed yesterday, so today's claim is open and pays day 3.
  PlayerPrefsMgr::Instance().SetLastSignInDay(20260309);
  m_now = TimeUtil::FromCivil(2026, 3, 10, 22, 58, 59);

  TaskScreenLook look = ProgressLooks::TaskScreen(m_now);
  ASSERT_EQ(look.rows.size(), 3u);
  EXPECT_EQ(look.rows[0].text, "Drop 100 coins");
  EXPECT_EQ(look.rows[0].progress, "1/2");
  // 1 of 2 fills half of the slider.
  EXPECT_FLOAT_EQ(look.rows[0].fill, 0.5f);
  EXPECT_EQ(look.rows[0].price, 3);
  EXPECT_EQ(look.rows[0].button, TaskRowLook::Button::Bill);
  EXPECT_EQ(look.rows[1].button, TaskRowLook::Button::Claim);
  EXPECT_EQ(look.rows[2].button, TaskRowLook::Button::Done);
  EXPECT_EQ(look.rows[2].progress, "3/3");  // capped, not "4/3"
  EXPECT_FALSE(look.rows[0].rewardIcon.empty());
  // Counts finished tasks whether claimed or not: tasks 2 and 3.
  EXPECT_EQ(look.finishedMarks, 2);
  EXPECT_TRUE(look.chestLight);
  EXPECT_FALSE(look.chestFinish);
  ASSERT_EQ(look.days.size(), 7u);
  // The list starts at 0 while days start at 1, so element 1 is day 2, the last one claimed.
  EXPECT_TRUE(look.days[1].claimed);
  EXPECT_FALSE(look.days[2].claimed);
  EXPECT_TRUE(look.days[2].next);
  EXPECT_EQ(look.days[6].goodsId, 1001);
  EXPECT_EQ(look.days[6].count, 100);
  // From 22:58:59 to midnight there are 3661 seconds, which is one hour, one minute and one
  // second.
  EXPECT_EQ(look.countdown, "New tasks in 01:01:01");

  tasks.UpdateTaskProgress(1, 1001, 1);
  look = ProgressLooks::TaskScreen(m_now);
  EXPECT_EQ(look.finishedMarks, 3);
  // The flag turns on with the third finished task, while the chest is still unopened. Opening it
  // below puts the light out and shows the open mark.
  EXPECT_TRUE(look.chestFinish);
  TaskControl::Instance().OpenBox();
  look = ProgressLooks::TaskScreen(m_now);
  EXPECT_FALSE(look.chestLight);
  EXPECT_TRUE(look.chestOpened);
  // 90061 is 25 × 3600 + 60 + 1. The hours run on past 24 and do not start again as a day would.
  EXPECT_EQ(ProgressLooks::TimeText(90061), "25:01:01");
}

TEST_F(Collections, the_collection_screen_shows_names_stars_pieces_and_buttons) {
  // Level 4 opens module 100 and leaves module 300 locked, which opens at 5.
  GameModel::Instance().SetLevel(4);
  Give(9001, 2);
  CollectManager::Instance().SetCollectInfo(200, 10);
  const std::vector<CollectRowLook> rows = ProgressLooks::CollectScreen();
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows[0].name, "Clockwork");
  EXPECT_EQ(rows[0].subtitle, " - Coins come back faster while you play.");
  ASSERT_EQ(rows[0].pieces.size(), 1u);
  // Two pieces are held and level 0 needs two, so the row can be upgraded.
  EXPECT_EQ(rows[0].pieces[0].text, "2/2");
  EXPECT_TRUE(rows[0].canUpgrade);
  EXPECT_EQ(rows[0].buttonText, "Upgrade");
  EXPECT_EQ(rows[0].buttonSprite, "btn_small_green");
  EXPECT_EQ(rows[1].stars, 10);
  EXPECT_TRUE(rows[1].maxed);
  EXPECT_EQ(rows[1].maxText, "Complete");
  // A finished module gets the blue button, unlike the green one of a row that can be upgraded.
  EXPECT_EQ(rows[1].buttonSprite, "btn_small_blue");
  EXPECT_TRUE(rows[2].locked);  // opens at 5
  EXPECT_EQ(rows[2].subtitle, " - Opens at level 5");
  EXPECT_EQ(rows[2].buttonText, "Bonus");

  CollectControl::Instance().Upgrade(100);
  const std::vector<CollectRowLook> after = ProgressLooks::CollectScreen();
  EXPECT_EQ(after[0].stars, 1);
  // The upgrade spent both pieces of 9001. Level 1 asks for that piece again, and with none held
  // the text replaces the count.
  EXPECT_EQ(after[0].pieces[0].text, "Missing");
  EXPECT_FALSE(after[0].canUpgrade);

  const CollectRewardLook reward = ProgressLooks::CollectReward(300);
  EXPECT_EQ(reward.name, "Vault");
  EXPECT_EQ(reward.tip, "Hold more regenerated coins.");
  // Module 300 is at level 0, whose cost is made of 11001, so the dialog shows that piece.
  EXPECT_EQ(reward.pieceIcon, ConfigMgr::Instance().GetConfig<Pellora::Data::GoodsCfg>(11001)->Icon());
}

// Level 4 has both kinds of entry, two rewards and one function, which shows their order and the
// atlas each takes its icon from. Level 1 has neither, and then the grid is hidden.
TEST_F(Progress, the_level_up_dialog_lists_rewards_then_unlocked_functions) {
  const LevelUpLook four = ProgressLooks::LevelUp(4);  // 60 coins, a wheel ticket, the collections
  EXPECT_EQ(four.level, 4);
  ASSERT_EQ(four.grid.size(), 3u);
  EXPECT_EQ(four.grid[0].count, "X60");
  EXPECT_EQ(four.grid[0].atlas, "Goods");
  EXPECT_EQ(four.grid[1].count, "X1");
  EXPECT_EQ(four.grid[2].atlas, "Icons");
  EXPECT_EQ(four.grid[2].icon, "icon_collect");
  EXPECT_EQ(four.grid[2].count, "");
  // A function takes its name from the message table, so the check looks the text up by key rather
  // than spelling it out.
  EXPECT_EQ(four.grid[2].name, ConfigMgr::Instance().GetMessage("100002"));
  EXPECT_TRUE(four.gridVisible);
  const LevelUpLook one = ProgressLooks::LevelUp(1);
  EXPECT_TRUE(one.grid.empty());
  EXPECT_FALSE(one.gridVisible);
}

}  // namespace
}  // namespace Game
