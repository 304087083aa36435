// The progress screens headless: opened from the menu or by the rules, read and clicked by path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/gamecore/audio/AudioMgr.h"
#include "common/gamecore/config/ConfigMgr.h"
#include "common/gamecore/mvc/Views.h"
#include "common/gamecore/prefs/CommonPrefsMgr.h"
#include "common/gamecore/prefs/PrefsTesting.h"
#include "common/tablerandom/RandomMgr.h"
#include "engine/core/Engine.h"
#include "engine/core/Scene.h"
#include "game/minigames/MiniGameWindow.h"
#include "game/platform/MenuControl.h"
#include "game/rules/GameControl.h"
#include "game/rules/GameData.h"
#include "game/rules/GameModel.h"
#include "game/rules/GameTimeMgr.h"
#include "game/rules/GoodsManager.h"
#include "game/rules/progress/CollectManager.h"
#include "game/rules/progress/ProgressControl.h"
#include "game/rules/progress/ProgressServices.h"
#include "game/rules/progress/TaskModel.h"
#include "game/screens/progress/ProgressViews.h"
#include "game/screens/shop/ShopViews.h"
#include "game/store/PlayerPrefsMgr.h"
#include "tests/GameTestKit.h"

namespace Game::UI {
namespace {

using game_test::ReadFile;
using game_test::RecordingTable;
using game_test::SourceDir;

using Common::GameCore::ConfigMgr;
using Common::GameCore::MVC::UIMgr;
namespace TimeUtil = Common::GameCore::TimeUtil;

// Used in place of the asset table so the tests can name exact values: task 1 has condition 100
// and cash 3, which the screen shows as "40/100" at 40 coins and as the price "3".
constexpr const char* kTaskTable = R"([
  {"key":1,"group":1,"describe":"task_drop_100","condition":100,"taskType":1,"targetId":1001,"cash":3,
   "module":0,"weight":10,"goods_type":5,"goodsId":"task1"},
  {"key":2,"group":1,"describe":"task_start_jackpot_1","condition":1,"taskType":2,"targetId":19001,"cash":8,
   "module":0,"weight":10,"goods_type":5,"goodsId":"task2"},
  {"key":3,"group":1,"describe":"task_reap_jackpot_1","condition":3,"taskType":3,"targetId":19001,"cash":5,
   "module":0,"weight":10,"goods_type":5,"goodsId":"task3"}])";

// The screens' services of the window, with the rest answering headless.
struct Services : game_test::ScreenAnswers<game_test::CashAnswers<ProgressViewServices>> {
  // Named with its class, the call goes straight to the real screen code and passes by any answer
  // of the test templates in between.
  void OpenLevelUpDialog(int level, std::function<void()> onClose) override {
    ProgressViewServices::OpenLevelUpDialog(level, std::move(onClose));
  }
  // The rules ask for these two through the services, so a tap in a test ends in the real dialog
  // or star effect.
  void OpenCollectReward(int moduleId) override { UIMgr::GetView<CollectRewardDialog>()->Open(moduleId); }
  void PlayStarEffect(int moduleId, int level) override {
    UIMgr::GetView<CollectDialog>()->PlayStarEffect(moduleId, level);
  }
  // Sound ids in the order they were asked for, so a test can check both which sound played and
  // how often.
  std::vector<int> sounds;
  void PlaySound(int id) override { sounds.push_back(id); }
  void ShowToast(const std::string&) override {}
};

