// The pusher table under load: our world against a plain Bullet world with default settings, same scene,
// same motion, same refills. One thread, fixed 0.02 s steps; only the step itself is timed.
#include "engine/core/Measure.h"
#include "engine/physics/PhysicsTestWorld.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btCylinderShape.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>

namespace {

using engine::CoinTableLayout;
using engine::PeakRssMb;
using engine::Percentile;
using engine::PhysicsTestWorld;

// RunOurs moves the pusher's clock on by this constant while its world steps by the settings' own
// fixedStep. The two must agree, or the pusher travels at another speed than the one its layout
// gives.
constexpr float kDt = 0.02f;
constexpr int kSettleSteps = 200;  // 4 s for the heap to form before timing
// Kept at 1 or more by main, because Summarise divides by the number of timed steps.
int gMeasureSteps = 750;           // 15 s timed unless "steps=N" says otherwise
bool gTrace = false;               // "trace": a line per timed step on stderr

// One run's figures. A default Result is all zeros, which is what Report prints for plain Bullet
// under "noplain".
struct Result {
  double mean = 0;
  double p99 = 0;
  int awake = 0;
  int sunk = 0;      // at the end of the run
  int sunkMax = 0;   // worst step
  int belowMax = 0;  // worst step
  int fallen = 0;    // coins pushed off the front while timed
};

// Needs at least one sample, since the mean divides by the count. With the default 750 samples
// about seven steps are slower than the p99 figure, so a single spike barely moves it.
void Summarise(const std::vector<double>& ms, Result& r) {
  double sum = 0;
  for (double m : ms) sum += m;
  r.mean = sum / static_cast<double>(ms.size());
  r.p99 = Percentile(ms, 0.99);
}

engine::PhysicsSettings gSettings;  // "name=value" arguments change the world's settings
// Both worlds build their heap from this seed, so the starting poses match for a given run.
std::uint32_t gSeed = 42;           // "seed=N": another heap

// Steps the world by hand instead of through PhysicsTestWorld::Step, so that the refill, the
// pusher's pose and the sink checks stay outside the two clock reads.
Result RunOurs(int n, const CoinTableLayout& layout) {
  PhysicsTestWorld t(gSettings);
  t.layout = layout;
  t.AddTable();
  t.AddPusher();
  t.HeapCoins(n, gSeed);
  const float h = t.layout.coinThickness;
  std::vector<double> ms;
  Result r;
  // By default this makes 950 rounds: 0 to 199 let the heap form and 200 to 949 are timed.
  for (int i = 0; i < kSettleSteps + gMeasureSteps; ++i) {
    const int refilled = t.RefillFallen();
    // The refill at the top of round i puts back coins lost in round i - 1. At i == 200 those
    // still belong to settling, so counting starts one round later than timing.
    if (i > kSettleSteps) r.fallen += refilled;
    // The target is the pose at the end of the coming step, hence time + kDt. With the pose for
    // the current time the pusher would lag its stroke by one step.
    t.world.MoveKinematic(t.pusher, t.PusherPose(t.time + kDt), glm::quat(1, 0, 0, 0));
    const auto start = std::chrono::steady_clock::now();
    t.world.Step();
    const auto end = std::chrono::steady_clock::now();
    t.time += kDt;
    if (i < kSettleSteps) continue;
    ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    // A coin counts as sunk or below once it is deeper than a tenth of its thickness: 0.1 * 0.08 =
    // 0.008 units. Smaller overlaps are taken as ordinary contact slack. The checks run after the
    // end time is read, so they cost nothing in ms.
    r.sunkMax = std::max(r.sunkMax, t.CoinsSunk(0.1f * h));
    r.belowMax = std::max(r.belowMax, t.CoinsBelowTable(0.1f * h));
    if (gTrace) {
      const engine::PhysicsStats st = t.world.Stats();
      std::fprintf(stderr, "step=%d ms=%.3f awake=%d manifolds=%d sunk=%d\n", i, ms.back(), st.awakeDynamic,
                   st.manifolds, t.CoinsSunk(0.1f * h));
    }
  }
  Summarise(ms, r);
  r.awake = t.world.Stats().awakeDynamic;
  r.sunk = t.CoinsSunk(0.1f * h);
  return r;
}

// The same scene on Bullet as it comes: cylinder coins, default solver, island sleeping.
class PlainWorld {
 public:
  // Builds the scene in an order that matters: the layout first, because the table, pusher and
  // heap sizes are read from it, then the table and pusher, then the coins copied from a heap made
  // in m_scene.
  PlainWorld(int n, const CoinTableLayout& layout)
      : m_dispatcher(&m_config), m_world(&m_dispatcher, &m_broadphase, &m_solver, &m_config) {
    // This margin is one process-wide variable. PhysicsWorld swaps its own value in during SetPose
    // and Step and puts the old one back, so the value set here is the one the plain world steps
    // with.
    gDbvtMargin = 0.05f;
    m_scene.layout = layout;
    m_world.setGravity(btVector3(0, -9.81f, 0));
    // Geometry straight from the test world's layout so both run one scene.
    const CoinTableLayout& L = m_scene.layout;
    // With the default layout depth is 6.5 and midZ is 0.25, so a box of half depth 3.25 centred
    // there spans z from -3 to 3.5.
    const float depth = L.frontZ - L.backZ, midZ = 0.5f * (L.frontZ + L.backZ);
    // Bullet boxes take half extents. A half height of 0.25 with the centre at -0.25 puts the
    // table's surface at y = 0.
    m_top = std::make_unique<btBoxShape>(btVector3(L.halfWidth, 0.25f, 0.5f * depth));
    m_table.addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(0, -0.25f, midZ)), m_top.get());
    // A wall is 0.1 thick on either side of its centre at halfWidth + 0.1, so its inner face
    // stands exactly at halfWidth: 4.1 - 0.1 = 4.0.
    for (float side : {-1.0f, 1.0f}) {
      m_walls.push_back(std::make_unique<btBoxShape>(btVector3(0.1f, 0.5f * L.wallHeight, 0.5f * depth)));
      m_table.addChildShape(btTransform(btQuaternion::getIdentity(),
                                        btVector3(side * (L.halfWidth + 0.1f), 0.5f * L.wallHeight, midZ)),
                            m_walls.back().get());
    }
    // A mass of zero is how Bullet marks a body as immovable.
    m_tableBody =
        std::make_unique<btRigidBody>(btRigidBody::btRigidBodyConstructionInfo(0, nullptr, &m_table));
    m_world.addRigidBody(m_tableBody.get());
    m_pusherShape = std::make_unique<btBoxShape>(btVector3(L.pusherHalf.x, L.pusherHalf.y, L.pusherHalf.z));
    m_pusher = std::make_unique<btRigidBody>(
        btRigidBody::btRigidBodyConstructionInfo(0, nullptr, m_pusherShape.get()));
    // The flag lets a body of zero mass be moved by hand while Bullet works out its velocity from
    // the change of pose; without it coins would meet a wall that jumps instead of one that
    // pushes.
    m_pusher->setCollisionFlags(m_pusher->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
    // Set before addRigidBody, which puts bodies of zero mass to sleep. This state resists that,
    // and a sleeping kinematic body would get no velocity from its moves.
    m_pusher->setActivationState(DISABLE_DEACTIVATION);
    const glm::vec3 p = m_scene.PusherPose(0);
    m_pusher->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z)));
    m_world.addRigidBody(m_pusher.get());
    // A Bullet cylinder keeps its margin inside its half extents, so the coin stays 0.25 in radius
    // and 0.04 in half thickness; the margin only rounds its edges.
    m_coinShape.setMargin(0.01f);
    btVector3 inertia;
    m_coinShape.calculateLocalInertia(1.0f, inertia);
    // Same start as ours: build the heap in the layout world and copy its poses.
    m_scene.HeapCoins(n, gSeed);
    for (engine::BodyId id : m_scene.coins) {
      btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, &m_coinShape, inertia);
      auto body = std::make_unique<btRigidBody>(info);
      body->setWorldTransform(Pose(m_scene.world.Position(id), m_scene.world.Rotation(id)));
      m_world.addRigidBody(body.get());
      m_coins.push_back(std::move(body));
    }
    // Building the heap used up a number of random draws that depends on n. Reseeding starts the
    // refills at a fixed point whatever the seed and coin count.
    m_scene.rng.seed(43);
  }

  // The bodies are declared after m_world and so are destroyed before it, while the world holds
  // bare pointers to them. Taking them out here keeps the world's own destructor from touching
  // freed bodies.
  ~PlainWorld() {
    for (auto& c : m_coins) m_world.removeRigidBody(c.get());
    m_world.removeRigidBody(m_pusher.get());
    m_world.removeRigidBody(m_tableBody.get());
  }

  // btQuaternion takes x, y, z, w, whereas the glm::quat constructor takes w first. Below()
  // converts the other way.
  static btTransform Pose(const glm::vec3& p, const glm::quat& q) {
    return btTransform(btQuaternion(q.x, q.y, q.z, q.w), btVector3(p.x, p.y, p.z));
  }

  // Uses the same formulas as PhysicsTestWorld::RefillFallen but its own random sequence, so the
  // two runs match in where coins land on average, not coin for coin.
  int Refill() {
    const CoinTableLayout& L = m_scene.layout;
    int refilled = 0;
    for (auto& c : m_coins) {
      if (c->getWorldTransform().getOrigin().y() >= L.lostY) continue;
      ++refilled;
      // With the default layout x falls within 3.6 of the middle, y between 0.7 and 1.1, and z
      // between -0.8 and 0.2, just ahead of the pusher.
      const glm::vec3 p{m_scene.Jitter(L.halfWidth - 0.4f), 0.9f + m_scene.Jitter(0.2f),
                        0.5f * (L.heapBackZ + 0.5f) + m_scene.Jitter(0.5f)};
      c->setWorldTransform(Pose(p, engine::CoinTilt(m_scene.Jitter(0.3f), m_scene.Jitter(3.0f))));
      c->setLinearVelocity(btVector3(0, 0, 0));
      c->setAngularVelocity(btVector3(0, 0, 0));
      // Changing a pose or a velocity does not wake a Bullet body, so a coin that had gone to
      // sleep would hang in the air without this.
      c->activate(true);
    }
    return refilled;
  }

  // The pusher's pose is written inside the timed call, as PhysicsWorld::Step does with its
  // kinematic targets, so both timings cover the same work.
  void Step() {
    const glm::vec3 p = m_scene.PusherPose(m_time + kDt);
    m_pusher->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z)));
    // Zero substeps tells Bullet to take exactly one step of kDt, with no leftover time carried
    // between calls.
    m_world.stepSimulation(kDt, 0, kDt);
    m_time += kDt;
  }

  // A coin that Bullet has marked as ready to sleep but not yet put to sleep still counts as
  // awake.
  int Awake() const {
    int awake = 0;
    for (const auto& c : m_coins) awake += c->isActive() ? 1 : 0;
    return awake;
  }

  // With the table's and pusher's manifolds skipped, coin against coin is what remains. Distance
  // is negative when shapes overlap: at depth 0.008 a contact at -0.010 counts and one at -0.005
  // does not. The set counts a coin once however many deep contacts it has, and one deep pair adds
  // two coins.
  int Sunk(float depth) {
    std::set<const btCollisionObject*> sunk;
    for (int i = 0; i < m_dispatcher.getNumManifolds(); ++i) {
      const btPersistentManifold* m = m_dispatcher.getManifoldByIndexInternal(i);
      if (m->getBody0() == m_tableBody.get() || m->getBody1() == m_tableBody.get()) continue;
      if (m->getBody0() == m_pusher.get() || m->getBody1() == m_pusher.get()) continue;
      for (int p = 0; p < m->getNumContacts(); ++p) {
        if (m->getContactPoint(p).getDistance() < -depth) {
          sunk.insert(m->getBody0());
          sunk.insert(m->getBody1());
        }
      }
    }
    return static_cast<int>(sunk.size());
  }

  int Below(float tolerance) const {
    const CoinTableLayout& L = m_scene.layout;
    int below = 0;
    for (const auto& c : m_coins) {
      const btTransform& t = c->getWorldTransform();
      const btVector3 o = t.getOrigin();
      // A coin whose centre is within one radius of the front edge may tip over it and dip below y
      // = 0 without having gone through the table, so with the default layout the check stops at z
      // = 3.25.
      if (std::abs(o.x()) > L.halfWidth || o.z() < L.backZ || o.z() > L.frontZ - L.coinRadius) continue;
      const btQuaternion q = t.getRotation();
      const float bottom = engine::DiscBottom({o.x(), o.y(), o.z()}, glm::quat(q.w(), q.x(), q.y(), q.z()),
                                              L.coinRadius, L.coinThickness);
      // A flat coin at rest has its centre at 0.04 and its bottom at 0. With the centre at 0.03
      // the bottom is at -0.01, past the 0.008 tolerance, and it counts.
      below += bottom < -tolerance ? 1 : 0;
    }
    return below;
  }

  float Thickness() const { return m_scene.layout.coinThickness; }

 private:
  PhysicsTestWorld
      m_scene;  // layout, pusher motion and the refill's random numbers; its own world stays idle
  // The members from here to m_world must keep their order: the world is built from pointers to
  // the four before it and must be destroyed ahead of them.
  btDefaultCollisionConfiguration m_config;
  btCollisionDispatcher m_dispatcher;
  btDbvtBroadphase m_broadphase;
  btSequentialImpulseConstraintSolver m_solver;
  btDiscreteDynamicsWorld m_world;
  std::unique_ptr<btBoxShape> m_top;
  // Held by pointer so that the addresses given to m_table stay good when the vector grows.
  std::vector<std::unique_ptr<btBoxShape>> m_walls;
  // No bounding tree inside the compound, and room for its three children: the top and two walls.
  btCompoundShape m_table{false, 3};
  std::unique_ptr<btBoxShape> m_pusherShape;
  // Half extents of the default coin: radius 0.25 and half of the 0.08 thickness. They don't
  // follow the layout, so a change to the coin's size there must be made here as well.
  btCylinderShape m_coinShape{btVector3(0.25f, 0.04f, 0.25f)};
  std::unique_ptr<btRigidBody> m_tableBody;
  std::unique_ptr<btRigidBody> m_pusher;
  std::vector<std::unique_ptr<btRigidBody>> m_coins;
  float m_time = 0;
};

