/*
 * Checks the physics components the way a game uses them: objects are created in a running engine
 * loop, the loop is run for some seconds, and the tests read back transforms, sleep state and the
 * hooks the objects received. The fixture installs physics before a test creates its first object
 * and supplies a standard table and coin. A Recorder on those objects keeps what they heard, so a
 * test can compare whole lists and catch repeated events as well as lost ones. One test builds its
 * objects from scene text instead and looks straight into the physics world to see that the values
 * arrived.
 */
#include "engine/core/Engine.h"
#include "engine/core/Scene.h"
#include "engine/physics/Physics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine {
namespace {

// Writes down the physics hooks its object receives.
struct Recorder : Component {
  std::vector<std::string> contacts, enters, exits;
  // Filled in step with contacts, so raw[0] is the full contact behind contacts[0].
  std::vector<Contact> raw;
  void OnContactBegin(const Contact& c) override {
    contacts.push_back(c.other->Name());
    raw.push_back(c);
  }
  void OnTriggerEnter(GameObject& other) override { enters.push_back(other.Name()); }
  void OnTriggerExit(GameObject& other) override { exits.push_back(other.Name()); }
};

// Moves its object along +z each physics step, as a pusher's script would.
struct Mover : Component {
  float speed = 0.5f;
  // Writes the transform and leaves the Rigidbody alone, so a test using this also covers the path
  // from a moved transform to the body.
  void FixedUpdate(float dt) override {
    transform().SetPosition(transform().Position() + glm::vec3(0, 0, speed * dt));
  }
};

struct PhysicsScene : ::testing::Test {
  TestLoop loop;
  // The loop member is complete before this body runs, so its engine can be handed over here.
  PhysicsScene() { Physics::Install(loop.engine()); }

