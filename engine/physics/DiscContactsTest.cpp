// The closed-form disc contacts against Bullet's general convex routine (GJK and EPA on a true cylinder),
// pose by pose; and a settled pile on the world that uses them.
#include "engine/physics/DiscContacts.h"
#include "engine/physics/PhysicsTestWorld.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCylinderShape.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>
#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include <cmath>
#include <numbers>

namespace engine {
namespace {

using disc::Outcome;

// The discs measure 0.25 by 0.04 on both sides of the comparison. kReach is the largest gap at
// which a contact is still asked for, so a pose meant to touch must lie nearer than 0.015.
constexpr float kR = 0.25f, kHalfH = 0.04f, kReach = 0.015f;
// Three times the 0.0005 margin given to the Bullet shapes, since GJK and EPA converge on an
// answer rather than compute it exactly.
constexpr float kDepthTolerance = 1.5e-3f;

struct Closest {
  glm::vec3 normal{0.0f};
  float distance = 0;
};

// Receives the detector's answer through addContactPoint and keeps the normal and the signed
// depth. The point is dropped because two flat faces touch over an area, where many points are
// equally close and the two routines may pick different ones.
struct Recorder : btDiscreteCollisionDetectorInterface::Result {
  Closest closest;
  bool hit = false;
  void setShapeIdentifiersA(int, int) override {}
  void setShapeIdentifiersB(int, int) override {}
  void addContactPoint(const btVector3& n, const btVector3&, btScalar depth) override {
    hit = true;
    closest = {{n.x(), n.y(), n.z()}, depth};
  }
};

// The components are passed one by one because btQuaternion takes w last, while glm's constructor
// takes it first.
btTransform Pose(const glm::vec3& p, const glm::quat& q) {
  return btTransform(btQuaternion(q.x, q.y, q.z, q.w), btVector3(p.x, p.y, p.z));
}

// Runs Bullet's detector once on the two poses. GJK measures gaps and EPA takes over when the
// shapes overlap, so the distance comes back positive or negative. A miss fails the test but still
// returns the empty result, whose zero normal cannot be normalized.
Closest General(const btConvexShape& a, const btTransform& ta, const btConvexShape& b,
                const btTransform& tb) {
  btVoronoiSimplexSolver simplex;
  btGjkEpaPenetrationDepthSolver epa;
  btGjkPairDetector gjk(&a, &b, &simplex, &epa);
  btGjkPairDetector::ClosestPointInput input;
  input.m_transformA = ta;
  input.m_transformB = tb;
  Recorder r;
  gjk.getClosestPoints(input, r, nullptr);
  EXPECT_TRUE(r.hit);
  return r.closest;
}

btCylinderShape Cylinder() {
  // Bullet's cylinder stands on the y axis and takes half extents, so the radius goes in x and z
  // and the half height in y.
  btCylinderShape c(btVector3(kR, kHalfH, kR));
  // Bullet adds the margin around a shrunken core, which rounds the rim. A tiny margin keeps it
  // close to the sharp rim of the closed form.
  c.setMargin(0.0005f);
  return c;
}

disc::Disc DiscAt(const glm::vec3& p, const glm::quat& q) {
  // Turning the y axis is enough: spin about that axis is lost, and it makes no difference to a
  // round disc.
  return {p, q * glm::vec3(0, 1, 0), kR, kHalfH};
}

glm::quat Tilt(float degrees, glm::vec3 axis = {0, 0, 1}) {
  return glm::angleAxis(glm::radians(degrees), glm::normalize(axis));
}

// Compares only the deepest contact, as the closed form may give up to four points and the general
// routine gives one. The normals may differ by about 8 degrees, the angle whose cosine is 0.99.
void ExpectSame(const disc::Manifold& m, const Closest& g) {
  // This leaves the helper, not the calling test, so the remaining poses still run; it also keeps
  // the code below from reading an empty manifold.
  ASSERT_GT(m.count, 0);
  int deepest = 0;
  for (int i = 1; i < m.count; ++i)
    if (m.points[static_cast<std::size_t>(i)].distance < m.points[static_cast<std::size_t>(deepest)].distance)
      deepest = i;
  const disc::Contact& c = m.points[static_cast<std::size_t>(deepest)];
  EXPECT_NEAR(c.distance, g.distance, kDepthTolerance);
  EXPECT_GT(glm::dot(c.normalOnB, glm::normalize(g.normal)), 0.99f);
}

struct Pose2 {
  const char* name;
  glm::vec3 position;
  glm::quat rotation;
};

TEST(DiscContacts, disc_on_a_plane_matches_the_general_routine) {
  // The plane is the top of a wide slab at y = 0.
  btBoxShape slab(btVector3(20, 1, 20));
  slab.setMargin(0.0005f);
  const btTransform slabAt = Pose({0, -1, 0}, glm::quat(1, 0, 0, 0));
  const btCylinderShape cylinder = Cylinder();
  // The flat poses leave a gap of 0.004 and a depth of 0.006. A tilted disc reaches radius·sin +
  // halfHeight·cos below its centre: at 20 degrees that is 0.0855 + 0.0376 = 0.1231, so a centre
  // at 0.12 sinks about 0.003.
  const Pose2 poses[] = {
      {"flat, resting", {0.3f, kHalfH + 0.004f, -0.2f}, glm::quat(1, 0, 0, 0)},
      {"flat, sunk", {0, kHalfH - 0.006f, 0}, glm::quat(1, 0, 0, 0)},
      {"tilted 20", {0, 0.12f, 0}, Tilt(20)},
      {"tilted 55, sunk", {0, 0.22f, 0}, Tilt(55, {1, 0, 1})},
      {"on its edge, just above", {0, kR + 0.003f, 0}, Tilt(90, {1, 0, 0})},
      {"upside down", {0, kHalfH + 0.001f, 0}, Tilt(180)},
  };
  for (const Pose2& p : poses) {
    SCOPED_TRACE(p.name);
    disc::Manifold m;
    EXPECT_EQ(disc::DiscPlane(DiscAt(p.position, p.rotation), {0, 1, 0}, {0, 0, 0}, kReach, m),
              Outcome::Contacts);
    ExpectSame(m, General(cylinder, Pose(p.position, p.rotation), slab, slabAt));
  }
}

TEST(DiscContacts, disc_against_a_box_matches_the_general_routine_and_leaves_edges_to_it) {
  const glm::vec3 half{1.0f, 0.3f, 0.6f};
  btBoxShape box(btVector3(half.x, half.y, half.z));
  box.setMargin(0.0005f);
  // The box is turned and moved off the origin so that mixing up world and box frames would show
  // as a wrong normal or distance.
  const glm::quat boxTurn = Tilt(30, {0, 1, 0});
  const glm::vec3 boxAt{0.2f, 0.3f, -0.1f};
  disc::Box b{boxAt, glm::mat3_cast(boxTurn), half};
  const btCylinderShape cylinder = Cylinder();
  // Places a point given in the box's own frame in the world, so the poses below can be written
  // against its faces.
  auto local = [&](glm::vec3 p) { return boxAt + boxTurn * p; };
  // In the pose a third over the front edge the centre is 0.08 inside the edge, so the rim hangs
  // 0.25 - 0.08 = 0.17 past it, about a third of the diameter. In the pose tilted by 8 degrees the
  // half height adds 0.04·sin 8° = 0.0056 to the reach, so the disc presses in about 0.0076 rather
  // than 0.002.
  const Pose2 touching[] = {
      {"flat on top", local({0.2f, half.y + kHalfH + 0.003f, 0.1f}), boxTurn},
      {"flat on top, sunk", local({-0.4f, half.y + kHalfH - 0.005f, 0}), boxTurn},
      {"tilted on top", local({0, half.y + 0.11f, 0}), boxTurn * Tilt(25)},
      {"on its edge against the front face", local({0, 0, half.z + kR - 0.004f}),
       boxTurn * Tilt(90, {0, 0, 1})},
      {"flat against the side face", local({half.x + kR + 0.002f, 0, 0}), boxTurn},
      // Lying flat with the rim over the top's front edge, as coins do at the table's front.
      {"flat, a third over the front edge", local({0.3f, half.y + kHalfH + 0.002f, half.z - 0.08f}), boxTurn},
      {"flat, sunk, over the corner", local({half.x - 0.1f, half.y + kHalfH - 0.004f, half.z - 0.05f}),
       boxTurn},
      {"nearly flat, over the side edge", local({half.x - 0.05f, half.y + kHalfH + 0.01f, 0}),
       boxTurn * Tilt(3, {1, 0, 0})},
      // Lying on the floor against the front face, the lower rim below the face's bottom edge, as coins
      // do against the pusher; flat and tilted a little either way.
      {"flat against the front face, low", local({0.2f, -half.y + kHalfH - 0.02f, half.z + kR - 0.003f}),
       boxTurn},
      {"tilted towards the front face, low",
       local({-0.3f, -half.y + kHalfH - 0.03f, half.z + kR * std::cos(glm::radians(8.0f)) - 0.002f}),
       boxTurn * Tilt(8, {1, 0, 0})},
      {"tilted away from the front face, low",
       local({0.1f, -half.y + kHalfH - 0.01f, half.z + kR * std::cos(glm::radians(6.0f)) + 0.001f}),
       boxTurn * Tilt(-6, {1, 0, 0})},
  };
  for (const Pose2& p : touching) {
    SCOPED_TRACE(p.name);
    disc::Manifold m;
    EXPECT_EQ(disc::DiscBox(DiscAt(p.position, p.rotation), b, kReach, m), Outcome::Contacts);
    ExpectSame(m, General(cylinder, Pose(p.position, p.rotation), box, Pose(boxAt, boxTurn)));
  }
  disc::Manifold m;
  // Hanging tilted over the top's front edge, or flat with its centre past it: the edge is the general
  // routine's.
  EXPECT_EQ(disc::DiscBox(DiscAt(local({0, half.y + 0.02f, half.z + 0.05f}), boxTurn * Tilt(30, {1, 0, 0})),
                          b, kReach, m),
            Outcome::General);
  EXPECT_EQ(disc::DiscBox(DiscAt(local({0, half.y + kHalfH, half.z + 0.05f}), boxTurn), b, kReach, m),
            Outcome::General);
  // The disc's underside is 0.2 - 0.04 = 0.16 above the top, far beyond the reach.
  EXPECT_EQ(disc::DiscBox(DiscAt(local({0, half.y + 0.2f, 0}), boxTurn), b, kReach, m), Outcome::Separated);
}

// Where a disc tilted `degrees` about z stands beside a flat one at the origin, its nearest rim point
// `gap` from the flat one's side, level with the flat one's middle.
glm::vec3 Beside(float degrees, float gap) {
  const float t = glm::radians(degrees);
  // The nearest point is on the upper rim of the tilted disc. At 30 degrees it lies 0.2165 + 0.02
  // = 0.2365 to the side of the centre and 0.125 - 0.0346 = 0.0904 below it; raising the centre by
  // that height brings the point level with the flat disc's middle.
  const float nearest = kR * std::cos(t) + kHalfH * std::sin(t);
  return {kR + gap + nearest, kR * std::sin(t) - kHalfH * std::cos(t), 0};
}

TEST(DiscContacts, disc_on_disc_matches_the_general_routine) {
  const btCylinderShape cylinder = Cylinder();
  const glm::vec3 below{0.1f, 0.2f, -0.3f};
  const glm::quat flat(1, 0, 0, 0);
  const float stacked = 2 * kHalfH;
  struct Case {
    const char* name;
    glm::vec3 offset;
    glm::quat rotation;
  };
  // Offsets run from the lower disc's centre to the upper one's. The 35 degree case allows 0.04
  // for the half height where the tilt needs 0.04·cos 35° = 0.0328, which leaves the rim about
  // 0.004 above the face.
  const Case cases[] = {
      {"stacked square", {0, stacked + 0.002f, 0}, flat},
      {"stacked, sunk", {0, stacked - 0.004f, 0}, flat},
      {"shingled a third over", {0.17f, stacked - 0.002f, 0}, flat},
      {"nearly flat, shingled", {0.1f, stacked + 0.01f, 0.05f}, Tilt(4, {1, 0, 0})},
      {"tilted rim on the face",
       {0.05f, kHalfH + 0.04f + kR * std::sin(glm::radians(35.0f)) - 0.003f, 0},
       Tilt(35, {0, 0, 1})},
      {"side by side", {2 * kR + 0.003f, 0.01f, 0}, flat},
      {"side by side, pressed", {0, 0, 2 * kR - 0.004f}, flat},
      // Tilted, the rim of one on the round side of the other.
      {"leaning 30, rim on the side", Beside(30, 0.004f), Tilt(30)},
      {"leaning 30, rim pressed into the side", Beside(30, -0.003f), Tilt(30)},
      {"leaning 60, rim pressed into the side", Beside(60, -0.002f), Tilt(60)},
      {"leaning 45, rim on the side", Beside(45, 0.002f), Tilt(45)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const glm::vec3 above = below + c.offset;
    disc::Manifold m;
    ASSERT_EQ(disc::DiscDisc(DiscAt(above, c.rotation), DiscAt(below, flat), kReach, m), Outcome::Contacts);
    ExpectSame(m, General(cylinder, Pose(above, c.rotation), cylinder, Pose(below, flat)));
    // The same pair the other way round gives the same touch, turned round.
    disc::Manifold back;
    ASSERT_EQ(disc::DiscDisc(DiscAt(below, flat), DiscAt(above, c.rotation), kReach, back),
              Outcome::Contacts);
    // Only the depth is compared here: the normal points from B towards A, so swapping the discs
    // reverses it.
    EXPECT_NEAR(back.Deepest(), m.Deepest(), kDepthTolerance);
  }
  disc::Manifold m;
  EXPECT_EQ(disc::DiscDisc(DiscAt(below + glm::vec3(0, 0.3f, 0), flat), DiscAt(below, flat), kReach, m),
            Outcome::Separated);
}

TEST(DiscContacts, prism_quarter_holds_the_furthest_side) {
  for (int sides : {4, 12, 16}) {
    const float step = 2.0f * std::numbers::pi_v<float> / static_cast<float>(sides);
    for (int k = 0; k < 360; ++k) {
      // Every degree, and the exact quarter turns and side angles among them.
      const float a = glm::radians(static_cast<float>(k)) + (k % 7 == 0 ? 0.0f : 0.3f);
      const float x = std::cos(a), z = std::sin(a);
      // Finds the furthest side by trying them all. The small margin keeps the earlier side when
      // two are equally far up to rounding.
      int best = 0;
      for (int i = 1; i < sides; ++i)
        if (std::cos(step * i) * x + std::sin(step * i) * z >
            std::cos(step * best) * x + std::sin(step * best) * z + 1e-6f)
          best = i;
      const int first = disc::PrismQuarter(sides, x, z);
      SCOPED_TRACE(testing::Message() << sides << " sides at " << k);
      ASSERT_GE(first, 0);
      // Counts the steps from the first side to the best one, taken round. With 16 sides, first 14
      // and best 1 give (1 - 14 + 16) % 16 = 3, within the allowed 4.
      EXPECT_LE((best - first + sides) % sides, sides / 4);
    }
  }
  EXPECT_EQ(disc::PrismQuarter(10, 1, 0), -1);
}

// Lets a heap come to rest, then steps on and checks that it stays put. Sinking is allowed up to a
// tenth of a coin's thickness.
TEST(DiscContacts, settled_pile_neither_jitters_nor_sinks) {
  PhysicsTestWorld t;
  t.AddTable();
  t.HeapCoins(240, 7);
  t.StepFor(8.0f);
  const float h = t.layout.coinThickness;
  EXPECT_EQ(t.CoinsSunk(0.1f * h), 0);
  EXPECT_EQ(t.CoinsBelowTable(0.1f * h), 0);
  std::vector<glm::vec3> before;
  for (BodyId c : t.coins) before.push_back(t.world.Position(c));
  EXPECT_EQ(t.world.Stats().awakeDynamic, 0);
  t.StepFor(4.0f);
  // The largest shift is taken, not the average, so a single creeping coin is enough to fail.
  float moved = 0;
  for (std::size_t i = 0; i < t.coins.size(); ++i)
    moved = std::max(moved, glm::length(t.world.Position(t.coins[i]) - before[i]));
  EXPECT_LT(moved, 1e-4f);
  EXPECT_EQ(t.world.Stats().awakeDynamic, 0);
}

}  // namespace
}  // namespace engine
