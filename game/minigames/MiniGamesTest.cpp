// The mini-games played through their controls on the shipped tables (or small tables that pin one
// outcome), with cash going to the stand-in lottery service over HTTPS.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "common/gamecore/config/ConfigMgr.h"
#include "common/tablerandom/RandomMgr.h"
#include "engine/core/Engine.h"
#include "game/cash/LuckyControl.h"
#include "game/minigames/LuckyWheel.h"
#include "game/minigames/RewardDialogs.h"
#include "game/minigames/ScratchCard.h"
#include "game/minigames/TranslateModel.h"
#include "game/minigames/slot/SlotModel.h"
#include "game/platform/MenuControl.h"
#include "game/rules/GameData.h"
#include "game/rules/GameModel.h"
#include "game/rules/GameServices.h"
#include "game/rules/GameTimeMgr.h"
#include "game/rules/GoodsManager.h"
#include "game/store/PlayerPrefsMgr.h"
#include "services/ServiceTestKit.h"
#include "tests/GameTestKit.h"

namespace Game {
namespace {

using game_test::RecordingTable;

using Common::GameCore::ConfigMgr;
using Pellora::Data::WheelRewardCfg;

std::string DataDir() {
  return (Services::TestKit::SourceDir() / "assets" / "data").string();
}
// A file that cannot be opened gives an empty string here rather than an error, so a wrong table
// name shows up later, when the config is read.
std::string ReadTable(const std::string& name) {
  std::ifstream in(DataDir() + "/" + name + ".json");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The rest of the game as the mini-games see it. Cash goes to `cash` when set (the real cash control).
struct FakeServices : MiniGameServices {
  std::vector<std::string> events, toasts, videos;
  std::vector<int> sounds, menus;
  // The answer given to video requests. WatchVideo replies before it returns, so a test can check
  // the effect of a click on the next line.
  bool videoOk = true;
  int slotsOpened = 0, scratchOpened = 0, jackpots = 0;
  std::function<void()> heldFlight;  // set: flights wait for the test
  // While set, Fly stores its callback in heldFlight instead of running it. There is room for one
  // callback, so a second held flight would replace the first.
  bool holdFlights = false;
  // Null means that cash requests are refused. MiniGameCash points it at a real control, which it
  // owns and detaches again in TearDown.
  LuckyControl* cash = nullptr;
  int cashRequests = 0;

  void Upload(const std::string& e, const std::string& entrance, const std::string& tab) override {
    // The three parts are joined with slashes even when the last is empty, so a click without a
    // tab is looked up as "coin_wheel_click/spin/".
    events.push_back(e + "/" + entrance + "/" + tab);
  }
  void CustomAdd(double amount, std::function<void(bool)> done) override {
    // Counted before the outcome is known, so refused requests are included. The scratch card test
    // uses this to prove one request per cash card.
    ++cashRequests;
    if (cash) return cash->CustomAdd(amount, std::move(done), false);
    done(false);
  }
  void WatchVideo(const std::string& entrance, std::function<void(bool)> done) override {
    videos.push_back(entrance);
    done(videoOk);
  }
  void ShowToast(const std::string& key) override { toasts.push_back(key); }
  void PlaySound(int id) override { sounds.push_back(id); }
  void Fly(const std::string&, std::function<void()> done) override {
    if (holdFlights)
      heldFlight = std::move(done);
    else
      done();
  }
  void OpenMenu(int id) override { menus.push_back(id); }
  void OpenSlot() override { ++slotsOpened; }
  void OpenScratch() override { ++scratchOpened; }
  void PlayJackpotAnimation() override { ++jackpots; }
  bool Sent(const std::string& e) const { return std::find(events.begin(), events.end(), e) != events.end(); }
};

class MiniGames : public ::testing::Test {
 protected:
  // Some table-driven tests call this again for each case to start from a fresh player. It does
  // not clear what m_services and m_table have recorded, so those tests empty the lists they
  // compare themselves.
  void SetUp() override {
    game_test::FreshPlayer();
    // A fixed seed makes the draws repeat from run to run, which keeps the frequency checks and
    // the "at least one of these turned up" checks stable.
    Common::TableRandom::GameRandom::Instance().Seed(7);
    // The loader must be in place before GameData reads its config on the next line.
    UseTables({});
    ASSERT_TRUE(GameData::Instance().LoadFromConfig());
    GameServices::SetPlayfield(&m_table);
    MiniGameServices::Set(&m_services);
    // The controls and models are singletons that outlive the fixture, so a screen left open or a
    // card left unlocked by one test would otherwise leak into the next.
    LuckyWheelControl::Instance().Reset();
    SlotControl::Instance().Reset();
    ScratchCardControl::Instance().Reset();
    TranslateCardControl::Instance().Reset();
    TranslateModel::Instance().Reset();
    ScratchCardModel::Instance().ClearDropReward();
  }
  void TearDown() override {
    // Both globals point at members of this fixture, which are about to be destroyed.
    MiniGameServices::Set(nullptr);
    GameServices::SetPlayfield(nullptr);
  }
  // The shipped mini-game tables, with some replaced by the given texts.
  void UseTables(std::map<std::string, std::string> replaced) {
    // Built from the shipped files on each call, so a replacement made by an earlier call does not
    // carry over unless it is passed again.
    std::map<std::string, std::string> tables;
    for (const char* name : {"WheelCfg", "WheelRewardCfg", "SlotRewardCfg", "GoodsCfg", "MessageCfg",
                             "GlobalCfg", "LotteryGroupCfg", "LevelUpCfg"})
      tables[name] = ReadTable(name);
    for (auto& [name, text] : replaced) tables[name] = text;
    ConfigMgr::Instance().SetTextLoader(ConfigMgr::InMemoryLoader(tables));
    // The wheel and slot models are re-read here, but GameData is not. Tests that replace
    // LotteryGroupCfg therefore call LoadFromConfig themselves afterwards.
    LuckyWheelModel::Instance().ReadConfig();
    SlotModel::Instance().Reload();
  }
  void Frames(float seconds, float dt = 1.0f / 60) {
    // Advances the mini-games in fixed steps without an engine loop. The last step may pass the
    // requested time by up to one dt, so the waits in the tests keep a margin around the moment
    // they check.
    for (float t = 0; t < seconds; t += dt) UpdateMiniGames(dt);
  }
  GameModel& m_model = GameModel::Instance();
  RecordingTable m_table;
  FakeServices m_services;
};

// Frequencies of `draws` keyed outcomes against weights: each within 4 standard deviations.
void ExpectFollowsWeights(const std::map<int, int>& seen, const std::map<int, int>& weights, int draws) {
  // For weight w out of a total W the expected count is draws * w / W, with a binomial standard
  // deviation. With 40000 draws and a share of 0.1 that is 4000 with a deviation of 60, so counts
  // within 241 pass.
  double total = 0;
  for (auto [key, w] : weights) total += w;
  for (auto [key, w] : weights) {
    const double p = w / total;
    const double sigma = std::sqrt(draws * p * (1 - p));
    const auto it = seen.find(key);
    // An outcome that was not drawn has no map entry and is compared as zero, so a missing but
    // likely outcome fails too.
    const int n = it == seen.end() ? 0 : it->second;
    EXPECT_NEAR(n, draws * p, 4 * sigma + 1) << "outcome " << key;
  }
  // The other direction: an outcome that was drawn must have a weight at all.
  for (auto [key, n] : seen) EXPECT_TRUE(weights.count(key)) << "unexpected outcome " << key;
}

// ---- Lucky wheel ----

TEST_F(MiniGames, wheel_outcomes_follow_their_weights) {
  const int draws = 40000;
  std::map<int, int> seen, weights;
  for (const auto& row : LuckyWheelModel::Instance().RewardInfo()) weights[row.Key()] = row.Weight();
  for (int i = 0; i < draws; ++i) ++seen[LuckyWheelModel::Instance().GetReward()->Key()];
  ExpectFollowsWeights(seen, weights, draws);
}

TEST_F(MiniGames, ring_motion_turns_exactly_the_planned_angle) {
  // Slot 0 to slot 0: 1080 degrees in 1.5 s up, 0.5 s cruise, 1.5 s down.
  TurnSate turn;
  // Ramping at 360 degrees per second squared up to 540 takes 1.5 s and covers 405 degrees. The
  // cruise adds 540 * 0.5 = 270 and the ramp down another 405, which makes 1080.
  turn.Start(540, 360, 0.5f);
  double t = 0;
  while (!turn.Update(1.0f / 60)) t += 1.0 / 60;
  EXPECT_NEAR(turn.GetAngle(), 1080, 0.01);
  // The loop does not count the update that finishes the turn, so the measured time may be one
  // frame off the planned 3.5 s.
  EXPECT_NEAR(t, 3.5, 1.0 / 60 + 1e-6);
}

// The angle a ring's rotation has modulo 360, in [0, 360).
float Mod360(float angle) {
  const float m = std::fmod(angle, 360.0f);
  // fmod keeps the sign of its argument, so -45 comes back as -45 and is lifted to 315.
  return m < 0 ? m + 360 : m;
}

TEST_F(MiniGames, spins_stop_on_the_drawn_slots_and_both_rings_stop_together) {
  LuckyWheelControl& wheel = LuckyWheelControl::Instance();
  // Thirty spins are made from forty tickets, so the ten left at the end prove that one ticket is
  // taken per spin.
  m_model.SetLuckyWheelNum(40);
  wheel.OpenWithPromise();
  const float per = wheel.AnglePerItem();
  // 45 degrees per item means eight slots on a ring.
  ASSERT_FLOAT_EQ(per, 45);
  const auto& slots = LuckyWheelModel::Instance().WheelInfo();
  for (int spin = 0; spin < 30; ++spin) {
    const float innerStart = wheel.MasterRotation(), outerStart = wheel.SlaveRotation();
    wheel.OnSpinClick();
    ASSERT_TRUE(wheel.isTurning);
    const int to = wheel.masterIndex;
    float t = 0;
    // The ten second bound ends the loop if a ring fails to stop. The time check below then
    // reports it instead of the test hanging.
    while (wheel.isTurning && t < 10) {
      wheel.Update(1.0f / 60);
      t += 1.0f / 60;
    }
    // Three to four turns clockwise for the inner ring, more than three counter-clockwise for the outer,
    // ending where the snap puts them.
    const float inner = wheel.masterTurn.GetAngle(), outer = wheel.slaveTurn.GetAngle();
    EXPECT_GE(inner, 1080 - 0.05);
    EXPECT_LT(inner, 1440);
    EXPECT_GT(outer, 1080);
    EXPECT_LE(outer, 1440 + 0.05);
    // The inner ring turns towards smaller angles and the outer one towards larger, hence the
    // opposite signs. The added 0.01 keeps a tiny rounding error below zero from wrapping to
    // almost 360 while the other side stays near 0.
    EXPECT_NEAR(Mod360(innerStart - inner + 0.01f), Mod360(per * to + 0.01f), 0.05);
    EXPECT_NEAR(Mod360(outerStart + outer + 0.01f), Mod360(per * wheel.slaveIndex + 0.01f), 0.1);
    // The two ramps take 3 s and cover 810 degrees, and the rest runs at 540 per second. So t = 3
    // + (inner - 810) / 540, which is inner / 540 + 1.5.
    EXPECT_NEAR(t, inner / 540 + 1.5f, 2.0f / 60);
    EXPECT_NEAR(wheel.slaveTurn.innerSpeed, 0, 25);  // the outer ring is at rest too
    EXPECT_FLOAT_EQ(wheel.MasterRotation(), per * to);
    EXPECT_FLOAT_EQ(wheel.SlaveRotation(), per * wheel.slaveIndex);
    // The icon and the number shown are the outcome's.
    ASSERT_TRUE(wheel.hasUnCollect);
    const std::string reward = m_services.events[m_services.events.size() - 2];  // before the click event
    EXPECT_EQ(reward, "coin_wheel_reward/" + SpinRewardTab(wheel.ShownKind()) +
                          std::to_string(slots[static_cast<std::size_t>(wheel.slaveIndex)].Count()) + "/");
    wheel.OnCollectClick();
    // Time for what the collect started on the timeline to finish before the next spin is pressed.
    Frames(0.7f);
  }
  EXPECT_EQ(m_model.LuckyWheelNum(), 10);
}

TEST_F(MiniGames, from_slot_three_to_slot_one_the_inner_ring_turns_1170_degrees) {
  // Boxes sit only on slot 1.
  UseTables({{"WheelRewardCfg", R"([{"key":1,"type":2,"count":1,"weight":1}])"}});
  LuckyWheelControl& wheel = LuckyWheelControl::Instance();
  wheel.OpenWithPromise();
  // Starts the inner ring from slot 3, which lies at 3 * 45 = 135 degrees.
  wheel.masterIndex = 3;
  wheel.OnSpinClick();
  ASSERT_EQ(wheel.masterIndex, 1);
  float t = 0;
  while (wheel.isTurning) {
    wheel.Update(1.0f / 60);
    t += 1.0f / 60;
  }
  // From 135 back to 45 degrees is 90, plus three full turns: 1080 + 90 = 1170. As a check, 135 -
  // 1170 = -1035, which is 45 modulo 360.
  EXPECT_NEAR(wheel.masterTurn.GetAngle(), 1170, 0.05);
  EXPECT_NEAR(t, 1170.0f / 540 + 1.5f, 1.0f / 60 + 1e-4);
  EXPECT_FLOAT_EQ(wheel.MasterRotation(), 45);
}

TEST_F(MiniGames, a_ticket_is_never_taken_for_a_spin_that_cannot_run) {
  // 7 coins are printed on no slot.
  UseTables({{"WheelRewardCfg", R"([{"key":1,"type":1,"count":7,"weight":1}])"}});
  LuckyWheelControl& wheel = LuckyWheelControl::Instance();
  m_model.SetLuckyWheelNum(2);
  wheel.OpenWithPromise();
  // With no slot to stop on, the spin has to give up before it takes the ticket and before it
  // reports the click. The three checks below cover the motion, the ticket and the event.
  wheel.OnSpinClick();
  EXPECT_FALSE(wheel.isTurning);
  EXPECT_EQ(m_model.LuckyWheelNum(), 2);
  EXPECT_FALSE(m_services.Sent("coin_wheel_click/spin/"));
}

struct WheelCase {
  const char* outcome;  // the only row of the outcome table
  int doubles;          // double presses, each with a watched video
  // Expected change of the two balances over the whole case, not their final values.
  long long coins, bills;
  // Expected goods ids on the table after the screen closes, one per item.
  std::vector<int> dropped;
  std::vector<std::string> toasts;
};

TEST_F(MiniGames, each_wheel_prize_is_paid_once_by_its_kind) {
  // Coins double up to three times: 100 becomes 800, and the fourth press is answered by a toast.
  // The box doubles once, so two presses give two boxes and a toast. The last row has count 2 and
  // drops two items without any doubling.
  const WheelCase cases[] = {
      {R"({"key":1,"type":1,"count":100,"weight":1})", 4, 800, 0, {}, {"toast_double_coin"}},
      {R"({"key":1,"type":1,"count":20,"weight":1})", 0, 20, 0, {}, {}},
      {R"({"key":1,"type":2,"count":1,"weight":1})", 2, 0, 0, {8001, 8001}, {"toast_double_limit"}},
      {R"({"key":1,"type":4,"count":2,"weight":1})", 0, 0, 0, {1002, 1002}, {}},
  };
  for (const WheelCase& c : cases) {
    SCOPED_TRACE(c.outcome);
    // Gives each case a fresh player and reset screens. The recorded toasts and groups belong to
    // the fixture and are cleared by hand below.
    SetUp();
    m_services.toasts.clear();
    m_table.groups.clear();
    UseTables({{"WheelRewardCfg", std::string("[") + c.outcome + "]"}});
    LuckyWheelControl& wheel = LuckyWheelControl::Instance();
    m_model.SetLuckyWheelNum(1);
    const int coins = m_model.CoinCount(), bills = m_model.BillCount();
    OpenLuckyWheel();
    wheel.OnSpinClick();
    // A spin turns less than 1440 degrees and so lasts under 1440 / 540 + 1.5, about 4.2 s. Six
    // seconds is past the stop for whichever slot is drawn.
    Frames(6);
    for (int i = 0; i < c.doubles; ++i) wheel.OnDoubleClick();
    wheel.OnCollectClick();
    Frames(1);
    wheel.OnCollectClick();               // nothing left to collect
    EXPECT_TRUE(m_table.groups.empty());  // goods wait for the screen to close
    wheel.OnBackClick();
    EXPECT_FALSE(wheel.IsShown());
    EXPECT_EQ(m_model.LuckyWheelNum(), 0);
    // The second collect press above would show up here as a doubled change if the pending result
    // were still there.
    EXPECT_EQ(m_model.CoinCount() - coins, c.coins);
    EXPECT_EQ(m_model.BillCount() - bills, c.bills);
    EXPECT_EQ(m_table.Dropped(), c.dropped);
    EXPECT_EQ(m_services.toasts, c.toasts);
    // Closing the screen must also empty the saved list, or the same goods would drop again at the
    // next entry.
    EXPECT_TRUE(LuckyWheelModel::Instance().GetDropList().empty());
  }
}

TEST_F(MiniGames, goods_won_before_a_quit_reach_the_table_at_the_next_entry) {
  UseTables({{"WheelRewardCfg", R"([{"key":1,"type":2,"count":1,"weight":1}])"}});
  m_model.SetLuckyWheelNum(1);
  OpenLuckyWheel();
  LuckyWheelControl::Instance().OnSpinClick();
  Frames(6);
  LuckyWheelControl::Instance().OnCollectClick();
  // The run ends on the wheel screen; the next one starts.
  LuckyWheelControl::Instance().Reset();
  // Stands for an entry at which the table is not ready yet. DropOnTable then returns before it
  // erases the saved list.
  GameServices::SetPlayfield(nullptr);
  DropLeftoverMiniGameGoods();  // no table yet: kept
  GameServices::SetPlayfield(&m_table);
  DropLeftoverMiniGameGoods();
  EXPECT_EQ(m_table.Dropped(), (std::vector<int>{8001}));
  // The call before this one erased the list after the spawn, so this one finds nothing and the
  // count stays at one item.
  DropLeftoverMiniGameGoods();
  EXPECT_EQ(m_table.Dropped().size(), 1u);
}

TEST_F(MiniGames, back_collects_a_pending_result_and_a_failed_video_changes_nothing) {
  UseTables({{"WheelRewardCfg", R"([{"key":1,"type":1,"count":50,"weight":1}])"}});
  LuckyWheelControl& wheel = LuckyWheelControl::Instance();
  m_model.SetLuckyWheelNum(0);
  const int coins = m_model.CoinCount();
  bool closed = false;
  // The callback runs when the screen closes, which lets the test tell an ignored back press from
  // one that worked.
  wheel.OpenWithPromise().Then([&] { closed = true; });
  m_services.videoOk = false;
  wheel.OnSpinClick();  // no ticket: a video, which fails
  EXPECT_FALSE(wheel.isTurning);
  // The failed video must leave the wheel ready, so the same press works once a video succeeds.
  m_services.videoOk = true;
  wheel.OnSpinClick();
  EXPECT_TRUE(wheel.isTurning);
  wheel.OnBackClick();  // ignored while turning
  EXPECT_FALSE(closed);
  Frames(6);
  // The result was not collected by hand. This one press has to pay the 50 coins and close the
  // screen as well.
  wheel.OnBackClick();
  EXPECT_TRUE(closed);
  EXPECT_EQ(m_model.CoinCount() - coins, 50);
  // Both presses found no ticket and asked for a video under the same entrance, the refused one
  // included.
  EXPECT_EQ(m_services.videos, (std::vector<std::string>{"videospin", "videospin"}));
}

TEST_F(MiniGames, the_menu_opens_the_wheel_and_the_engine_frames_drive_it) {
  UseTables({{"WheelRewardCfg", R"([{"key":1,"type":3,"count":1,"weight":1}])"}});
  MenuControl& menu = MenuControl::Instance();
  menu.Clear();
  menu.LoadConfig({{1000, false, 1, 0, "", 0}, {100001, false, 1, 1, "", 1000}});
  // Fixes the player's level at 1 for the menu checks. MenuControl is a singleton, so its rows and
  // this source are removed again at the end of the test.
  menu.SetLevelSource([] { return 1; });
  engine::TestLoop loop;
  // Hooks the mini-games to this loop's engine. From here RunFor moves the wheel and the dialogs,
  // and Frames is not used in this test.
  InstallMiniGames(loop.engine());
  RewardDialog::Instance().Open();
  // This shortcut leads to menu 100001. The wheel has to open through the menu control and the hub
  // has to close behind it.
  RewardDialog::Instance().OnShortcutClick("btn_fortune");
  LuckyWheelControl& wheel = LuckyWheelControl::Instance();
  ASSERT_TRUE(wheel.IsShown());
  EXPECT_FALSE(RewardDialog::Instance().IsShown());
  m_model.SetLuckyWheelNum(1);
  wheel.OnSpinClick();
  loop.RunFor(4);
  ASSERT_TRUE(wheel.hasUnCollect);
  wheel.OnCollectClick();
  EXPECT_TRUE(RewardShowDialog::Instance().IsShown());
  // The goods dialog closes by itself after a second, so 1.1 s is just past it.
  loop.RunFor(1.1);
  EXPECT_FALSE(RewardShowDialog::Instance().IsShown());
  wheel.OnBackClick();
  EXPECT_EQ(m_table.Dropped(), (std::vector<int>{20001}));
  menu.Clear();
  menu.SetLevelSource({});
}

// ---- Slot machine ----

TEST_F(MiniGames, slot_outcomes_follow_their_weights_and_u_of_one_loses) {
  SlotModel& slot = SlotModel::Instance();
  std::map<int, int> weights, seen;
  // Weights are read back from the loaded rows, so the check follows the shipped table when its
  // numbers change.
  for (int key : slot.SlotWeightGroup()) weights[key] = slot.Row(key)->Weight();
  const int draws = 40000;
  for (int i = 0; i < draws; ++i) ++seen[slot.RandomRewardNormal()];
  ExpectFollowsWeights(seen, weights, draws);
  // The ends of the range: a roll of 1.0 lies past the last weight and falls through to the losing
  // row, and 0.0 picks the first row of the group.
  EXPECT_EQ(slot.PickOutcome(1.0), SlotModel::KEY_NONEREWARD);
  EXPECT_EQ(slot.PickOutcome(0.0), slot.SlotWeightGroup().front());
  // The saved count matches the random draws exactly, so the two direct PickOutcome calls above
  // did not add to it.
  EXPECT_EQ(PlayerPrefsMgr::Instance().SlotRandomTimes(), draws);
}

TEST_F(MiniGames, a_slot_loss_never_shows_three_equal_symbols_and_a_win_always_does) {
  // The shipped reels, and reels where a kind is missing from the third reel.
  const std::string gappy = R"([
    {"key":1,"goodsId":0,"weight":90,"group":0,"count":0,"index":0,"type":-1},
    {"key":101,"goodsId":1001,"weight":10,"group":1,"count":5,"index":1,"type":1},
    {"key":102,"goodsId":2001,"weight":0,"group":1,"count":1,"index":2,"type":2},
    {"key":103,"goodsId":1002,"weight":0,"group":1,"count":1,"index":3,"type":0},
    {"key":201,"goodsId":1001,"weight":0,"group":2,"count":5,"index":1,"type":1},
    {"key":202,"goodsId":2001,"weight":0,"group":2,"count":1,"index":2,"type":2},
    {"key":203,"goodsId":1002,"weight":0,"group":2,"count":1,"index":3,"type":0},
    {"key":301,"goodsId":1001,"weight":0,"group":3,"count":5,"index":1,"type":1},
    {"key":302,"goodsId":2001,"weight":0,"group":3,"count":1,"index":2,"type":2}])";
  // In the second table the third reel has no symbol of type 0, so code that picks stops cannot
  // assume that a kind exists on every reel. Its weights are 90 for the loss and 10 for the win.
  for (const std::string& table : {ReadTable("SlotRewardCfg"), gappy}) {
    UseTables({{"SlotRewardCfg", table}});
    SlotModel& slot = SlotModel::Instance();
    int wins = 0, losses = 0;
    for (int i = 0; i < 3000; ++i) {
      const int key = slot.RandomRewardNormal();
      // SetIds turns a drawn row into one stop per reel, and TypeAtIndex turns a stop into the
      // symbol kind shown there. Reels are numbered from 1, while the array of stops starts at 0.
      const auto stops = slot.SetIds(key);
      const int a = slot.TypeAtIndex(1, stops[0]), b = slot.TypeAtIndex(2, stops[1]),
                c = slot.TypeAtIndex(3, stops[2]);
      if (slot.Row(key)->GoodsId() == 0) {
        ++losses;
        EXPECT_FALSE(a == b && b == c) << a;
      } else {
        ++wins;
        // A win has to show the drawn row's own kind three times, not just three equal symbols.
        EXPECT_TRUE(a == slot.Row(key)->Type() && b == a && c == a);
      }
    }
    // Makes sure that both branches really ran. The second table wins about one draw in ten, so
    // some 300 of 3000.
    EXPECT_GT(wins, 100);
    EXPECT_GT(losses, 100);
  }
}

TEST_F(MiniGames, reels_rest_on_the_symbol_their_stop_names) {
  ScrollWheel reel;
  reel.Init(1, 6, 100);
  // Stop 3 plus two full rounds of 6 cells is 15. Stops count from 1 and a cell is 100 high, so
  // the end lies at (15 - 1) * 100 = 1400.
  reel.BeginScroll(3 + 12, [] {});
  EXPECT_FLOAT_EQ(reel.end, 1400);
  bool stopped = false;
  // Were this accepted, the end would move to 98 * 100 = 9800 and the checks on the resting place
  // would fail.
  reel.BeginScroll(99, [] {});  // ignored while scrolling
  for (int i = 0; i < 600 && reel.isBusying; ++i) reel.Update(1.0f / 60);
  stopped = !reel.isBusying;
  EXPECT_TRUE(stopped);
  // 1400 modulo the strip height of 600 leaves 200, shown as -200. That is cell 2 counted from
  // zero, or stop 3 counted from one.
  EXPECT_FLOAT_EQ(reel.ContentY(), -200);
  EXPECT_EQ(reel.ShownCell(), 2);
  // Through the screen: every spin's reels show what the draw decided.
  SlotControl& screen = SlotControl::Instance();
  m_model.SetLuckySlotNum(20);
  OpenSlotMachine();
  SlotModel& slot = SlotModel::Instance();
  for (int spin = 0; spin < 20; ++spin) {
    screen.OnSpinClick();
    ASSERT_TRUE(screen.IsBusying());
    // Half a second in, the reels are still moving, so the back press that follows must be
    // ignored.
    Frames(0.5f);
    screen.OnBackClick();  // ignored while the reels run
    EXPECT_TRUE(screen.IsShown());
    Frames(5);
    ASSERT_FALSE(screen.IsBusying());
    const auto& stops = screen.Stops();
    const auto& reels = screen.Reels();
    std::set<int> shown;
    for (int r = 0; r < 3; ++r) {
      const auto& keys = slot.GetRewardKeysByGroup(r + 1);
      // ShownCell counts from zero and indexes the reel's own row keys directly, while the reel
      // groups count from 1.
      const int kind = slot.Row(keys[static_cast<std::size_t>(reels[r].ShownCell())])->Type();
      EXPECT_EQ(kind, slot.TypeAtIndex(r + 1, stops[static_cast<std::size_t>(r)]));
      shown.insert(kind);
    }
    // One kind in the set means three equal symbols, and that has to coincide with a winning row.
    // A losing row has goods id 0.
    EXPECT_EQ(shown.size() == 1, slot.Row(screen.Reward())->GoodsId() != 0);
  }
  EXPECT_EQ(m_model.LuckySlotNum(), 0);
}

TEST_F(MiniGames, slot_prizes_are_paid_by_goods_and_goods_reach_the_table_on_close) {
  // Builds a table in which row 101 holds the only weight, so the spin surely wins it. Reels 1 and
  // 3 have one symbol, and reel 2 has a second one that is not part of the prize.
  const auto one = [](const char* goods, int count) {
    return std::string(R"([{"key":1,"goodsId":0,"weight":0,"group":0,"count":0,"index":0,"type":-1},)") +
           R"({"key":101,"goodsId":)" + goods + R"(,"weight":1,"group":1,"count":)" + std::to_string(count) +
           R"(,"index":1,"type":0,"collectIndex":1},)" + R"({"key":201,"goodsId":)" + goods +
           R"(,"weight":0,"group":2,"count":1,"index":1,"type":0},)" +
           R"({"key":202,"goodsId":1001,"weight":0,"group":2,"count":1,"index":2,"type":2},)" +
           R"({"key":301,"goodsId":)" + goods + R"(,"weight":0,"group":3,"count":1,"index":1,"type":0}])";
  };
  struct Case {
    std::string table;
    long long coins;
    std::size_t dropped;
    std::string text;  // the prize text after the stop; empty: not checked
  } cases[] = {
      {one("1001", 30), 30, 0, "30 Coins"}, {one("1002", 3), 0, 3, ""}, {one("200000", 2), 0, 2, ""}};
  // The 30 coins go straight to the balance and nothing drops. Goods 1002 with count 3 and 200000
  // with count 2 become three and two separate items on the table.
  for (const Case& c : cases) {
    SetUp();
    m_table.groups.clear();
    UseTables({{"SlotRewardCfg", c.table}});
    m_model.SetLuckySlotNum(1);
    const int coins = m_model.CoinCount();
    OpenSlotMachine();
    SlotControl::Instance().OnSpinClick();
    Frames(6);
    if (!c.text.empty()) {
      EXPECT_EQ(SlotControl::Instance().PrizeText(), c.text);
    }
    EXPECT_EQ(m_model.LuckySlotNum(), 0);
    EXPECT_EQ(m_model.CoinCount() - coins, c.coins);
    // Goods stay queued while the screen is open and reach the table through the back press below.
    EXPECT_TRUE(m_table.groups.empty());
    SlotControl::Instance().OnBackClick();
    const std::vector<int> dropped = m_table.Dropped();
    EXPECT_EQ(dropped.size(), c.dropped);
    // 200000 stands for a collection piece, so the ids that reach the table must be real pieces in
    // that case and must not be pieces in the others.
    const bool pieces = c.table.find("200000") != std::string::npos;
    for (int id : dropped) EXPECT_EQ(GoodsManager::Instance().IsCollectGood(id), pieces) << id;
  }
}

// ---- Scratch cards ----

engine::Image Foil(int w, int h) {
  engine::Image image;
  image.width = w;
  image.height = h;
  // Four bytes per texel, all 255: a fully opaque foil on which a later alpha of 0 can only come
  // from erasing.
  image.pixels.assign(static_cast<std::size_t>(w * h * 4), 255);
  return image;
}

TEST_F(MiniGames, the_foil_opens_on_the_texel_that_passes_the_share_and_never_before) {
  ScratchHandler foil;
  foil.Init(Foil(200, 200), {0, 0, 0, 0});  // a flag of no area never opens the card
  foil.radius = 10;
  std::vector<ScratchState> reported;
  foil.onStateChanged = [&](ScratchState s) { reported.push_back(s); };
  foil.Restore(ScratchState::Untouch);
  foil.OnDragStart({5, 5});
  foil.OnDragEnd({5, 5});  // a tap erases nothing
  EXPECT_EQ(foil.count, 0);
  int lastCount = 0;
  // Rows lie 8 apart and the brush reaches 10 to each side, so neighbouring strokes overlap.
  // Texels erased twice must be counted once for the total to come out right.
  for (int row = 0; row < 200 && foil.State() != ScratchState::Opened; row += 8) {
    // The strokes start and end 20 texels outside the image, which also exercises clipping at its
    // edges.
    foil.OnDragStart({-20, row});
    foil.OnDrag({220, row});
    if (foil.State() != ScratchState::Opened) {
      // The 60 percent share in whole numbers: 60 * 200 * 200 / 100 = 24000 texels may be gone
      // while the card is still closed.
      EXPECT_LE(foil.count * 100, 60 * 200 * 200);
      lastCount = foil.count;
    }
    foil.OnDrag({-20, row});  // back over the same stroke: nothing new
    if (foil.State() != ScratchState::Opened) {
      EXPECT_EQ(foil.count, lastCount);
    }
  }
  ASSERT_EQ(foil.State(), ScratchState::Opened);
  // The count stops on the first texel above 24000, even though the stroke that passed the share
  // would have covered more.
  EXPECT_EQ(foil.count, 24001);
  // Scratched is reported once and not for each stroke, and the Restore call above is not reported
  // at all.
  EXPECT_EQ(reported, (std::vector<ScratchState>{ScratchState::Scratched, ScratchState::Opened}));
  const auto& pixels = foil.Texture()->GetImage().pixels;
  // Opening clears the rest of the foil too. The loop starts at 3 and steps by 4, so it visits the
  // alpha bytes.
  for (std::size_t i = 3; i < pixels.size(); i += 4) ASSERT_EQ(pixels[i], 0);
  foil.OnDrag({100, 100});
  foil.OpenMask();
  EXPECT_EQ(reported.size(), 2u);  // opened once
}

TEST_F(MiniGames, erasing_past_the_flag_share_opens_the_foil) {
  ScratchHandler foil;
  foil.Init(Foil(200, 200), {60, 60, 110, 100});  // 50 × 40
  // A thin brush keeps the erased part small, so that the flag area is what opens the card and not
  // the share of the whole foil.
  foil.radius = 2;
  int opened = 0;
  foil.onStateChanged = [&](ScratchState s) { opened += s == ScratchState::Opened; };
  foil.Restore(ScratchState::Untouch);
  for (int y = 60; y <= 100 && !opened; y += 4) {
    foil.OnDragStart({60, y});
    foil.OnDrag({110, y});
    if (!opened) {
      EXPECT_LE(foil.flagCount, 800);
    }
  }
  EXPECT_EQ(opened, 1);
  // The flag area holds 50 * 40 = 2000 texels and opens above 40 percent of them, so at 801. The
  // total count must still be below the 24001 that would have opened the foil by itself.
  EXPECT_EQ(foil.flagCount, 801);
  EXPECT_LT(foil.count, 24001);
}

TEST_F(MiniGames, a_stroke_covers_its_round_ended_band_and_nothing_else) {
  ScratchHandler foil;
  foil.Init(Foil(100, 100), {0, 0, 0, 0});
  foil.radius = 10;
  foil.Restore(ScratchState::Untouch);
  foil.OnDragStart({30, 50});
  foil.OnDrag({70, 50});
  const auto& image = foil.Texture()->GetImage();
  int wrong = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) {
      // The nearest point on the stroke from x = 30 to x = 70 at y = 50. Beyond the ends it stays
      // at the end point, which is what gives the band its round caps.
      const double px = std::clamp(x, 30, 70);
      const double dist = std::hypot(x - px, y - 50);
      const bool erased = image.pixels[static_cast<std::size_t>((y * 100 + x) * 4 + 3)] == 0;
      // Texels between 9.2 and 10.8 from the stroke are left unchecked, because rounding may put
      // the edge on either side. At (80, 50) the distance is 10 and either result passes, while
      // (82, 50) at 12 must be untouched.
      if (dist < 9.2 && !erased) ++wrong;
      if (dist > 10.8 && erased) ++wrong;
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(foil.Uploads(), 2u);  // the fresh copy, then one upload for the drag step
}

TEST_F(MiniGames, cards_show_their_prize_three_times_or_more_and_others_at_most_three_times) {
  std::map<int, int> prizes;
  for (int i = 0; i < 400; ++i) {
    ScratchCard card;
    ++prizes[card.rewardId];
    // Deals a grid for the prize that the card already drew, so the prize and the cells can be
    // compared.
    const auto cells = ScratchCard::LocalGridRandom(card.rewardId, false);
    std::map<int, int> n;
    for (int c : cells) ++n[c];
    EXPECT_GE(n[card.rewardId], 3);
    for (auto [key, k] : n) {
      // Key 0 would be a cell that was left unfilled.
      EXPECT_NE(key, 0);
      if (key != card.rewardId) {
        EXPECT_LE(k, 3);
      }
    }
  }
  // A card must come with a prize; there is no losing card with reward id 0.
  EXPECT_EQ(prizes.count(0), 0u);
  // The collection row pays a piece: no card keeps the virtual row.
  for (auto [key, k] : prizes) EXPECT_NE(GameData::Instance().LotteryByKey(key)->goodsId, 200000);
}

TEST_F(MiniGames, scratch_prizes_follow_the_scratch_group_weights) {
  std::map<int, int> weights, seen;
  // Expected shares come from the loaded rows of group 15, the scratch group, so the check follows
  // the table.
  for (const LotteryRow& row : GameData::Instance().Lottery())
    if (row.group == 15) weights[row.key] = row.weight;
  const int draws = 20000;
  for (int i = 0; i < draws; ++i) {
    ScratchCard card;
    const std::optional<LotteryRow> row = GameData::Instance().LotteryByKey(card.rewardId);
    // A card that drew the collection row 1506 carries the key of a piece from group 4 instead.
    // Those are counted back under 1506 before the comparison, since the piece keys have no weight
    // in group 15.
    ++seen[row->group == 4 ? 1506 : row->key];  // pieces stand for the collection row
  }
  ExpectFollowsWeights(seen, weights, draws);
}

TEST_F(MiniGames, small_or_lopsided_scratch_groups_still_deal_a_full_card) {
  using game_test::LotteryColumns;
  struct Case {
    nlohmann::json rows;
    // A card has 9 cells. With one drawable row the prize fills them all, and with three rows the
    // other two take 4 cells between them, which leaves 5 for the prize.
    int prizeCells;  // -1: at least 3
  } cases[] = {
      {nlohmann::json::array({LotteryColumns(1501, 15, 1001, 20, 1, 0, 10)}), 9},
      {nlohmann::json::array({LotteryColumns(1501, 15, 1001, 20, 1, 0, 10),
                              LotteryColumns(1502, 15, 2001, 1, 1, 0, 10),
                              LotteryColumns(1503, 15, 1002, 1, 1, 0, 10)}),
       5},
      // Rows above the player's level do not count: only one drawable row.
      {nlohmann::json::array({LotteryColumns(1501, 15, 1001, 20, 1, 0, 10),
                              LotteryColumns(1502, 15, 2001, 1, 50, 0, 10),
                              LotteryColumns(1503, 15, 1002, 1, 50, 0, 10)}),
       9},
      // One row all but always drawn: the draws give up and the card is filled in table order.
      {nlohmann::json::array(
           {LotteryColumns(1501, 15, 1001, 20, 1, 0, 100000000), LotteryColumns(1502, 15, 2001, 1, 1, 0, 1),
            LotteryColumns(1503, 15, 1002, 1, 1, 0, 1), LotteryColumns(1504, 15, 20001, 1, 1, 0, 1)}),
       -1},
  };
  for (const Case& c : cases) {
    UseTables({{"LotteryGroupCfg", game_test::LotteryWithGroup(15, c.rows)}});
    // Needed after UseTables, because the lottery rows are served from GameData and not from the
    // re-read models.
    ASSERT_TRUE(GameData::Instance().LoadFromConfig());
    // The prize is the first row of each case, which has a row level of 1 and so can be drawn in
    // all four.
    const int prize = c.rows.front()["key"].get<int>();
    const auto cells = ScratchCard::LocalGridRandom(prize, true);
    std::map<int, int> n;
    for (int cell : cells) ++n[cell];
    // No cell may stay unfilled, even in the last case, where the random draws give up and the
    // table order is used.
    EXPECT_EQ(n.count(0), 0u);
    if (c.prizeCells >= 0) {
      EXPECT_EQ(n[prize], c.prizeCells);
    }
    EXPECT_GE(n[prize], 3);
    for (auto [key, k] : n)
      if (key != prize) {
        EXPECT_LE(k, 3);
      }
  }
}

// Scratches the foil of the control's unlocked card until it opens (a paid card shows its prize for a
// while before the next locked one).
void ScratchAll(ScratchCardControl& screen) {
  const auto scratching = [&] {
    const ScratchState s = screen.Handler().State();
    return s == ScratchState::Untouch || s == ScratchState::Scratched;
  };
  // Horizontal strokes 40 apart, reaching past both sides of the foil. The state is checked before
  // each one, because a touch on the next locked card would take another ticket.
  for (int y = 0; y < 240 && scratching(); y += 40) {
    screen.OnDragStart({-100, y});
    screen.OnDrag({340, y});
    screen.OnDragEnd({340, y});
  }
}

TEST_F(MiniGames, a_scratch_card_takes_one_ticket_and_pays_its_prize_once) {
  using game_test::LotteryColumns;
  // Four rows of equal weight: 20 coins, two of 1002, two dollars and one ticket. So the loop
  // below meets a balance prize, a cash prize and goods that wait for the table.
  UseTables(
      {{"LotteryGroupCfg", game_test::LotteryWithGroup(
                               15, nlohmann::json::array({LotteryColumns(1501, 15, 1001, 20, 1, 0, 10),
                                                          LotteryColumns(1502, 15, 1002, 2, 1, 0, 10),
                                                          LotteryColumns(1503, 15, 2001, 2, 1, 0, 10),
                                                          LotteryColumns(1504, 15, 20001, 1, 1, 0, 10)}))}});
  ASSERT_TRUE(GameData::Instance().LoadFromConfig());
  ScratchCardControl& screen = ScratchCardControl::Instance();
  m_model.SetScratchCardNum(30);
  OpenScratchCards();
  EXPECT_TRUE(screen.HintShown());
  std::vector<int> goods;
  int cashCards = 0, paidCards = 0;
  while (m_model.ScratchCardNum() > 0) {
    // Read before the scratching, because the screen replaces the card once the prize has been
    // held.
    const int prize = screen.Card()->rewardId;
    const int tickets = m_model.ScratchCardNum(), before = m_model.CoinCount();
    // The first touch on a locked card takes the ticket and unlocks it, but erases nothing. The
    // state goes to Untouch and the count drops by one.
    screen.OnDragStart({10, 10});
    EXPECT_FALSE(screen.HintShown());
    EXPECT_EQ(m_model.ScratchCardNum(), tickets - 1);
    EXPECT_EQ(screen.Handler().State(), ScratchState::Untouch);
    ScratchAll(screen);
    EXPECT_NE(screen.Handler().State(), ScratchState::Untouch);
    Frames(ScratchCardControl::kPrizeHoldSeconds + 0.5f);  // the prize is held; a goods dialog takes 2 s
    EXPECT_TRUE(screen.CanClose());
    EXPECT_EQ(screen.Handler().State(), ScratchState::Locked);  // the next card
    const int goodsId = GameData::Instance().LotteryByKey(prize)->goodsId;
    // No cash service here: a cash card is refused and pays nothing.
    if (goodsId == 2001) ++cashCards;
    if (goodsId == 1001) ++paidCards;
    // Notes what should land on the table at the end: two items for 1002, whose row has count 2,
    // and one for the other goods.
    if (goodsId != 1001 && goodsId != 2001) goods.insert(goods.end(), goodsId == 1002 ? 2 : 1, goodsId);
    EXPECT_EQ(m_model.CoinCount() - before, goodsId == 1001 ? 20 : 0);
  }
  // Guards against a run in which no coin or no cash card turned up, where the checks on them
  // would prove nothing.
  EXPECT_GT(paidCards, 0);
  EXPECT_GT(cashCards, 0);
  EXPECT_EQ(m_services.cashRequests, cashCards);
  screen.OnBackClick();
  std::vector<int> dropped = m_table.Dropped();
  // Both lists are sorted, so the comparison is about which goods dropped and how many, not about
  // their order.
  std::sort(dropped.begin(), dropped.end());
  std::sort(goods.begin(), goods.end());
  EXPECT_EQ(dropped, goods);
  // The saved first-visit flag must be gone after this visit.
  EXPECT_FALSE(PlayerPrefsMgr::Instance().FirstEnterScratchView());
}

TEST_F(MiniGames, an_opened_card_marks_its_prize_symbols_and_holds_them_until_its_time_or_a_tap) {
  // Every card pays 20 coins.
  UseTables({{"LotteryGroupCfg",
              game_test::LotteryWithGroup(
                  15, nlohmann::json::array({game_test::LotteryColumns(1501, 15, 1001, 20, 1, 0, 10)}))}});
  ASSERT_TRUE(GameData::Instance().LoadFromConfig());
  ScratchCardControl& screen = ScratchCardControl::Instance();
  m_model.SetScratchCardNum(3);
  OpenScratchCards();
  const auto open = [&] {
    screen.OnDragStart({10, 10});
    ScratchAll(screen);
    ASSERT_EQ(screen.Handler().State(), ScratchState::Opened);
  };
  // Checks each cell against the rule that a mark needs both the prize symbol and an opened foil,
  // and returns the number of marked cells.
  const auto marked = [&] {
    int n = 0;
    for (int i = 0; i < ScratchCard::gridLength; ++i) {
      const bool prize = screen.Cells()[static_cast<std::size_t>(i)] == screen.Card()->rewardId;
      EXPECT_EQ(screen.Matched(i), prize && screen.Handler().State() == ScratchState::Opened) << i;
      n += screen.Matched(i);
    }
    return n;
  };
  EXPECT_EQ(marked(), 0);  // locked: nothing marked yet
  screen.OnPrizeTap();     // and a touch deals nothing
  const int first = screen.Deals();
  EXPECT_EQ(screen.Deals(), first);

  // Left alone: paid at once, held for its time.
  open();
  EXPECT_GE(marked(), 3);
  // Stops half a second short of the hold, and the 0.6 s below then goes 0.1 s past it. The next
  // card must be dealt between these two points.
  Frames(ScratchCardControl::kPrizeHoldSeconds - 0.5f);
  EXPECT_TRUE(screen.CanClose());  // paid: the player may leave
  EXPECT_EQ(screen.Deals(), first);
  EXPECT_GE(marked(), 3);
  Frames(0.6f);
  EXPECT_EQ(screen.Deals(), first + 1);
  EXPECT_EQ(screen.Handler().State(), ScratchState::Locked);
  EXPECT_EQ(marked(), 0);

  // A tap moves on at once, and the held card's timer then deals nothing more.
  open();
  Frames(1.0f);
  ASSERT_TRUE(screen.CanClose());
  screen.OnPrizeTap();
  EXPECT_EQ(screen.Deals(), first + 2);
  EXPECT_EQ(marked(), 0);
  // Long enough for the skipped card's timer to have fired. A count above first + 2 would mean
  // that the old timer dealt over the new card.
  Frames(ScratchCardControl::kPrizeHoldSeconds);
  EXPECT_EQ(screen.Deals(), first + 2);

  // Left during the hold: the next visit deals a fresh card, and the old timer leaves it alone.
  open();
  Frames(0.2f);
  // Leaves while the prize is still held. The opened card is finished, so the next visit deals a
  // new one in place of bringing it back.
  screen.OnBackClick();
  OpenScratchCards();
  EXPECT_EQ(screen.Deals(), first + 3);
  EXPECT_EQ(marked(), 0);
  Frames(ScratchCardControl::kPrizeHoldSeconds);
  EXPECT_EQ(screen.Deals(), first + 3);
}

TEST_F(MiniGames, a_locked_card_needs_a_ticket_and_an_unlocked_card_survives_leaving) {
  ScratchCardControl& screen = ScratchCardControl::Instance();
  m_model.SetScratchCardNum(0);
  OpenScratchCards();
  screen.OnDragStart({10, 10});
  EXPECT_EQ(m_services.toasts, (std::vector<std::string>{"more_card_scratch"}));
  EXPECT_EQ(screen.Handler().State(), ScratchState::Locked);
  // The video succeeds at once in this fixture, so the ticket is there on the next line.
  screen.OnTicketClick();  // a video for one ticket
  EXPECT_EQ(m_model.ScratchCardNum(), 1);
  screen.OnDragStart({10, 10});
  screen.OnDrag({60, 10});
  EXPECT_EQ(screen.Handler().State(), ScratchState::Scratched);
  // The cells and the erased count are kept to prove that reopening shows the same card in the
  // same state. The ticket count staying at 0 shows that it was not charged twice.
  const auto cells = screen.Cells();
  const int erased = screen.Handler().count;
  screen.OnBackClick();
  OpenScratchCards();
  EXPECT_EQ(screen.Cells(), cells);
  EXPECT_EQ(screen.Handler().State(), ScratchState::Scratched);
  EXPECT_EQ(screen.Handler().count, erased);
  EXPECT_EQ(m_model.ScratchCardNum(), 0);
  DropLeftoverMiniGameGoods();  // the card is still here: nothing is owed
  EXPECT_EQ(m_model.ScratchCardNum(), 0);
  // A quit loses the card; the next run gives its ticket back, once.
  screen.Reset();
  DropLeftoverMiniGameGoods();
  DropLeftoverMiniGameGoods();
  // The first call finds the saved unlocked flag without a card in memory, deletes the flag and
  // adds the ticket. The second finds no flag, so the result is 1 and not 2.
  EXPECT_EQ(m_model.ScratchCardNum(), 1);
}

TEST_F(MiniGames, a_card_that_opens_owes_no_ticket_at_the_next_start) {
  ScratchCardControl& screen = ScratchCardControl::Instance();
  m_model.SetScratchCardNum(1);
  OpenScratchCards();
  screen.OnDragStart({10, 10});
  // Opens the foil directly, without scratching up to the share.
  screen.Handler().OpenMask();
  screen.OnBackClick();
  screen.Reset();
  DropLeftoverMiniGameGoods();
  // Opening has to clear the saved unlocked flag. If it stayed, the empty screen after Reset would
  // look like a lost card and a ticket would come back here.
  EXPECT_EQ(m_model.ScratchCardNum(), 0);
}

// ---- Card flip game ----

TEST_F(MiniGames, the_first_pick_pays_a_jackpot_and_the_callers_chain_goes_on_after_the_payout) {
  TranslateCardControl& cards = TranslateCardControl::Instance();
  bool chained = false;
  engine::Promise<> closed;
  closed.Then([&] { chained = true; });
  // Stands for the entry chain: whatever waits on `closed` must run after the prize has been paid,
  // not as soon as the cards appear.
  TranslateModel::Instance().TryOpenTranslateView(closed);
  ASSERT_TRUE(cards.IsShown());
  cards.OnCardClick(0);  // before the draw: ignored
  EXPECT_FALSE(cards.Cards()[0].isSelected);
  cards.OnDrawClick();
  cards.OnCardClick(1);  // during the shuffle: ignored
  EXPECT_FALSE(cards.Cards()[1].isSelected);
  // Past the shuffle, after which cards accept a pick.
  Frames(2.1f);
  cards.OnCardClick(2);
  cards.OnCardClick(3);  // after the pick: ignored
  EXPECT_TRUE(cards.Cards()[2].isSelected);
  EXPECT_FALSE(cards.Cards()[3].isSelected);
  cards.OnCloseClick();  // ignored while the card turns
  EXPECT_TRUE(cards.IsShown());
  // The free turn is used up at the pick, before the prize dialog opens, so a quit from here on
  // cannot bring a second pick.
  EXPECT_FALSE(PlayerPrefsMgr::Instance().FreeTranslateTimes());
  Frames(1.2f);
  TranslateRewardDialog& dialog = TranslateRewardDialog::Instance();
  ASSERT_TRUE(dialog.IsShown());
  // The first pick ignores the table and gives goods 19001 with count 1, and the picked card must
  // show the same prize as the dialog.
  EXPECT_EQ(dialog.Prize(), (TranslatePrize{19001, 1}));
  EXPECT_EQ(cards.Cards()[2].m_data, (TranslatePrize{19001, 1}));
  EXPECT_FALSE(chained);
  // This one press closes the cards, starts the jackpot and resolves the caller's promise.
  dialog.OnPlayClick();
  EXPECT_FALSE(cards.IsShown());
  EXPECT_EQ(m_services.jackpots, 1);
  EXPECT_TRUE(chained);
  EXPECT_TRUE(m_services.Sent("coin_card_click/play/jackpot"));
  // Used for today: no offer, and the chain is not held up.
  bool next = false;
  engine::Promise<> again;
  again.Then([&] { next = true; });
  TranslateModel::Instance().TryOpenTranslateView(again);
  EXPECT_FALSE(cards.IsShown());
  EXPECT_TRUE(next);
  // The daily reset offers it again.
  GameTimeMgr::ZeroTask(1, false);
  // With the offer restored, the call shows the cards again instead of passing straight through.
  TranslateModel::Instance().TryOpenTranslateView(engine::Promise<>());
  EXPECT_TRUE(cards.IsShown());
}

TEST_F(MiniGames, later_picks_draw_from_the_table_and_open_the_game_they_pay_for) {
  // Switches off the fixed first prize, so that the picks below are drawn from the table.
  PlayerPrefsMgr::Instance().SetFirstTranslateReward(false);
  std::map<int, int> seen;
  for (int i = 0; i < 200; ++i) {
    // A pick uses up the free turn, so it is given back before each round.
    PlayerPrefsMgr::Instance().SetFreeTranslateTimes(true);
    // The counters grow over the 200 rounds, so each round is judged by the difference to these
    // values.
    const int wheel = m_model.LuckyWheelNum(), slot = m_model.LuckySlotNum(),
              scratch = m_model.ScratchCardNum();
    const std::size_t menus = m_services.menus.size();
    const int slots = m_services.slotsOpened, scratches = m_services.scratchOpened,
              jackpots = m_services.jackpots;
    TranslateModel::Instance().TryOpenTranslateView(engine::Promise<>());
    TranslateCardControl::Instance().OnDrawClick();
    Frames(2.1f);
    // Goes through the six card positions in turn, so the prize is checked for each place.
    TranslateCardControl::Instance().OnCardClick(i % 6);
    Frames(1.2f);
    const TranslatePrize prize = TranslateRewardDialog::Instance().Prize();
    ++seen[prize.goodsId];
    TranslateRewardDialog::Instance().OnPlayClick();
    // Tickets are credited for the prize's own game and the other two counts must not move. A
    // jackpot changes none of the three.
    EXPECT_EQ(m_model.LuckyWheelNum() - wheel, prize.goodsId == 20001 ? prize.count : 0);
    EXPECT_EQ(m_model.LuckySlotNum() - slot, prize.goodsId == 21001 ? prize.count : 0);
    EXPECT_EQ(m_model.ScratchCardNum() - scratch, prize.goodsId == 22001 ? prize.count : 0);
    // The wheel is opened through its menu, while the slot and the scratch cards have calls of
    // their own. The differences show that exactly the matching game was opened.
    EXPECT_EQ(m_services.menus.size() - menus, prize.goodsId == 20001 ? 1u : 0u);
    EXPECT_EQ(m_services.slotsOpened - slots, prize.goodsId == 21001 ? 1 : 0);
    EXPECT_EQ(m_services.scratchOpened - scratches, prize.goodsId == 22001 ? 1 : 0);
    EXPECT_EQ(m_services.jackpots - jackpots, prize.goodsId == 19001 ? 1 : 0);
  }
  // Four different prizes have to turn up within the 200 rounds, otherwise some of the branches
  // above went unchecked.
  EXPECT_EQ(seen.size(), 4u);
}

TEST_F(MiniGames, a_prize_picked_before_a_quit_is_paid_at_the_next_offer) {
  TranslateCardControl& cards = TranslateCardControl::Instance();
  TranslateModel::Instance().TryOpenTranslateView(engine::Promise<>());
  cards.OnDrawClick();
  Frames(2.1f);
  cards.OnCardClick(4);
  // Stops while the card is still turning, after the prize was decided but before the dialog could
  // pay it.
  Frames(0.5f);
  // The process ends here; the next run starts fresh.
  TranslateCardControl::Instance().Reset();
  TranslateModel::Instance().Reset();
  bool chained = false;
  engine::Promise<> closed;
  closed.Then([&] { chained = true; });
  TranslateModel::Instance().TryOpenTranslateView(closed);
  // The unpaid prize goes straight to the reward dialog, without a new round of cards.
  ASSERT_TRUE(TranslateRewardDialog::Instance().IsShown());
  EXPECT_EQ(TranslateRewardDialog::Instance().Prize(), (TranslatePrize{19001, 1}));
  TranslateRewardDialog::Instance().OnPlayClick();
  EXPECT_EQ(m_services.jackpots, 1);
  EXPECT_TRUE(chained);
  // The saved prize must be cleared with the payout, or it would be paid again at the following
  // offer.
  EXPECT_FALSE(TranslateModel::Instance().PendingPrize());
}

TEST_F(MiniGames, closing_the_cards_without_a_pick_keeps_the_offer) {
  bool chained = false;
  engine::Promise<> closed;
  closed.Then([&] { chained = true; });
  TranslateModel::Instance().TryOpenTranslateView(closed);
  // Closed before the draw was pressed. The chain goes on, yet the free turn stays because it is
  // used up by a pick and not by looking.
  TranslateCardControl::Instance().OnCloseClick();
  EXPECT_TRUE(chained);
  EXPECT_TRUE(PlayerPrefsMgr::Instance().FreeTranslateTimes());
  TranslateModel::Instance().TryOpenTranslateView(engine::Promise<>());
  EXPECT_TRUE(TranslateCardControl::Instance().IsShown());
}

// ---- Reward dialogs ----

TEST_F(MiniGames, the_hub_pays_video_coins_and_cannot_close_during_the_flight) {
  RewardDialog& hub = RewardDialog::Instance();
  hub.Open();
  const int coins = m_model.CoinCount();
  m_services.videoOk = false;
  hub.OnCoinClick();
  EXPECT_EQ(m_model.CoinCount(), coins);
  m_services.videoOk = true;
  // From here the coin flight waits, which lets the test look at the time between the credit and
  // the landing.
  m_services.holdFlights = true;
  std::vector<int> counter;  // what the coin counter is told
  // Listens for coin notices and notes the balance at each one. It captures a local vector while
  // the model outlives the test, so it has to be unregistered below.
  const int listener = m_model.RegisterDataUpdate([&](int code) {
    if (code == ENotice::CoinCount) counter.push_back(m_model.CoinCount());
  });
  const long long credited = m_model.ledger.credited;
  hub.OnCoinClick();
  const int video = GameData::Instance().Global().VideoCoin();
  EXPECT_EQ(m_model.CoinCount() - coins, video);
  EXPECT_EQ(m_model.ledger.credited - credited, video);
  // The balance has already changed at this point. Listeners are told only when the flight's
  // callback runs.
  EXPECT_TRUE(counter.empty()) << "the counter moves when the coins land";
  hub.OnCloseClick();
  EXPECT_TRUE(hub.IsShown());
  // Lets the coins land: the notice arrives once, with the full new balance, and the hub can be
  // closed again.
  m_services.heldFlight();
  EXPECT_EQ(counter, std::vector<int>{coins + video});
  m_model.UnRegisterDataUpdate(listener);
  hub.OnCloseClick();
  EXPECT_FALSE(hub.IsShown());
  // Dollars need the cash service: refused here, nothing credited.
  hub.Open();
  const int bills = m_model.BillCount();
  hub.OnDollarClick();
  EXPECT_EQ(m_model.BillCount(), bills);
  // A refused request must also release this flag, because the hub does not close while it is set.
  EXPECT_FALSE(hub.isCollectAniming);
}

TEST_F(MiniGames, hub_shortcuts_to_locked_menus_leave_the_hub_open) {
  MenuControl& menu = MenuControl::Instance();
  menu.Clear();
  menu.LoadConfig({{1000, false, 1, 0, "", 0},
                   {100001, false, 1, 1, "", 1000},
                   {100004, false, 5, 1, "lock_slot", 1000},
                   {100005, false, 1, 1, "", 1000},
                   {100002, false, 1, 1, "", 1000}});
  // Level 2 lies between the rows' levels of 1 and 5, so menu 100004 is locked and the others are
  // open.
  menu.SetLevelSource([] { return 2; });
  int slotOpened = 0, wheelOpened = 0;
  menu.RegisterMenuFunc(100004, [&] { ++slotOpened; });
  menu.RegisterMenuFunc(100001, [&] { ++wheelOpened; });
  RewardDialog& hub = RewardDialog::Instance();
  hub.Open();
  // btn_task leads to menu 100004 and btn_fortune to 100001, as the two counters show.
  EXPECT_TRUE(hub.LockShown("btn_task"));
  EXPECT_FALSE(hub.LockShown("btn_fortune"));
  hub.OnShortcutClick("btn_task");
  EXPECT_TRUE(hub.IsShown());
  EXPECT_EQ(slotOpened, 0);
  hub.OnShortcutClick("btn_fortune");
  EXPECT_FALSE(hub.IsShown());
  EXPECT_EQ(wheelOpened, 1);
  // The click on the locked shortcut is still reported, although it opened nothing.
  EXPECT_TRUE(m_services.Sent("tollex_reward_click/slot/"));
  menu.Clear();
  menu.SetLevelSource({});
}

TEST_F(MiniGames, the_goods_dialog_closes_itself_after_a_second_and_shows_a_count_only_above_one) {
  RewardShowDialog& dialog = RewardShowDialog::Instance();
  bool closed = false;
  engine::Promise<> promise;
  promise.Then([&] { closed = true; });
  dialog.Open(8001, 1, promise, true);
  EXPECT_FALSE(dialog.CountShown());
  EXPECT_EQ(dialog.Icon(), GameData::Instance().Goods(8001)->Icon());
  // 0.9 s is just short of the dialog's one second and the next 0.2 s goes past it, so the closing
  // time is pinned from both sides.
  Frames(0.9f);
  EXPECT_FALSE(closed);
  Frames(0.2f);
  EXPECT_TRUE(closed);
  // Opened without a promise, and closed by a tap before its time runs out.
  dialog.Open(1002, 2, std::nullopt, true);
  EXPECT_TRUE(dialog.CountShown());
  dialog.OnTap();
  EXPECT_FALSE(dialog.IsShown());
}

// ---- Cash through the stand-in lottery service ----

class MiniGameCash : public MiniGames {
 protected:
  void SetUp() override {
    MiniGames::SetUp();
    m_service = &Services::TestKit::SharedService();
    // The client reads and writes its user id through the two callbacks, which keep it in this
    // fixture and not in the player's save.
    m_client = std::make_unique<Network::Lottery::LuckyHttpClient>(
        m_service->LotteryRow(),
        Network::Lottery::UserIdStore{[this] { return m_userId; },
                                      [this](const std::string& v) { m_userId = v; }});
    m_control = std::make_unique<LuckyControl>(*m_client, m_wallet);
    // From here cash requests of the fake go on to the real control and are answered later, so
    // tests have to wait for them.
    m_services.cash = m_control.get();
    bool done = false;
    m_client->GetUserInfo([&](const Network::Lottery::UserAssetResponse&) { done = true; }, false, true,
                          false);
    // The request is asynchronous, so the loop is pumped for up to five seconds. It has to finish
    // here because the tests look up the service balance by the user id.
    ASSERT_TRUE(Services::TestKit::Pump([&] { return done; }, 5));
  }
  void TearDown() override {
    // Detached first, so the fake no longer points at the control. The control was built on the
    // client and is therefore destroyed before it.
    m_services.cash = nullptr;
    m_control.reset();
    m_client.reset();
    MiniGames::TearDown();
  }
  // The balance as the service itself holds it, read without going through the client, so it can
  // be compared with the game's own bill count.
  double ServiceCash() { return std::stod(m_service->service.CashBalance(m_userId)); }
  bool Wait(const std::function<bool()>& done) { return Services::TestKit::Pump(done, 5); }