// Keeps the same settling, timing and counting windows as RunOurs; a change to one loop must go
// into the other or the ratio compares different work.
Result RunPlain(int n, const CoinTableLayout& layout) {
  PlainWorld w(n, layout);
  const float h = w.Thickness();
  std::vector<double> ms;
  Result r;
  for (int i = 0; i < kSettleSteps + gMeasureSteps; ++i) {
    const int refilled = w.Refill();
    if (i > kSettleSteps) r.fallen += refilled;
    const auto start = std::chrono::steady_clock::now();
    w.Step();
    const auto end = std::chrono::steady_clock::now();
    if (i < kSettleSteps) continue;
    ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    r.sunkMax = std::max(r.sunkMax, w.Sunk(0.1f * h));
    r.belowMax = std::max(r.belowMax, w.Below(0.1f * h));
  }
  Summarise(ms, r);
  r.awake = w.Awake();
  r.sunk = w.Sunk(0.1f * h);
  return r;
}

// A ratio above 1 means our world is faster: a plain mean of 6 ms against 2 ms of ours prints
// 3.00. Under "noplain" the ratio and the plain figures print as zero.
void Report(const char* name, int n, const Result& ours, const Result& plain) {
  std::printf(
      "%s n=%d mean=%.3f p99=%.3f plain_mean=%.3f ratio=%.2f awake=%d sunk=%d sunk_max=%d below_max=%d "
      "fallen=%d plain_p99=%.3f plain_awake=%d plain_sunk=%d plain_sunk_max=%d plain_below_max=%d "
      "plain_fallen=%d\n",
      name, n, ours.mean, ours.p99, plain.mean, plain.mean / ours.mean, ours.awake, ours.sunk, ours.sunkMax,
      ours.belowMax, ours.fallen, plain.p99, plain.awake, plain.sunk, plain.sunkMax, plain.belowMax,
      plain.fallen);
  // A run can take long, so its line is pushed out at once even when the output goes to a file or
  // pipe.
  std::fflush(stdout);
}

}  // namespace

