#include <gtest/gtest.h>

#include <cstdlib>

#include "common/gamecore/time/TimeMgr.h"
#include "common/tablerandom/RandomMgr.h"
#include "game/playfield/GameManager.h"
#include "game/rules/GameControl.h"
#include "game/rules/GameModel.h"
#include "game/rules/GameTimeMgr.h"
#include "game/rules/GoodsManager.h"
#include "game/rules/Prefs.h"

using namespace Game;

namespace {

std::string Assets() {
  const char* root = std::getenv("PUSHER_SOURCE_DIR");
  return std::string(root ? root : ".") + "/assets";
}

void UseTestTables() {
  GameData& data = GameData::Instance();
  data.SetGoods({{1001, "Items/Coin", 1, 1, "", "", "coin"},
                 {1002, "Items/CoinBonus", 1, 8, "", "", "coinbonus"},
                 {2001, "Items/Bill", 2, 1, "", "", "bill"},
                 {3001, "Items/ShakeCoin", 3, 1, "", "", "shakecoin"},
                 {4001, "Items/WallProp", 4, 1, "", "", "wallcoin"},
                 {5001, "Items/ShowerProp", 5, 1, "", "", "coinshower"},
                 {6001, "Items/BigCoin", 6, 1, "", "", "bigcoin"},
                 {7003, "Items/ExpCoin", 7, 15, "", "", "15xp"},
                 {8001, "Items/Chest", 8, 0, "", "", "chest"},
                 {9001, "Items/Piece_clock_1", 9, 0, "", "", "clock1"},
                 {19001, "Items/JackpotToken", 19, 0, "", "", "jackpot"},
                 {20001, "Items/WheelTicket", 20, 0, "", "", "spincoin"},
                 {99999, "Items/NoSuchTemplate", 1, 1, "", "", "broken"}});
  std::vector<LotteryRow> lottery = {
      {1, 1, 2001, 1, 0, 0, 30}, {2, 1, 1002, 1, 0, 0, 30},   {3, 1, 200000, 1, 0, 0, 20},
      {4, 1, 8001, 1, 0, 0, 10}, {5, 1, 6001, 1, 0, 0, 10},   {10, 2, 1001, 20, 0, 0, 1},
      {11, 2, 2001, 2, 0, 0, 1}, {20, 4, 9001, 1, 0, 0, 1},   {30, 5, 2001, 1, 0, 0, 0},
      {31, 5, 0, 19, 0, 0, 0},   {32, 6, 5001, 2, 0, 0, 0},   {33, 6, 0, 28, 0, 0, 0},
      {34, 7, 8001, 3, 0, 0, 0}, {35, 7, 200000, 5, 0, 0, 0}, {36, 8, 1002, 10, 0, 0, 0}};
  data.SetLottery(lottery);
  std::vector<LevelRow> levels;
  for (int level = 1; level <= 30; ++level)
    levels.push_back({level, (level - 1) * (level + 4), {{1001, 10}}});
  data.SetLevels(levels);
  GlobalRow global;
  global.initCoinCount = 100;
  global.fullCoinCount = 60;
  global.coinOnCDTime = 10;
  global.coinOffCDTime = 90;
  global.maxLv = 30;
  data.SetGlobal(global);
}

class Playfield : public ::testing::Test {
 protected:
  void SetUp() override {
    Prefs::Instance().Attach(nullptr);
    Prefs::Instance().ResetMemory();
    GameModel::Instance().ResetRunState();
    GoodsManager::Instance().Clear();
    GameTimeMgr::Instance().Reset();
    GameControl::Instance().ResetCounters();
    PlayStats::Instance().Reset();
    Common::TableRandom::GameRandom::Instance().Seed(5);
    UseTestTables();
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
    return m.GameCamera().WorldToScreenPoint({x, 2.2f, z});
  }
  static long long Conserved(GameManager& m) {
    const PlayStats& s = PlayStats::Instance();
    return s.entered - (m.ItemsOnTable() + s.won + s.lost + s.cleared);
  }
};

}  // namespace

TEST_F(Playfield, taps_drop_coins_that_are_pushed_over_the_front_edge) {
  auto m = Enter();
  const int before = GameModel::Instance().CoinCount();
  for (int i = 0; i < 60; ++i) {
    m->OnBackgroundClick(TapSpot(*m, -2.0f + 0.07f * i, -0.9f));
    Run(*m, 0.5);
  }
  Run(*m, 30);
  const PlayStats& s = PlayStats::Instance();
  EXPECT_EQ(s.taps, 60);
  EXPECT_EQ(Conserved(*m), 0);
  EXPECT_GT(s.won, 0);
  std::printf("taps %lld won %lld lost %lld on table %d coins %d (was %d)\n", s.taps, s.won, s.lost,
              m->ItemsOnTable(), GameModel::Instance().CoinCount(), before);
}
