#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "common/gamecore/time/TimeMgr.h"
#include "common/tablerandom/RandomMgr.h"
#include "game/playfield/GameManager.h"
#include "game/rules/GameControl.h"
#include "game/rules/GameModel.h"
#include "game/rules/GameServices.h"
#include "game/rules/GameTimeMgr.h"
#include "game/rules/GoodsManager.h"
#include "game/store/PlayerPrefsMgr.h"
#include "tests/GameTestKit.h"

#include <nlohmann/json.hpp>

using namespace Game;

namespace {

std::string Assets() {
  const char* root = std::getenv("PUSHER_SOURCE_DIR");
  return std::string(root ? root : ".") + "/assets";
}

constexpr const char* kTestGlobal =
    R"("initCoinCount": 100, "fullCoinCount": 60, "coinOnCDTime": 10, "coinOffCDTime": 90, "maxLv": 30)";

// Small tables of our own in place of the shipped ones; the global row's columns and more lottery rows can
// be given.
void UseTestTables(const std::string& globalColumns = kTestGlobal,
                   const nlohmann::json& moreLottery = nlohmann::json::array()) {
  const nlohmann::json goods =
      nlohmann::json::array({game_test::GoodsColumns(1001, "Items/Coin", 1, 1, "coin"),
                             game_test::GoodsColumns(1002, "Items/CoinBonus", 1, 8, "coinbonus"),
                             game_test::GoodsColumns(2001, "Items/Bill", 2, 1, "bill"),
                             game_test::GoodsColumns(3001, "Items/ShakeCoin", 3, 1, "shakecoin"),
                             game_test::GoodsColumns(4001, "Items/WallProp", 4, 1, "wallcoin"),
                             game_test::GoodsColumns(5001, "Items/ShowerProp", 5, 1, "coinshower"),
                             game_test::GoodsColumns(6001, "Items/BigCoin", 6, 1, "bigcoin"),
                             game_test::GoodsColumns(7003, "Items/ExpCoin", 7, 15, "15xp"),
                             game_test::GoodsColumns(8001, "Items/Chest", 8, 0, "chest"),
                             game_test::GoodsColumns(9001, "Items/Piece_clock_1", 9, 0, "clock1"),
                             game_test::GoodsColumns(19001, "Items/JackpotToken", 19, 0, "jackpot"),
                             game_test::GoodsColumns(20001, "Items/WheelTicket", 20, 0, "spincoin"),
                             game_test::GoodsColumns(99999, "Items/NoSuchTemplate", 1, 1, "broken")});
  nlohmann::json lottery = nlohmann::json::array(
      {game_test::LotteryColumns(1, 1, 2001, 1, 0, 0, 30), game_test::LotteryColumns(2, 1, 1002, 1, 0, 0, 30),
       game_test::LotteryColumns(3, 1, 200000, 1, 0, 0, 20),
       game_test::LotteryColumns(4, 1, 8001, 1, 0, 0, 10), game_test::LotteryColumns(5, 1, 6001, 1, 0, 0, 10),
       game_test::LotteryColumns(10, 2, 1001, 20, 0, 0, 1),
       game_test::LotteryColumns(11, 2, 2001, 2, 0, 0, 1), game_test::LotteryColumns(20, 4, 9001, 1, 0, 0, 1),
       game_test::LotteryColumns(30, 5, 2001, 1, 0, 0, 0), game_test::LotteryColumns(31, 5, 0, 19, 0, 0, 0),
       game_test::LotteryColumns(32, 6, 5001, 2, 0, 0, 0), game_test::LotteryColumns(33, 6, 0, 28, 0, 0, 0),
       game_test::LotteryColumns(34, 7, 8001, 3, 0, 0, 0),
       game_test::LotteryColumns(35, 7, 200000, 5, 0, 0, 0),
       game_test::LotteryColumns(36, 8, 1002, 10, 0, 0, 0), game_test::LotteryColumns(37, 7, 0, 42, 0, 0, 0),
       game_test::LotteryColumns(38, 8, 0, 90, 0, 0, 0)});
  for (const auto& row : moreLottery) lottery.push_back(row);
  nlohmann::json levels = nlohmann::json::array();
  for (int level = 1; level <= 30; ++level)
    levels.push_back(game_test::LevelColumns(level, (level - 1) * (level + 4), "1001,10"));
  ASSERT_TRUE(game_test::UseShippedTables({{"GoodsCfg", goods.dump()},
                                           {"LotteryGroupCfg", lottery.dump()},
                                           {"LevelUpCfg", levels.dump()},
                                           {"GlobalCfg", game_test::GlobalTable(globalColumns)}}));
}

class Playfield : public ::testing::Test {
 protected:
  void SetUp() override {
    game_test::FreshPlayer();
    PlayStats::Instance().Reset();
    Common::TableRandom::GameRandom::Instance().Seed(5);
    UseTestTables();
    // Most checks want an empty table; the first start with its heap is asked for where it matters.
    PlayerPrefsMgr::Instance().SetFirstEnterGame(false);
  }
  std::unique_ptr<GameManager> Enter() {
    auto manager = std::make_unique<GameManager>(Assets());
    EXPECT_TRUE(manager->Ready());
    manager->OnGameEnter();
    return manager;
  }
  static void Run(GameManager& m, double seconds) {
    for (int i = 0; i < static_cast<int>(seconds / TableWorld::kStep + 0.5); ++i) m.Advance();
  }
  static glm::vec2 TapSpot(GameManager& m, float x, float z) {
    return m.GameCamera().WorldToScreenPoint({x, 2.21f, z});  // the top of the click planes
  }
  static long long Conserved(GameManager& m) {
    const PlayStats& s = PlayStats::Instance();
    return s.entered - (m.ItemsOnTable() + s.won + s.lost + s.cleared);
  }
};

}  // namespace

TEST_F(Playfield, taps_drop_coins_that_are_pushed_over_the_front_edge) {
  PlayerPrefsMgr::Instance().SetFirstEnterGame(true);
  auto m = Enter();
  EXPECT_GT(m->ItemsOnTable(), 150);  // the first-start heap
  EXPECT_EQ(GoodsManager::Instance().GetGoodsNumByGoodsId(1001), 100);
  const int before = GameModel::Instance().CoinCount();
  for (int i = 0; i < 30; ++i) {
    m->OnBackgroundClick(TapSpot(*m, -2.0f + 0.14f * i, -0.9f));
    Run(*m, 0.5);
  }
  Run(*m, 5);
  const PlayStats& s = PlayStats::Instance();
  EXPECT_EQ(s.taps, 30);
  EXPECT_EQ(Conserved(*m), 0);
  EXPECT_GT(s.won, 0);
  EXPECT_EQ(GameModel::Instance().CoinCount(),
            before + GameModel::Instance().ledger.credited + GameModel::Instance().ledger.regenerated - 30);
}