// Every test starts from an empty player store in a temporary directory, with the table files of
// the source tree, a fixed random seed and a clock that moves only when the test moves it. The
// models are shared by the whole process, so SetUp resets them and TearDown takes back what points
// into the fixture.
class Screens : public ::testing::Test {
 protected:
  // SDL reads this variable when it picks an audio driver, and the dummy one needs no sound
  // device. It is set before any test creates the audio manager.
  static void SetUpTestSuite() { setenv("SDL_AUDIODRIVER", "dummy", 1); }
  void SetUp() override {
    // Comes first, because the bag is read from the player store further down.
    ASSERT_TRUE(PlayerPrefsMgr::Instance().AttachPlayerStore(m_dir.Path().string()));
    std::map<std::string, std::string> tables;
    for (const char* name : {"GlobalCfg", "GoodsCfg", "LotteryGroupCfg", "LevelUpCfg", "CollectCfg",
                             "FunctionCfg", "MessageCfg", "AudioCfg"})
      tables[name] = ReadFile(SourceDir() + "/assets/data/" + name + ".json");
    // The task table is added by hand; all the others come from the files read above.
    tables["TaskGroupCfg"] = kTaskTable;
    // The loader has to be in place before LoadFromConfig, which takes the game data from these
    // tables.
    ConfigMgr::Instance().SetTextLoader(ConfigMgr::InMemoryLoader(tables));
    ASSERT_TRUE(GameData::Instance().LoadFromConfig());
    GameModel::Instance().ResetRunState();
    GoodsManager::Instance().Clear();
    GoodsManager::Instance().ReadBagInfosByPrefs();
    TaskModel::Instance().ResetRunState();
    CollectManager::Instance().ResetRunState();
    MenuControl::Instance().Clear();
    MenuControl::Instance().LoadConfig();
    // Both pointers lead to members of this fixture, so TearDown has to replace them before the
    // members are destroyed.
    GameServices::Set(&m_services);
    GameServices::SetPlayfield(&m_table);
    InstallProgressFacts();
    // A fixed seed makes the random draws the same in each run.
    Common::TableRandom::GameRandom::Instance().Seed(5);
    // The function captures the fixture, which is why TearDown puts an empty one in its place.
    Common::GameCore::TimeMgr::Instance().SetDeviceClock([this] { return m_now; });
    engine::SceneManager::CreateScene("Test");
    UIMgr::Create();
    Common::GameCore::AudioMgr::Create();
    RegisterProgressMenus();
    // One frame, so that what was just created has been through the loop before the test acts.
    m_loop.Frame();
  }
  void TearDown() override {
    Common::GameCore::TimeMgr::Instance().SetDeviceClock({});
    Pellora::Data::SetPlayerFacts(nullptr);
    GameServices::SetPlayfield(nullptr);
    game_test::RestoreServices();
    PlayerPrefsMgr::Instance().ResetMemory();
    Common::GameCore::CommonPrefsMgr::Instance().Close();
  }
  // A wrong path gives a text that names the path, so a failed comparison says what was not found
  // instead of crashing.
  std::string TextAt(const std::string& path) {
    engine::GameObject* go = engine::ui::UISystem::FindPath(path);
    auto* text = go ? go->GetComponent<engine::ui::Text>() : nullptr;
    return text ? text->GetText() : "<missing " + path + ">";
  }
  // Reads the object's own active flag, and counts an object that does not exist as not shown.
  bool Shown(const std::string& path) {
    engine::GameObject* go = engine::ui::UISystem::FindPath(path);
    return go && go->ActiveSelf();
  }

  Common::GameCore::Testing::TempDir m_dir;
  // Three seconds before midnight, so the countdown starts at 00:00:03 and a few small steps reach
  // the next day. Amounts added to it are milliseconds.
  Common::GameCore::DateTime m_now = TimeUtil::FromCivil(2026, 3, 10, 23, 59, 57);
  Services m_services;
  RecordingTable m_table;
  engine::TestLoop m_loop;
  // Built from the loop's engine, so it must be declared after m_loop: members are made in the
  // order they are declared.
  engine::ui::UISystem m_ui{m_loop.engine(), 720, 1280};
};

constexpr const char* kTaskView = "UIMgr/UICanvas/MiddleCanvas/DailyTaskView/Panel/";

