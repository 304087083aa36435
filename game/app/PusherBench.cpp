// The table under the player's taps, its speed and the cost of its snapshot.
//   physics_play_ms: the physics step (CPU time) of the shipped tables while the game's bot taps 5 times a
//     second for 120 s from a fresh start, over 3 seeds; beside it, in windows (plain_steps of them), the
//     same items, table and pusher in a plain Bullet world where every item is an awake hull.
//   table_return: 20 minutes at 1.5 taps a second from a fresh start, 3 seeds: the lowest pile after the
//     fifth minute and, over the last 10 minutes, the shares of dropped coins won over the front edge and
//     lost over the sides; and the most coins standing on their edge at a minute mark, and the longest any
//     stood so without moving (on_edge_minutes).
//   table_sim_speed: the bot's game seconds per CPU second of the game thread (and per wall second), the
//     table at its normal fill.
//   save_ms / restore_ms: writing the table snapshot to the player's store and reading it back.
#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <LinearMath/btDefaultMotionState.h>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <unordered_map>

#include "common/tablerandom/RandomMgr.h"
#include "engine/core/Measure.h"
#include "game/app/HeadlessBot.h"
#include "game/playfield/CoinObject.h"
#include "game/playfield/GameManager.h"
#include "game/rules/GameControl.h"
#include "game/rules/GameData.h"
#include "game/rules/GameModel.h"
#include "game/rules/GameTimeMgr.h"
#include "game/rules/GoodsManager.h"
#include "game/store/PlayerPrefsMgr.h"

using namespace Game;
using engine::PeakRssMb;
using engine::Percentile;
using engine::ThreadCpuMs;
using Clock = std::chrono::steady_clock;

namespace {
double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

btVector3 Bt(const glm::vec3& v) {
  return {v.x, v.y, v.z};
}

// The same session in Bullet as it comes: the tables' solid parts as boxes, the kinematic parts following
// the game's, each item the game puts into play added as an awake hull at the game's pose and speed, and
// taken out when the game takes it out or when it falls below its table.
class PlainWorld {
 public:
  explicit PlainWorld(GameManager& game)
      : m_dispatcher(&m_config), m_world(&m_dispatcher, &m_broadphase, &m_solver, &m_config) {
    m_world.setGravity(btVector3(0, -9.81f, 0));
    engine::PhysicsWorld& p = game.World().Physics();
    for (SceneObject* o : game.World().FindAll("")) {
      if (o->body == engine::kNoBody || o->layer == SceneLayer::uiLayer) continue;
      const bool kinematic = p.Type(o->body) == engine::BodyType::Kinematic;
      for (engine::ColliderId c : o->colliders) {
        if (std::find(o->triggers.begin(), o->triggers.end(), c) != o->triggers.end()) continue;
        const engine::Aabb box = p.ColliderBounds(c);
        const glm::vec3 half = 0.5f * (box.max - box.min);
        if (half.x <= 0) continue;
        auto shape = std::make_unique<btBoxShape>(Bt(half));
        auto motion = std::make_unique<btDefaultMotionState>(
            btTransform(btQuaternion::getIdentity(), Bt(0.5f * (box.min + box.max))));
        auto body = std::make_unique<btRigidBody>(
            btRigidBody::btRigidBodyConstructionInfo(0, motion.get(), shape.get()));
        if (kinematic) {
          body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
          body->setActivationState(DISABLE_DEACTIVATION);
          m_movers.push_back({c, body.get(), motion.get()});
        }
        m_world.addRigidBody(body.get());
        m_shapes.push_back(std::move(shape));
        m_motions.push_back(std::move(motion));
        m_fixed.push_back(std::move(body));
      }
    }
  }
  ~PlainWorld() {
    for (auto& [coin, item] : m_items) m_world.removeRigidBody(item.get());
    for (auto& b : m_fixed) m_world.removeRigidBody(b.get());
  }

