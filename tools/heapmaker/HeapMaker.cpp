// Makes a table's starting heap: items are dropped over the table, shoved by the running pusher until they
// settle, and the ones that stayed on the table are stored as a template, relative to the table's heap
// anchor. Same seed, same heap. The main table's heap is all coins; the jackpot table's is richer, with
// bonus coins and bills among them.
//
//   heapmaker --assets DIR --seed N --coins N --out FILE [--table main|jackpot]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "common/tablerandom/RandomMgr.h"
#include "engine/core/CommandLine.h"
#include "game/app/HeadlessServices.h"
#include "game/platform/PlatformServices.h"
#include "game/playfield/GameManager.h"
#include "game/rules/GameData.h"

using namespace Game;

int main(int argc, char** argv) {
  std::string assets = "assets", out = "assets/templates/StartHeapStar.json";
  unsigned long long seed = 1;
  int coins = 190;
  std::string which = "main";
  CLI::App app("Makes a table's starting heap", "heapmaker");
  app.add_option("--assets", assets, "The assets folder")->check(CLI::ExistingDirectory);
  app.add_option("--seed", seed, "Seed of the drops");
  app.add_option("--coins", coins, "Items to drop")->check(CLI::Range(1, 5000));
  app.add_option("--out", out, "The heap template to write");
  app.add_option("--table", which, "Which table")->check(CLI::IsMember({"main", "jackpot"}));
  if (const int code = engine::cli::Parse(app, argc, argv); code >= 0) return code;
  // The items are the shipped goods rows, read as the game reads them; the rules the pusher reaches answer
  // as in the headless game.
  if (!GameData::Instance().LoadFromConfig()) return 1;
  const std::unique_ptr<Pellora::PlatformServices> services = MakeHeadlessServices();
  GameServices::Set(services.get());
  Common::TableRandom::GameRandom& random = Common::TableRandom::GameRandom::Instance();
  random.Seed(seed);
  GameManager manager(assets);
  if (!manager.Ready()) return 1;
  const bool jackpot = which == "jackpot";
  if (jackpot && !manager.Jackpot()) return 1;
  TableParts& table = jackpot ? manager.Jackpot()->Parts() : manager.MainTable();
  if (jackpot) {
    manager.MainTable().pusher->SetPushState(true);
    manager.Jackpot()->SetActive(true);
  }
  const glm::vec3 origin = jackpot ? glm::vec3(JackpotManager::kOrigin) : glm::vec3(0.0f);
  const glm::vec3 anchor = table.startHeapAnchor->position;
  const float halfW = jackpot ? 3.0f : 2.6f;
  auto pick = [&] {
    if (!jackpot) return 1001;
    const float r = random.Range(0.0f, 1.0f);
    return r < 0.08f ? 1002 : r < 0.13f ? 2001 : 1001;
  };
  // Rain coins down in batches over the shelf and the pusher's top while the pusher shoves; coins pushed off
  // are gone. Stop once the heap on the table holds the asked number.
  auto onTable = [&] {
    int n = 0;
    for (CoinObject* coin : CoinObject::AllCoins()) n += coin->Position().y - origin.y > -0.05f;
    return n;
  };
  // The first minute only shoves, so the heap stored is one the pusher has already worked on.
  constexpr int kShoveRounds = 40;
  for (int round = 0; round < 400 && (round < kShoveRounds || onTable() < coins); ++round) {
    const int batch = std::clamp(coins - onTable(), 0, 20);
    for (int i = 0; i < batch; ++i) {
      CoinObject* coin = table.spawner->GetObjectFromPool(pick());
      const glm::vec3 at = origin + glm::vec3(random.Range(-halfW, halfW), random.Range(0.9f, 2.0f),
                                              random.Range(-1.9f, 3.0f));
      const glm::quat tilt = glm::angleAxis(random.Range(-0.3f, 0.3f), glm::vec3(1, 0, 0)) *
                             glm::angleAxis(random.Range(0.0f, 6.283f), glm::vec3(0, 1, 0));
      coin->SetPose(at, tilt);
    }
    for (int s = 0; s < 75; ++s) manager.Advance();
    if (std::getenv("HEAPMAKER_TRACE")) std::printf("round %d: %d on the table\n", round, onTable());
  }
  // Stop the pusher at rest and let everything settle.
  while (!(table.pusher->Forward() && std::abs(table.pusher->Z() - (origin.z - 2.6f)) < 1e-4f))
    manager.Advance();
  table.pusher->SetPushState(true);
  for (int s = 0; s < 50 * 4; ++s) manager.Advance();

  nlohmann::ordered_json children = nlohmann::ordered_json::array();
  for (CoinObject* coin : CoinObject::AllCoins()) {
    const glm::vec3 p = coin->Position() - anchor;
    if (p.y - (origin.y - anchor.y) < -0.05f) continue;
    const glm::quat q = coin->Rotation();
    auto round4 = [](float v) { return std::round(static_cast<double>(v) * 1e5) / 1e5; };
    children.push_back({{"template", "3D/" + GameData::Instance().Goods(coin->CoinType())->Path()},
                        {"coinType", coin->CoinType()},
                        {"position", {round4(p.x), round4(p.y), round4(p.z)}},
                        {"rotation", {round4(q.x), round4(q.y), round4(q.z), round4(q.w)}},
                        {"landed", true}});
  }
  nlohmann::ordered_json heap;
  heap["name"] = jackpot ? "StartHeapStar3" : "StartHeapStar";
  heap["seed"] = seed;
  heap["children"] = std::move(children);
  std::ofstream file(out);
  file << heap.dump(1) << "\n";
  std::printf("won %lld lost %lld\n", PlayStats::Instance().won, PlayStats::Instance().lost);
  std::printf("heap: %zu of %d coins stayed on the table -> %s\n", heap["children"].size(), coins,
              out.c_str());
  return file ? 0 : 1;
}