TEST_F(Screens, task_screen_opens_from_the_menu_shows_the_tasks_and_renews_them_at_midnight) {
  // One task for each state of the button: the first is unfinished at 40 of 100 and offers the
  // price, the second is finished and offers the claim, the third is finished and claimed and
  // shows as done.
  std::vector<TodayTaskRecord> records{
      {1, 1101, 40, false, false}, {2, 1109, 1, true, false}, {3, 1106, 3, true, true}};
  PlayerPrefsMgr::Instance().SetTodayTaskInfo(ToJson(records));
  GameModel::Instance().SetLevel(3);
  MenuControl::Instance().OpenViewByMenuId(MenuId::Tasks);
  m_loop.Frame();
  ASSERT_EQ(UIMgr::GetState<DailyTaskView>(), Common::GameCore::MVC::EViewState::Open);
  const std::string row = std::string(kTaskView) + "Tasks/Task";
  EXPECT_EQ(TextAt(row + "0/lb_text"), "Drop 100 coins");
  EXPECT_EQ(TextAt(row + "0/lb_progress"), "40/100");
  EXPECT_EQ(TextAt(row + "0/btn_bill/lb_price"), "3");
  EXPECT_TRUE(Shown(row + "0/btn_bill"));
  EXPECT_FALSE(Shown(row + "0/btn_claim"));
  EXPECT_TRUE(Shown(row + "1/btn_claim"));
  EXPECT_EQ(TextAt(row + "1/btn_claim/lb_claim"), "Claim");
  EXPECT_TRUE(Shown(row + "2/done"));
  EXPECT_FALSE(Shown(row + "2/btn_bill"));
  // Two of the three tasks are finished, so the second mark is lit and the third is not.
  EXPECT_TRUE(Shown(std::string(kTaskView) + "Chest/mark1"));
  EXPECT_FALSE(Shown(std::string(kTaskView) + "Chest/mark2"));
  // Nothing has been signed in yet, so day 1 is the next one.
  EXPECT_TRUE(Shown(std::string(kTaskView) + "Days/Day1/next"));
  EXPECT_EQ(TextAt(std::string(kTaskView) + "Days/Day7/lb_count"), "X100");
  EXPECT_EQ(TextAt(std::string(kTaskView) + "lb_countdown"), "New tasks in 00:00:03");

  // Claiming the shower: it waits for the screen to close, then falls once.
  ASSERT_TRUE(m_ui.ClickPath(row + "1/btn_claim"));
  // The row changes in the same tap, while the table has not received the coins.
  EXPECT_TRUE(Shown(row + "1/done"));
  EXPECT_TRUE(m_table.groups.empty());

  // Left open across midnight: the countdown runs in real seconds and the daily reset redraws the rows.
  GameTimeMgr::Instance().Init();
  const int drawnBefore = static_cast<int>(TaskModel::Instance().GetTodayTask().size());
  ASSERT_EQ(drawnBefore, 3);
  // Two clocks are at work: the device clock decides what the countdown says, and the loop's time
  // decides when the screen redraws. The clock moves one second, and 1.1 seconds of loop time are
  // just enough to pass the one second wait of the tick.
  m_now += 1000;
  m_loop.RunFor(1.1);
  EXPECT_EQ(TextAt(std::string(kTaskView) + "lb_countdown"), "New tasks in 00:00:02");
  m_now += 3000;  // 00:00:01
  // The time manager is driven by hand here; this call notices the new day and resets the tasks.
  // By now the clock has moved 4 seconds from 23:59:57, one second past midnight, which leaves
  // 23:59:59 until the next reset.
  GameTimeMgr::Instance().Update(1.0);
  m_loop.RunFor(1.1);
  // Only the progress before the slash is checked, so it does not matter which task lands in the
  // first row.
  EXPECT_EQ(TextAt(row + "0/lb_progress").substr(0, 2), "0/");
  // The finished and claimed states of the day before are gone, so all three rows offer their
  // price again.
  EXPECT_TRUE(Shown(row + "0/btn_bill") && Shown(row + "1/btn_bill") && Shown(row + "2/btn_bill"));
  EXPECT_EQ(TextAt(std::string(kTaskView) + "lb_countdown"), "New tasks in 23:59:59");

  ASSERT_TRUE(m_ui.ClickPath(std::string(kTaskView) + "btn_close"));
  m_loop.RunFor(0.5);
  // Exactly one group has reached the table, and only after the screen closed.
  EXPECT_EQ(m_table.groups, (std::vector<std::vector<int>>{{5001}}));
}