// Arguments, all optional: "table" or "busy" runs only that table, "noplain" skips plain Bullet, "steps=N"
// times N steps, "trace" writes every timed step of our world to stderr.
int main(int argc, char** argv) {
  bool table = true, busy = true, plain = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "table") busy = false;
    if (arg == "busy") table = false;
    if (arg == "noplain") plain = false;
    if (arg == "trace") gTrace = true;
    if (arg.rfind("steps=", 0) == 0) gMeasureSteps = std::max(1, std::stoi(arg.substr(6)));
    const std::size_t eq = arg.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = arg.substr(0, eq);
    // "steps=N" passes through here too and matches no key below. Unknown names are ignored, but
    // text that is no number makes stof throw, which ends the program.
    const float value = std::stof(arg.substr(eq + 1));
    engine::PhysicsSettings& s = gSettings;
    if (key == "seed") gSeed = static_cast<std::uint32_t>(value);
    if (key == "iterations") s.solverIterations = static_cast<int>(value);
    if (key == "multipoint") s.multipointIterations = static_cast<int>(value);
    if (key == "polyhedral") s.polyhedralContacts = value != 0;
    if (key == "breaking") s.contactBreakingThreshold = value;
    if (key == "sleepTime") s.sleepTime = value;
    if (key == "sleepLinear") s.sleepLinearSpeed = value;
    if (key == "sleepAngular") s.sleepAngularSpeed = value;
    if (key == "wakeLinear") s.wakeLinearSpeed = value;
    if (key == "wakeAngular") s.wakeAngularSpeed = value;
    if (key == "sides") s.discSides = static_cast<int>(value);
    if (key == "erp2") s.splitImpulseErp = value;
    if (key == "margin") s.broadphaseMargin = value;
  }
  auto run = [&](const char* name, int n, const CoinTableLayout& layout) {
    const Result ours = RunOurs(n, layout);
    // Peak memory is read before the plain world of this size is built, so that world's memory is
    // not in the figure.
    const double rss = PeakRssMb();
    Report(name, n, ours, plain ? RunPlain(n, layout) : Result{});
    return rss;
  };
  if (table) {
    for (int n : {100, 300, 600}) {
      const double rss = run("physics_step_ms", n, CoinTableLayout{});
      if (n == 600) std::printf("physics_peak_rss_mb n=600 peak=%.1f\n", rss);
    }
  }
  // The same heap on a table whose front edge is close enough that the pusher keeps shoving coins off: the
  // heap never settles out of the pusher's reach.
  if (busy) {
    CoinTableLayout shallow;
    shallow.frontZ = 2.8f;
    // Coins are laid 0.54 apart in rows of 13. Pulling this in from 3.2 to 2.5 leaves five rows to
    // a layer instead of six, so 600 coins start ten layers high rather than eight.
    shallow.heapFrontZ = 2.5f;
    run("physics_step_ms_busy", 600, shallow);
  }
  return 0;
}