namespace {
struct CountingServices : game_test::TestServices {
  int moreCoinDialogs = 0;
  std::vector<int> sounds;
  std::vector<std::pair<ENotice, float>> notices;
  void OpenMoreCoinDialog() override { ++moreCoinDialogs; }
  void PlaySound(int id) override { sounds.push_back(id); }
  void Notice(ENotice id, float payload) override { notices.emplace_back(id, payload); }
};
}  // namespace

TEST_F(Playfield, tap_entry_takes_one_tap_per_tenth_of_a_second_and_asks_for_coins_when_empty) {
  auto m = Enter();
  CountingServices services;
  GameServices::Set(&services);
  const glm::vec2 spot = TapSpot(*m, 0.0f, -1.0f);
  m->OnBackgroundClick(spot);
  Run(*m, 0.04);
  m->OnBackgroundClick(spot);  // 0.05 s after the first: lost
  Run(*m, 0.3);
  EXPECT_EQ(PlayStats::Instance().taps, 1);
  m->OnBackgroundClick(spot);
  Run(*m, 0.14);
  m->OnBackgroundClick(spot);  // 0.15 s later: taken
  Run(*m, 0.3);
  EXPECT_EQ(PlayStats::Instance().taps, 3);
  EXPECT_EQ(PlayerPrefsMgr::Instance().CoinClickDropCount(), 3);

  PlayerPrefsMgr::Instance().SetCoinCount(0);
  m->OnBackgroundClick(spot);
  Run(*m, 0.3);
  EXPECT_EQ(services.moreCoinDialogs, 1);
  EXPECT_NE(std::find(services.sounds.begin(), services.sounds.end(), 8), services.sounds.end());
  EXPECT_EQ(PlayStats::Instance().taps, 3);
  EXPECT_EQ(PlayerPrefsMgr::Instance().CoinClickDropCount(), 3);
  game_test::RestoreServices();
}

TEST_F(Playfield, taps_outside_the_tap_area_use_the_fallback_plane_unless_excluded) {
  auto m = Enter();
  const Rect area = m->Spawner().ClickScope().at(0);
  // Inside the tap area: dropped where tapped, at the click height.
  m->Spawner().TryClickSpawn(TapSpot(*m, 1.0f, -1.0f));
  ASSERT_EQ(PlayStats::Instance().taps, 1);
  CoinObject* coin = CoinObject::AllCoins().back();
  EXPECT_NEAR(coin->Position().x, 1.0f, 0.01f);
  EXPECT_NEAR(coin->Position().z, -1.0f, 0.01f);
  EXPECT_NEAR(coin->Position().y, m->Spawner().ClickHeight(), 1e-4f);
  EXPECT_TRUE(coin->UserClick());
  // Off the tap area on the fallback plane: the tapped x, 0.2 short of the area's far edge.
  m->Spawner().TryClickSpawn(TapSpot(*m, 0.5f, 1.5f));
  ASSERT_EQ(PlayStats::Instance().taps, 2);
  coin = CoinObject::AllCoins().back();
  EXPECT_NEAR(coin->Position().x, 0.5f, 0.01f);
  EXPECT_NEAR(coin->Position().z, area.yMax() - 0.2f, 1e-4f);
  // Over the excluded front: nothing, and no coin is spent.
  const int coins = GameModel::Instance().CoinCount();
  m->Spawner().TryClickSpawn(TapSpot(*m, 0.0f, 3.2f));
  EXPECT_EQ(PlayStats::Instance().taps, 2);
  EXPECT_EQ(GameModel::Instance().CoinCount(), coins);
}

TEST_F(Playfield, prize_plan_hands_out_each_groups_tickets_once_and_stops_after_200_taps) {
  PlanClick plan;
  std::map<int, std::map<int, int>> byGroup;  // plan group -> goods id -> times handed out
  for (int tap = 1; tap <= 200; ++tap) {
    const int id = plan.GetIdToUserClick(tap);
    ASSERT_NE(id, -1) << tap;
    ++byGroup[PlanClick::PlanGroup(tap)][id];
    if (tap == 20 || tap == 50 || tap == 100) {
      const auto state = nlohmann::json::parse(PlayerPrefsMgr::Instance().ClickSpawnInfo());
      EXPECT_EQ(state["groupId"], PlanClick::PlanGroup(tap));
    }
  }
  const std::map<int, std::map<int, int>> expected = {{5, {{2001, 1}, {0, 19}}},
                                                      {6, {{5001, 2}, {0, 28}}},
                                                      {7, {{8001, 3}, {200000, 5}, {0, 42}}},
                                                      {8, {{1002, 10}, {0, 90}}}};
  EXPECT_EQ(byGroup, expected);
  const std::string state = PlayerPrefsMgr::Instance().ClickSpawnInfo();
  EXPECT_EQ(plan.GetIdToUserClick(201), -1);
  EXPECT_EQ(PlayerPrefsMgr::Instance().ClickSpawnInfo(), state);  // not touched
  // A group whose tickets are used up gives nothing more; a broken state starts the group afresh.
  EXPECT_EQ(plan.GetIdToUserClick(150), -1);
  PlayerPrefsMgr::Instance().SetClickSpawnInfo("{not json");
  EXPECT_NE(plan.GetIdToUserClick(150), -1);
  PlayerPrefsMgr::Instance().SetClickSpawnInfo(R"({"groupId":5,"spawned":{"2001":"x"}})");
  for (int tap = 1; tap <= 19; ++tap)
    EXPECT_EQ(plan.GetIdToUserClick(tap), 0);  // the unreadable count drops 2001
}

TEST_F(Playfield, lucky_chance_draws_once_then_falls_back_to_the_base) {
  auto m = Enter();
  GameModel& model = GameModel::Instance();
  PlayerPrefsMgr::Instance().SetCoinClickDropCount(500);  // past the plan
  model.SetFallPercentChance(0.0f);
  const long long before = PlayStats::Instance().entered;
  for (int i = 0; i < 30; ++i) m->Spawner().CheckClick({0, 0, -1});
  EXPECT_EQ(PlayStats::Instance().entered - before, 30);  // coins only
  model.SetFallPercentChance(1.0f);
  m->Spawner().CheckClick({0, 0, -1});
  EXPECT_EQ(model.FallPercentChance(), 0.0f);             // the main table's base chance
  EXPECT_EQ(PlayStats::Instance().entered - before, 32);  // the coin and one lucky item
  m->Spawner().CheckClick({0, 0, -1});
  EXPECT_EQ(PlayStats::Instance().entered - before, 33);
}