TEST_F(Screens, collection_screen_shows_each_module_and_upgrades_by_its_button) {
  GameModel::Instance().SetLevel(4);
  // Three pieces where the first level needs two, so the upgrade is affordable once and leaves one
  // over.
  GoodsManager::Instance().AddGoods2BagList(9001, 3);
  MenuControl::Instance().OpenViewByMenuId(MenuId::Collections);
  m_loop.Frame();
  ASSERT_EQ(UIMgr::GetState<CollectDialog>(), Common::GameCore::MVC::EViewState::Open);
  const std::string item = "UIMgr/UICanvas/MainCanvas/CollectDialog/Panel/Content/Item";
  EXPECT_EQ(TextAt(item + "100/lb_name"), "Clockwork - Coins come back faster while you play.");
  EXPECT_EQ(TextAt(item + "100/Pieces/piece0/lb_num"), "3/2");
  EXPECT_EQ(TextAt(item + "100/btn_upgrade/lb_button"), "Upgrade");
  // The player is at level 4, one short of what module 300 asks, so the row names the level and
  // shows the lock.
  EXPECT_EQ(TextAt(item + "300/lb_name"), "Vault - Opens at level 5");
  EXPECT_TRUE(Shown(item + "300/lock"));
  // Level 0 has no star; the first one comes with the upgrade below.
  EXPECT_FALSE(Shown(item + "100/Stars/star0"));

  ASSERT_TRUE(m_ui.ClickPath(item + "100/btn_upgrade"));
  EXPECT_EQ(CollectManager::Instance().GetCollectInfoByMid(100)->Level, 1);
  // 3 held less the 2 paid leaves 1.
  EXPECT_EQ(GoodsManager::Instance().GetGoodsNumByGoodsId(9001), 1);
  EXPECT_TRUE(Shown(item + "100/Stars/star0"));
  EXPECT_FALSE(Shown(item + "100/Stars/star1"));
  // The row now shows what the next level needs: three of the first piece, of which one is held,
  // and a second piece that the player has none of. That is why the button no longer says
  // "Upgrade".
  EXPECT_EQ(TextAt(item + "100/Pieces/piece0/lb_num"), "1/3");
  EXPECT_EQ(TextAt(item + "100/Pieces/piece1/lb_num"), "Missing");
  EXPECT_EQ(TextAt(item + "100/btn_upgrade/lb_button"), "Bonus");

  // Not affordable: the reward dialog of that module.
  ASSERT_TRUE(m_ui.ClickPath(item + "100/btn_upgrade"));
  m_loop.Frame();
  // The same button leads to the reward dialog this time, because the rules decide at the tap what
  // it does.
  EXPECT_EQ(UIMgr::GetState<CollectRewardDialog>(), Common::GameCore::MVC::EViewState::Open);
  EXPECT_EQ(TextAt("UIMgr/UICanvas/SubDialogCanvas/CollectRewardDialog/Panel/lb_name"), "Clockwork");
}

TEST_F(Screens, level_up_dialog_shows_the_level_and_its_grid_and_pays_when_closed) {
  int closed = 0;
  UIMgr::GetView<LeveUpDialog>()->Open(4, [&] { ++closed; });
  // Half a second is below the one second in which taps on the panel are ignored, and the next
  // check but one depends on that.
  m_loop.RunFor(0.5);
  const std::string panel = "UIMgr/UICanvas/DialogCanvas/LeveUpDialog/Panel/";
  EXPECT_EQ(TextAt(panel + "lb_level"), "Level 4!");
  EXPECT_TRUE(Shown(panel + "Grid"));
  EXPECT_EQ(TextAt(panel + "Grid/item0/lb_count"), "X60");
  // An item may have no count; its slot still shows, with an empty text.
  EXPECT_EQ(TextAt(panel + "Grid/item2/lb_count"), "");
  EXPECT_FALSE(Shown(panel + "Grid/item3"));
  // One sound for one showing.
  EXPECT_EQ(m_services.sounds, std::vector<int>{20});
  // A tap on the panel in the first second does nothing; the continue text closes at once.
  ASSERT_TRUE(m_ui.ClickPath(panel.substr(0, panel.size() - 1)));
  m_loop.Frame();
  EXPECT_EQ(closed, 0);
  // The level has not changed on screen, so the hold on this button does not apply and the tap
  // closes the dialog.
  ASSERT_TRUE(m_ui.ClickPath(panel + "btn_continue"));
  m_loop.RunFor(0.6);
  EXPECT_EQ(closed, 1);

  // Level 1 has no grid to show, so the whole grid is hidden.
  UIMgr::GetView<LeveUpDialog>()->Open(1, [&] { ++closed; });
  m_loop.RunFor(0.5);
  EXPECT_EQ(TextAt(panel + "lb_level"), "Level 1!");
  EXPECT_FALSE(Shown(panel + "Grid"));
}

