// Makes the first-start heap: coins are dropped over the main table, shoved by the running pusher until
// they settle, and the ones that stayed on the table are stored as a template. Same seed, same heap.
//
//   heapmaker --assets DIR --seed N --coins N --out FILE
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "common/tablerandom/RandomMgr.h"
#include "game/playfield/GameManager.h"
#include "game/rules/GameData.h"

using namespace Game;

int main(int argc, char** argv) {
  std::string assets = "assets", out = "assets/templates/StartHeapStar.json";
  unsigned long long seed = 1;
  int coins = 190;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--assets")
      assets = value;
    else if (key == "--seed")
      seed = std::stoull(value);
    else if (key == "--coins")
      coins = std::stoi(value);
    else if (key == "--out")
      out = value;
  }
  GameData::Instance().SetGoods({{1001, "Items/Coin", 1, 1, "", "", "coin"}});
  Common::TableRandom::GameRandom& random = Common::TableRandom::GameRandom::Instance();
  random.Seed(seed);
  GameManager table(assets);
  if (!table.Ready()) return 1;
  // Rain coins down in batches over the shelf and the pusher's top while the pusher shoves; coins pushed off
  // are gone. Stop once the heap on the table holds the asked number.
  auto onTable = [] {
    int n = 0;
    for (CoinObject* coin : CoinObject::AllCoins()) n += coin->Position().y > -0.05f;
    return n;
  };
  // The first minute only shoves, so the heap stored is one the pusher has already worked on.
  constexpr int kShoveRounds = 40;
  for (int round = 0; round < 400 && (round < kShoveRounds || onTable() < coins); ++round) {
    const int batch = std::clamp(coins - onTable(), 0, 20);
    for (int i = 0; i < batch; ++i) {
      CoinObject* coin = table.Spawner().GetObjectFromPool(1001);
      const glm::vec3 at(random.Range(-2.6f, 2.6f), random.Range(0.9f, 2.0f), random.Range(-1.9f, 3.0f));
      const glm::quat tilt = glm::angleAxis(random.Range(-0.3f, 0.3f), glm::vec3(1, 0, 0)) *
                             glm::angleAxis(random.Range(0.0f, 6.283f), glm::vec3(0, 1, 0));
      coin->SetPose(at, tilt);
    }
    for (int s = 0; s < 75; ++s) table.Advance();
    if (std::getenv("HEAPMAKER_TRACE")) std::printf("round %d: %d on the table\n", round, onTable());
  }
  // Stop the pusher at rest and let everything settle.
  while (!(table.GetPusher().Forward() && std::abs(table.GetPusher().Z() - (-2.6f)) < 1e-4f)) table.Advance();
  table.GetPusher().SetPushState(true);
  for (int s = 0; s < 50 * 4; ++s) table.Advance();

  nlohmann::ordered_json children = nlohmann::ordered_json::array();
  for (CoinObject* coin : CoinObject::AllCoins()) {
    const glm::vec3 p = coin->Position();
    if (p.y < -0.05f) continue;
    const glm::quat q = coin->Rotation();
    auto round4 = [](float v) { return std::round(static_cast<double>(v) * 1e5) / 1e5; };
    children.push_back({{"template", "3D/Items/Coin"},
                        {"coinType", coin->CoinType()},
                        {"position", {round4(p.x), round4(p.y), round4(p.z)}},
                        {"rotation", {round4(q.x), round4(q.y), round4(q.z), round4(q.w)}},
                        {"landed", true}});
  }
  nlohmann::ordered_json heap;
  heap["name"] = "StartHeapStar";
  heap["seed"] = seed;
  heap["children"] = std::move(children);
  std::ofstream file(out);
  file << heap.dump(1) << "\n";
  std::printf("won %lld lost %lld\n", PlayStats::Instance().won, PlayStats::Instance().lost);
  std::printf("heap: %zu of %d coins stayed on the table -> %s\n", heap["children"].size(), coins,
              out.c_str());
  return file ? 0 : 1;
}