TEST_F(Playfield, combo_window_counts_wins_at_half_one_and_two_seconds) {
  auto m = Enter();
  struct Case {
    std::vector<double> wins;                    // seconds after the first
    std::vector<std::pair<double, int>> combos;  // (time, combo at that time)
  };
  const Case cases[] = {
      {{0, 0.4, 0.8, 1.2}, {{0.45, 0}, {0.55, 2}, {1.05, 3}, {1.95, 3}, {2.05, 4}}},
      {{0, 0.3, 0.6, 0.9}, {{0.55, 2}, {1.05, 4}}},
      {{0, 0.6}, {{0.55, 0}, {1.05, 0}, {2.05, 0}}},
      {{0, 0.1, 0.2, 0.3, 2.1}, {{0.55, 4}, {2.2, 0}}},  // a win after 2 s opens a new window
  };
  for (const Case& c : cases) {
    GameModel::Instance().SetCoinCombo(0);
    Run(*m, 2.5);  // any open window closes
    const double start = m->GameTime();
    std::size_t next = 0, probe = 0;
    while (probe < c.combos.size()) {
      const double t = m->GameTime() - start;
      if (next < c.wins.size() && t + 1e-9 >= c.wins[next]) {
        GameControl::Instance().CheckAccumulateCoin();
        ++next;
      }
      if (t + 1e-9 >= c.combos[probe].first) {
        EXPECT_EQ(GameModel::Instance().CoinCombo(), c.combos[probe].second) << "t=" << c.combos[probe].first;
        ++probe;
      }
      m->Advance();
    }
  }
}

TEST_F(Playfield, save_and_restore_put_300_items_back_with_their_state) {
  struct Item {
    glm::vec3 pos;
    glm::quat rot;
    int type;
    bool grounded, impact, kinematic;
    float drag;
    glm::vec3 velocity;
    int effect;
  };
  std::vector<Item> saved;
  {
    auto m = Enter();
    const int kinds[] = {1001, 2001, 3001, 8001, 9001, 19001, 20001, 6001};
    for (int i = 0; i < 300; ++i) {
      CoinObject* coin = m->Spawner().GetObjectFromPool(kinds[i % 8]);
      ASSERT_NE(coin, nullptr);
      const glm::vec3 pos(-2.5f + 0.5f * (i % 11), 0.5f + 0.3f * (i / 50), -1.5f + 0.4f * ((i / 11) % 12));
      coin->SetPose(pos, glm::angleAxis(0.01f * i, glm::normalize(glm::vec3(1, 2, 3))));
      m->World().Physics().SetDrag(coin->Body(), 0.1f * (i % 4));
      m->World().Physics().SetLinearVelocity(coin->Body(), {0.01f * i, -0.5f, 0.02f});
      if (i % 3 == 0) coin->SetIsGrounded(true);
      if (i % 5 == 0) coin->SetTriggerImpact(false);
      if (i % 7 == 0) coin->SetEffect(1);
      if (i == 17) m->World().Physics().SetType(coin->Body(), engine::BodyType::Kinematic);
    }
    for (CoinObject* coin : CoinObject::AllCoins()) {
      engine::PhysicsWorld& p = m->World().Physics();
      saved.push_back({coin->Position(), coin->Rotation(), coin->CoinType(), coin->IsGrounded(),
                       coin->TriggerImpact(), p.Type(coin->Body()) == engine::BodyType::Kinematic,
                       p.Drag(coin->Body()), p.LinearVelocity(coin->Body()), coin->Effect()});
    }
    m->OnPause();
  }
  ASSERT_EQ(saved.size(), 300u);
  ASSERT_FALSE(PlayerPrefsMgr::Instance().LastCoinInfo().empty());
  GameModel::Instance().ResetRunState();
  GameTimeMgr::Instance().Reset();
  PlayStats::Instance().Reset();
  const std::string snapshot = PlayerPrefsMgr::Instance().LastCoinInfo();
  auto m = Enter();
  // The snapshot stays until a newer one replaces it, so a kill right after the start loses nothing.
  EXPECT_EQ(PlayerPrefsMgr::Instance().LastCoinInfo(), snapshot);
  const auto& coins = CoinObject::AllCoins();
  ASSERT_EQ(coins.size(), saved.size());
  engine::PhysicsWorld& p = m->World().Physics();
  for (std::size_t i = 0; i < coins.size(); ++i) {
    const Item& s = saved[i];
    CoinObject* c = coins[i];
    EXPECT_EQ(c->CoinType(), s.type) << i;
    EXPECT_NEAR(glm::length(c->Position() - s.pos), 0.0f, 1e-5f) << i;
    EXPECT_NEAR(std::abs(glm::dot(c->Rotation(), s.rot)), 1.0f, 1e-5f) << i;
    EXPECT_EQ(c->IsGrounded(), s.grounded) << i;
    EXPECT_EQ(CoinObject::Listed(CoinObject::CoinList(), c), s.grounded) << i;
    EXPECT_EQ(p.Layer(c->Body()), s.grounded ? SceneLayer::defaultLayer : SceneLayer::fallingLayer) << i;
    EXPECT_EQ(c->TriggerImpact(), s.impact) << i;
    EXPECT_EQ(c->Effect(), s.effect) << i;
    EXPECT_EQ(p.Type(c->Body()) == engine::BodyType::Kinematic, s.kinematic) << i;
    EXPECT_NEAR(p.Drag(c->Body()), s.drag, 1e-6f) << i;
    EXPECT_NEAR(glm::length(p.LinearVelocity(c->Body()) - s.velocity), 0.0f, 1e-5f) << i;
    EXPECT_EQ(glm::length(p.AngularVelocity(c->Body())), 0.0f) << i;
  }
  // A second start without a newer save restores the same table.
  GameModel::Instance().ResetRunState();
  GameTimeMgr::Instance().Reset();
  m.reset();
  auto again = Enter();
  EXPECT_EQ(again->ItemsOnTable(), 300);
}

TEST_F(Playfield, wall_use_rises_counts_down_lowers_and_resumes_after_a_restart) {
  auto m = Enter();
  CountingServices services;
  GameServices::Set(&services);
  WallLift& walls = m->GetWallLift();
  walls.GoUp();
  EXPECT_TRUE(walls.IsInWallLoop);
  Run(*m, 1.98);
  EXPECT_FALSE(walls.Up());
  Run(*m, 0.04);
  ASSERT_TRUE(walls.Up());
  ASSERT_EQ(services.notices.size(), 1u);
  EXPECT_EQ(services.notices[0], std::make_pair(ENotice::WallCDStart, 10.0f));
  Run(*m, 10.9);
  EXPECT_TRUE(walls.Up());
  EXPECT_FALSE(walls.IsAniming());
  Run(*m, 0.2);
  EXPECT_TRUE(walls.IsAniming());  // down 11 s after fully up
  Run(*m, 2.0);
  EXPECT_FALSE(walls.Up());
  EXPECT_FALSE(walls.IsInWallLoop);
  EXPECT_EQ(services.notices.back().first, ENotice::WallEndAfterDown);

  // Quit with 6 s left: the next start raises the walls at once and counts the 6 s down.
  PlayerPrefsMgr::Instance().SetWallUpTime(6);
  walls.Restore();
  EXPECT_TRUE(walls.Up());
  EXPECT_EQ(services.notices.back(), std::make_pair(ENotice::WallCDStart, 6.0f));
  float period = 0, passed = 0;
  EXPECT_TRUE(WallLift::IsInWallCd(period, passed));
  EXPECT_EQ(passed, 4.0f);
  // The stage switch drops the walls and clears the jackpot table's up time that the query reads.
  GameModel::Instance().JackpotWallUpTime = 3;
  walls.StopByExitJackpot(true);
  EXPECT_FALSE(walls.Up());
  EXPECT_EQ(GameModel::Instance().JackpotWallUpTime, 0.0f);
  EXPECT_EQ(PlayerPrefsMgr::Instance().WallUpTime(), 6.0f);  // the main wall's time is kept
  game_test::RestoreServices();
}