TEST_F(Screens, the_level_up_flow_of_the_rules_opens_the_dialog_and_pays_the_level_when_it_closes) {
  // Exactly the experience that level 2 asks for, which checks that reaching the limit is enough.
  GameModel::Instance().SetExp(GameData::Instance().Level(2)->NeedExp());
  const int coins = GameModel::Instance().CoinCount();
  GameControl::Instance().TryOpenLevelUpView(GameModel::Instance().Exp());
  m_loop.RunFor(0.5);
  EXPECT_EQ(GameModel::Instance().Level(), 2);
  ASSERT_EQ(UIMgr::GetState<LeveUpDialog>(), Common::GameCore::MVC::EViewState::Open);
  // The level has risen already, but its coins are not paid while the dialog is open.
  EXPECT_EQ(GameModel::Instance().CoinCount(), coins);
  ASSERT_TRUE(m_ui.ClickPath("UIMgr/UICanvas/DialogCanvas/LeveUpDialog/Panel/btn_continue"));
  m_loop.RunFor(0.6);
  EXPECT_EQ(GameModel::Instance().CoinCount(), coins + 40);  // level 2 pays 40 coins
}

TEST_F(Screens, level_ups_while_the_dialog_shows_or_a_progress_screen_is_in_front_pay_every_level_once) {
  GameModel& model = GameModel::Instance();
  const int coins = model.CoinCount();
  const std::string panel = "UIMgr/UICanvas/DialogCanvas/LeveUpDialog/Panel/";
  // Level 3 comes while the dialog of level 2 still shows: level 2 is paid as it gives way.
  model.SetExp(GameData::Instance().Level(2)->NeedExp());
  GameControl::Instance().TryOpenLevelUpView(model.Exp());
  m_loop.RunFor(0.5);
  model.SetExp(GameData::Instance().Level(3)->NeedExp());
  GameControl::Instance().TryOpenLevelUpView(model.Exp());
  m_loop.Frame();
  EXPECT_EQ(TextAt(panel + "lb_level"), "Level 3!");
  // Level 2's 40 coins are in, and those of level 3 are not.
  EXPECT_EQ(model.CoinCount(), coins + 40);
  // A tap meant for the old number, right as it changed, leaves the new one showing.
  ASSERT_TRUE(m_ui.ClickPath(panel + "btn_continue"));
  m_loop.Frame();
  ASSERT_EQ(UIMgr::GetState<LeveUpDialog>(), Common::GameCore::MVC::EViewState::Open);
  // Takes the time since the change past the 0.4 seconds for which the button holds off.
  m_loop.RunFor(0.5);
  ASSERT_TRUE(m_ui.ClickPath(panel + "btn_continue"));
  m_loop.RunFor(0.6);
  // 40 for level 2 and 50 for level 3, each paid once.
  EXPECT_EQ(model.CoinCount(), coins + 40 + 50);
  // Nothing is left in the store as a reward still to be paid.
  EXPECT_EQ(PlayerPrefsMgr::Instance().PendingLevelReward(), "");

  // Behind the task screen the dialog waits for the screen to close.
  MenuControl::Instance().OpenViewByMenuId(MenuId::Tasks);
  m_loop.Frame();
  ASSERT_EQ(UIMgr::GetState<DailyTaskView>(), Common::GameCore::MVC::EViewState::Open);
  model.SetExp(GameData::Instance().Level(4)->NeedExp());
  GameControl::Instance().TryOpenLevelUpView(model.Exp());
  m_loop.RunFor(0.5);
  // The rules have asked for the dialog, but the task screen is in front, so the request is still
  // waiting.
  EXPECT_NE(UIMgr::GetState<LeveUpDialog>(), Common::GameCore::MVC::EViewState::Open);
  ASSERT_TRUE(m_ui.ClickPath(std::string(kTaskView) + "btn_close"));
  m_loop.RunFor(0.5);
  ASSERT_EQ(UIMgr::GetState<LeveUpDialog>(), Common::GameCore::MVC::EViewState::Open);
  EXPECT_EQ(TextAt(panel + "lb_level"), "Level 4!");
  ASSERT_TRUE(m_ui.ClickPath(panel + "btn_continue"));
  m_loop.RunFor(0.6);
  // The wait has cost nothing: 40 + 50 + 60 = 150 coins for the three levels.
  EXPECT_EQ(model.CoinCount(), coins + 40 + 50 + 60);
}