  // Follows the game's step, then steps; returns the step's time in ms.
  double Step(GameManager& game) {
    engine::PhysicsWorld& p = game.World().Physics();
    for (const Mover& m : m_movers) {
      const engine::Aabb box = p.ColliderBounds(m.collider);
      m.motion->setWorldTransform(btTransform(btQuaternion::getIdentity(), Bt(0.5f * (box.min + box.max))));
    }
    for (CoinObject* coin : CoinObject::AllCoins()) {
      const bool was = m_inPlay[coin];
      m_inPlay[coin] = coin->InPlay();
      if (coin->InPlay() && !was) Add(p, *coin);
      if (!coin->InPlay() && was) Remove(coin);
    }
    for (auto it = m_items.begin(); it != m_items.end();) {
      const float y = it->second->getWorldTransform().getOrigin().y();
      const float table = y > 50 ? 100.0f : 0.0f;
      if (y < table - 1.0f) {
        m_world.removeRigidBody(it->second.get());
        it = m_items.erase(it);
      } else {
        ++it;
      }
    }
    const double t0 = ThreadCpuMs();
    m_world.stepSimulation(static_cast<btScalar>(TableWorld::kStep), 0,
                           static_cast<btScalar>(TableWorld::kStep));
    return ThreadCpuMs() - t0;
  }

 private:
  struct Mover {
    engine::ColliderId collider;
    btRigidBody* body;
    btDefaultMotionState* motion;
  };

  btCollisionShape* ShapeOf(const ObjectTemplate& t) {
    auto it = m_itemShapes.find(&t);
    if (it != m_itemShapes.end()) return it->second.get();
    auto hull = std::make_unique<btConvexHullShape>();
    for (const engine::ColliderDesc& d : t.colliders) {
      if (d.isTrigger) continue;
      if (d.shape == engine::ColliderDesc::Shape::Cylinder) {
        for (int i = 0; i < 12; ++i) {
          const float a = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / 12.0f;
          for (float y : {-0.5f * d.height, 0.5f * d.height})
            hull->addPoint(Bt(d.center + glm::vec3(d.radius * std::cos(a), y, d.radius * std::sin(a))),
                           false);
        }
      } else if (d.shape == engine::ColliderDesc::Shape::Box) {
        for (int i = 0; i < 8; ++i)
          hull->addPoint(
              Bt(d.center + d.halfExtents * glm::vec3(i & 1 ? 1 : -1, i & 2 ? 1 : -1, i & 4 ? 1 : -1)),
              false);
      } else {
        for (const glm::vec3& q : d.points) hull->addPoint(Bt(d.center + q), false);
      }
    }
    hull->recalcLocalAabb();
    hull->setMargin(0.01f);
    btCollisionShape* raw = hull.get();
    m_itemShapes[&t] = std::move(hull);
    return raw;
  }

  void Add(engine::PhysicsWorld& p, CoinObject& coin) {
    btCollisionShape* shape = ShapeOf(coin.Template());
    const float mass = coin.Template().mass;
    btVector3 inertia(0, 0, 0);
    shape->calculateLocalInertia(mass, inertia);
    auto body = std::make_unique<btRigidBody>(
        btRigidBody::btRigidBodyConstructionInfo(mass, nullptr, shape, inertia));
    const glm::quat q = coin.Rotation();
    body->setWorldTransform(btTransform(btQuaternion(q.x, q.y, q.z, q.w), Bt(coin.Position())));
    body->setLinearVelocity(Bt(p.LinearVelocity(coin.Body())));
    body->setAngularVelocity(Bt(p.AngularVelocity(coin.Body())));
    body->setFriction(0.5f);
    body->setActivationState(DISABLE_DEACTIVATION);
    m_world.addRigidBody(body.get());
    Remove(&coin);
    m_items[&coin] = std::move(body);
  }

  void Remove(CoinObject* coin) {
    auto it = m_items.find(coin);
    if (it == m_items.end()) return;
    m_world.removeRigidBody(it->second.get());
    m_items.erase(it);
  }

  btDefaultCollisionConfiguration m_config;
  btCollisionDispatcher m_dispatcher;
  btDbvtBroadphase m_broadphase;
  btSequentialImpulseConstraintSolver m_solver;
  btDiscreteDynamicsWorld m_world;
  std::vector<std::unique_ptr<btCollisionShape>> m_shapes;
  std::vector<std::unique_ptr<btDefaultMotionState>> m_motions;
  std::vector<std::unique_ptr<btRigidBody>> m_fixed;
  std::vector<Mover> m_movers;
  std::unordered_map<const ObjectTemplate*, std::unique_ptr<btCollisionShape>> m_itemShapes;
  std::unordered_map<CoinObject*, std::unique_ptr<btRigidBody>> m_items;
  std::unordered_map<CoinObject*, bool> m_inPlay;
};

std::string Assets() {
  const char* root = std::getenv("PUSHER_SOURCE_DIR");
  return std::string(root ? root : ".") + "/assets";
}

// The game's bot from a fresh start in `dir`: a new player on the shipped table.
BotOptions FreshSession(const std::string& dir, std::uint64_t seed, double taps, double seconds) {
  std::filesystem::remove_all(dir);
  BotOptions options;
  options.assetsDir = Assets();
  options.dataDir = dir;
  options.seed = seed;
  options.tapsPerSecond = taps;
  options.seconds = seconds;
  return options;
}

void Snapshot(int items, const std::string& dir) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  PlayerPrefsMgr::Instance().AttachPlayerStore(dir);
  PlayerPrefsMgr::Instance().SetFirstEnterGame(false);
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
  PlayerPrefsMgr::Instance().ResetMemory();
  std::filesystem::remove_all(dir);
}
}  // namespace