TEST_F(Playfield, pusher_strokes_and_one_full_stroke_on_request) {
  auto m = Enter();
  Pusher& pusher = m->GetPusher();
  float deepest = pusher.Z();
  Run(*m, 1.2);  // one forward stroke of 1.2 s
  EXPECT_FALSE(pusher.Forward());
  EXPECT_NEAR(pusher.Z(), -2.1f, 1e-4f);
  Run(*m, 1.2);
  EXPECT_TRUE(pusher.Forward());
  EXPECT_NEAR(pusher.Z(), -2.6f, 1e-4f);
  m->SetPushHard();
  for (int i = 0; i < 60; ++i) {
    m->Advance();
    deepest = std::max(deepest, pusher.Z());
  }
  EXPECT_NEAR(deepest, -1.6f, 1e-3f);
  // The return starts where the full stroke ended; the next stroke is a normal one again.
  while (!pusher.Forward()) m->Advance();
  while (pusher.Forward()) m->Advance();
  EXPECT_NEAR(pusher.Z(), -2.1f, 1e-4f);
}

// The first-start heap on the shipped table: under the running pusher nothing sinks into the deck or into
// another item; with the pusher stopped the whole pile falls asleep and then stays exactly where it lies.
TEST_F(Playfield, heap_under_the_pusher_never_sinks_and_a_stopped_table_sleeps_without_jitter) {
  PlayerPrefsMgr::Instance().SetFirstEnterGame(true);
  auto m = Enter();
  engine::PhysicsWorld& physics = m->World().Physics();
  const float thickness = 0.08f;
  auto deepest = [&] {
    float worst = 0;
    for (const auto& [body, depth] : physics.DynamicPenetrations()) worst = std::max(worst, depth);
    return worst;
  };
  // The lowest point of any disc-shaped item wholly over the deck, from its true shape.
  auto lowest = [&] {
    float y = 1e9f;
    for (CoinObject* item : m->GetPlaygroundItems()) {
      const engine::ColliderDesc& d = item->Template().colliders.front();
      const glm::vec3 p = item->Position();
      if (d.shape != engine::ColliderDesc::Shape::Cylinder || p.z > 3.5f - d.radius ||
          std::abs(p.x) > 3.0f - d.radius)
        continue;
      const float c = std::min(1.0f, std::abs((item->Rotation() * glm::vec3(0, 1, 0)).y));
      y = std::min(y, p.y - 0.5f * d.height * c - d.radius * std::sqrt(std::max(0.0f, 1.0f - c * c)));
    }
    return y;
  };
  Run(*m, 3);  // the heap drops into place at the start
  // Squeezed by the pusher, an item may press into another for a step or two, never through it.
  std::vector<float> depths;
  float low = 1e9f;
  for (int i = 0; i < static_cast<int>(20 / TableWorld::kStep); ++i) {
    m->Advance();
    depths.push_back(deepest());
    if (i % 25 == 0) low = std::min(low, lowest());
  }
  std::sort(depths.begin(), depths.end());
  EXPECT_LT(depths[depths.size() * 99 / 100], 0.25f * thickness);
  EXPECT_LT(depths.back(), 0.6f * thickness);
  EXPECT_GT(low, -0.15f * thickness);

  m->GetPusher().SetPushState(true);
  Run(*m, 10);
  const int items = m->ItemsOnTable();
  ASSERT_GT(items, 100);
  EXPECT_EQ(physics.Stats().awakeDynamic, 0);
  std::vector<glm::vec3> before;
  for (CoinObject* item : m->GetPlaygroundItems()) before.push_back(item->Position());
  Run(*m, 5);
  float moved = 0;
  const std::vector<CoinObject*> after = m->GetPlaygroundItems();
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i)
    moved = std::max(moved, glm::length(after[i]->Position() - before[i]));
  EXPECT_LT(moved, 1e-4f);
  EXPECT_EQ(physics.Stats().awakeDynamic, 0);
  EXPECT_LT(deepest(), 0.1f * thickness);
}

TEST_F(Playfield, falling_group_lays_blocks_out_in_rows_and_layers) {
  auto m = Enter();
  FallingCoinGroup& group = m->Spawner().Falling();
  auto placed = [](std::size_t n) {
    auto& all = CoinObject::AllCoins();
    return std::vector<CoinObject*>(all.end() - static_cast<long>(n), all.end());
  };
  group.LoadCollection(std::vector<int>(7, 1001), 6, 3);
  auto items = placed(7);
  // Two rows of three in the first layer, the seventh on a layer above.
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(items[i]->Position().y, items[0]->Position().y, 1e-4f);
  EXPECT_NEAR(items[1]->Position().z, items[0]->Position().z, 1e-4f);
  EXPECT_LT(items[3]->Position().z, items[0]->Position().z - 0.4f);
  EXPECT_GT(items[6]->Position().y, items[0]->Position().y + 0.05f);
  // A second block while the first is still above the release height goes on top of it.
  const float topOfFirst = items[6]->Position().y;
  group.LoadCollection({1001, 0, 1001});
  items = placed(2);
  EXPECT_GT(items[0]->Position().y, topOfFirst);
  const float width = items[0]->Bounds().max.x - items[0]->Bounds().min.x;
  EXPECT_NEAR(items[1]->Position().x - items[0]->Position().x, width + 0.06f * 2,
              1e-3f);  // an empty slot between
  // Only zeros: nothing placed, the last item is kept.
  const CoinObject* last = group.LastCoin();
  const std::size_t count = CoinObject::AllCoins().size();
  group.LoadCollection({0, 0});
  EXPECT_EQ(CoinObject::AllCoins().size(), count);
  EXPECT_EQ(group.LastCoin(), last);
}