// Game entry with the screens of the window: the daily chain is just the sign-in here.
struct EntryServices : game_test::ScreenAnswers<game_test::CashAnswers<ShopViewServices>> {
  // As in Services above, these calls name the class so that the real dialogs open.
  void OpenLevelUpDialog(int level, std::function<void()> onClose) override {
    ShopViewServices::OpenLevelUpDialog(level, std::move(onClose));
  }
  void OpenSubscribeOffer(engine::Promise<> promise, const std::string& entrance, bool hasTry,
                          engine::Promise<> closed) override {
    ShopViewServices::OpenSubscribeOffer(std::move(promise), entrance, hasTry, std::move(closed));
  }
  void OpenSubRewardDialog(engine::Promise<> promise) override {
    ShopViewServices::OpenSubRewardDialog(std::move(promise));
  }
  void OpenHelpDialog() override { ShopViewServices::OpenHelpDialog(); }
  bool offerSwitch = true;
  bool SubscribeOfferAtEntry() override { return offerSwitch; }
  // The window's own chain, and the restart dialog it leads to.
  void OpenDailyChain(std::function<void()> closed) override {
    // The rules pass a plain callback and the chain takes a promise, so the callback is attached
    // to the promise first. An empty callback is not attached.
    engine::Promise<> done;
    if (closed) done.Then(std::move(closed));
    // The namespace is needed, because inside this struct the bare name means the member function.
    Game::UI::OpenDailyChain(done);
  }
  void OpenRestartDialog(int coins, std::function<void()> onClose) override {
    UIMgr::GetView<RestartDialog>()->Open(coins, std::move(onClose));
  }
  void ShowToast(const std::string&) override {}
};

