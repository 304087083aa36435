// Frame cost of the shipped tables as the player sees them, in a window at 720x1280 (Mesa llvmpipe
// off-screen): the table's physics step, its submission with the cabinets, every pass and the present, on
// the first-start heap at the default tier. Beside it, in the same run:
//
//   table_frame_ms_main     the main table in its cabinet
//   table_frame_ms_jackpot  the jackpot stage in the jackpot cabinet
//   table_frame_ms_jackpot_plain  the same stage drawn as it was before the jackpot table had a cabinet of
//                           its own: no jackpot cabinet, the main cabinet left drawn
//
// "ratio" compares with the plain stage, so the jackpot cabinet's own share shows at the same moment.
// Figures: medians of three rounds that take the tables in turn.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/Measure.h"
#include "engine/platform/Window.h"
#include "engine/render/Quality.h"
#include "engine/render/SceneRender.h"
#include "engine/ui/UI.h"
#include "game/app/HeadlessServices.h"
#include "game/platform/PlatformServices.h"
#include "game/playfield/GameManager.h"
#include "game/rules/GameData.h"
#include "game/rules/GameModel.h"
#include "game/rules/GameTimeMgr.h"
#include "game/screens/main/TableRender.h"
#include "game/store/PlayerPrefsMgr.h"

using namespace Game;

namespace {

constexpr int kFrames = 240, kWarmUp = 60;

struct Figures {
  double mean = 0, p99 = 0, drawCalls = 0;
};

enum class Stage { Main, Jackpot, JackpotPlain };

std::string Assets() {
  const char* root = std::getenv("PUSHER_SOURCE_DIR");
  return std::string(root ? root : ".") + "/assets";
}

Figures Measure(engine::Window& window, engine::QualityTier tier, Stage stage, const std::string& dir) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  PlayerPrefsMgr::Instance().AttachPlayerStore(dir);
  GameModel::Instance().ResetRunState();
  GameTimeMgr::Instance().Reset();
  engine::TestLoop loop;
  engine::Renderer renderer(window.HasGL());
  renderer.SetQuality(engine::TierQuality(tier));
  engine::RenderSystem render(loop.engine(), renderer, &window, window.Width(), window.Height());
  engine::ui::UISystem ui(loop.engine(), window.Width(), window.Height());
  Figures f;
  {
    GameManager table(Assets());
    if (!table.Ready()) {
      std::fprintf(stderr, "table_frame_bench: no table in %s (run it from the project root)\n",
                   Assets().c_str());
      std::exit(1);
    }
    table.OnGameEnter();  // a fresh player: the first-start heap
    table.GameCamera().width = static_cast<float>(window.Width());
    table.GameCamera().height = static_cast<float>(window.Height());
    TableRender drawn(table);
    engine::GameObject* mainCabinet = engine::GameObject::Find("Cabinet");
    // The stage as the game starts it: the model's flag switches the table, its camera and its heap.
    if (stage != Stage::Main) GameModel::Instance().SetIsInJacketScene(true);
    std::vector<double> times;
    for (int frame = 0; frame < kFrames + kWarmUp; ++frame) {
      const auto t0 = std::chrono::steady_clock::now();
      table.Advance();
      drawn.Sync();
      if (stage == Stage::JackpotPlain && frame == 0) {
        if (engine::GameObject* cabinet = engine::GameObject::Find("JackpotCabinet"))
          cabinet->SetActive(false);
        if (mainCabinet) mainCabinet->SetActive(true);
      }
      loop.Frame(TableWorld::kStep);
      renderer.Finish();
      const auto t1 = std::chrono::steady_clock::now();
      if (frame < kWarmUp) continue;
      times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      f.drawCalls += render.Stats().drawCalls / static_cast<double>(kFrames);
    }
    if (stage != Stage::Main) GameModel::Instance().SetIsInJacketScene(false);
    for (double t : times) f.mean += t / static_cast<double>(times.size());
    f.p99 = engine::Percentile(times, 0.99);
  }
  PlayerPrefsMgr::Instance().ResetMemory();
  std::filesystem::remove_all(dir);
  return f;
}

}  // namespace

int main() {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  engine::SetLogEnabled(false);
  const std::string dir =
      (std::filesystem::temp_directory_path() / ("pusher-frame-bench-" + std::to_string(getpid()))).string();
  engine::Window window({.hidden = true, .vsync = false});
  if (!window.Open()) return 1;
  engine::QualityTier tier = engine::QualityTier::Medium;  // the default the game's warm-up picks here
  if (const char* forced = std::getenv("PUSHER_TIER")) tier = engine::TierFromName(forced).value_or(tier);
  // The headless game's services: nothing is shown or heard, the table and its drawing are the shipped ones.
  const std::unique_ptr<Pellora::PlatformServices> services = MakeHeadlessServices();
  GameServices::Set(services.get());
  if (!GameData::Instance().LoadFromConfig()) {
    std::fprintf(stderr, "table_frame_bench: the game's data tables did not load\n");
    return 1;
  }
  // Rounds that take the tables in turn, so a machine busy with other work slows all three alike; each
  // figure is the median of its rounds.
  constexpr int kRounds = 3;
  const Stage stages[] = {Stage::Main, Stage::JackpotPlain, Stage::Jackpot};
  std::vector<Figures> rounds[3];
  for (int round = 0; round < kRounds; ++round)
    for (int s = 0; s < 3; ++s) rounds[s].push_back(Measure(window, tier, stages[s], dir));
  const auto median = [](std::vector<Figures> v) {
    Figures f;
    std::sort(v.begin(), v.end(), [](const Figures& a, const Figures& b) { return a.mean < b.mean; });
    f.mean = v[v.size() / 2].mean;
    f.drawCalls = v[v.size() / 2].drawCalls;
    std::sort(v.begin(), v.end(), [](const Figures& a, const Figures& b) { return a.p99 < b.p99; });
    f.p99 = v[v.size() / 2].p99;
    return f;
  };
  const Figures plain = median(rounds[1]);
  std::printf("quality tier %s (PUSHER_TIER=low|medium|high forces one)\n", engine::TierName(tier));
  const char* names[] = {"main", "jackpot_plain", "jackpot"};
  for (int s = 0; s < 3; ++s) {
    const Figures f = median(rounds[s]);
    std::printf("table_frame_ms_%s mean=%.3f p99=%.3f draw_calls=%.1f ratio=%.2f\n", names[s], f.mean, f.p99,
                f.drawCalls, f.mean / plain.mean);
  }
  GameServices::Set(nullptr);
  return 0;
}