TEST_F(Playfield, bounce_throws_resting_coins_up_hardest_near_the_landing) {
  auto m = Enter();
  CoinObject* coin = m->Spawner().GetObjectFromPool(1001);
  coin->SetPose({0, 0.04f, 1.0f}, glm::quat(1, 0, 0, 0));
  coin->SetIsGrounded(true);
  CoinObject::CoinList().push_back(coin);
  ASSERT_EQ(m->GetPlaygroundItems().size(), 1u);
  struct Case {
    int factor;
    glm::vec3 landing;
    float up;
  };
  for (const Case& c :
       {Case{1, {0, 0.5f, 1.0f}, 3.8f}, Case{11, {0, 0.5f, 1.0f}, 6.0f}, Case{30, {0, 0.5f, 1.0f}, 6.0f},
        Case{1, {0, 0.5f, -1.0f}, 1.9f}, Case{1, {2.0f, 0.5f, -2.0f}, 0.25f * 3.8f},
        Case{11, {0, 0.5f, -3.9f}, 0.25f * 6.0f}}) {
    m->World().Physics().SetLinearVelocity(coin->Body(), glm::vec3(0.0f));
    m->BounceWithStrength(c.factor, c.landing);
    const glm::vec3 v = m->World().Physics().LinearVelocity(coin->Body());
    EXPECT_NEAR(v.y, c.up, 1e-4f) << c.factor << " from z " << c.landing.z;
    EXPECT_GT(v.z, 0.0f);  // towards the front, a little
    EXPECT_LE(v.z, 0.1f * c.up + 1e-4f);
    EXPECT_LE(std::abs(v.x), 0.1f * c.up * 0.13f);
  }
}

TEST_F(Playfield, a_bounce_shakes_the_heap_and_leaves_it_on_the_table) {
  PlayerPrefsMgr::Instance().SetFirstEnterGame(true);
  auto m = Enter();
  Run(*m, 6);  // the first-start heap settles under the pusher
  const int pile = m->ItemsOnTable();
  ASSERT_GT(pile, 100);
  const long long won = PlayStats::Instance().won;
  std::vector<float> rest;
  const std::vector<CoinObject*> items = m->GetPlaygroundItems();
  for (CoinObject* item : items) rest.push_back(item->Position().y);
  m->BounceWithStrength(1, {0, 0.5f, -1.0f});
  Run(*m, 0.2);
  int jumped = 0;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i]->InPlay() && items[i]->Position().y > rest[i] + 0.1f) ++jumped;
  EXPECT_GT(jumped, static_cast<int>(items.size()) / 3);  // a shake the player sees
  Run(*m, 5);
  EXPECT_EQ(Conserved(*m), 0);
  // The pusher alone moves a few items over in five seconds; the bounce must not add a wave of them.
  EXPECT_LT(PlayStats::Instance().won - won, pile / 10);
  EXPECT_GT(m->ItemsOnTable(), pile * 8 / 10);
}

TEST_F(Playfield, tap_hint_shows_until_a_drop_and_again_after_five_idle_seconds) {
  TapHereTutorial hint;
  hint.OnGameEnter(true, 0);
  EXPECT_TRUE(hint.Shown());
  hint.Update(0.5, 0.5);
  EXPECT_LT(hint.Alpha(), 1.0f);  // fading
  double now = 0;
  for (int i = 0; i < 20; ++i) {  // a tap every 4 s: never shown again
    now += 4;
    hint.DropCoin(now);
    hint.Update(now + 3.9, 0.02);
    EXPECT_FALSE(hint.Shown());
  }
  hint.Update(now + 5.1, 0.02);
  EXPECT_TRUE(hint.Shown());
  TapHereTutorial empty;
  empty.OnGameEnter(false, 10);
  empty.Update(14.9, 0.02);
  EXPECT_FALSE(empty.Shown());
  empty.Update(15.1, 0.02);
  EXPECT_TRUE(empty.Shown());
}

namespace {
struct AdServices : game_test::TestServices {
  bool open = false;
  int opened = 0;
  bool IsAdViewOpen() override { return open; }
  void OpenAdView() override {
    open = true;
    ++opened;
  }
  void CloseAdView() override { open = false; }
};
}  // namespace

TEST_F(Playfield, ad_break_opens_once_per_countdown_when_a_screen_closes_and_never_for_vip) {
  AdServices ads;
  GameServices::Set(&ads);
  GameModel& model = GameModel::Instance();
  model.SetSecondAd(60);
  model.SetOpenAdLvCondition(1);
  auto m = Enter();
  Run(*m, 30);
  m->TryOpenAdView();  // a screen closed before the countdown ran out
  EXPECT_EQ(ads.opened, 0);
  Run(*m, 31);
  m->TryOpenAdView();
  EXPECT_EQ(ads.opened, 1);
  m->TryOpenAdView();
  EXPECT_EQ(ads.opened, 1);
  ads.open = false;
  m->StartAdClocker();  // the ad screen closed: a new countdown
  Run(*m, 10);
  m->TryOpenAdView();
  EXPECT_EQ(ads.opened, 1);
  model.SetVip(true);
  Run(*m, 60);
  ads.open = true;  // an ad screen that was open when the player became VIP closes at the next screen close
  m->TryOpenAdView();
  EXPECT_FALSE(ads.open);
  EXPECT_EQ(ads.opened, 1);
  EXPECT_FALSE(model.openAdCd);
  game_test::RestoreServices();
}

TEST_F(Playfield, items_land_on_the_table_not_on_falling_items_and_shake_coins_bounce_once) {
  auto m = Enter();
  CountingServices services;
  GameServices::Set(&services);
  // A resting coin that the shake coin's landing will throw up.
  CoinObject* resting = m->Spawner().GetObjectFromPool(1001);
  resting->SetPose({1.5f, 0.04f, 1.0f}, glm::quat(1, 0, 0, 0));
  Run(*m, 0.5);
  ASSERT_TRUE(resting->IsGrounded());
  // Two coins falling together, one on the other: the upper one lands only once it touches the table,
  // the pusher or a landed item.
  CoinObject* lower = m->Spawner().GetObjectFromPool(1001);
  CoinObject* upper = m->Spawner().GetObjectFromPool(1001);
  lower->SetPose({-1.0f, 1.0f, 1.0f}, glm::quat(1, 0, 0, 0));
  upper->SetPose({-1.0f, 1.09f, 1.0f}, glm::quat(1, 0, 0, 0));
  m->World().Physics().SetLinearVelocity(lower->Body(), {0, -1, 0});
  m->World().Physics().SetLinearVelocity(upper->Body(), {0, -1, 0});
  for (int i = 0; i < 10 && !lower->IsGrounded(); ++i) {
    m->Advance();
    if (!lower->IsGrounded()) {
      EXPECT_FALSE(upper->IsGrounded());
    }
  }
  Run(*m, 1.0);
  EXPECT_TRUE(lower->IsGrounded());
  EXPECT_TRUE(upper->IsGrounded());
  EXPECT_EQ(m->World().Physics().Layer(upper->Body()), SceneLayer::defaultLayer);

  // A spawned shake coin (effect 1) shakes the table on its first landing only.
  m->Spawner().GetObjectFromPool(3001);
  CoinObject* shake = CoinObject::AllCoins().back();
  m->Spawner().OnSpawn(*shake);
  EXPECT_EQ(shake->Effect(), 1);
  shake->SetPose({0.0f, 0.6f, 1.8f}, glm::quat(1, 0, 0, 0));
  float highest = 0;
  for (int i = 0; i < 40; ++i) {
    m->Advance();
    highest = std::max(highest, m->World().Physics().LinearVelocity(resting->Body()).y);
  }
  EXPECT_GT(highest, 2.0f);  // thrown up by the bounce
  EXPECT_FALSE(shake->TriggerImpact());
  EXPECT_EQ(std::count(services.sounds.begin(), services.sounds.end(), 11), 1);
  // A heap shake coin (effect -1) lands silently.
  CoinObject* quiet = m->Spawner().GetObjectFromPool(3001);
  quiet->SetPose({-2.0f, 0.6f, 2.0f}, glm::quat(1, 0, 0, 0));
  Run(*m, 1.0);
  EXPECT_TRUE(quiet->IsGrounded());
  EXPECT_EQ(std::count(services.sounds.begin(), services.sounds.end(), 11), 1);
  game_test::RestoreServices();
}