// The plain world is slow, so it runs in windows: every kPlainEvery seconds a fresh one takes the game's
// items as they lie and steps beside the game for kPlainFor seconds. The ratio compares the same steps.
constexpr double kPlainEvery = 20, kPlainFor = 5;

void PhysicsPlay(const std::string& dir, bool plain) {
  std::vector<double> ms;
  double plainSum = 0, oursSum = 0;
  long long plainSteps = 0;
  double awake = 0, pairs = 0;
  const long long every = static_cast<long long>(kPlainEvery / TableWorld::kStep + 0.5);
  const long long length = static_cast<long long>(kPlainFor / TableWorld::kStep + 0.5);
  for (std::uint64_t seed : {1, 2, 3}) {
    BotOptions options = FreshSession(dir, seed, 5, 120);
    std::unique_ptr<PlainWorld> plainWorld;
    long long step = 0;
    options.afterStep = [&](GameManager& game) {
      const engine::PhysicsStats st = game.World().Physics().Stats();
      ms.push_back(st.stepCpuMs);
      awake += st.awakeDynamic;
      pairs += st.contactPairs;
      const long long phase = step++ % every;
      if (!plain || phase < every - length) {
        plainWorld.reset();
        return;
      }
      if (!plainWorld) plainWorld = std::make_unique<PlainWorld>(game);
      plainSum += plainWorld->Step(game);
      oursSum += st.stepCpuMs;
      ++plainSteps;
    };
    BotSummary summary;
    RunHeadlessBot(options, summary);
    PlayerPrefsMgr::Instance().ResetMemory();
  }
  double sum = 0;
  for (double x : ms) sum += x;
  const double n = static_cast<double>(std::max<std::size_t>(ms.size(), 1));
  const double plainMean = plainSteps > 0 ? plainSum / static_cast<double>(plainSteps) : 0.0;
  const double oursSame = plainSteps > 0 ? oursSum / static_cast<double>(plainSteps) : 0.0;
  std::printf(
      "physics_play_ms seeds=3 mean=%.3f p99=%.3f max=%.3f awake=%.1f pairs=%.1f plain_mean=%.3f "
      "ratio=%.2f plain_steps=%lld same_steps_mean=%.3f\n",
      sum / n, Percentile(ms, 0.99), ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()), awake / n,
      pairs / n, plainMean, oursSame > 0 ? plainMean / oursSame : 0.0, plainSteps, oursSame);
  std::fflush(stdout);
}

