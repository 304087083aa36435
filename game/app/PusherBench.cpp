// The table's speed and the cost of its snapshot.
//   table_sim_speed: the bot's game seconds per wall second on one core, the table at its normal fill.
//   save_ms / restore_ms: writing the table snapshot to the player's store and reading it back.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "common/tablerandom/RandomMgr.h"
#include "game/app/HeadlessBot.h"
#include "game/playfield/GameManager.h"
#include "game/rules/GameData.h"
#include "game/rules/GameModel.h"
#include "game/rules/GameTimeMgr.h"
#include "game/rules/GoodsManager.h"
#include "game/rules/Prefs.h"

using namespace Game;
using Clock = std::chrono::steady_clock;

namespace {
double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

std::string Assets() {
  const char* root = std::getenv("PUSHER_SOURCE_DIR");
  return std::string(root ? root : ".") + "/assets";
}

void Snapshot(int items, const std::string& dir) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  Prefs::Instance().AttachPlayerStore(dir);
  Prefs::Instance().SetBool(SaveKey::FirstEnterGame, false);
  GameModel::Instance().ResetRunState();
  GameTimeMgr::Instance().Reset();
  double saveMs = 0, restoreMs = 0;
  {
    GameManager table(Assets());
    const int kinds[] = {1001, 1001, 1001, 2001, 3001, 9001, 20001};
    for (int i = 0; i < items; ++i) {
      CoinObject* coin = table.Spawner().GetObjectFromPool(kinds[i % 7]);
      coin->SetPose({-2.7f + 0.54f * (i % 11), 0.05f + 0.09f * (i / 143), -1.0f + 0.33f * ((i / 11) % 13)},
                    glm::quat(1, 0, 0, 0));
      coin->SetIsGrounded(true);
    }
    const auto t0 = Clock::now();
    table.Save();
    saveMs = Ms(Clock::now() - t0);
  }
  {
    GameManager table(Assets());
    const auto t0 = Clock::now();
    table.Restore();
    restoreMs = Ms(Clock::now() - t0);
    if (table.ItemsOnTable() != items)
      std::printf("restore put back %d of %d items\n", table.ItemsOnTable(), items);
  }
  std::printf("save_ms n=%d ms=%.2f\nrestore_ms n=%d ms=%.2f\n", items, saveMs, items, restoreMs);
  Prefs::Instance().Attach(nullptr);
  std::filesystem::remove_all(dir);
}
}  // namespace

int main() {
  const std::string dir = (std::filesystem::temp_directory_path() / "pusher-bench").string();
  std::filesystem::remove_all(dir);
  BotOptions options;
  options.assetsDir = Assets();
  options.dataDir = dir;
  options.seed = 3;
  options.tapsPerSecond = 5;
  options.seconds = 60;
  BotSummary summary;
  const auto t0 = Clock::now();
  if (!RunHeadlessBot(options, summary)) return 1;
  const double wall = Ms(Clock::now() - t0) / 1000.0;
  std::printf("table_sim_speed n=%d x_realtime=%.2f\n", summary.itemsOnTable, options.seconds / wall);
  Prefs::Instance().Attach(nullptr);
  GameData::Instance().LoadFromConfig();
  for (int n : {300, 600}) Snapshot(n, dir);
  std::filesystem::remove_all(dir);
  return 0;
}
