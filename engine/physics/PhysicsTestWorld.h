// A world with the pieces a physics check talks about: a table with side walls, coins, a pusher, recorded
// events, a run hash. Tests and the bench build their situations with it.
#pragma once

#include "engine/physics/PhysicsWorld.h"

#include <glm/gtc/constants.hpp>

#include <cmath>
#include <cstring>
#include <random>

namespace engine {

// The bench table: top at y = 0, the front edge at +z, the pusher at the back.
struct CoinTableLayout {
  float coinRadius = 0.25f;
  float coinThickness = 0.08f;
  float halfWidth = 4.0f;  // side walls stand at ±halfWidth
  float backZ = -3.0f;
  float frontZ = 3.5f;  // items beyond it fall off
  float wallHeight = 1.2f;
  glm::vec3 pusherHalf{3.98f, 0.3f, 0.9f};
  float pusherStartZ = -2.1f;  // centre of the pusher at rest
  float pusherStroke = 0.6f;   // forward travel, in units
  float strokeSeconds = 1.0f;  // one way
  float heapBackZ = -1.1f;     // coins are heaped between here and heapFrontZ
  float heapFrontZ = 3.2f;
  float lostY = -1.0f;  // a coin below this has fallen off and is dropped back on the heap
};

inline glm::quat CoinTilt(float angleRadians, float aboutY) {
  return glm::angleAxis(aboutY, glm::vec3(0, 1, 0)) * glm::angleAxis(angleRadians, glm::vec3(1, 0, 0));
}

// Lowest point of an upright-axis disc in world y.
inline float DiscBottom(const glm::vec3& centre, const glm::quat& rotation, float radius, float thickness) {
  const glm::vec3 up = rotation * glm::vec3(0, 1, 0);
  const float c = std::min(1.0f, std::abs(up.y));
  return centre.y - 0.5f * thickness * c - radius * std::sqrt(std::max(0.0f, 1.0f - c * c));
}

class PhysicsTestWorld {
 public:
  explicit PhysicsTestWorld(const PhysicsSettings& settings = {}) : world(settings) {
    world.SetContactBeginCallback([this](const ContactEvent& e) { contacts.push_back(e); });
    world.SetTriggerEnterCallback([this](const TriggerEvent& e) { enters.push_back(e); });
    world.SetTriggerExitCallback([this](const TriggerEvent& e) { exits.push_back(e); });
  }

  PhysicsWorld world;
  CoinTableLayout layout;
  std::vector<ContactEvent> contacts;
  std::vector<TriggerEvent> enters;
  std::vector<TriggerEvent> exits;
  std::vector<BodyId> coins;
  BodyId table = kNoBody;
  ColliderId tableTop = kNoCollider;
  BodyId pusher = kNoBody;

  BodyId AddBox(BodyType type, const glm::vec3& position, const glm::vec3& halfExtents, int layer = 0,
                bool trigger = false, ColliderId* collider = nullptr) {
    BodyDesc b;
    b.type = type;
    b.position = position;
    b.layer = layer;
    const BodyId id = world.CreateBody(b);
    ColliderDesc c;
    c.shape = ColliderDesc::Shape::Box;
    c.halfExtents = halfExtents;
    c.isTrigger = trigger;
    const ColliderId cid = world.AddCollider(id, c);
    if (collider) *collider = cid;
    return id;
  }

  BodyId AddCoin(const glm::vec3& position, const glm::quat& rotation = glm::quat(1, 0, 0, 0),
                 int layer = 0) {
    BodyDesc b;
    b.position = position;
    b.rotation = rotation;
    b.layer = layer;
    const BodyId id = world.CreateBody(b);
    ColliderDesc c;
    c.shape = ColliderDesc::Shape::Cylinder;
    c.radius = layout.coinRadius;
    c.height = layout.coinThickness;
    world.AddCollider(id, c);
    coins.push_back(id);
    return id;
  }

  // Table top and side walls in one static body: the top is the first collider.
  void AddTable() {
    BodyDesc b;
    b.type = BodyType::Static;
    table = world.CreateBody(b);
    ColliderDesc top;
    const float depth = layout.frontZ - layout.backZ;
    top.halfExtents = {layout.halfWidth, 0.25f, 0.5f * depth};
    top.center = {0.0f, -0.25f, 0.5f * (layout.frontZ + layout.backZ)};
    tableTop = world.AddCollider(table, top);
    for (float side : {-1.0f, 1.0f}) {
      ColliderDesc wall;
      wall.halfExtents = {0.1f, 0.5f * layout.wallHeight, 0.5f * depth};
      wall.center = {side * (layout.halfWidth + 0.1f), 0.5f * layout.wallHeight, top.center.z};
      world.AddCollider(table, wall);
    }
  }

