/*
 * Plays a whole game session without a window, as fast as the steps can run, and reports what
 * happened as a summary. Shared game state is reset, the player's store is attached, and the
 * clocks are tied to the table's game time before play is entered. The session is then advanced
 * one fixed step at a time, quit through its normal save path and counted. A small clock file in
 * the data folder carries the time on to the next run.
 */
#include "game/app/HeadlessBot.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

#include <nlohmann/json.hpp>

#include "common/gamecore/time/TimeMgr.h"
#include "common/tablerandom/RandomMgr.h"
#include "engine/core/Log.h"
#include "game/app/GameSession.h"
#include "game/app/HeadlessServices.h"
#include "game/cash/LotteryBatcher.h"
#include "game/platform/PlatformHost.h"
#include "game/platform/PlatformServices.h"
#include "game/playfield/GameManager.h"
#include "game/rules/GameControl.h"
#include "game/rules/GameModel.h"
#include "game/rules/GameTimeMgr.h"
#include "game/rules/GoodsManager.h"
#include "game/rules/progress/ProgressControl.h"
#include "game/rules/progress/ProgressServices.h"
#include "game/store/PlayerPrefsMgr.h"

namespace Game {

namespace TimeUtil = Common::GameCore::TimeUtil;

namespace {
// The bot's wall clock: game time on from where the previous session of this data folder stopped, so runs
// repeat exactly and a second session sees the time the first one spent.
constexpr const char* kClockFile = "bot-clock.txt";

// Falls back to a fixed civil time when the file is missing, unreadable or holds no positive
// number, so a fresh folder starts at the same moment on every run.
std::int64_t ReadClock(const std::string& dir) {
  std::ifstream in(dir + "/" + kClockFile);
  long long ms = 0;
  if (in >> ms && ms > 0) return ms;
  return TimeUtil::FromCivil(2026, 6, 1, 9, 0, 0);
}

// Replaces the previous value. The number is in milliseconds, as ReadClock expects.
void WriteClock(const std::string& dir, std::int64_t ms) {
  std::ofstream out(dir + "/" + kClockFile);
  out << ms << "\n";
}
}  // namespace

// The type number is the index into the table, so 1 gives Coin and 19 gives Jackpot. Inserting a
// name shifts all that follow. Numbers outside the table are still named: 23 gives Type23.
std::string GoodTypeName(int type) {
  static const char* names[] = {"NoReward", "Coin",    "Bill",     "Shake",   "Wall",    "Shower",
                                "BigCoin",  "Exp",     "Treasure", "Series1", "Series2", "Series3",
                                "Series4",  "Series5", "Series6",  "Series7", "Series8", "Series9",
                                "Series10", "Jackpot", "Wheel",    "Slot",    "Card"};
  if (type >= 0 && type < static_cast<int>(std::size(names))) return names[type];
  return "Type" + std::to_string(type);
}

// The ordered JSON type keeps keys in the order they are added, so equal summaries give equal text
// and two runs can be compared as strings.
std::string BotSummary::Json() const {
  nlohmann::ordered_json j;
  j["taps"] = taps;
  j["coins_spent"] = coinsSpent;
  nlohmann::ordered_json byType = nlohmann::ordered_json::object();
  for (const auto& [name, n] : wonByType) byType[name] = n;
  j["won_by_type"] = byType;
  j["won"] = won;
  j["lost"] = lost;
  j["cleared"] = cleared;
  j["level"] = level;
  j["coins"] = coins;
  j["bills"] = bills;
  j["bills_queued"] = billsQueued;
  j["items_on_table"] = itemsOnTable;
  j["items_on_jackpot_table"] = itemsOnJackpotTable;
  j["jackpots"] = jackpots;
  j["entered"] = entered;
  j["restored"] = restored;
  j["coins_at_start"] = coinsAtStart;
  j["level_at_start"] = levelAtStart;
  j["bills_at_start"] = billsAtStart;
  j["coins_regenerated"] = coinsRegenerated;
  j["coins_won"] = coinsWon;
  return j.dump();
}

// Returns false when the store, the game data or the table cannot be set up. The singletons are
// shared by the whole process, so they are reset here to keep a previous run from leaking into
// this one.
bool RunHeadlessBot(const BotOptions& options, BotSummary& summary) {
  // A session starts from nothing but the data folder.
  PlayStats::Instance().Reset();
  GameControl::Instance().ResetCounters();
  GameModel::Instance().ResetRunState();
  GoodsManager::Instance().Clear();
  GameTimeMgr::Instance().Reset();
  std::error_code ec;
  std::filesystem::create_directories(options.dataDir, ec);
  if (!PlayerPrefsMgr::Instance().AttachPlayerStore(options.dataDir)) {
    engine::LogError("bot: cannot open the player's store in " + options.dataDir);
    return false;
  }
  if (!GameData::Instance().LoadFromConfig()) return false;
  // Seeds the table's own randomness. The bot's taps draw from a separate generator inside the
  // session, which gets the same seed through its options.
  Common::TableRandom::GameRandom::Instance().Seed(options.seed);

  const std::int64_t clockStart = ReadClock(options.dataDir);
  // Static, so it is built on the first run, shared by later ones and outlives every session that
  // refers to it.
  static const std::unique_ptr<Pellora::PlatformServices> services = MakeHeadlessServices();
  SessionOptions sessionOptions;
  sessionOptions.assetsDir = options.assetsDir;
  sessionOptions.seed = options.seed;
  sessionOptions.tapsPerSecond = options.tapsPerSecond;
  sessionOptions.jackpotTokenAt = options.jackpotTokenAt;
  sessionOptions.saveInterval = options.saveInterval;
  GameSession session(*services, sessionOptions, {});
  // Nobody watches: a quit from the shell ends the session early.
  Pellora::UnattendedHost host;
  Pellora::IPlatformHost::Set(&host);
  // Clears the host pointer on every return from here on, including a failed Enter. It is declared
  // after host, so it runs while host still exists.
  struct Unset {
    ~Unset() { Pellora::IPlatformHost::Set(nullptr); }
  } unset;
  // The bot's clocks follow the table's game time; they are set before the table exists so game entry
  // already reads them.
  auto gameTime = [&session] { return session.Entered() ? session.Table().GameTime() : 0.0; };
  Common::GameCore::TimeMgr::Instance().SetDeviceClock(
      [gameTime, clockStart] { return clockStart + static_cast<std::int64_t>(gameTime() * 1000.0); });
  Common::GameCore::TimeMgr::Instance().SetRealTimeSource(gameTime);
  // The waiting queue is not reset above, so its size is noted here and subtracted at the end to
  // leave only the change made by this session.
  const std::size_t billsWaitingBefore = LotteryBatcher::Instance().Waiting().size();
  GameModel& model = GameModel::Instance();
  // Starting values are read before Enter, so whatever entering play changes counts as part of the
  // session.
  summary.coinsAtStart = model.CoinCount();
  summary.levelAtStart = model.Level();
  summary.billsAtStart = model.BillCount();
  if (!session.Enter()) return false;
  InstallProgressFacts();
  GameManager& manager = session.Table();

  bool inStage = false;
  // Adding a half rounds to the nearest step, so a quotient just below a whole number does not
  // lose one. Zero seconds give no steps, and the session goes straight to its save.
  const long long steps = static_cast<long long>(options.seconds / TableWorld::kStep + 0.5);
  for (long long s = 0; s < steps && !host.QuitAsked(); ++s) {
    // Passing exactly one step of time runs one table step per call, so afterStep sees the table
    // after each of them.
    session.Advance(TableWorld::kStep);
    if (options.afterStep) options.afterStep(manager);
    // Counts the change into the stage, not the steps spent there: a stage lasting 500 steps adds
    // one.
    if (model.IsInJacketScene() && !inStage) ++summary.jackpots;
    inStage = model.IsInJacketScene();
    // Tracing only reads the table, so turning it on does not change the result of a seeded run.
    // It prints once every 250 steps.
    if (std::getenv("PUSHER_BOT_TRACE") && s % 250 == 0) {
      float maxZ = -10;
      int awake = 0;
      for (CoinObject* coin : CoinObject::AllCoins()) {
        maxZ = std::max(maxZ, coin->Position().z);
        awake += !manager.World().Physics().IsSleeping(coin->Body());
      }
      std::fprintf(stderr, "t=%.0f pusher=%.3f items=%d maxZ=%.2f awake=%d won=%lld\n", manager.GameTime(),
                   manager.GetPusher().Z(), manager.ItemsOnTable(), maxZ, awake, PlayStats::Instance().won);
    }
  }
  session.Quit();  // the table, the queue, the bag, the collections and the tasks are written
  // Stores the time this session reached, so the next one on the same folder continues from there.
  WriteClock(options.dataDir, clockStart + static_cast<std::int64_t>(manager.GameTime() * 1000.0));

  const PlayStats& stats = PlayStats::Instance();
  summary.taps = stats.taps;
  summary.coinsSpent = model.ledger.spent;
  // Type numbers become names here, which are the keys used in the JSON.
  for (const auto& [type, n] : GameControl::Instance().WonByType()) summary.wonByType[GoodTypeName(type)] = n;
  summary.won = stats.won;
  summary.lost = stats.lost;
  summary.cleared = stats.cleared;
  summary.entered = stats.entered;
  summary.restored = stats.restored;
  summary.level = model.Level();
  summary.coins = model.CoinCount();
  summary.bills = model.BillCount();
  summary.billsQueued =
      static_cast<long long>(LotteryBatcher::Instance().Waiting().size() - billsWaitingBefore);
  summary.itemsOnTable = manager.ItemsOnTable();
  summary.itemsOnJackpotTable = manager.ItemsOnJackpotTable();
  summary.coinsRegenerated = model.ledger.regenerated;
  summary.coinsWon = model.ledger.credited;
  // Both clock functions refer to the local session, so they must be removed before it is
  // destroyed on return.
  Common::GameCore::TimeMgr::Instance().SetDeviceClock({});
  Common::GameCore::TimeMgr::Instance().SetRealTimeSource({});
  return true;
}

}  // namespace Game
