/*
 * Tests the coin, level, lottery, bag and clock rules through the real singletons, with small
 * tables and a clock the test moves by hand. The fixture resets the player, installs recorders for
 * the services and the playfield, and loads its tables before each test; afterwards it takes the
 * recorders and the clock out again, since the singletons outlive the fixture. A test drives
 * GameModel, GameControl, GoodsManager or GameTimeMgr, then compares the model, the saved
 * preferences and what the recorders noted. Expected numbers follow from the fixture's own tables,
 * so a change to a row there shifts results in several tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/gamecore/config/ConfigMgr.h"
#include "common/gamecore/time/TimeMgr.h"
#include "common/tablerandom/RandomMgr.h"
#include "game/rules/GameControl.h"
#include "game/rules/GameModel.h"
#include "game/rules/GameServices.h"
#include "game/rules/GameTimeMgr.h"
#include "game/rules/GoodsManager.h"
#include "game/store/PlayerPrefsMgr.h"
#include "tests/GameTestKit.h"

using namespace Game;
using Common::GameCore::DateTime;
using Common::GameCore::TimeMgr;
namespace TimeUtil = Common::GameCore::TimeUtil;

namespace {

using game_test::RecordingTable;

// Notes what the rules ask of the services. The restart dialog and the daily chain close at once,
// but the level dialog keeps its close callback in levelDialogClose, so a test decides when, or
// whether, the player closes it.
struct RecordingServices : game_test::TestServices {
  std::vector<std::string> events;
  std::vector<int> sounds;
  std::function<void()> levelDialogClose;
  // -1 stands for a dialog that was not shown, which keeps it apart from one shown with 0 coins.
  int restartShown = -1;
  int dailyChains = 0;
  int clearedTasks = 0;
  std::map<int, int> attrs;
  void PlaySound(int id) override { sounds.push_back(id); }
  void Upload(const std::string& op, const std::string& remark) override {
    events.push_back(op + ":" + remark);
  }
  void UploadAf(const std::string& name) override { events.push_back("af:" + name); }
  // The count check keeps operator[] from inserting an entry for a module that was only asked
  // about.
  int GetAttrByCollectMid(int mid) override { return attrs.count(mid) ? attrs[mid] : 0; }
  void ClearTodayTask() override { ++clearedTasks; }
  void OpenLevelUpDialog(int, std::function<void()> onClose) override {
    levelDialogClose = std::move(onClose);
  }
  void OpenRestartDialog(int coins, std::function<void()> onClose) override {
    restartShown = coins;
    onClose();
  }
  void OpenDailyChain(std::function<void()> closed) override {
    ++dailyChains;
    if (closed) closed();
  }
};

// Fixture with a fresh player for each test. m_now is the device clock: moving it moves the game
// time, as long as a test does not switch to network time.
class Rules : public ::testing::Test {
 protected:
  void SetUp() override {
    game_test::FreshPlayer();
    GameServices::Set(&m_services);
    GameServices::SetPlayfield(&m_table);
    // A fixed seed makes the random draws the same in each run.
    Common::TableRandom::GameRandom::Instance().Seed(3);
    // The clock reads m_now through this, so TearDown has to remove it before the fixture is
    // destroyed.
    TimeMgr::Instance().SetDeviceClock([this] { return m_now; });
    ASSERT_TRUE(UseRulesTables());
  }
  static constexpr const char* kGlobal =
      R"("initCoinCount": 40, "fullCoinCount": 50, "coinOnCDTime": 7, "coinOffCDTime": 600, "maxLv": 10)";
  // Small tables of our own in place of the shipped ones: the global row of these columns, the levels up to
  // `levels`, and the given lottery rows (when not null).
  static bool UseRulesTables(const std::string& globalColumns = kGlobal, int levels = 10,
                             nlohmann::json lottery = nullptr) {
    using game_test::GoodsColumns;
    using game_test::LotteryColumns;
    // The fourth column is what one piece is worth: a 1002 pays 25 coins and a 7003 pays 15
    // experience.
    const nlohmann::json goods = nlohmann::json::array(
        {GoodsColumns(1001, "Coin", 1, 1, "coin"), GoodsColumns(1002, "CoinBag", 1, 25, "coinbonus"),
         GoodsColumns(2001, "Bill", 2, 1, "bill"), GoodsColumns(3001, "ShakeCoin", 3, 0, "shake"),
         GoodsColumns(4001, "WallProp", 4, 0, "wall"), GoodsColumns(7003, "ExpCoin", 7, 15, "15xp"),
         GoodsColumns(8001, "Box", 8, 0, "box"), GoodsColumns(9001, "Piece1", 9, 0, "piece"),
         GoodsColumns(19001, "Jackpot", 19, 0, "jackpot")});
    // The columns are key, group, goods id, count, gate, boost module and weight. Groups 2 and 4
    // hold one row each, so a draw from them has a known result; group 1 holds the gated row 3 and
    // the boosted row 4.
    if (lottery.is_null())
      lottery = nlohmann::json::array(
          {LotteryColumns(1, 2, 2001, 3, 0, 0, 10), LotteryColumns(2, 4, 9001, 1, 0, 0, 5),
           LotteryColumns(3, 1, 9001, 1, 10, 0, 4), LotteryColumns(4, 1, 2001, 1, 0, 700, 50)});
    // Rewards are pairs of goods id and count: level 4 gives 50 coins and 2 bills, level 5 one
    // piece, level 6 one wall prop.
    const std::map<int, std::string> rewards = {{4, "1001,50,2001,2"}, {5, "9001,1"}, {6, "4001,1"}};
    nlohmann::json levelRows = nlohmann::json::array();
    // Level n needs (n - 1) * 10 experience, so level 6 needs 50 and level 10 needs 90. With
    // `levels` at 9 the top level of the global row has no row of its own.
    for (int level = 1; level <= levels; ++level)
      levelRows.push_back(
          game_test::LevelColumns(level, (level - 1) * 10, rewards.count(level) ? rewards.at(level) : ""));
    return game_test::UseShippedTables({{"GoodsCfg", goods.dump()},
                                        {"LotteryGroupCfg", lottery.dump()},
                                        {"LevelUpCfg", levelRows.dump()},
                                        {"GlobalCfg", game_test::GlobalTable(globalColumns)}});
  }
  // The services, the playfield and the clock all lead to members of this fixture, so they are
  // detached before those members go.
  void TearDown() override {
    game_test::RestoreServices();
    GameServices::SetPlayfield(nullptr);
    TimeMgr::Instance().SetDeviceClock({});
  }
  GameModel& m_model = GameModel::Instance();
  RecordingServices m_services;
  RecordingTable m_table;
  DateTime m_now = TimeUtil::FromCivil(2026, 3, 10, 12);
};

}  // namespace

// GameTimeMgr::Init has not run here, so these are the plain defaults of the save keys and tables.
// The daily reset test reads a FULL_ENERGY of 3 after Init has set the jackpot counter to 0.
TEST_F(Rules, fresh_installation_defaults) {
  EXPECT_EQ(m_model.CoinCount(), 40);
  EXPECT_EQ(m_model.Level(), 1);
  EXPECT_EQ(m_model.Exp(), 0);
  EXPECT_EQ(m_model.LuckyWheelNum(), 2);
  EXPECT_EQ(m_model.LuckySlotNum(), 2);
  EXPECT_EQ(m_model.ScratchCardNum(), 2);
  EXPECT_EQ(m_model.FULL_ENERGY(), 10);  // the counter defaults to 3 until the first entry sets 0
}

// The views and the shell know the updates by number, so the names must keep these values.
TEST_F(Rules, each_change_is_announced_with_its_published_update_number) {
  struct Case {
    const char* what;
    std::function<void()> change;
    int code;
  };
  const Case cases[] = {
      {"level", [&] { m_model.SetLevel(2); }, 1},
      {"experience", [&] { m_model.SetExp(5); }, 2},
      {"coins", [&] { m_model.SetCoinCount(7); }, 3},
      {"bills", [&] { m_model.SetBillCount(7); }, 4},
      {"wheel tickets", [&] { m_model.SetLuckyWheelNum(3); }, 18},
      {"wall props", [&] { m_model.SetWallTimes(3); }, 21},
      {"slot tickets", [&] { m_model.SetLuckySlotNum(3); }, 24},
      {"scratch cards", [&] { m_model.SetScratchCardNum(3); }, 25},
  };
  for (const Case& c : cases) {
    std::vector<int> codes;
    // A listener for each case, removed again before the next one, because it writes into the
    // codes vector of this loop pass.
    const int id = m_model.RegisterDataUpdate([&](int code) { codes.push_back(code); });
    c.change();
    m_model.UnRegisterDataUpdate(id);
    // One change may announce further numbers besides its own, so the code is searched for instead
    // of comparing the whole list.
    EXPECT_NE(std::find(codes.begin(), codes.end(), c.code), codes.end()) << c.what;
  }
}

// Changes the listener list from inside a notification. A listener that joins during a round is
// first told in the next one, and one that leaves does not make its neighbour miss the current
// round.
TEST_F(Rules, a_listener_may_leave_or_bring_another_while_it_is_told) {
  std::vector<std::string> told;
  int self = 0;
  // The id is known only after the call returns, so the listener has to capture self by reference
  // to be able to remove itself.
  self = m_model.RegisterDataUpdate([&](int code) {
    told.push_back("first " + std::to_string(code));
    m_model.UnRegisterDataUpdate(self);
    m_model.RegisterDataUpdate([&](int later) { told.push_back("joined " + std::to_string(later)); });
  });
  m_model.RegisterDataUpdate([&](int code) { told.push_back("second " + std::to_string(code)); });
  m_model.SetBillCount(1);
  m_model.SetBillCount(2);
  // The first change reaches "first" and "second"; "joined" came in during that round and stays
  // silent. The second change reaches "second" and "joined", as "first" has left.
  EXPECT_EQ(told, (std::vector<std::string>{"first 4", "second 4", "second 4", "joined 4"}));
}

// Twelve coins allow twelve insertions and the thirteenth is refused. The consumed counter stops
// at 10 although 12 were spent, and the notice comes once in all.
TEST_F(Rules, nickel_in_spends_one_coin_and_counts_the_first_ten) {
  PlayerPrefsMgr::Instance().SetCoinCount(12);
  int consumedNotices = 0;
  m_model.RegisterDataUpdate([&](int code) { consumedNotices += code == ENotice::SomeCoinConsumed; });
  for (int i = 0; i < 12; ++i) EXPECT_TRUE(m_model.NickelIn());
  EXPECT_FALSE(m_model.NickelIn());
  EXPECT_EQ(m_model.CoinCount(), 0);
  EXPECT_EQ(consumedNotices, 1);
  EXPECT_EQ(PlayerPrefsMgr::Instance().ConsumeCoinCount(), 10);
}

// A player with no save starts from the global row's numbers: the save keys take their defaults from the
// loaded tables, whatever reads them first.
TEST_F(Rules, a_fresh_save_takes_its_coin_and_ad_numbers_from_the_global_row) {
  // SetUp has already loaded tables without secondAd. Loading others now shows that the default
  // comes from the tables in force at the read, not from the ones loaded first.
  ASSERT_TRUE(UseRulesTables(
      "\"initCoinCount\": 40, \"fullCoinCount\": 50, \"coinOffCDTime\": 600, \"secondAd\": 75"));
  // The preferences are read before the model, so the model cannot have filled in the defaults for
  // them.
  EXPECT_EQ(PlayerPrefsMgr::Instance().SecondAd(), 75);
  EXPECT_EQ(PlayerPrefsMgr::Instance().CoinCount(), 40);
  EXPECT_EQ(m_model.CoinCount(), 40);
  EXPECT_EQ(m_model.FullCoinCount(), 50);
  EXPECT_EQ(m_model.CoinOffCdTime(), 600);
  EXPECT_EQ(m_model.SecondAd(), 75);
}

TEST_F(Rules, regeneration_online_offline_cap_and_subscriber) {
  // Online: one coin a step below the cap, nothing at it; the bag records each coin.
  PlayerPrefsMgr::Instance().SetCoinCount(48);
  // Starting at 48 with a cap of 50, the first two calls pay and the third does nothing, so the
  // bag records 2 coins and not 3.
  m_model.RegainCoin();
  m_model.RegainCoin();
  m_model.RegainCoin();
  EXPECT_EQ(m_model.CoinCount(), 50);
  EXPECT_EQ(GoodsManager::Instance().GetGoodsNumByGoodsId(1001), 2);
  EXPECT_EQ(m_model.CoinOnCdTime(), 7);
  m_model.SetSubscribeState(SubscribeState::Subscribed);
  // The subscriber's period is half the normal one in whole seconds: 7 becomes 3 and 600 becomes
  // 300. A past subscriber is back at the full 7.
  EXPECT_EQ(m_model.CoinOnCdTime(), 3);
  EXPECT_EQ(m_model.CoinOffCdTime(), 300);
  m_model.SetSubscribeState(SubscribeState::PastSubscribed);
  EXPECT_EQ(m_model.CoinOnCdTime(), 7);

  struct Case {
    int coins;
    double elapsedSeconds;
    int expectedCoins;
    int restart;
    bool startMoves;
  };
  // One coin takes 600 s offline. Ten hours would give 60 coins, but from 40 there is room for 10;
  // 1800 s give 3; 59 s give none. The restart column is the number of coins the dialog shows, or
  // -1 for no dialog.
  const Case cases[] = {
      {40, 10 * 3600, 50, 10, true},  // capped at 50
      {40, 59, 40, -1, true},         // partial period dropped, daily chain instead
      {40, 1800, 43, 3, true},       {50, 10 * 3600, 50, -1, false},  // at the cap: start untouched
      {40, -3600, 40, -1, true},                                      // clock set back gives nothing
  };
  for (const Case& c : cases) {
    const DateTime start = m_now;
    PlayerPrefsMgr::Instance().SetCoinCount(c.coins);
    m_model.SetLastCoinsRegainStart(start);
    m_now = start + static_cast<DateTime>(c.elapsedSeconds * 1000);
    m_services.restartShown = -1;
    m_services.dailyChains = 0;
    m_model.RegainCoinByRestart();
    EXPECT_EQ(m_model.CoinCount(), c.expectedCoins) << c.elapsedSeconds;
    EXPECT_EQ(m_services.restartShown, c.restart) << c.elapsedSeconds;
    // The daily chain opens once whether or not a restart dialog came before it; the recorder
    // closes that dialog at once, so nothing holds the chain back.
    EXPECT_EQ(m_services.dailyChains, 1);
    // Below the cap the start moves to now even when no coin was paid, so the 59 s are lost and
    // not saved up for the next restart.
    EXPECT_EQ(m_model.LastCoinsRegainStart(), c.startMoves ? m_now : start);
    // Puts the clock back so that each case is measured from the same moment.
    m_now = start;
  }
  // Subscriber offline period is halved: 1800 s at 300 s a coin is 6 coins.
  m_model.SetSubscribeState(SubscribeState::Subscribed);
  PlayerPrefsMgr::Instance().SetCoinCount(40);
  m_model.SetLastCoinsRegainStart(m_now);
  m_now += 1800 * 1000;
  m_model.RegainCoinByRestart();
  EXPECT_EQ(m_model.CoinCount(), 46);
}

// The experience cap is the need of the top level, read from the level table. The second half
// checks how the coin combo raises the fall chance.
TEST_F(Rules, experience_cap_and_combo_bonus) {
  m_model.SetExp(5000);
  EXPECT_EQ(m_model.Exp(), 90);             // level 10 needs 90
  ASSERT_TRUE(UseRulesTables(kGlobal, 9));  // no row for the top level: no cap
  GameModel::Instance().ResetRunState();    // drop the cached cap
  m_model.SetExp(5000);
  EXPECT_EQ(m_model.Exp(), 5000);

  int comboNotices = 0;
  m_model.RegisterDataUpdate([&](int code) { comboNotices += code == ENotice::GotCoinCombo; });
  for (int value : {1, 2, 2, 3}) m_model.SetCoinCombo(value);
  EXPECT_NEAR(m_model.FallPercentChance(), 0.05f, 1e-6);
  // The four calls carry three different values, and three notices are expected.
  EXPECT_EQ(comboNotices, 3);
  m_model.SetCoinCombo(4);
  EXPECT_NEAR(m_model.FallPercentChance(), 0.10f, 1e-6);
}

// Collects one goods type after another on the same player, so the totals add up from step to step
// and the order of the calls matters.
TEST_F(Rules, payout_by_goods_type) {
  GameControl& control = GameControl::Instance();
  control.CollectCoin({1002, {}});
  // 40 starting coins and 25 from the bag. The goods bag records the 25 paid, not the single piece
  // collected.
  EXPECT_EQ(m_model.CoinCount(), 65);
  EXPECT_EQ(GoodsManager::Instance().GetGoodsNumByGoodsId(1002), 25);
  EXPECT_EQ(m_model.Exp(), 1);
  EXPECT_NEAR(m_model.FallPercentChance(), 0.01f, 1e-6);
  // The first collected coin opens the playfield's window; the next one is added to it, which the
  // accumulates count shows.
  EXPECT_EQ(m_table.windowOpens, 1);
  control.CollectCoin({1001, {}});
  EXPECT_EQ(m_table.accumulates, 1);

  // Experience goods: 15 on the main table, none in the jackpot stage.
  control.CollectCoin({7003, {}});
  // 1 for the coin bag, 1 for the coin and 15 from the experience goods make 17.
  EXPECT_EQ(m_model.Exp(), 17);
  m_model.SetIsInJacketScene(true);
  // In the jackpot stage the chance is a fixed 0.5 whatever the combo was, and after leaving it
  // starts again from 0.
  EXPECT_EQ(m_model.FallPercentChance(), 0.5f);
  control.CollectCoin({7003, {}});
  EXPECT_EQ(m_model.Exp(), 17);
  m_model.SetIsInJacketScene(false);
  // The playfield is told of both changes of stage, in order.
  EXPECT_EQ(m_table.stages, (std::vector<bool>{true, false}));
  EXPECT_EQ(m_model.FallPercentChance(), 0.0f);

  // Two jackpot tokens with nothing armed: the first arms, the second waits.
  control.CollectCoin({19001, {}});
  control.CollectCoin({19001, {}});
  EXPECT_TRUE(PlayerPrefsMgr::Instance().JackpotActive());
  // The token that armed the jackpot is not counted; only the waiting one is.
  EXPECT_EQ(m_model.JackpotCoinNum(), 1);

  control.CollectCoin({9001, {}});
  EXPECT_EQ(GoodsManager::Instance().GetGoodsNumByGoodsId(9001), 1);
  control.CollectCoin({4001, {}});
  EXPECT_EQ(m_model.WallTimes(), 1);
  control.CollectCoin({3001, {}});
  // Collecting a 3001 leaves the shake recorder at 0, so the payout itself does not shake the
  // table.
  EXPECT_EQ(m_table.shakes, 0);
}

// Goes from level 3 to level 6 in one step. The rewards of levels 4 and 5 are paid without a
// dialog; that of level 6 waits for its dialog and is saved meanwhile, so that quitting does not
// lose it.
TEST_F(Rules, level_jump_pays_skipped_levels_and_keeps_the_target_reward_pending) {
  GameControl& control = GameControl::Instance();
  PlayerPrefsMgr::Instance().SetLevel(3);
  PlayerPrefsMgr::Instance().SetExp(20);
  // 55 experience reaches level 6, which needs 50, but not level 7, which needs 60.
  m_model.SetExp(55);
  control.TryOpenLevelUpView(m_model.Exp());
  EXPECT_EQ(m_model.Level(), 6);
  EXPECT_EQ(m_model.CoinCount(), 90);  // level 4 coins paid at once
  // One spawn group per skipped level: the two bills of level 4, then the piece of level 5. The 50
  // coins of level 4 go to the balance and are not spawned.
  ASSERT_EQ(m_table.groups.size(), 2u);
  EXPECT_EQ(m_table.groups[0], (std::vector<int>{2001, 2001}));
  EXPECT_EQ(m_table.groups[1], (std::vector<int>{9001}));
  EXPECT_EQ(PlayerPrefsMgr::Instance().PendingLevelReward(), "[6]");
  // Each level reached is uploaded in ascending order; level 5 also sends an event of its own
  // through the second channel.
  const std::vector<std::string> expected = {"tollex_level_up:4", "tollex_level_up:5", "af:tollex_level_5",
                                             "tollex_level_up:6"};
  EXPECT_EQ(m_services.events, expected);

  // Quit before the dialog closed: the next game entry pays level 6 once.
  control.OnGameEnter();
  // The entry spawns the wall prop of level 6 from the saved list. The old dialog's callback is
  // still held here, and calling it must find that list empty.
  ASSERT_EQ(m_table.groups.size(), 3u);
  EXPECT_EQ(m_table.groups[2], (std::vector<int>{4001}));
  ASSERT_TRUE(m_services.levelDialogClose);
  m_services.levelDialogClose();  // a late close pays nothing twice
  EXPECT_EQ(m_table.groups.size(), 3u);
  EXPECT_EQ(PlayerPrefsMgr::Instance().PendingLevelReward(), "");

  // 70 experience is exactly the need of level 8. Levels 7 and 8 have no reward, and the saved
  // list still has to be empty after the close.
  m_model.SetExp(70);
  control.TryOpenLevelUpView(m_model.Exp());
  EXPECT_EQ(m_model.Level(), 8);
  m_services.levelDialogClose();
  EXPECT_EQ(PlayerPrefsMgr::Instance().PendingLevelReward(), "");
}

// Game entry's screens, in the order the player meets them: the offer or the subscriber's reward, then
// (first entry only) the help dialog once that one is done.
struct EntryServices : RecordingServices {
  bool offerSwitch = false;
  std::pair<int, int> adSwitch{3, 90};
  std::vector<std::string> opened;
  engine::Promise<> pending;  // the promise of the last offer or reward opened
  std::pair<int, int> AdSwitch() override { return adSwitch; }
  bool SubscribeOfferAtEntry() override { return offerSwitch; }
  // The promise is kept, not resolved, so the test can look at the screens while the offer is
  // still open.
  void OpenSubscribeOffer(engine::Promise<> promise, const std::string& entrance, bool hasTry,
                          engine::Promise<>) override {
    opened.push_back("offer:" + entrance + (hasTry ? "/try" : ""));
    pending = promise;
  }
  void OpenSubRewardDialog(engine::Promise<> promise) override {
    opened.push_back("reward");
    pending = promise;
  }
  void OpenHelpDialog() override { opened.push_back("help"); }
};

TEST_F(Rules, game_entry_takes_the_ad_switch_and_opens_the_offer_or_reward_then_help_on_the_first_entry) {
  struct Case {
    bool offerSwitch;
    SubscribeState state;
    bool rewarded;
    bool first;
    std::vector<std::string> before, after;  // opened before and after the pending promise resolves
  };
  using V = std::vector<std::string>;
  // The daily reward of a subscriber takes the place of the offer, even with the switch on. Once
  // it has been taken, neither opens, and on a first entry help comes straight away.
  const std::vector<Case> cases = {
      {true, SubscribeState::None, false, true, {"offer:loading"}, {"offer:loading", "help"}},
      {true, SubscribeState::PastSubscribed, false, false, {"offer:loading"}, {"offer:loading"}},
      {true, SubscribeState::Subscribed, false, true, {"reward"}, {"reward", "help"}},
      {false, SubscribeState::Subscribed, false, false, {"reward"}, {"reward"}},
      {true, SubscribeState::Subscribed, true, true, {"help"}, {"help"}},
      {false, SubscribeState::None, false, true, {"help"}, {"help"}},
      {false, SubscribeState::None, false, false, V{}, V{}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // Each case needs its own fresh save. The entry flag has to be written before Init, which
    // reads it once and then clears it.
    PlayerPrefsMgr::Instance().ResetMemory();
    GameTimeMgr::Instance().Reset();
    if (!c.first) PlayerPrefsMgr::Instance().SetFirstEnterGame(false);
    GameTimeMgr::Instance().Init();
    m_model.SetSubscribeState(c.state);
    // Has to come after Init: on an empty save the daily reset runs inside Init and sets this flag
    // back to false.
    m_model.SetSubscribeDailyRewarded(c.rewarded);
    EntryServices entry;
    entry.offerSwitch = c.offerSwitch;
    GameServices::Set(&entry);
    GameControl::Instance().OnGameEnter();
    EXPECT_EQ(entry.opened, c.before) << "case " << i;
    EXPECT_EQ(entry.dailyChains, 1) << "case " << i << ": the daily dialogs are still offered";
    // Where no screen was opened this resolves an unused promise, and the list has to stay as it
    // was.
    entry.pending.Resolve();
    EXPECT_EQ(entry.opened, c.after) << "case " << i;
    // The pair from the ad switch lands in the model: 3 as the level condition and 90 as the
    // second number.
    EXPECT_EQ(m_model.OpenAdLvCondition(), 3) << "case " << i;
    EXPECT_EQ(m_model.SecondAd(), 90) << "case " << i;
    // entry ends with this loop pass, so the fixture's services go back in before that.
    GameServices::Set(&m_services);
  }
}

TEST_F(Rules, first_box_gives_a_wall_prop_then_boxes_draw) {
  // The first box gives a wall prop although the box group holds only bills; from the second box
  // on the group's row decides.
  auto first = m_model.RandomBoxReward(ConfVar::boxGroup);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->goodsId, 4001);
  EXPECT_EQ(first->goodsNum, 1);
  auto second = m_model.RandomBoxReward(ConfVar::boxGroup);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->goodsId, 2001);
  EXPECT_EQ(second->goodsNum, 3);
  GameControl::Instance().SpawnBoxReward(second, true);
  ASSERT_EQ(m_table.groups.size(), 1u);
  // The reward is 3 bills and the flag doubles it, so 6 pieces are spawned in one group.
  EXPECT_EQ(m_table.groups[0].size(), 6u);
  EXPECT_FALSE(m_model.RandomBoxReward(77));  // nothing drawable: no reward
  // An empty reward adds no spawn group, so the count stays at 1.
  GameControl::Instance().SpawnBoxReward(std::nullopt, false);
  EXPECT_EQ(m_table.groups.size(), 1u);
}

// Where a floating-point boost would truncate one below the exact percentage, and the plain cases around
// them: the rules' rows and the table's own rows draw with the same integer rule.
TEST_F(Rules, every_draw_weighs_and_counts_a_boosted_row_with_one_integer_rule) {
  struct Case {
    int module, bonus, weight, goodsNum, weighs, counts;
  };
  // The module decides what the bonus does. For 700, 400, 800 and 900 it is a percentage on the
  // weight: 25 * 116 / 100 = 29. For 1000 it is added to the count, 20 + 13 = 33, and the weight
  // stays. Module 0 takes no bonus even though one is set for it.
  const Case cases[] = {
      {700, 13, 100, 1, 113, 1}, {400, 15, 200, 1, 230, 1},   {800, 16, 25, 1, 29, 1},
      {900, 57, 100, 1, 157, 1}, {700, 36, 1000, 1, 1360, 1}, {700, 20, 50, 1, 60, 1},
      {700, 0, 100, 1, 100, 1},  {0, 13, 100, 1, 100, 1},     {1000, 13, 100, 20, 100, 33},
      {1000, 0, 7, 20, 7, 20},
  };
  for (const Case& c : cases) {
    // Replaces the whole map, so no bonus from an earlier case is left over.
    m_services.attrs = {{c.module, c.bonus}};
    const LotteryRow rulesRow{1, 1, 2001, c.goodsNum, 0, c.module, c.weight};
    // The same row is built a second time as a one-row table, so that the table's own methods can
    // be asked the same question as the model.
    Common::GameCore::ConfigMgr tables(Common::GameCore::ConfigMgr::InMemoryLoader(
        {{"LotteryGroupCfg", nlohmann::json::array({{{"key", 1},
                                                     {"group", 1},
                                                     {"goodsId", 2001},
                                                     {"goodsNum", c.goodsNum},
                                                     {"module", c.module},
                                                     {"weight", c.weight}}})
                                 .dump()}}));
    const auto* tableRow = tables.GetConfig<Pellora::Data::LotteryGroupCfg>(1);
    ASSERT_NE(tableRow, nullptr);
    const std::string at = std::to_string(c.bonus) + " % on " + std::to_string(c.weight);
    // Both sides are asked with the same player facts; a difference would mean that one of the two
    // rules was changed alone.
    EXPECT_EQ(m_model.LotteryWeight(rulesRow), c.weighs) << at;
    EXPECT_EQ(tableRow->WeightFor(m_model.Facts()), c.weighs) << at;
    EXPECT_EQ(m_model.LotteryGoodsNum(rulesRow), c.counts) << at;
    EXPECT_EQ(tableRow->GoodsNumFor(m_model.Facts()), c.counts) << at;
  }
}

TEST_F(Rules, lottery_weights_follow_level_subscription_and_boosts) {
  // Row 3 has 10 in its gate column: it weighs 0 for a fresh player at level 1 and its full 4 once
  // the player subscribes.
  const LotteryRow gated = *GameData::Instance().LotteryByKey(3);
  EXPECT_EQ(m_model.LotteryWeight(gated), 0);
  m_model.SetSubscribeState(SubscribeState::Subscribed);
  EXPECT_EQ(m_model.LotteryWeight(gated), 4);  // pieces stay drawable for subscribers
  m_services.attrs[700] = 20;
  // A weight of 50 with 20 percent on module 700 gives 60.
  EXPECT_EQ(m_model.LotteryWeight(*GameData::Instance().LotteryByKey(4)), 60);
}

TEST_F(Rules, goods_bag_merges_removes_and_writes_an_empty_bag_as_empty) {
  GoodsManager& bag = GoodsManager::Instance();
  // Reading first marks the bag as loaded; without it the later save of an empty bag would write
  // nothing.
  bag.ReadBagInfosByPrefs();
  bag.AddGoods2BagList(1001, 5);
  bag.AddGoods2BagList(1001, 5);
  ASSERT_EQ(bag.Bag().size(), 1u);
  EXPECT_EQ(bag.GetGoodsNumByGoodsId(1001), 10);
  bag.AddGoods2BagList(424242, 1);  // no goods row
  EXPECT_EQ(bag.Bag().size(), 1u);
  bag.AddGoods2BagList(9001, 2);
  // Taking 3 of 2 pieces removes the entry, so the saved text below lists only the coins. Removing
  // a 2001 that the bag does not hold changes nothing.
  bag.RemoveGoodsByBagList(9001, 3);
  EXPECT_EQ(bag.GetGoodsNumByGoodsId(9001), 0);
  bag.RemoveGoodsByBagList(2001, 1);
  bag.SaveBagInfos2Prefs();
  EXPECT_EQ(PlayerPrefsMgr::Instance().BagGoodsInfo(), R"([{"GoodsId":1001,"GoodsNum":10,"GoodsType":1}])");
  bag.RemoveGoodsByBagList(1001, 10);
  bag.SaveBagInfos2Prefs();
  EXPECT_EQ(PlayerPrefsMgr::Instance().BagGoodsInfo(), "");
  // Clear also forgets that the bag was read, so the next read goes to the stored text as in a new
  // process.
  bag.Clear();
  bag.ReadBagInfosByPrefs();
  EXPECT_TRUE(bag.Bag().empty());  // spent pieces never come back

  // First entry: coins added before the read overwrite the stored record.
  PlayerPrefsMgr::Instance().SetBagGoodsInfo(R"([{"GoodsId":9001,"GoodsNum":4,"GoodsType":9}])");
  bag.Clear();
  bag.AddGoods2BagList(1001, 40);
  bag.ReadBagInfosByPrefs();
  EXPECT_EQ(PlayerPrefsMgr::Instance().BagGoodsInfo(), R"([{"GoodsId":1001,"GoodsNum":40,"GoodsType":1}])");
  // Type 9 is the first layer, as the type less 8 gives the number.
  EXPECT_EQ(bag.GetGoodsNameByGoodsId(9001), "collect_layer1");
  EXPECT_EQ(bag.GetGoodsNameByGoodsId(2001), "2001");
  // The virtual id resolves to 9001, the only goods in its group, so the result does not depend on
  // the seed.
  EXPECT_EQ(bag.GetIdWithVirtual(200000), 9001);

  // A broken record reads as an empty bag.
  PlayerPrefsMgr::Instance().SetBagGoodsInfo("[{oops");
  bag.Clear();
  bag.ReadBagInfosByPrefs();
  EXPECT_TRUE(bag.Bag().empty());
}

// One clock is moved through a list of moments, forward and back. The expected resets are running
// totals, so each row depends on those before it.
TEST_F(Rules, daily_reset_across_midnight_days_and_a_clock_set_back) {
  GameTimeMgr& clocks = GameTimeMgr::Instance();
  m_now = TimeUtil::FromCivil(2026, 3, 10, 23, 50);
  clocks.Init();  // first run: the reset runs at once
  EXPECT_TRUE(clocks.FirstEnterGame());
  EXPECT_EQ(m_services.clearedTasks, 1);
  // The first entry has set the jackpot counter to 0, which brings the value down from the default
  // 10.
  EXPECT_EQ(m_model.FULL_ENERGY(), 3);

  struct Step {
    DateTime at;
    int resets;
  };
  // After the reset at 00:10 the stored moment is that day's midnight. The clock set back lies a
  // day and a half before it, which counts as -1 day and does nothing, and the later return to the
  // same day counts as 0. Three days on, the difference is 3 and the callback runs once.
  const Step steps[] = {
      {TimeUtil::FromCivil(2026, 3, 10, 23, 59), 1},  // same day
      {TimeUtil::FromCivil(2026, 3, 11, 0, 10), 2},   // across midnight
      {TimeUtil::FromCivil(2026, 3, 11, 23, 0), 2},
      {TimeUtil::FromCivil(2026, 3, 9, 12, 0), 2},    // clock set back
      {TimeUtil::FromCivil(2026, 3, 11, 23, 59), 2},  // back to normal, same day
      {TimeUtil::FromCivil(2026, 3, 14, 8, 0), 3},    // three days closed: one reset
      {TimeUtil::FromCivil(2026, 3, 14, 20, 0), 3},
  };
  for (const Step& step : steps) {
    m_now = step.at;
    clocks.ExecuteEvent();
    EXPECT_EQ(m_services.clearedTasks, step.resets) << TimeUtil::Format(step.at);
  }
  // Counted from the midnight of the first day, the last step is 4 days and 20 hours later, which
  // gives 4.
  EXPECT_EQ(PlayerPrefsMgr::Instance().DaysAfterFirstEnter(), 4);

  // A later process: not a first entry, the stored moment carries over, game time drives the steps.
  clocks.Reset();
  // Reset dropped the events but not the preferences, so the new events take up the stored moment
  // and no first run follows.
  clocks.Init();
  EXPECT_FALSE(clocks.FirstEnterGame());
  EXPECT_EQ(m_services.clearedTasks, 3);
  PlayerPrefsMgr::Instance().SetFreeTranslateTimes(false);  // today's flip used: the reset gives it back
  m_now = TimeUtil::FromCivil(2026, 3, 15, 0, 0, 1);
  // Midnight has passed, but half a second of game time does not fill a step; with 0.6 more the
  // sum is 1.1 and one step runs.
  clocks.Update(0.5);
  EXPECT_EQ(m_services.clearedTasks, 3);
  clocks.Update(0.6);
  EXPECT_EQ(m_services.clearedTasks, 4);
  EXPECT_TRUE(PlayerPrefsMgr::Instance().FreeTranslateTimes());
}

// The service's time is universal; once synced the game clock must still be local wall time, so the daily
// reset falls at local midnight in any zone and the clock does not jump at the sync.
TEST_F(Rules, a_network_time_sync_keeps_the_daily_reset_at_local_midnight_in_tokyo) {
  const char* zone = std::getenv("TZ");
  // Copied because setenv may invalidate the text getenv returned; afterwards zone serves only to
  // tell whether the variable was set.
  const std::string saved = zone ? zone : "";
  setenv("TZ", "Asia/Tokyo", 1);
  tzset();
  TimeMgr& clock = TimeMgr::Instance();
  // Stands for the running time in seconds. After the sync the test moves this value, not m_now,
  // to let time pass.
  double real = 100;
  clock.SetRealTimeSource([&] { return real; });
  // 2026-03-10 23:50 in Tokyo is 14:50 UTC.
  const std::int64_t unixMs = TimeUtil::FromCivil(2026, 3, 10, 14, 50);
  m_now = TimeUtil::LocalOf(unixMs);
  ASSERT_EQ(m_now, TimeUtil::FromCivil(2026, 3, 10, 23, 50));
  GameTimeMgr& clocks = GameTimeMgr::Instance();
  // Entry comes before the sync, so the stored moment was taken from the device clock and has to
  // stay valid on the network clock.
  clocks.Init();
  EXPECT_EQ(m_services.clearedTasks, 1);

  clock.SetUseNetTime(true);
  clock.SyncUniversalTime(unixMs + 60 * 1000);  // the service's clock is a minute ahead
  EXPECT_EQ(TimeUtil::Format(clock.NowTime()), "2026-03-10 23:51:00")
      << "the sync moved the clock off local time";
  real += 8 * 60;  // 23:59
  clocks.ExecuteEvent();
  EXPECT_EQ(m_services.clearedTasks, 1);
  real += 2 * 60;  // 00:01 local, 15:01 UTC
  clocks.ExecuteEvent();
  EXPECT_EQ(m_services.clearedTasks, 2) << "no reset at local midnight";
  // Local 14:01 is 05:01 UTC of the next universal day. A clock left on universal time would have
  // reset again by now.
  real += 14 * 3600;  // 14:01 local, past 09:00 where the universal date changes: no second reset
  clocks.ExecuteEvent();
  EXPECT_EQ(m_services.clearedTasks, 2);

  // The time manager outlives this test, so network time is switched off and the source, which
  // refers to the local variable real, is removed. Then the zone is put back as it was, or unset
  // if there was none.
  clock.SetUseNetTime(false);
  clock.SetRealTimeSource({});
  if (zone)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST_F(Rules, shuffle_and_range_group) {
  std::vector<int> list = {1, 2, 3, 4, 5, 6};
  // Only positions 1 to 4 may move. The order inside is random, so the middle is sorted before it
  // is compared; that shows no element was lost or doubled.
  GameModel::RandomList(list, 1, 4);
  EXPECT_EQ(list.front(), 1);
  EXPECT_EQ(list.back(), 6);
  std::vector<int> sorted(list.begin() + 1, list.end() - 1);
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<int>{2, 3, 4, 5}));
  // Group 9 holds two goods and group 8 just one, which separates the rule against repeats from
  // its exception.
  ASSERT_TRUE(UseRulesTables(kGlobal, 10,
                             nlohmann::json::array({game_test::LotteryColumns(1, 9, 6001, 1, 0, 0, 1),
                                                    game_test::LotteryColumns(2, 9, 4001, 1, 0, 0, 1),
                                                    game_test::LotteryColumns(3, 8, 5001, 1, 0, 0, 1)})));
  int last = -1;
  for (int i = 0; i < 20; ++i) {
    const std::optional<LotteryRow> row = m_model.RangeGroup(9);
    ASSERT_TRUE(row);
    // With two goods and no immediate repeat the draws have to alternate. The starting -1 matches
    // no goods id, so the first draw is free.
    EXPECT_NE(row->goodsId, last);
    last = row->goodsId;
  }
  EXPECT_EQ(m_model.RangeGroup(8)->goodsId, 5001);
  EXPECT_EQ(m_model.RangeGroup(8)->goodsId, 5001);  // a single-goods group repeats
  // A group without rows gives no result.
  EXPECT_FALSE(m_model.RangeGroup(99));
}
