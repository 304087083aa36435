// The headless bot: plays the main table for a span of game time at a tap rate on random spots of the tap
// area, then quits through the normal quit path and reports a one-line JSON summary.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace Game {

class GameManager;

struct BotOptions {
  std::string dataDir;  // the player's data folder (store and bot clock)
  std::string assetsDir = "assets";
  std::uint64_t seed = 1;
  double tapsPerSecond = 2;
  double seconds = 60;  // of game time
  // A jackpot token is dropped just over the front drop zone at this game time, in seconds (never when
  // negative), so a short session reaches the jackpot stage.
  double jackpotTokenAt = -1;
  double saveInterval = 10;  // seconds of play between two table saves
  // Called after every step; the benches watch the table through it.
  std::function<void(GameManager&)> afterStep;
};

struct BotSummary {
  long long taps = 0;
  long long coinsSpent = 0;
  std::map<std::string, long long> wonByType;
  long long won = 0;
  long long lost = 0;
  long long cleared = 0;
  long long entered = 0;
  long long restored = 0;
  int level = 1;
  int coins = 0;
  int bills = 0;
  long long billsQueued = 0;  // cash draws waiting for the lottery service
  int itemsOnTable = 0;
  int itemsOnJackpotTable = 0;  // a session that stops during the jackpot stage leaves some there
  long long jackpots = 0;       // stages entered
  long long coinsAtStart = 0;
  int levelAtStart = 1;  // as the save had them, before the table plays
  int billsAtStart = 0;
  long long coinsRegenerated = 0;
  long long coinsWon = 0;
  std::string Json() const;
};

// Runs one session; false (logged) when the table or the data cannot be loaded.
bool RunHeadlessBot(const BotOptions& options, BotSummary& summary);

// Goods type names used in the summary.
std::string GoodTypeName(int type);

}  // namespace Game