  // The box is 0.5 high and centred at -0.25, which puts its top at y = 0. The resting heights in
  // the tests count on that.
  GameObject& Table() {
    GameObject& table = GameObject::Create("Table");
    table.transform().SetPosition({0, -0.25f, 0});
    table.AddComponent<BoxCollider>().SetSize({8, 0.5f, 8});
    table.AddComponent<Recorder>();
    return table;
  }
  // A coin is 0.08 high, so lying flat on the table its centre rests at y = 0.04.
  GameObject& Coin(const glm::vec3& at, std::string name = "Coin") {
    GameObject& coin = GameObject::Create(std::move(name));
    coin.transform().SetPosition(at);
    coin.AddComponent<Rigidbody>();
    coin.AddComponent<CylinderCollider>().SetShape(0.25f, 0.08f);
    coin.AddComponent<Recorder>();
    return coin;
  }
};

TEST_F(PhysicsScene, coin_falls_onto_the_table_and_both_objects_hear_the_contact_once) {
  GameObject& table = Table();
  GameObject& coin = Coin({0, 0.5f, 0});
  // The coin has 0.46 units to fall; the rest of the time lets it settle and go to sleep, which
  // the last check needs.
  loop.RunFor(1.5);
  EXPECT_NEAR(coin.transform().Position().y, 0.04f, 0.003f);
  auto* coinLog = coin.GetComponent<Recorder>();
  auto* tableLog = table.GetComponent<Recorder>();
  // Comparing the whole list shows that lying on the table for many steps gives one begin event
  // and no more.
  ASSERT_EQ(coinLog->contacts, std::vector<std::string>{"Table"});
  ASSERT_EQ(tableLog->contacts, std::vector<std::string>{"Coin"});
  EXPECT_GT(coinLog->raw[0].normal.y, 0.9f);  // from the table towards the coin
  EXPECT_LT(tableLog->raw[0].normal.y, -0.9f);
  EXPECT_FALSE(coinLog->raw[0].points.empty());
  EXPECT_TRUE(coin.GetComponent<Rigidbody>()->IsSleeping());
}

TEST_F(PhysicsScene, trigger_volume_tells_both_objects_of_enter_and_exit) {
  GameObject& zone = GameObject::Create("Zone");
  auto& box = zone.AddComponent<BoxCollider>();
  box.SetTrigger(true);
  zone.AddComponent<Recorder>();
  GameObject& coin = Coin({0, 0, -3});
  auto* body = coin.GetComponent<Rigidbody>();
  // Without gravity the coin flies level along z, straight through the zone at the origin.
  body->SetUseGravity(false);
  body->SetVelocity({0, 0, 3});
  // At 3 units a second for 2.5 s the coin covers up to 7.5 units, from z = -3 to about 4.5, so it
  // has left the zone well before the end.
  loop.RunFor(2.5);
  EXPECT_EQ(zone.GetComponent<Recorder>()->enters, std::vector<std::string>{"Coin"});
  EXPECT_EQ(zone.GetComponent<Recorder>()->exits, std::vector<std::string>{"Coin"});
  EXPECT_EQ(coin.GetComponent<Recorder>()->enters, std::vector<std::string>{"Zone"});
  EXPECT_EQ(coin.GetComponent<Recorder>()->exits, std::vector<std::string>{"Zone"});
  EXPECT_GT(coin.transform().Position().z, 3.0f);  // the transform follows the body
}

TEST_F(PhysicsScene, kinematic_body_moved_through_its_transform_pushes_a_coin) {
  Table();
  GameObject& pusher = GameObject::Create("Pusher");
  pusher.transform().SetPosition({0, 0.3f, -2});
  auto& rb = pusher.AddComponent<Rigidbody>();
  rb.SetKinematic(true);
  // The front face starts at z = -1.5 and the coin's near rim lies at -0.25. At 0.5 units a second
  // they meet after 2.5 s.
  pusher.AddComponent<BoxCollider>().SetSize({3, 0.6f, 1});
  pusher.AddComponent<Mover>();
  GameObject& coin = Coin({0, 0.05f, 0});
  loop.RunFor(1.0);
  // After 1 s the pusher's face is at -1.0, still short of the coin. The coin being asleep here
  // means the push must also wake it.
  ASSERT_TRUE(coin.GetComponent<Rigidbody>()->IsSleeping());
  loop.RunFor(3.0);
  // After 4 s in all the pusher's face has reached z = 0.5, and the coin's centre must be ahead of
  // it.
  EXPECT_GT(coin.transform().Position().z, 0.5f);
  // The last entry is checked, since the coin has touched the table first.
  EXPECT_EQ(coin.GetComponent<Recorder>()->contacts.back(), "Pusher");
}

TEST_F(PhysicsScene, scene_file_builds_bodies_and_colliders_with_their_properties_and_layer) {
  Scene& scene = SceneManager::CreateScene("Physics");
  const char* text = R"({"objects": [
    {"name": "Table", "position": [0, -0.25, 0], "components": [{"type": "BoxCollider", "size": [8, 0.5, 8]}]},
    {"name": "Coin", "layer": "Falling", "position": [1, 0.4, 0], "components": [
      {"type": "Rigidbody", "mass": 2, "drag": 1},
      {"type": "CylinderCollider", "radius": 0.25, "height": 0.08}]},
    {"name": "Gem", "position": [-1, 0.4, 0], "components": [
      {"type": "Rigidbody"},
      {"type": "ConvexCollider", "points": [[-0.2,-0.1,-0.2],[0.2,-0.1,-0.2],[0.2,-0.1,0.2],[-0.2,-0.1,0.2],[0,0.2,0]]}]},
    {"name": "Ramp", "position": [0, 0, 3], "components": [
      {"type": "MeshCollider", "points": [[-1,0,-1],[1,0,-1],[1,0,1]], "indices": [0, 2, 1]}]}
  ]})";
  ASSERT_TRUE(SceneManager::BuildScene(scene, text, "test"));
  GameObject* coin = GameObject::Find("Coin");
  ASSERT_NE(coin, nullptr);
  auto* rb = coin->GetComponent<Rigidbody>();
  ASSERT_NE(rb, nullptr);
  // Read from the physics world by body id, so the check fails if a value stops at the component.
  EXPECT_FLOAT_EQ(Physics::World().Mass(rb->Body()), 2.0f);
  EXPECT_FLOAT_EQ(Physics::World().Drag(rb->Body()), 1.0f);
  EXPECT_EQ(Physics::World().Layer(rb->Body()), GameObject::LayerFromName("Falling"));
  const Aabb ramp = GameObject::Find("Ramp")->GetComponent<MeshCollider>()->Bounds();
  EXPECT_NEAR(ramp.max.z, 4.0f, 0.005f);  // the bounds hold the collision margin
  loop.RunFor(1.5);
  EXPECT_NEAR(coin->transform().Position().y, 0.04f, 0.003f);
  // The gem's base points lie 0.1 below its origin, so it rests with its origin at 0.1.
  EXPECT_NEAR(GameObject::Find("Gem")->transform().Position().y, 0.1f, 0.01f);
  // A ray cast against the table alone.
  RayHit hit;
  auto* table = GameObject::Find("Table")->GetComponent<BoxCollider>();
  // Straight down from y = 5 at a spot clear of the coin and gem, so the table's top at y = 0 is
  // the expected hit.
  ASSERT_TRUE(table->Raycast({3, 5, 3}, {0, -1, 0}, &hit));
  EXPECT_NEAR(hit.point.y, 0.0f, 1e-3f);
}

TEST_F(PhysicsScene, layer_change_on_the_object_reaches_its_body) {
  const int ghost = GameObject::LayerFromName("Ghost");
  Physics::SetLayerCollision(ghost, 0, false);
  Table();
  GameObject& coin = Coin({0, 0.3f, 0});
  // The coin already has its Rigidbody and collider here, so the new layer has to reach a body
  // that was set up with the old one.
  coin.SetLayer(ghost);
  loop.RunFor(1.0);
  // The table would have stopped the coin at 0.04; a height below -1 means it fell straight
  // through.
  EXPECT_LT(coin.transform().Position().y, -1.0f);
}

}  // namespace
}  // namespace engine