TEST_F(Playfield, coins_regenerate_online_one_per_period_up_to_the_cap) {
  PlayerPrefsMgr::Instance().SetCoinCount(50);
  auto m = Enter();
  Run(*m, 35.1);  // periods of 10 s
  EXPECT_EQ(GameModel::Instance().CoinCount(), 53);
  EXPECT_EQ(GameModel::Instance().ledger.regenerated, 3);
  EXPECT_GT(ColdTimeModel::Instance().CoinCdTime(), 0);
  Run(*m, 100);
  EXPECT_EQ(GameModel::Instance().CoinCount(), 60);  // the cap
  EXPECT_EQ(ColdTimeModel::Instance().CoinCdTime(), 0);
}

TEST_F(Playfield, snapshot_leaves_out_jackpot_coins_and_a_restored_shake_coin_still_shakes_on_landing) {
  {
    auto m = Enter();
    CoinObject* main = m->Spawner().GetObjectFromPool(1001);
    main->SetPose({1.0f, 0.04f, 1.0f}, glm::quat(1, 0, 0, 0));
    CoinObject* jackpot = m->Spawner().GetObjectFromPool(1001);
    CoinObject::CoinsInJackpot().push_back(jackpot);
    CoinObject* shake = m->Spawner().GetObjectFromPool(3001);
    m->Spawner().OnSpawn(*shake);
    shake->SetPose({0.0f, 1.5f, 1.5f}, glm::quat(1, 0, 0, 0));  // in the air, impact armed
    m->OnPause();
    const auto snapshot = nlohmann::json::parse(PlayerPrefsMgr::Instance().LastCoinInfo());
    ASSERT_EQ(snapshot.size(), 2u);
    EXPECT_EQ(snapshot[1]["coinType"], 3001);
    EXPECT_EQ(snapshot[1]["needToTrigger"], true);
    EXPECT_EQ(snapshot[1]["effect"], 1);
  }
  GameModel::Instance().ResetRunState();
  GameTimeMgr::Instance().Reset();
  CountingServices services;
  GameServices::Set(&services);
  auto m = Enter();
  ASSERT_EQ(m->ItemsOnTable(), 2);
  Run(*m, 1.5);
  EXPECT_EQ(std::count(services.sounds.begin(), services.sounds.end(), 11), 1);  // the landing shake
  game_test::RestoreServices();
}

TEST(PlayfieldContent, every_goods_row_has_an_item_template_with_a_body) {
  ASSERT_TRUE(game_test::UseShippedTables());
  TableWorld world(Assets());
  int checked = 0;
  for (const GoodsRow& row : GameData::Instance().AllGoods()) {
    if (row.key == ConfVar::collectVirtualId) continue;  // drawn into a real piece before it is spawned
    const ObjectTemplate* item = world.LoadTemplate("3D/" + row.path);
    ASSERT_NE(item, nullptr) << row.key << " " << row.path;
    EXPECT_FALSE(item->colliders.empty()) << row.path;
    EXPECT_GT(item->mass, 0.0f) << row.path;
    EXPECT_FALSE(item->mesh.empty()) << row.path;
    EXPECT_FALSE(item->material.empty()) << row.path;
    ++checked;
  }
  EXPECT_GT(checked, 40);
  const ObjectTemplate* heap = world.LoadTemplate("3D/StartHeapStar");
  ASSERT_NE(heap, nullptr);
  EXPECT_GE(heap->children.size(), 150u);
  for (const ObjectTemplate::Child& coin : heap->children) {
    EXPECT_EQ(coin.coinType, ConfVar::defaultCoin);
    EXPECT_GT(coin.position.y, 0.0f);
  }
}

namespace {
// Records what the jackpot stage shows on the screen; notices still reach the notice center.
struct JackpotServices : game_test::TestServices {
  std::vector<int> sounds;
  std::vector<std::string> banners;
  int doors = 0, adViews = 0;
  std::vector<std::pair<int, int>> times;
  void PlaySound(int id) override { sounds.push_back(id); }
  void ShowJackpotBanner(const std::string& path, bool) override { banners.push_back(path); }
  void ShowJackpotDoor() override { ++doors; }
  void OnJackpotTime(int left, int full) override { times.emplace_back(left, full); }
  void OpenAdView() override { ++adViews; }
  bool dialogOver = false;  // a level-up or prize box the player has to answer
  bool IsAnyDialogOpen() override { return dialogOver; }
  std::vector<std::pair<ENotice, float>> notices;
  void Notice(ENotice id, float payload) override {
    notices.emplace_back(id, payload);
    SendNotice(id, payload);
  }
  long long Count(int sound) const { return std::count(sounds.begin(), sounds.end(), sound); }
};

// Drops a coin where the catcher will be by the time the coin has fallen to it.
void TapThroughCatcher(GameManager& m) {
  const JackpotMover& trash = *m.JackpotTrash();
  const float ahead = trash.Gliding() ? (trash.Forward() ? 0.45f : -0.45f) : 0.0f;
  const float x = std::clamp(trash.Position().x + ahead, -2.6f, 2.6f);
  m.OnBackgroundClick(m.GameCamera().WorldToScreenPoint({x, 2.21f, trash.Position().z}));
}
}  // namespace

