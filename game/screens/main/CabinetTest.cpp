// The cabinets around the tables: the jackpot table's stands around it only while the stage runs, its
// lamps chase and flash by the game's clock alone, and its many pieces draw in a handful of calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "engine/render/SceneRender.h"
#include "game/playfield/CoinObject.h"
#include "game/playfield/Jackpot.h"
#include "game/playfield/Table.h"
#include "game/screens/main/Cabinet.h"

namespace Game {
namespace {

class CabinetTest : public ::testing::Test {
 protected:
  engine::TestLoop m_loop;
  engine::Renderer m_renderer{false};
  engine::RenderSystem m_render{m_loop.engine(), m_renderer};
  TableWorld m_world{std::string(PUSHER_TEST_SOURCE_DIR) + "/assets"};
  ItemPools m_pools{m_world};
  JackpotManager m_jackpot{m_world, m_pools};

  static std::vector<engine::MeshRenderer*> Pieces(const char* root) {
    engine::GameObject* go = engine::GameObject::Find(root);
    return go ? go->GetComponentsInChildren<engine::MeshRenderer>() : std::vector<engine::MeshRenderer*>{};
  }
  // The jackpot cabinet's lamps now, in the order they chase: 0 off, 1 lit, 2 lit in the second colour.
  static std::vector<int> Lamps() {
    std::vector<int> lamps;
    for (engine::MeshRenderer* mr : Pieces("JackpotCabinet")) {
      if (mr->gameObject().Name() != "JackpotCabinet/Bulb") continue;
      const glm::vec3 e = mr->material->emissive;
      lamps.push_back(e == glm::vec3(0) ? 0 : e.g > 1.0f ? 1 : 2);
    }
    return lamps;
  }
  // Distinct mesh and material pairs of a cabinet's pieces: the draws a camera makes of them.
  static std::size_t Draws(const char* root) {
    std::set<std::pair<const void*, const void*>> draws;
    for (engine::MeshRenderer* mr : Pieces(root)) {
      const void* mesh = mr->mesh ? static_cast<const void*>(mr->mesh.get())
                                  : static_cast<const void*>(engine::BuiltinMeshData(mr->meshName));
      draws.insert({mesh, mr->material.get()});
    }
    return draws.size();
  }
};

TEST_F(CabinetTest, the_jackpot_cabinet_stands_around_the_jackpot_table_only_while_the_stage_runs) {
  ASSERT_TRUE(m_jackpot.Ready());
  Cabinet cabinet;
  cabinet.Animate(0.5);
  EXPECT_NE(engine::GameObject::Find("Cabinet"), nullptr);
  EXPECT_EQ(engine::GameObject::Find("JackpotCabinet"), nullptr) << "shown before the stage";

  m_jackpot.SetActive(true);
  cabinet.Animate(0.6);
  EXPECT_EQ(engine::GameObject::Find("Cabinet"), nullptr) << "the main cabinet still drawn during the stage";
  const std::vector<engine::MeshRenderer*> pieces = Pieces("JackpotCabinet");
  ASSERT_GT(pieces.size(), 40u);
  // Every piece stands around the jackpot table, none near the main table.
  const glm::vec3 origin(JackpotManager::kOrigin);
  for (engine::MeshRenderer* mr : pieces) {
    const engine::Bounds b = mr->WorldBounds();
    EXPECT_TRUE(glm::all(glm::lessThan(glm::abs(b.Center() - origin), glm::vec3(5.0f, 6.0f, 6.0f))))
        << mr->gameObject().Name();
  }
  // The marquee hangs above the glass over the pusher, where the camera sees it.
  engine::GameObject* marquee = engine::GameObject::Find("JackpotCabinet/Marquee");
  ASSERT_NE(marquee, nullptr);
  const engine::Bounds sign = marquee->GetComponent<engine::MeshRenderer>()->WorldBounds();
  EXPECT_GT(sign.min.y - origin.y, 1.0f);
  EXPECT_GT(sign.Size().x, 5.0f);
  // Twinkles drift round it while it shows.
  m_loop.Frames(30);
  engine::GameObject* sparkles = engine::GameObject::Find("JackpotCabinet/Sparkles");
  ASSERT_NE(sparkles, nullptr);
  EXPECT_GT(sparkles->GetComponent<engine::ParticleSystem>()->emitter.AliveCount(), 0u);

  m_jackpot.SetActive(false);
  cabinet.Animate(0.7);
  EXPECT_NE(engine::GameObject::Find("Cabinet"), nullptr);
  EXPECT_EQ(engine::GameObject::Find("JackpotCabinet"), nullptr) << "left standing after the stage";
}

TEST_F(CabinetTest, the_jackpot_lamps_chase_and_flash_by_the_game_clock) {
  Cabinet cabinet;
  m_jackpot.SetActive(true);
  const auto at = [&](double seconds) {
    cabinet.Animate(seconds);
    return Lamps();
  };
  const std::vector<int> first = at(1.0);
  ASSERT_GT(first.size(), 40u);
  // Chasing: a lamp in four lit, one in four in the second colour, and each step moves the run along.
  for (const double from : {0.0, 1.0, 2.3, 3.75}) {
    const std::vector<int> now = at(from), next = at(from + 0.125);
    const auto lit = std::count(now.begin(), now.end(), 1);
    EXPECT_GE(lit, static_cast<long>(now.size() / 4)) << from;
    EXPECT_LE(lit, static_cast<long>(now.size() / 4 + 1)) << from;
    EXPECT_GT(std::count(now.begin(), now.end(), 2), 0) << from;
    for (std::size_t i = 1; i < now.size(); ++i) EXPECT_EQ(next[i], now[i - 1]) << from << " lamp " << i;
  }
  // Flashing, after four seconds of chasing: all in one colour, then all in the other, eight times a second.
  for (double t : {4.0, 4.25, 4.5, 4.75}) {
    const std::vector<int> lit = at(t), other = at(t + 0.125);
    EXPECT_EQ(std::count(lit.begin(), lit.end(), 1), static_cast<long>(lit.size())) << t;
    EXPECT_EQ(std::count(other.begin(), other.end(), 2), static_cast<long>(other.size())) << t;
  }
  // The same game time shows the same lamps whatever the wall clock did in between, and the cycle repeats.
  EXPECT_EQ(at(1.0), first);
  EXPECT_EQ(at(6.0), first);
}

TEST_F(CabinetTest, the_jackpot_cabinet_draws_in_as_few_calls_as_the_main_one) {
  Cabinet cabinet;
  cabinet.Animate(0.2);
  const std::size_t main = Draws("Cabinet");
  m_jackpot.SetActive(true);
  cabinet.Animate(0.3);
  const std::size_t jackpot = Draws("JackpotCabinet");
  EXPECT_GE(Pieces("JackpotCabinet").size(), 3 * jackpot) << "pieces of one finish should share a draw";
  EXPECT_LE(jackpot, main + 1);
}

}  // namespace
}  // namespace Game
