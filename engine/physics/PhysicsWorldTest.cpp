/*
 * Checks the physics world by running small scenes and reading back poses, velocities, sleep
 * states, events and statistics. Each test builds its own PhysicsTestWorld, adds bodies, steps for
 * a set time and then compares the outcome with tolerances worked out from the layout or from a
 * motion law, so no state passes between tests. Contact and trigger events pile up in the
 * fixture's lists as it steps, which makes their sizes totals since the scene began, not counts
 * for the last stretch. Many waits and limits lean on the defaults in PhysicsSettings, above all
 * the step length, the sleep time and the wake speeds, so retuning those can call for new numbers
 * here.
 */
#include "engine/physics/PhysicsTestWorld.h"

#include <gtest/gtest.h>

#include <cmath>

namespace engine {
namespace {

// Must equal PhysicsSettings::fixedStep. The drag and force tests compute their expected speeds
// from it, while the worlds step by their own setting.
constexpr float kDt = 0.02f;

// The body's local y axis in world space, which is a coin's face normal. Its y is 1 for a coin
// lying flat, 0 for one on its edge and -1 for one upside down.
glm::vec3 Up(const PhysicsWorld& w, BodyId b) {
  return w.Rotation(b) * glm::vec3(0, 1, 0);
}

TEST(PhysicsWorld, coin_comes_to_rest_flat_at_its_true_height_and_sleeps) {
  PhysicsTestWorld t;
  t.AddTable();
  const BodyId coin = t.AddCoin({0.0f, 0.3f, 0.0f});
  // The drop takes about a quarter of a second under default gravity and sleep needs another 0.5 s
  // of rest, so 2 s leaves room for settling.
  t.StepFor(2.0f);
  EXPECT_NEAR(t.world.Position(coin).y, 0.5f * t.layout.coinThickness, 0.002f);
  EXPECT_TRUE(t.world.IsSleeping(coin));
}

TEST(PhysicsWorld, stack_of_thin_coins_holds_without_sinking_and_sleeps) {
  PhysicsTestWorld t;
  t.AddTable();
  constexpr int kCount = 5;  // taller towers of thin discs are beyond a sequential impulse solver
  // Coins start 0.09 apart in height, a little more than their thickness, so they drop into
  // contact instead of starting inside each other. The sideways offsets run 0, 0.01, 0.02, 0,
  // 0.01, so the stack is not perfectly aligned.
  for (int i = 0; i < kCount; ++i) t.AddCoin({0.01f * static_cast<float>(i % 3), 0.05f + 0.09f * i, 0.0f});
  t.StepFor(3.0f);
  const float h = t.layout.coinThickness;
  for (int i = 0; i < kCount; ++i) {
    const BodyId c = t.coins[static_cast<std::size_t>(i)];
    // Coin i rests on i whole coins plus half of itself. The allowance stays a tenth of a
    // thickness at every level, so sinking that adds up through the stack shows at the top.
    EXPECT_NEAR(t.world.Position(c).y, h * (0.5f + static_cast<float>(i)), 0.1f * h) << "coin " << i;
    EXPECT_GT(Up(t.world, c).y, 0.99f) << "coin " << i;
    EXPECT_TRUE(t.world.IsSleeping(c)) << "coin " << i;
  }
  EXPECT_EQ(t.CoinsSunk(0.1f * h), 0);
}

TEST(PhysicsWorld, only_pairs_in_touch_hold_contact_manifolds) {
  PhysicsTestWorld t;
  t.AddBox(BodyType::Static, {0.0f, -0.25f, 0.0f}, {3.0f, 0.25f, 3.0f});
  // With a radius of 0.25, diagonal neighbours are 0.4 apart on both axes: their boxes overlap by
  // 0.1, but the centres are about 0.57 apart, more than the 0.5 at which the discs would touch.
  const float y = 0.5f * t.layout.coinThickness + 0.001f, r = t.layout.coinRadius;
  // On a checkerboard each coin's box overlaps its diagonal neighbours', yet the coins are apart.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if ((i + j) % 2 == 0)
        t.AddCoin({0.4f * static_cast<float>(i) - 1.0f, y, 0.4f * static_cast<float>(j) - 1.0f});
  // Two coins side by side, just short of touching: within reach, so the pair holds its points.
  t.AddCoin({2.0f, y, 0.0f});
  t.AddCoin({2.0f + 2.0f * r + 0.002f, y, 0.0f});
  // The checks fall 0.1, 0.4 and 2.4 s after the start. The first two come before the default
  // sleep time of 0.5 s can have passed, the last once all coins sleep, so the counts must be the
  // same awake and asleep.
  for (float seconds : {0.1f, 0.3f, 2.0f}) {
    t.StepFor(seconds);
    SCOPED_TRACE(testing::Message() << "after " << seconds << " s more");
    const PhysicsStats st = t.world.Stats();
    EXPECT_EQ(st.contactPairs, static_cast<int>(t.coins.size()) + 1);  // each coin on the floor, and the two
    // A pair whose boxes merely overlap must not keep an empty manifold, or this count would
    // exceed the pairs that have points.
    EXPECT_EQ(st.manifolds, st.contactPairs);
  }
  EXPECT_EQ(t.world.Stats().awakeDynamic, 0);
}

TEST(PhysicsWorld, contact_begin_names_both_bodies_with_points_under_the_coin_once_per_touch) {
  PhysicsTestWorld t;
  t.AddTable();
  const BodyId coin = t.AddCoin({0.5f, 0.3f, -0.5f});
  t.StepFor(1.5f);
  ASSERT_EQ(t.contacts.size(), 1u);
  const ContactEvent& e = t.contacts[0];
  EXPECT_TRUE((e.a == coin && e.b == t.table) || (e.a == t.table && e.b == coin));
  ASSERT_FALSE(e.points.empty());
  for (const glm::vec3& p : e.points) {
    EXPECT_NEAR(p.y, 0.0f, 0.01f);
    // Points are in world space, so the coin's centre at x 0.5, z -0.5 is taken off before
    // measuring the distance from its axis.
    EXPECT_LE(glm::length(glm::vec2(p.x - 0.5f, p.z + 0.5f)), t.layout.coinRadius + 0.01f);
  }
  // Normal from b to a: up when the coin is a.
  EXPECT_NEAR(e.normal.y * (e.a == coin ? 1.0f : -1.0f), 1.0f, 0.05f);
  // The velocity has to be the one from before the solver stops the fall: a drop of about 0.26
  // gives roughly 2.3 units per second, while after the impact it would be near zero.
  EXPECT_LT(e.relativeVelocity.y * (e.a == coin ? 1.0f : -1.0f), -1.0f);  // it was falling onto the table

  // Lifted off and dropped again: a second touch.
  t.world.SetPose(coin, {0.5f, 0.3f, -0.5f}, glm::quat(1, 0, 0, 0));
  t.StepFor(1.5f);
  // The list still holds the first touch, so two means exactly one new event. A coin that rattled
  // apart and together while settling would add more.
  EXPECT_EQ(t.contacts.size(), 2u);
}

TEST(PhysicsWorld, trigger_enter_and_exit_fire_once_each_with_the_right_objects) {
  PhysicsTestWorld t;
  ColliderId zone = kNoCollider;
  const BodyId zoneBody = t.AddBox(BodyType::Static, {0, 0, 0}, {1, 1, 1}, 0, true, &zone);
  const BodyId coin = t.AddCoin({0, 0, -3});
  t.world.SetUseGravity(coin, false);
  t.world.SetLinearVelocity(coin, {0, 0, 3});
  // At speed 3 the centre gets from z -3 to -1.5, so a coin of radius 0.25 reaches -1.25 and is
  // still short of the zone's face at -1.
  t.StepFor(0.5f);
  EXPECT_TRUE(t.enters.empty());
  t.StepFor(1.0f);
  ASSERT_EQ(t.enters.size(), 1u);
  EXPECT_EQ(t.enters[0].trigger, zone);
  EXPECT_EQ(t.enters[0].triggerBody, zoneBody);
  EXPECT_EQ(t.enters[0].other, coin);
  // By now the centre is near z 4.5, well past the far face at 1, so both the entry and the exit
  // must have been reported.
  t.StepFor(1.0f);
  ASSERT_EQ(t.exits.size(), 1u);
  EXPECT_EQ(t.exits[0].trigger, zone);
  EXPECT_EQ(t.exits[0].other, coin);
  EXPECT_EQ(t.enters.size(), 1u);
  EXPECT_TRUE(t.contacts.empty());                           // a trigger is not a touch
  EXPECT_NEAR(t.world.LinearVelocity(coin).z, 3.0f, 1e-4f);  // and does not push
}

TEST(PhysicsWorld, kinematic_pusher_wakes_and_moves_resting_coins_forward) {
  PhysicsTestWorld t;
  t.AddTable();
  t.AddPusher();
  const float front = t.layout.pusherStartZ + t.layout.pusherHalf.z;
  std::vector<BodyId> row;
  for (int i = 0; i < 5; ++i)
    row.push_back(t.AddCoin({-1.0f + 0.5f * i, 0.05f, front + t.layout.coinRadius + 0.1f}));
  // Put to sleep by hand before the first step, so the row moves only if the pusher's contact
  // wakes it.
  for (BodyId c : row) t.world.Sleep(c);
  std::vector<float> z0;
  for (BodyId c : row) z0.push_back(t.world.Position(c).z);
  t.StepFor(1.0f);  // one forward stroke
  for (std::size_t i = 0; i < row.size(); ++i) {
    // The coins start 0.1 ahead of the pusher's face, so the stroke has to close that gap first
    // and then carry them more than 0.3.
    EXPECT_GT(t.world.Position(row[i]).z, z0[i] + 0.3f) << "coin " << i;
    EXPECT_GT(t.world.Position(row[i]).y, 0.0f);
  }
}

TEST(PhysicsWorld, resting_coins_sleep_one_by_one_while_the_pusher_keeps_moving) {
  PhysicsTestWorld t;
  t.AddTable();
  t.AddPusher();
  // A far group nothing reaches (one coin on another), and a coin riding on the pusher's top.
  std::vector<BodyId> far;
  for (int i = 0; i < 6; ++i) far.push_back(t.AddCoin({-1.5f + 0.6f * i, 0.05f, 1.6f}));
  // Same x and z as the first coin of the group and 0.09 higher, so it lands on top of it. Sleep
  // must also work for a coin resting on another dynamic body.
  far.push_back(t.AddCoin({-1.5f, 0.14f, 1.6f}));
  const BodyId rider = t.AddCoin({0.0f, 2.0f * t.layout.pusherHalf.y + 0.05f, t.layout.pusherStartZ});
  t.StepFor(2.5f);  // mid-way through a forward stroke
  for (BodyId c : far) EXPECT_TRUE(t.world.IsSleeping(c));
  // The rider lies still relative to the pusher, but its support is a moving kinematic body, which
  // must keep it awake and drag it along by friction.
  EXPECT_FALSE(t.world.IsSleeping(rider));
  EXPECT_GT(t.world.LinearVelocity(rider).z, 0.3f);
}

TEST(PhysicsWorld, moving_coin_wakes_the_sleeping_coin_it_hits) {
  PhysicsTestWorld t;
  t.AddTable();
  const BodyId target = t.AddCoin({0.0f, 0.05f, 0.0f});
  t.StepFor(1.5f);
  ASSERT_TRUE(t.world.IsSleeping(target));
  const BodyId bullet = t.AddCoin({-1.5f, 0.04f, 0.0f});
  // Starts at resting height, so it slides along the table into the target's rim. It has about 1
  // unit to cover and should arrive far above the default wake speed of 0.1.
  t.world.SetLinearVelocity(bullet, {4, 0, 0});
  t.StepFor(1.0f);
  EXPECT_GT(t.world.Position(target).x, 0.2f);
}

TEST(PhysicsWorld, a_woken_coin_at_rest_lets_its_touching_neighbours_sleep_even_with_zero_wake_speeds) {
  PhysicsSettings settings;
  // With both limits at zero, speed alone would let any awake body wake its neighbours. What must
  // stop it is the other half of the rule: a body slow enough to count as resting wakes nobody.
  settings.wakeLinearSpeed = 0.0f;
  settings.wakeAngularSpeed = 0.0f;
  PhysicsTestWorld t(settings);
  t.AddTable();
  std::vector<BodyId> row;
  for (int i = 0; i < 6; ++i)
    row.push_back(
        t.AddCoin({2.0f * t.layout.coinRadius * static_cast<float>(i), 0.5f * t.layout.coinThickness, 0.0f}));
  t.StepFor(1.5f);
  for (BodyId c : row) ASSERT_TRUE(t.world.IsSleeping(c));
  t.world.WakeUp(row[0]);
  // Shorter than the 0.5 s sleep time, so the woken coin has not yet had time to doze off again
  // while its neighbours are checked. If they woke each other in turn, the row might never settle.
  t.StepFor(0.2f);
  for (std::size_t i = 1; i < row.size(); ++i) EXPECT_TRUE(t.world.IsSleeping(row[i])) << "coin " << i;
  t.StepFor(1.0f);
  EXPECT_TRUE(t.world.IsSleeping(row[0]));
}

TEST(PhysicsWorld, layer_matrix_filters_contacts) {
  PhysicsTestWorld t;
  t.AddBox(BodyType::Static, {0, -0.25f, 0}, {3, 0.25f, 3}, 2);
  const BodyId ghost = t.AddCoin({-1, 0.3f, 0}, glm::quat(1, 0, 0, 0), 1);
  const BodyId solid = t.AddCoin({1, 0.3f, 0}, glm::quat(1, 0, 0, 0), 0);
  // Set after the bodies exist, so the change must reach them too. The check below asks with the
  // layers swapped because the matrix is symmetric.
  t.world.SetLayerCollision(1, 2, false);
  EXPECT_FALSE(t.world.LayersCollide(2, 1));
  EXPECT_TRUE(t.world.LayersCollide(0, 2));
  t.StepFor(1.0f);
  // Free fall covers about 4.9 units in a second, so a coin that passes through the floor is far
  // below this limit.
  EXPECT_LT(t.world.Position(ghost).y, -1.0f);
  EXPECT_NEAR(t.world.Position(solid).y, 0.04f, 0.005f);
  ASSERT_EQ(t.contacts.size(), 1u);
  EXPECT_TRUE(t.contacts[0].a == solid || t.contacts[0].b == solid);
  // Moving a body to a colliding layer takes effect.
  t.world.SetPose(ghost, {-1, 0.3f, 0}, glm::quat(1, 0, 0, 0));
  t.world.SetLayer(ghost, 0);
  t.StepFor(1.0f);
  EXPECT_NEAR(t.world.Position(ghost).y, 0.04f, 0.005f);
}

TEST(PhysicsWorld, ray_cast_hits_only_the_given_collider_at_any_distance) {
  PhysicsTestWorld t;
  ColliderId nearBox = kNoCollider, farBox = kNoCollider, aside = kNoCollider;
  t.AddBox(BodyType::Static, {0, 0, 5}, {1, 1, 1}, 0, false, &nearBox);
  t.AddBox(BodyType::Static, {0, 0, 10}, {1, 1, 1}, 0, false, &farBox);
  t.AddBox(BodyType::Static, {5, 0, 5}, {1, 1, 1}, 0, false, &aside);
  RayHit hit;
  // The near box covers z 4 to 6 on the same ray and must be ignored. The far box is centred at 10
  // with half extent 1, so its front face is at 9.
  ASSERT_TRUE(t.world.RayCast(farBox, {0, 0, 0}, {0, 0, 1}, &hit));
  EXPECT_NEAR(hit.point.z, 9.0f, 1e-3f);
  EXPECT_NEAR(hit.distance, 9.0f, 1e-3f);
  EXPECT_NEAR(hit.normal.z, -1.0f, 1e-3f);
  ASSERT_TRUE(t.world.RayCast(nearBox, {0, 0, 0}, {0, 0, 1}, &hit));
  EXPECT_NEAR(hit.point.z, 4.0f, 1e-3f);
  EXPECT_FALSE(t.world.RayCast(aside, {0, 0, 0}, {0, 0, 1}, &hit));
  ASSERT_TRUE(t.world.RayCast(farBox, {0, 0, -5000}, {0, 0, 1}, &hit));
  // From z -5000 to the face at 9. The wide tolerance allows for float rounding over such a long
  // ray.
  EXPECT_NEAR(hit.distance, 5009.0f, 0.5f);
  t.world.SetColliderEnabled(farBox, false);
  EXPECT_FALSE(t.world.RayCast(farBox, {0, 0, 0}, {0, 0, 1}, &hit));
}

TEST(PhysicsWorld, drag_one_halves_a_velocity_in_the_time_the_law_gives) {
  PhysicsTestWorld t;
  const BodyId coin = t.AddCoin({0, 0, 0});
  t.world.SetUseGravity(coin, false);
  t.world.SetDrag(coin, 1.0f);
  t.world.SetLinearVelocity(coin, {10, 0, 0});
  // v_n = v_0 / (1 + drag·dt)^n: half after ln 2 / ln 1.02 = 35.003 steps, so above half after 35, below
  // after 36.
  const int steps = static_cast<int>(std::ceil(std::log(2.0) / std::log(1.0 + kDt)));
  ASSERT_EQ(steps, 36);
  t.Step(steps - 1);
  // The margin is thin: 10 / 1.02^35 is about 5.0003 and one more step gives about 4.902. Applying
  // the drag twice or skipping it in one step would fail one side or the other.
  EXPECT_GT(t.world.LinearVelocity(coin).x, 5.0f);
  EXPECT_NEAR(t.world.LinearVelocity(coin).x, 10.0f / std::pow(1.0f + kDt, steps - 1), 1e-3f);
  t.Step();
  EXPECT_LE(t.world.LinearVelocity(coin).x, 5.0f);
  EXPECT_NEAR(t.world.LinearVelocity(coin).x, 10.0f / std::pow(1.0f + kDt, steps), 1e-3f);
}

TEST(PhysicsWorld, angular_drag_follows_the_same_law) {
  PhysicsTestWorld t;
  const BodyId coin = t.AddCoin({0, 0, 0});
  t.world.SetUseGravity(coin, false);
  t.world.SetAngularDrag(coin, 2.0f);
  // Kept below the default spin limit of 7, which would otherwise clamp the start value. The
  // expected result is 5 / 1.04^10, about 3.38.
  t.world.SetAngularVelocity(coin, {0, 5, 0});
  t.Step(10);
  EXPECT_NEAR(t.world.AngularVelocity(coin).y, 5.0f / std::pow(1.0f + 2.0f * kDt, 10), 1e-3f);
}

// For a push of 2 over a step of 0.02, Acceleration gives 0.04 at either mass, while Force gives
// 0.04 at mass 1 and 0.01 at mass 4.
struct ForceCase {
  ForceMode mode;
  float expectLight;  // resulting speed of a body of mass 1 after one step, for a push of 2
  float expectHeavy;  // and of mass 4
};

TEST(PhysicsWorld, velocity_changes_and_accelerations_ignore_mass_forces_and_impulses_do_not) {
  const ForceCase cases[] = {
      {ForceMode::VelocityChange, 2.0f, 2.0f},
      {ForceMode::Acceleration, 2.0f * kDt, 2.0f * kDt},
      {ForceMode::Impulse, 2.0f, 0.5f},
      {ForceMode::Force, 2.0f * kDt, 0.5f * kDt},
  };
  for (const ForceCase& c : cases) {
    // A push through the body's own position must change the linear velocity just as AddForce
    // does, so both forms share the expected values.
    for (bool atPoint : {false, true}) {
      PhysicsTestWorld t;
      const BodyId light = t.AddCoin({0, 0, 0});
      const BodyId heavy = t.AddCoin({5, 0, 0});
      t.world.SetMass(heavy, 4.0f);
      for (BodyId b : {light, heavy}) {
        t.world.SetUseGravity(b, false);
        if (atPoint)
          t.world.AddForceAtPosition(b, {0, 2, 0}, t.world.Position(b), c.mode);
        else
          t.world.AddForce(b, {0, 2, 0}, c.mode);
      }
      t.Step();
      EXPECT_NEAR(t.world.LinearVelocity(light).y, c.expectLight, 1e-4f) << static_cast<int>(c.mode);
      EXPECT_NEAR(t.world.LinearVelocity(heavy).y, c.expectHeavy, 1e-4f) << static_cast<int>(c.mode);
    }
  }
}

TEST(PhysicsWorld, push_at_the_rim_also_spins_a_coin) {
  PhysicsTestWorld t;
  const BodyId coin = t.AddCoin({0, 0, 0});
  t.world.SetUseGravity(coin, false);
  t.world.AddForceAtPosition(coin, {0, 0, 1}, {t.layout.coinRadius, 0, 0}, ForceMode::VelocityChange);
  // Read without a step in between, since a VelocityChange acts at once.
  EXPECT_NEAR(t.world.LinearVelocity(coin).z, 1.0f, 1e-4f);
  EXPECT_LT(t.world.AngularVelocity(coin).y, -0.5f);  // r × Δv points down
}

TEST(PhysicsWorld, coin_on_its_edge_given_a_righting_spin_falls_flat) {
  PhysicsTestWorld t;
  t.AddTable();
  const glm::quat onEdge = glm::angleAxis(glm::half_pi<float>(), glm::vec3(1, 0, 0));
  const BodyId coin = t.AddCoin({0, t.layout.coinRadius + 0.001f, 0}, onEdge);
  t.StepFor(0.5f);
  const glm::vec3 u = Up(t.world, coin);
  // Fatal on purpose: were the coin already flat, its normal would be parallel to the y axis and
  // the cross product below could not be normalized.
  ASSERT_LT(std::abs(u.y), 0.02f);  // still standing
  glm::vec3 axis = glm::normalize(glm::cross(glm::vec3(0, 1, 0), u));
  // Turning about y × u lowers the normal and the opposite axis raises it. The sign is chosen to
  // continue the way the coin already leans, so it may land on either face, hence the absolute
  // value in the check.
  if (glm::dot(u, glm::vec3(0, 1, 0)) >= 0) axis = -axis;
  // Far more than maxAngularSpeed, so the spin that results is limited by that clamp, not by this
  // number.
  t.world.AddTorque(coin, axis * 100.0f, ForceMode::VelocityChange);
  t.StepFor(2.0f);
  EXPECT_GT(std::abs(Up(t.world, coin).y), 0.99f);
  EXPECT_NEAR(t.world.Position(coin).y, 0.5f * t.layout.coinThickness, 0.005f);
}

TEST(PhysicsWorld, colliders_enable_one_by_one_and_report_world_bounds) {
  PhysicsTestWorld t;
  t.AddTable();
  const Aabb top = t.world.ColliderBounds(t.tableTop);
  EXPECT_NEAR(top.max.y, 0.0f, 1e-4f);
  EXPECT_NEAR(top.min.x, -t.layout.halfWidth, 1e-4f);
  EXPECT_NEAR(top.max.z, t.layout.frontZ, 1e-4f);
  const BodyId coin = t.AddCoin({0, 0.05f, 0});
  t.StepFor(1.0f);
  ASSERT_TRUE(t.world.IsSleeping(coin));
  t.world.SetColliderEnabled(t.tableTop, false);  // the walls stay; the sleeping coin must notice
  // Long enough for a free fall of about 4.9 units, provided the coin wakes when its support goes.
  t.StepFor(1.0f);
  EXPECT_LT(t.world.Position(coin).y, -1.0f);
  t.world.SetColliderEnabled(t.tableTop, true);
  t.world.SetPose(coin, {0, 0.3f, 0}, glm::quat(1, 0, 0, 0));
  t.StepFor(1.0f);
  EXPECT_NEAR(t.world.Position(coin).y, 0.04f, 0.005f);
}

TEST(PhysicsWorld, mesh_and_convex_colliders_hold_coins) {
  PhysicsTestWorld t;
  BodyDesc floor;
  floor.type = BodyType::Static;
  const BodyId floorBody = t.world.CreateBody(floor);
  ColliderDesc mesh;
  mesh.shape = ColliderDesc::Shape::Mesh;
  mesh.points = {{-2, 0, -2}, {2, 0, -2}, {2, 0, 2}, {-2, 0, 2}};
  // Both triangles are wound so that their normals point up, towards the coins: for 0, 2, 1 the
  // edges (4,0,4) × (4,0,0) give +y.
  mesh.indices = {0, 2, 1, 0, 3, 2};
  t.world.AddCollider(floorBody, mesh);
  const BodyId coin = t.AddCoin({-1, 0.3f, 0});
  BodyDesc gem;
  gem.position = {1, 0.5f, 0};
  const BodyId gemBody = t.world.CreateBody(gem);
  ColliderDesc hull;
  hull.shape = ColliderDesc::Shape::Convex;
  hull.points = {
      {-0.2f, -0.1f, -0.2f}, {0.2f, -0.1f, -0.2f}, {0.2f, -0.1f, 0.2f}, {-0.2f, -0.1f, 0.2f}, {0, 0.2f, 0}};
  t.world.AddCollider(gemBody, hull);
  t.StepFor(2.0f);
  EXPECT_NEAR(t.world.Position(coin).y, 0.04f, 0.005f);
  // The hull's base is 0.1 below the body's origin, so the origin rests at 0.1. The pyramid's
  // centroid would be at 0.075, which this tolerance rejects, so Position has to report the
  // origin.
  EXPECT_NEAR(t.world.Position(gemBody).y, 0.1f, 0.01f);
}

TEST(PhysicsWorld, heap_under_a_pusher_stays_on_the_table_and_out_of_each_other) {
  PhysicsTestWorld t;
  t.AddTable();
  t.AddPusher();
  t.HeapCoins(150, 3);
  int worstBelow = 0, worstSunk = 0;
  for (int i = 0; i < 250; ++i) {
    t.RefillFallen();
    t.Step();
    if (i < 100) continue;  // the first heap takes a moment to settle
    // The worst count over all steps after the first 100 is kept, so a coin that dips through for
    // one step and recovers still fails the test.
    worstBelow = std::max(worstBelow, t.CoinsBelowTable(0.1f * t.layout.coinThickness));
    worstSunk = std::max(worstSunk, t.CoinsSunk(0.1f * t.layout.coinThickness));
  }
  EXPECT_EQ(worstBelow, 0);
  EXPECT_EQ(worstSunk, 0);
  // Some coins must be asleep even though the pusher never rests, which shows that sleep is
  // decided per body and not for the whole heap.
  EXPECT_GT(t.world.Stats().sleepingDynamic, 0);
}

TEST(PhysicsWorld, seeded_table_run_hashes_the_same_twice) {
  // A fresh world per run, with refill and step in a fixed order, so the seed is the only input
  // that differs.
  auto run = [](std::uint32_t seed) {
    PhysicsTestWorld t;
    t.AddTable();
    t.AddPusher();
    t.HeapCoins(40, seed);
    for (int i = 0; i < 150; ++i) {
      t.RefillFallen();
      t.Step();
    }
    return t.Hash();
  };
  const std::uint64_t first = run(7);
  EXPECT_EQ(first, run(7));
  // Guards against a hash that ignores the scene, which would pass the equality check above.
  EXPECT_NE(first, run(8));
}

}  // namespace
}  // namespace engine