  void AddPusher() { pusher = AddBox(BodyType::Kinematic, PusherPose(0.0f), layout.pusherHalf); }

  // Where the pusher is at time t: a smoothstep stroke forward, then back.
  glm::vec3 PusherPose(float t) const {
    const float period = 2.0f * layout.strokeSeconds;
    float phase = std::fmod(t, period) / layout.strokeSeconds;
    float f = phase <= 1.0f ? phase : 2.0f - phase;
    f = f * f * (3.0f - 2.0f * f);
    return {0.0f, layout.pusherHalf.y + 0.002f, layout.pusherStartZ + layout.pusherStroke * f};
  }

  // N coins in loose layers in front of the pusher, every other layer shifted half a coin so they settle into
  // a heap rather than towers, with a little seeded jitter.
  void HeapCoins(int n, std::uint32_t seed) {
    rng.seed(seed);
    const float pitch = 2.0f * layout.coinRadius + 0.04f;
    const int across = static_cast<int>((2.0f * layout.halfWidth - 0.1f) / pitch) - 1;
    const int deep = static_cast<int>((layout.heapFrontZ - layout.heapBackZ) / pitch) - 1;
    for (int i = 0; i < n; ++i) {
      const int layer = i / (across * deep), cell = i % (across * deep);
      const float shift = (layer % 2) ? 0.5f * pitch : 0.0f;
      const float x = -layout.halfWidth + 0.05f + shift + pitch * (0.5f + static_cast<float>(cell % across));
      const float z = layout.heapBackZ + shift + pitch * (0.5f + static_cast<float>(cell / across));
      AddCoin({x + Jitter(0.02f), 0.06f + 0.14f * static_cast<float>(layer), z + Jitter(0.02f)},
              CoinTilt(Jitter(0.03f), Jitter(3.0f)));
    }
  }

  // A coin that fell off goes back on top of the heap, so the count stays the same.
  int RefillFallen() {
    int refilled = 0;
    for (BodyId c : coins) {
      if (world.Position(c).y >= layout.lostY) continue;
      const glm::vec3 p{Jitter(layout.halfWidth - 0.4f), 0.9f + Jitter(0.2f),
                        0.5f * (layout.heapBackZ + 0.5f) + Jitter(0.5f)};
      world.SetPose(c, p, CoinTilt(Jitter(0.3f), Jitter(3.0f)));
      world.SetLinearVelocity(c, glm::vec3(0.0f));
      world.SetAngularVelocity(c, glm::vec3(0.0f));
      ++refilled;
    }
    return refilled;
  }

  void Step(int steps = 1) {
    for (int i = 0; i < steps; ++i) {
      if (pusher != kNoBody)
        world.MoveKinematic(pusher, PusherPose(time + world.Settings().fixedStep), glm::quat(1, 0, 0, 0));
      world.Step();
      time += world.Settings().fixedStep;
    }
  }
  void StepFor(float seconds) { Step(static_cast<int>(std::lround(seconds / world.Settings().fixedStep))); }

  int CoinsBelowTable(float tolerance) const {
    int below = 0;
    for (BodyId c : coins) {
      const glm::vec3 p = world.Position(c);
      if (std::abs(p.x) > layout.halfWidth || p.z < layout.backZ || p.z > layout.frontZ - layout.coinRadius)
        continue;
      if (DiscBottom(p, world.Rotation(c), layout.coinRadius, layout.coinThickness) < -tolerance) ++below;
    }
    return below;
  }

  int CoinsSunk(float depth) const {
    std::vector<BodyId> sunk;
    for (const auto& [body, d] : world.DynamicPenetrations())
      if (d > depth) sunk.push_back(body);
    std::sort(sunk.begin(), sunk.end());
    return static_cast<int>(std::unique(sunk.begin(), sunk.end()) - sunk.begin());
  }

  // FNV-1a over the bits of every body's pose and velocity.
  std::uint64_t Hash() const {
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const float* v, int n) {
      for (int i = 0; i < n; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, &v[i], sizeof bits);
        for (int k = 0; k < 4; ++k) h = (h ^ ((bits >> (8 * k)) & 0xffu)) * 1099511628211ull;
      }
    };
    for (BodyId b : world.Bodies()) {
      const glm::vec3 p = world.Position(b), v = world.LinearVelocity(b);
      const glm::quat q = world.Rotation(b);
      const float values[] = {p.x, p.y, p.z, q.x, q.y, q.z, q.w, v.x, v.y, v.z};
      mix(values, 10);
    }
    return h;
  }

  float Jitter(float amplitude) { return std::uniform_real_distribution<float>(-amplitude, amplitude)(rng); }

  float time = 0.0f;
  std::mt19937 rng{1};
};

}  // namespace engine
