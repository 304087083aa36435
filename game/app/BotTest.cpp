#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>
#include "game/app/HeadlessBot.h"

#include "game/store/PlayerPrefsMgr.h"

using namespace Game;

namespace {

BotOptions Options(const std::string& dir, double seconds) {
  BotOptions options;
  const char* root = std::getenv("PUSHER_SOURCE_DIR");
  options.assetsDir = std::string(root ? root : ".") + "/assets";
  options.dataDir = dir;
  options.seed = 11;
  options.tapsPerSecond = 6;
  options.seconds = seconds;
  return options;
}

std::string FreshDir(const std::string& name) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("pusher-bot-" + name + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  return dir.string();
}

void ExpectConserved(const BotSummary& s) {
  // Every item that entered play is on one of the tables, won, lost or cleared, exactly once.
  EXPECT_EQ(s.entered, s.itemsOnTable + s.itemsOnJackpotTable + s.won + s.lost + s.cleared);
  // Every coin spent on a tap is one coin dropped.
  EXPECT_EQ(s.coinsSpent, s.taps);
  // The balance moves only by regeneration, payouts and taps.
  EXPECT_EQ(s.coins, s.coinsAtStart + s.coinsRegenerated + s.coinsWon - s.coinsSpent);
  long long byType = 0;
  for (const auto& [type, n] : s.wonByType) byType += n;
  EXPECT_EQ(byType, s.won);
}

}  // namespace

TEST(HeadlessBot, seeded_runs_conserve_items_and_coins_across_save_and_restore_and_repeat_exactly) {
  const std::string dir = FreshDir("a");
  BotSummary first;
  BotOptions withToken = Options(dir, 20);
  withToken.jackpotTokenAt = 1;  // the session stops during the jackpot stage it opens
  ASSERT_TRUE(RunHeadlessBot(withToken, first));
  ExpectConserved(first);
  EXPECT_EQ(first.taps, 120);
  EXPECT_GT(first.won, 0);
  EXPECT_GT(first.itemsOnTable, 60);  // the first-start heap and what the taps added
  EXPECT_EQ(first.jackpots, 1);
  EXPECT_GT(first.itemsOnJackpotTable, 0);  // what is left of the jackpot heap, and the taps there

  // A second session restores the main table it left, and nothing of the jackpot table, and goes on.
  BotSummary second;
  ASSERT_TRUE(RunHeadlessBot(Options(dir, 8), second));
  EXPECT_EQ(second.restored, first.itemsOnTable);
  EXPECT_EQ(second.jackpots, 0);
  EXPECT_EQ(second.coinsAtStart, first.coins);
  ExpectConserved(second);

  // The same seed on a fresh folder gives the same session.
  const std::string other = FreshDir("b");
  BotSummary again;
  withToken.dataDir = other;
  ASSERT_TRUE(RunHeadlessBot(withToken, again));
  EXPECT_EQ(again.Json(), first.Json());
  PlayerPrefsMgr::Instance().ResetMemory();
  std::filesystem::remove_all(dir);
  std::filesystem::remove_all(other);
}

// The headless game runs the window's rules: today's tasks count play and the collections are saved, and
// the table snapshot stays in the store after a start reads it, so a kill before the next save loses none.
TEST(HeadlessBot, the_session_saves_tasks_collections_and_keeps_the_table_snapshot) {
  const std::string dir = FreshDir("c");
  BotSummary first;
  ASSERT_TRUE(RunHeadlessBot(Options(dir, 30), first));
  const auto tasks = nlohmann::json::parse(PlayerPrefsMgr::Instance().TodayTaskInfo(), nullptr, false);
  ASSERT_TRUE(tasks.is_array());
  EXPECT_EQ(tasks.size(), 3u);
  long long progress = 0;
  for (const auto& t : tasks) progress += t.value("Progress", 0LL);
  EXPECT_GT(progress, 0);
  const auto modules = nlohmann::json::parse(PlayerPrefsMgr::Instance().CollectInfo(), nullptr, false);
  ASSERT_TRUE(modules.is_array());
  EXPECT_EQ(modules.size(), 10u);

  BotSummary second;
  ASSERT_TRUE(RunHeadlessBot(Options(dir, 0), second));
  EXPECT_EQ(second.restored, first.itemsOnTable);
  // A zero-length session quits through the save path, which writes the table it restored.
  const auto table = nlohmann::json::parse(PlayerPrefsMgr::Instance().LastCoinInfo(), nullptr, false);
  ASSERT_TRUE(table.is_array());
  EXPECT_EQ(static_cast<int>(table.size()), first.itemsOnTable);
  PlayerPrefsMgr::Instance().ResetMemory();
  std::filesystem::remove_all(dir);
}