TEST_F(Playfield, a_won_token_arms_the_catcher_whose_coins_open_a_timed_stage_on_the_jackpot_table) {
  UseTestTables(std::string(kTestGlobal) + R"(, "jackpoCDTime": 5)");
  PlayerPrefsMgr::Instance().SetJackpotEnterTimes(0);  // the first jackpot: 3 coins fill the meter
  JackpotServices services;
  GameServices::Set(&services);
  auto m = Enter();
  ASSERT_NE(m->Jackpot(), nullptr);
  ASSERT_NE(m->JackpotTrash(), nullptr);
  JackpotMover& trash = *m->JackpotTrash();
  EXPECT_TRUE(trash.IsHide);
  EXPECT_FALSE(m->Jackpot()->Shown());

  // A token pushed over the front edge arms the jackpot: the catcher grows at its anchor and glides.
  CoinObject* token = m->Spawner().GetObjectFromPool(ConfVar::jockpot);
  token->SetPose({0.0f, 0.3f, 3.9f}, glm::quat(1, 0, 0, 0));
  Run(*m, 1.5);
  EXPECT_TRUE(PlayerPrefsMgr::Instance().JackpotActive());
  EXPECT_EQ(services.Count(22), 1);
  EXPECT_FALSE(trash.IsHide);
  EXPECT_TRUE(trash.Shown());
  EXPECT_FLOAT_EQ(trash.ScaleX(), 1.0f);
  EXPECT_TRUE(trash.Gliding() && trash.Forward());
  const float x0 = trash.Position().x;
  Run(*m, 1);
  EXPECT_NEAR(trash.Position().x - x0, 2.1f / 4.0f, 0.05f);  // from the anchor to the end mark in 4 s

  // A wall use is running when the stage begins.
  m->GetWallLift().GoUp();
  Run(*m, 3.5);
  ASSERT_TRUE(m->GetWallLift().Up());

  // Coins dropped through the catcher charge the meter; the third starts the jackpot.
  std::vector<int> energy;
  float wallLeft = -1;  // the main walls' up time when the stage begins
  const int listener = GameModel::Instance().RegisterDataUpdate([&](int code) {
    if (code == ENotice::JackpotEnergyChanged) energy.push_back(GameModel::Instance().JackpotEnergy());
    if (code == ENotice::EnterJackpotScene && wallLeft < 0)
      wallLeft = PlayerPrefsMgr::Instance().WallUpTime();
  });
  for (int i = 0; i < 60 && services.Count(23) < 3; ++i) {
    TapThroughCatcher(*m);
    Run(*m, 0.6);
  }
  ASSERT_EQ(services.Count(23), 3);
  ASSERT_GE(energy.size(), 3u);
  EXPECT_EQ(energy[0], 1);
  EXPECT_EQ(energy[1], 2);
  EXPECT_EQ(GameModel::Instance().JackpotEnergy(), 0);  // full at 3 and reset as the jackpot is pushed
  EXPECT_FALSE(PlayerPrefsMgr::Instance().JackpotActive());
  EXPECT_EQ(PlayerPrefsMgr::Instance().JackpotEnterTimes(), 1);
  EXPECT_TRUE(trash.Frozen());  // vanishing

  // Banner after 0.5 s, door 1.5 s later, the switch 1 s into the door.
  Run(*m, 3.1);
  GameModel::Instance().UnRegisterDataUpdate(listener);
  ASSERT_TRUE(GameModel::Instance().IsInJacketScene());
  ASSERT_GT(wallLeft, 1.0f);
  EXPECT_EQ(services.banners, std::vector<std::string>{"UI/Effect/Text_tips_jackpot"});
  EXPECT_EQ(services.doors, 1);
  EXPECT_TRUE(trash.IsHide);
  EXPECT_FALSE(trash.Shown());
  EXPECT_TRUE(m->Jackpot()->Shown());
  EXPECT_TRUE(m->MainTable().pusher->IsStop());
  EXPECT_FALSE(m->MainTable().wallLift->Up());
  EXPECT_FLOAT_EQ(PlayerPrefsMgr::Instance().WallUpTime(), wallLeft);  // kept for afterwards
  EXPECT_FLOAT_EQ(GameModel::Instance().FallPercentChance(), 0.5f);
  EXPECT_GE(m->ItemsOnJackpotTable(), 200);  // the jackpot heap
  EXPECT_EQ(&m->GameCamera(), m->Jackpot()->Parts().gameCamera);
  EXPECT_EQ(GameModel::Instance().OriginPos().x, 100.0f);

  // Taps land on the jackpot table; the main pusher stands still.
  const float mainPusherZ = m->MainTable().pusher->Z();
  const int mainItems = m->ItemsOnTable();
  const long long taps = PlayStats::Instance().taps;
  for (int i = 0; i < 6; ++i) {
    m->OnBackgroundClick(m->GameCamera().WorldToScreenPoint({98.0f + 0.8f * i, 102.21f, 99.0f}));
    Run(*m, 0.3);
  }
  EXPECT_EQ(m->ItemsOnTable(), mainItems);
  EXPECT_EQ(PlayStats::Instance().taps, taps + 6);
  for (CoinObject* coin : CoinObject::CoinsInJackpot()) {
    if (coin->InPlay()) {
      EXPECT_GT(coin->Position().y, 90.0f);
    }
  }
  EXPECT_FLOAT_EQ(m->MainTable().pusher->Z(), mainPusherZ);
  EXPECT_FALSE(m->Jackpot()->Parts().pusher->IsStop());

  // A dialog over the table holds the stage's clock.
  const std::size_t ticks = services.times.size();
  services.dialogOver = true;
  Run(*m, 3.0);
  EXPECT_EQ(services.times.size(), ticks);
  EXPECT_TRUE(GameModel::Instance().IsInJacketScene());
  services.dialogOver = false;
  // The stage timer counts 5 … 0; then banner and door switch the stage off, and the ad break may come.
  GameModel::Instance().SetOpenAdLvCondition(0);
  Run(*m, 4.0);
  GameModel::Instance().openAdCd = true;
  Run(*m, 6.0);
  ASSERT_FALSE(GameModel::Instance().IsInJacketScene());
  std::vector<std::pair<int, int>> expected;
  for (int left = 5; left >= -1; --left) expected.emplace_back(left, 5);
  EXPECT_EQ(services.times, expected);
  EXPECT_EQ(services.banners.back(), "UI/Effect/Text_tips_jackpot2");
  EXPECT_EQ(services.doors, 2);
  EXPECT_EQ(services.adViews, 1);
  EXPECT_EQ(m->ItemsOnJackpotTable(), 0);
  EXPECT_TRUE(CoinObject::CoinsInJackpot().empty());
  EXPECT_FALSE(m->Jackpot()->Shown());
  EXPECT_FALSE(m->MainTable().pusher->IsStop());
  EXPECT_TRUE(m->MainTable().wallLift->Up());  // resumed at once with its remaining seconds
  EXPECT_TRUE(m->MainTable().wallLift->CountingDown());
  const auto resumed = std::find_if(services.notices.rbegin(), services.notices.rend(),
                                    [](auto& n) { return n.first == ENotice::WallCDStart; });
  ASSERT_NE(resumed, services.notices.rend());
  EXPECT_FLOAT_EQ(resumed->second, wallLeft);
  EXPECT_FLOAT_EQ(GameModel::Instance().FallPercentChance(), 0.0f);
  EXPECT_GT(PlayStats::Instance().cleared, 0);
  EXPECT_EQ(Conserved(*m), 0);
  Run(*m, 0.5);
  EXPECT_NE(m->MainTable().pusher->Z(), mainPusherZ);
  game_test::RestoreServices();
}

