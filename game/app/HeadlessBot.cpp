#include "game/app/HeadlessBot.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include <nlohmann/json.hpp>

#include "common/gamecore/time/TimeMgr.h"
#include "common/tablerandom/RandomMgr.h"
#include "engine/core/Log.h"
#include "game/cash/LotteryBatcher.h"
#include "game/playfield/GameManager.h"
#include "game/rules/GameControl.h"
#include "game/rules/GameModel.h"
#include "game/rules/GameTimeMgr.h"
#include "game/rules/GoodsManager.h"
#include "game/rules/Prefs.h"

namespace Game {

namespace TimeUtil = Common::GameCore::TimeUtil;

namespace {
// The bot's wall clock: game time on from where the previous session of this data folder stopped, so runs
// repeat exactly and a second session sees the time the first one spent.
constexpr const char* kClockFile = "bot-clock.txt";

std::int64_t ReadClock(const std::string& dir) {
  std::ifstream in(dir + "/" + kClockFile);
  long long ms = 0;
  if (in >> ms && ms > 0) return ms;
  return TimeUtil::FromCivil(2026, 6, 1, 9, 0, 0);
}

void WriteClock(const std::string& dir, std::int64_t ms) {
  std::ofstream out(dir + "/" + kClockFile);
  out << ms << "\n";
}
}  // namespace

// Headless, every screen answers as it does without a player; bills go to the cash batcher, which keeps
// them in the store until the lottery service takes them.
class BotServices : public GameServices {
 public:
  void CacheTheGroup(int groupId) override { LotteryBatcher::Instance().CacheTheGroup(groupId); }
};

std::string GoodTypeName(int type) {
  static const char* names[] = {"NoReward", "Coin",    "Bill",     "Shake",   "Wall",    "Shower",
                                "BigCoin",  "Exp",     "Treasure", "Series1", "Series2", "Series3",
                                "Series4",  "Series5", "Series6",  "Series7", "Series8", "Series9",
                                "Series10", "Jackpot", "Wheel",    "Slot",    "Card"};
  if (type >= 0 && type < static_cast<int>(std::size(names))) return names[type];
  return "Type" + std::to_string(type);
}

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
  j["coins_regenerated"] = coinsRegenerated;
  j["coins_won"] = coinsWon;
  return j.dump();
}

bool RunHeadlessBot(const BotOptions& options, BotSummary& summary) {
  // A session starts from nothing but the data folder.
  PlayStats::Instance().Reset();
  GameControl::Instance().ResetCounters();
  GameModel::Instance().ResetRunState();
  GoodsManager::Instance().Clear();
  GameTimeMgr::Instance().Reset();
  std::error_code ec;
  std::filesystem::create_directories(options.dataDir, ec);
  if (!Prefs::Instance().AttachPlayerStore(options.dataDir)) {
    engine::LogError("bot: cannot open the player's store in " + options.dataDir);
    return false;
  }
  if (!GameData::Instance().LoadFromConfig()) return false;
  Common::TableRandom::GameRandom::Instance().Seed(options.seed);
  std::mt19937_64 botRandom(options.seed ^ 0x9e3779b97f4a7c15ULL);

  const std::int64_t clockStart = ReadClock(options.dataDir);
  GameManager manager(options.assetsDir);
  if (!manager.Ready()) return false;
  Common::GameCore::TimeMgr::Instance().SetDeviceClock(
      [&manager, clockStart] { return clockStart + static_cast<std::int64_t>(manager.GameTime() * 1000.0); });
  Common::GameCore::TimeMgr::Instance().SetRealTimeSource([&manager] { return manager.GameTime(); });

  static BotServices services;
  GameServices::Set(&services);
  const std::size_t billsWaitingBefore = LotteryBatcher::Instance().Waiting().size();
  GameModel& model = GameModel::Instance();
  summary.coinsAtStart = model.CoinCount();
  manager.OnGameEnter();

  // Taps go to random spots of the active table's tap area (rectangles are relative to the table's origin).
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  auto tapSpot = [&] {
    const Rect area =
        manager.Spawner().ClickScope().empty() ? Rect{-2, -1.5f, 4, 1} : manager.Spawner().ClickScope()[0];
    const Vec3 origin = model.OriginPos();
    const float x = area.x + unit(botRandom) * area.w, z = area.y + unit(botRandom) * area.h;
    return manager.GameCamera().WorldToScreenPoint({x + origin.x, 2.2f + origin.y, z + origin.z});
  };
  bool inStage = false;
  const long long steps = static_cast<long long>(options.seconds / TableWorld::kStep + 0.5);
  const double tapEvery = options.tapsPerSecond > 0 ? 1.0 / options.tapsPerSecond : 0;
  double nextTap = 0;
  for (long long s = 0; s < steps; ++s) {
    if (tapEvery > 0 && manager.GameTime() + 1e-9 >= nextTap) {
      nextTap += tapEvery;
      manager.OnBackgroundClick(tapSpot());
    }
    if (options.jackpotTokenAt >= 0 &&
        s == static_cast<long long>(options.jackpotTokenAt / TableWorld::kStep)) {
      if (CoinObject* token = manager.MainTable().spawner->GetObjectFromPool(ConfVar::jockpot))
        token->SetPose({0.0f, 0.3f, 3.9f}, glm::quat(1, 0, 0, 0));
    }
    manager.Advance();
    if (options.afterStep) options.afterStep(manager);
    if (model.IsInJacketScene() && !inStage) ++summary.jackpots;
    inStage = model.IsInJacketScene();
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
  manager.OnPause();  // the quit path: the table, the queue and the bag are written
  WriteClock(options.dataDir, clockStart + static_cast<std::int64_t>(manager.GameTime() * 1000.0));

  const PlayStats& stats = PlayStats::Instance();
  summary.taps = stats.taps;
  summary.coinsSpent = model.ledger.spent;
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
  Common::GameCore::TimeMgr::Instance().SetDeviceClock({});
  Common::GameCore::TimeMgr::Instance().SetRealTimeSource({});
  GameServices::Set(nullptr);
  return true;
}

}  // namespace Game