void TableReturn(const std::string& dir, const std::vector<std::uint64_t>& seeds) {
  constexpr double kMinutes = 20;
  int minPile = 1 << 30;
  int mostOnEdge = 0, maxStanding = 0;
  long long tapped = 0, front = 0, side = 0;
  std::string piles;
  for (std::uint64_t seed : seeds) {
    BotOptions options = FreshSession(dir, seed, 1.5, kMinutes * 60);
    const long long perMinute = static_cast<long long>(60.0 / TableWorld::kStep + 0.5);
    long long step = 0, taps0 = 0, front0 = 0, side0 = 0;
    std::unordered_map<const CoinObject*, std::pair<glm::vec3, int>> onEdge;
    piles += " seed" + std::to_string(seed) + "=";
    const int coinType = 1;  // goods type of coins
    options.afterStep = [&](GameManager& game) {
      if (++step % perMinute != 0) return;
      const long long minute = step / perMinute;
      const int pile = game.ItemsOnTable();
      piles += std::to_string(pile) + (minute < kMinutes ? "," : "");
      if (minute > 5) minPile = std::min(minPile, pile);
      // Coins standing on their edge (axis within 30 degrees of level) on the main table, and how long
      // each has stood so at the same spot, in minute marks.
      std::unordered_map<const CoinObject*, std::pair<glm::vec3, int>> standing;
      for (CoinObject* coin : CoinObject::AllCoins()) {
        if (!coin->InPlay() || coin->Position().y > 50) continue;
        const glm::vec3 axis = coin->Rotation() * glm::vec3(0, 1, 0);
        if (std::abs(axis.y) > 0.5f) continue;
        auto before = onEdge.find(coin);
        const bool same =
            before != onEdge.end() && glm::length(before->second.first - coin->Position()) < 0.01f;
        const int minutes = same ? before->second.second + 1 : 1;
        standing[coin] = {coin->Position(), minutes};
        maxStanding = std::max(maxStanding, minutes);
      }
      mostOnEdge = std::max(mostOnEdge, static_cast<int>(standing.size()));
      onEdge = std::move(standing);
      const PlayStats& stats = PlayStats::Instance();
      const auto& wonByType = GameControl::Instance().WonByType();
      const auto won = wonByType.find(coinType);
      const auto lost = stats.lostByType.find(coinType);
      const long long w = won == wonByType.end() ? 0 : won->second;
      const long long l = lost == stats.lostByType.end() ? 0 : lost->second;
      if (minute == static_cast<long long>(kMinutes) - 10) {
        taps0 = stats.taps;
        front0 = w;
        side0 = l;
      }
      if (minute == static_cast<long long>(kMinutes)) {
        tapped += stats.taps - taps0;
        front += w - front0;
        side += l - side0;
      }
    };
    BotSummary summary;
    RunHeadlessBot(options, summary);
    PlayerPrefsMgr::Instance().ResetMemory();
  }
  const double dropped = static_cast<double>(std::max<long long>(tapped, 1));
  std::printf(
      "table_return seeds=%zu min_pile=%d front_pct=%.1f side_pct=%.1f on_edge_max=%d on_edge_minutes=%d\n",
      seeds.size(), minPile, 100.0 * static_cast<double>(front) / dropped,
      100.0 * static_cast<double>(side) / dropped, mostOnEdge, maxStanding);
  std::fprintf(stderr, "table_return piles:%s\n", piles.c_str());
  std::fflush(stdout);
}

// Arguments, all optional: "play", "return", "speed", "snapshot" run only those parts; "noplain" skips the
// plain Bullet world; "seed=N" runs table_return on that seed alone.
int main(int argc, char** argv) {
  // One directory a run, so that runs side by side do not share a store.
  const std::string dir =
      (std::filesystem::temp_directory_path() / ("pusher-bench-" + std::to_string(getpid()))).string();
  std::filesystem::remove_all(dir);
  bool play = true, ret = true, speed = true, snapshot = true, plain = true;
  bool only = false;
  std::vector<std::uint64_t> returnSeeds = {1, 2, 3};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("seed=", 0) == 0) {
      returnSeeds = {std::stoull(arg.substr(5))};
      continue;
    }
    if (arg == "noplain") {
      plain = false;
      continue;
    }
    if (!only) play = ret = speed = snapshot = false;
    only = true;
    if (arg == "play") play = true;
    if (arg == "return") ret = true;
    if (arg == "speed") speed = true;
    if (arg == "snapshot") snapshot = true;
  }
  if (speed) {
    const BotOptions options = FreshSession(dir, 3, 5, 60);
    BotSummary summary;
    const auto t0 = Clock::now();
    const double cpu0 = ThreadCpuMs();
    if (!RunHeadlessBot(options, summary)) return 1;
    const double wall = Ms(Clock::now() - t0) / 1000.0;
    const double cpu = (ThreadCpuMs() - cpu0) / 1000.0;
    std::printf("table_sim_speed n=%d x_realtime=%.2f wall_x=%.2f\n", summary.itemsOnTable,
                options.seconds / cpu, options.seconds / wall);
    // Measured before the other parts, which hold more than a session does.
    std::printf("table_peak_rss_mb peak=%.1f\n", PeakRssMb());
    PlayerPrefsMgr::Instance().ResetMemory();
  }
  if (play) PhysicsPlay(dir, plain);
  if (ret) TableReturn(dir, returnSeeds);
  if (snapshot) {
    GameData::Instance().LoadFromConfig();
    for (int n : {300, 600}) Snapshot(n, dir);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