TEST_F(Playfield, pausing_during_the_stage_saves_only_the_main_table_and_the_catcher_keeps_its_direction) {
  int mainItems = 0;
  {
    auto m = Enter();
    for (int i = 0; i < 4; ++i) {
      m->OnBackgroundClick(TapSpot(*m, -1.0f + 0.6f * i, -1.0f));
      Run(*m, 0.3);
    }
    // The catcher glides towards its start mark when the app is paused.
    GameControl::Instance().CheckJackpotActive();
    ASSERT_FALSE(m->JackpotTrash()->IsHide);
    Run(*m, 0.5 + 4.0 + 1.0);
    ASSERT_FALSE(m->JackpotTrash()->Forward());
    GameControl::Instance().EnterJackpotScene();
    ASSERT_TRUE(GameModel::Instance().IsInJacketScene());
    for (int i = 0; i < 4; ++i) {
      m->OnBackgroundClick(m->GameCamera().WorldToScreenPoint({99.0f + 0.6f * i, 102.21f, 99.0f}));
      Run(*m, 0.3);
    }
    mainItems = m->ItemsOnTable();
    ASSERT_GT(m->ItemsOnJackpotTable(), 200);
    m->OnPause();
    const auto snapshot = nlohmann::json::parse(PlayerPrefsMgr::Instance().LastCoinInfo());
    EXPECT_EQ(static_cast<int>(snapshot.size()), mainItems);
    for (const auto& coin : snapshot) EXPECT_LT(coin["transY"].get<double>(), 50.0);
    const auto state = nlohmann::json::parse(PlayerPrefsMgr::Instance().JackpotTrash());
    EXPECT_EQ(state.dump(), R"({"active":true,"direction":false})");
  }
  // The game always starts on the main table; the saved table holds no jackpot coin.
  GameModel::Instance().ResetRunState();
  GameTimeMgr::Instance().Reset();
  PlayStats::Instance().Reset();
  auto m = Enter();
  EXPECT_FALSE(GameModel::Instance().IsInJacketScene());
  EXPECT_EQ(m->ItemsOnTable(), mainItems);
  EXPECT_EQ(m->ItemsOnJackpotTable(), 0);
  EXPECT_EQ(PlayerPrefsMgr::Instance().JackpotTrash(), "{\"active\":true,\"direction\":false}");
  EXPECT_TRUE(m->JackpotTrash()->Shown());
  EXPECT_TRUE(m->JackpotTrash()->Gliding());
  EXPECT_FALSE(m->JackpotTrash()->Forward());
}

TEST_F(Playfield, bell_launcher_throws_the_jackpot_groups_tickets_from_both_bars_to_near_the_end_mark) {
  UseTestTables(kTestGlobal, nlohmann::json::array({game_test::LotteryColumns(300, 3, 1001, 4, 0, 0, 1),
                                                    game_test::LotteryColumns(301, 3, 2001, 2, 0, 0, 1)}));
  auto m = Enter();
  m->Spawner().SpawnJackpot();
  const auto& queue = m->Spawner().Queue().Items();
  ASSERT_EQ(queue.size(), 6u);
  ASSERT_EQ(m->Spawner().AirInfo().size(), 1u);
  EXPECT_EQ(m->Spawner().AirInfo()[0].groupId, 3);
  EXPECT_EQ(m->Spawner().AirInfo()[0].total, 6);
  EXPECT_EQ(std::count_if(queue.begin(), queue.end(), [](auto& s) { return s.coinType == 2001; }), 2);
  for (std::size_t i = 0; i < queue.size(); ++i) {
    EXPECT_DOUBLE_EQ(queue[i].delay, 0.2);
    EXPECT_EQ(queue[i].groupId, 3);
    EXPECT_TRUE(queue[i].userVec);
    EXPECT_EQ(queue[i].posX < 0, i % 2 == 0);  // left bar for even items, right bar for odd ones
  }
  // Released 0.2 s apart; each comes down through the end mark's height within the scatter radius.
  const glm::vec3 end = m->World().Find("Bell/barEnd")->position;
  std::map<CoinObject*, glm::vec2> crossed;
  for (int step = 0; step < 150; ++step) {
    m->Advance();
    for (std::size_t i = 0; i < CoinObject::AllCoins().size(); ++i) {
      CoinObject* coin = CoinObject::AllCoins()[i];
      if (!crossed.count(coin) && coin->Position().y <= end.y)
        crossed[coin] = {coin->Position().x, coin->Position().z};
    }
  }
  EXPECT_EQ(PlayStats::Instance().entered, 6);
  ASSERT_EQ(crossed.size(), 6u);
  for (const auto& [coin, xz] : crossed)
    EXPECT_LT(glm::length(xz - glm::vec2(end.x, end.z)), 0.8f + 0.15f)
        << coin->CoinType() << " " << xz.x << " " << xz.y;
}

TEST_F(Playfield, only_coins_and_props_that_drop_through_the_catcher_charge_the_meter) {
  auto m = Enter();
  JackpotMover& trash = *m->JackpotTrash();
  GameControl::Instance().CheckJackpotActive();
  Run(*m, 0.5);
  ASSERT_TRUE(trash.Shown());
  // Each item is let go just over the catcher's middle, moving with it, and falls through.
  auto dropThrough = [&](int goodsId) {
    CoinObject* item = m->Spawner().GetObjectFromPool(goodsId);
    const glm::vec3 at = trash.Position() + glm::vec3(0, 0.25f, 0);
    item->SetPose(at, glm::quat(1, 0, 0, 0));
    m->World().Physics().SetLinearVelocity(item->Body(), {trash.Forward() ? 1.05f : -1.05f, 0, 0});
    Run(*m, 0.6);
    EXPECT_LT(item->Position().y, trash.Position().y - 0.2f) << goodsId;
    return GameModel::Instance().JackpotEnergy();
  };
  EXPECT_EQ(dropThrough(9001), 0);  // a collection piece
  EXPECT_EQ(dropThrough(8001), 0);  // a treasure box
  EXPECT_EQ(dropThrough(1001), 1);
  EXPECT_EQ(dropThrough(2001), 2);
  EXPECT_TRUE(trash.GlowShown());
}