// The entry's dialogs one at a time, in the entry's order: the subscription offer, the first start's help,
// the day's sign-in (the card flip already had), and the coins that came back while away last.
TEST_F(Screens, game_entry_dialogs_come_one_at_a_time_offer_help_sign_in_then_the_coins_regained) {
  using Common::GameCore::MVC::EViewState;
  // Lives on the stack of this test, so the services are set back to the fixture's before it ends.
  EntryServices entry;
  GameServices::Set(&entry);
  GameModel& model = GameModel::Instance();
  model.isBuyUser = false;  // the offer closes without the retention dialog
  const auto state = [](const std::string& name) { return UIMgr::GetState(name); };
  const std::string middle = "UIMgr/UICanvas/MiddleCanvas/";

  // Day 1 was claimed on the day before the test clock's day, so day 2 is open.
  PlayerPrefsMgr::Instance().SetLastSignInIndex(1);  // day 2 pays coins, no cash service needed
  PlayerPrefsMgr::Instance().SetLastSignInDay(20260309);
  // Away long enough for coins to come back: below the full count, the regain clock started an hour ago.
  model.SetCoinCount(10);
  model.SetLastCoinsRegainStart(Common::GameCore::TimeMgr::Instance().NowTime() - 3600 * 1000);
  // Started again after the store and the model are prepared, so the entry works from that state.
  GameTimeMgr::Instance().Reset();
  GameTimeMgr::Instance().Init();
  // The help dialog belongs to the first start, so the test stops here if this entry does not
  // count as one.
  ASSERT_TRUE(GameTimeMgr::Instance().FirstEnterGame());
  PlayerPrefsMgr::Instance().SetFreeTranslateTimes(false);  // the day's card flip is used up
  GameControl::Instance().OnGameEnter();
  // The expected order. closeBy below lists the button that ends each dialog, with the same index
  // in both.
  const std::vector<std::string> order = {"ArdSubscribeView", "HelpDialog", "DailyRewardDialog",
                                          "RestartDialog"};
  // Gives all of the four that are open. Comparing this with a list of one name checks that the
  // right dialog is up and that none of the others is.
  const auto open = [&] {
    std::vector<std::string> shown;
    for (const std::string& name : order)
      if (state(name) == EViewState::Open) shown.push_back(name);
    return shown;
  };
  const std::vector<std::string> closeBy = {
      middle + "ArdSubscribeView/Panel/btn_close", "UIMgr/UICanvas/DialogCanvas/HelpDialog/Panel/btn_close",
      middle + "DailyRewardDialog/Panel/btn_claim", middle + "RestartDialog/Panel/btn_close"};
  for (std::size_t i = 0; i < order.size(); ++i) {
    // Time for the dialog before to close and for the next to come up.
    m_loop.RunFor(0.6);
    ASSERT_EQ(open(), std::vector<std::string>{order[i]}) << "step " << i;
    ASSERT_TRUE(m_ui.ClickPath(closeBy[i])) << closeBy[i];
  }
  m_loop.RunFor(0.6);
  EXPECT_EQ(open(), std::vector<std::string>{});

  // The next entry, as a subscriber who has had today's reward: no offer, and no help any more.
  model.SetSubscribeState(SubscribeState::Subscribed);
  model.SetSubscribeDailyRewarded(true);
  // Acts as a new start on the same day, with the store kept. The day's sign-in was claimed in the
  // first entry, so that dialog must stay away too.
  GameTimeMgr::Instance().Reset();
  GameTimeMgr::Instance().Init();
  GameControl::Instance().OnGameEnter();
  m_loop.RunFor(1.0);
  for (const char* name : {"DailyRewardDialog", "ArdSubscribeView", "SubRewardDialog", "HelpDialog"})
    EXPECT_NE(state(name), EViewState::Open) << name;
  GameServices::Set(&m_services);
}

TEST_F(Screens, daily_reward_dialog_signs_in_the_next_day_and_closes_itself) {
  // One day claimed, and that yesterday: the tiles must show day 1 as claimed and day 2 as next.
  PlayerPrefsMgr::Instance().SetLastSignInIndex(1);
  PlayerPrefsMgr::Instance().SetLastSignInDay(20260309);
  int closed = 0;
  UIMgr::GetView<DailyRewardDialog>()->Open([&] { ++closed; });
  m_loop.RunFor(0.5);
  const std::string panel = "UIMgr/UICanvas/MiddleCanvas/DailyRewardDialog/Panel/";
  EXPECT_TRUE(Shown(panel + "Days/Day1/claimed"));
  EXPECT_TRUE(Shown(panel + "Days/Day2/next"));
  EXPECT_EQ(TextAt(panel + "Days/Day2/lb_count"), "X30");
  // Taken before the tap, so the check below measures just this prize, the 30 that the tile of day
  // 2 announces.
  const int coins = GameModel::Instance().CoinCount();
  ASSERT_TRUE(m_ui.ClickPath(panel + "btn_claim"));
  m_loop.RunFor(0.6);
  EXPECT_EQ(GameModel::Instance().CoinCount(), coins + 30);
  EXPECT_EQ(PlayerPrefsMgr::Instance().LastSignInIndex(), 2);
  // The dialog closed without a further tap and ran its callback once.
  EXPECT_EQ(closed, 1);
  EXPECT_NE(UIMgr::GetState<DailyRewardDialog>(), Common::GameCore::MVC::EViewState::Open);
}

}  // namespace
}  // namespace Game::UI