  // Lets the control work on the same balances that the mini-games pay into.
  struct Wallet : ICashWallet {
    long long CoinCount() const override { return GameModel::Instance().CoinCount(); }
    int BillCount() const override { return GameModel::Instance().BillCount(); }
    void SetBillCount(int bills) override { GameModel::Instance().SetBillCount(bills); }
  } m_wallet;
  Services::TestKit::ScopedAppFace m_face;
  Services::TestKit::RunningService* m_service = nullptr;
  std::string m_userId;
  std::unique_ptr<Network::Lottery::LuckyHttpClient> m_client;
  std::unique_ptr<LuckyControl> m_control;
};

TEST_F(MiniGameCash, wheel_cash_is_credited_by_the_service_and_doubled_once) {
  UseTables({{"WheelRewardCfg", R"([{"key":1,"type":5,"count":5,"weight":1}])"}});
  LuckyWheelControl& wheel = LuckyWheelControl::Instance();
  m_model.SetLuckyWheelNum(1);
  const double before = ServiceCash();
  const int bills = m_model.BillCount();
  OpenLuckyWheel();
  wheel.OnSpinClick();
  Frames(6);
  // Two presses: the first turns 5 dollars into 10, and the second is refused with the toast.
  wheel.OnDoubleClick();
  wheel.OnDoubleClick();
  EXPECT_EQ(m_services.toasts, (std::vector<std::string>{"toast_double_limit"}));
  wheel.OnCollectClick();
  EXPECT_TRUE(wheel.isCollectAniming);
  wheel.OnBackClick();  // ignored while the credit is on its way
  EXPECT_TRUE(wheel.IsShown());
  // The flag stays set until the service has answered and the bills have landed.
  ASSERT_TRUE(Wait([&] { return !wheel.isCollectAniming; }));
  // Both sides must rise by the same 10. A larger number would mean a payment credited twice, a
  // smaller one a doubling that was lost.
  EXPECT_EQ(m_model.BillCount() - bills, 10);
  EXPECT_DOUBLE_EQ(ServiceCash() - before, 10);
}

TEST_F(MiniGameCash, slot_and_scratch_cash_reach_the_service_and_the_balance_by_exactly_the_prize) {
  UseTables({{"SlotRewardCfg", R"([{"key":1,"goodsId":0,"weight":0,"group":0,"index":0,"type":-1},
    {"key":101,"goodsId":2001,"weight":1,"group":1,"count":2,"index":1,"type":0},
    {"key":201,"goodsId":2001,"weight":0,"group":2,"count":2,"index":1,"type":0},
    {"key":202,"goodsId":1001,"weight":0,"group":2,"count":2,"index":2,"type":2},
    {"key":301,"goodsId":2001,"weight":0,"group":3,"count":2,"index":1,"type":0}])"}});
  double service0 = ServiceCash();
  int bills = m_model.BillCount();
  m_model.SetLuckySlotNum(1);
  OpenSlotMachine();
  SlotControl::Instance().OnSpinClick();
  Frames(6);
  // The reels have stopped after six seconds, but the machine stays busy until the cash request is
  // answered.
  ASSERT_TRUE(Wait([] { return !SlotControl::Instance().IsBusying(); }));
  EXPECT_EQ(m_model.BillCount() - bills, 2);
  EXPECT_DOUBLE_EQ(ServiceCash() - service0, 2);
  EXPECT_EQ(m_model.LuckySlotNum(), 0);

  UseTables({{"LotteryGroupCfg",
              game_test::LotteryWithGroup(
                  15, nlohmann::json::array({game_test::LotteryColumns(1503, 15, 2001, 5, 1, 0, 10)}))}});
  ASSERT_TRUE(GameData::Instance().LoadFromConfig());
  // Taken again because the slot prize has just changed both balances.
  service0 = ServiceCash();
  bills = m_model.BillCount();
  m_model.SetScratchCardNum(1);
  ScratchCardControl& screen = ScratchCardControl::Instance();
  OpenScratchCards();
  screen.OnDragStart({10, 10});
  ScratchAll(screen);
  // The foil is open but the cash is not confirmed yet, so the screen refuses to close and the
  // back press below does nothing.
  EXPECT_FALSE(screen.CanClose());
  screen.OnBackClick();
  EXPECT_TRUE(screen.IsShown());
  ASSERT_TRUE(Wait([&] { return screen.CanClose(); }));
  EXPECT_EQ(m_model.BillCount() - bills, 5);
  EXPECT_DOUBLE_EQ(ServiceCash() - service0, 5);
  EXPECT_EQ(m_model.ScratchCardNum(), 0);
  // Skips the rest of the hold, and the next card appears locked. With no tickets left it stays
  // that way until one is earned.
  screen.OnPrizeTap();  // past the prize
  EXPECT_EQ(screen.Handler().State(), ScratchState::Locked);
}

}  // namespace
}  // namespace Game
