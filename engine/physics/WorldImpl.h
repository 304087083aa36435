// The physics world's own records and its Bullet world, shared by the world's files in this folder and
// seen by nothing else: PhysicsWorld.cpp (the public calls and the step), WorldBodies.cpp (the Bullet
// world, shapes, bodies and triggers), WorldSleep.cpp (per-body sleeping) and WorldEvents.cpp (contact and
// trigger events).
#pragma once

#include "engine/physics/DiscCollision.h"
#include "engine/physics/PairTable.h"
#include "engine/physics/PhysicsWorld.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btTriangleMesh.h>
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace engine {

inline btVector3 ToBt(const glm::vec3& v) {
  return {v.x, v.y, v.z};
}
inline btQuaternion ToBt(const glm::quat& q) {
  return {q.x, q.y, q.z, q.w};
}
inline glm::vec3 ToGlm(const btVector3& v) {
  return {v.x(), v.y(), v.z()};
}
inline glm::quat ToGlm(const btQuaternion& q) {
  return {q.w(), q.x(), q.y(), q.z()};
}
inline btTransform ToBt(const glm::vec3& p, const glm::quat& q) {
  return btTransform(ToBt(q), ToBt(p));
}

constexpr std::uint32_t kTriggerKeyBit = 0x80000000u;

// ---- Shapes

// The world's own records of bodies and colliders.
struct Shape {
  std::unique_ptr<btTriangleMesh> mesh;
  std::unique_ptr<btCollisionShape> shape;
  bool isDisc = false;
  float radius = 0.0f;
  float height = 0.0f;
};
using ShapeRef = std::shared_ptr<Shape>;

struct Body;

struct Collider {
  ColliderId id = kNoCollider;
  Body* body = nullptr;
  ColliderDesc desc;
  ShapeRef shape;
  std::unique_ptr<btCollisionObject> triggerObject;  // only while an enabled trigger
};

struct Body {
  BodyId id = kNoBody;
  BodyType type = BodyType::Dynamic;
  std::unique_ptr<btRigidBody> rb;
  std::unique_ptr<btCompoundShape> compound;
  std::vector<Collider*> colliders;
  float mass = 1.0f;
  btVector3 localInertia{0, 0, 0};
  float drag = 0.0f;
  float angularDrag = 0.0f;
  int layer = 0;
  bool useGravity = true;
  void* userData = nullptr;
  bool inWorld = false;
  bool sleeping = false;
  bool moving = true;  // above the rest thresholds at the end of the last step
  float restTime = 0.0f;
  btVector3 stepStartVelocity{0, 0,
                              0};  // for the relative velocity of a new touch, before the solver stops it
  bool hasTarget = false;
  btTransform target;
};

// ---- The dynamics world

// What the dynamics world asks of its owner in the middle of a step.
class SleepPass {
 public:
  virtual void WakeTouched() = 0;
  virtual void UpdateSleep(btScalar dt) = 0;

 protected:
  ~SleepPass() = default;
};

class CoinDynamicsWorld;

struct PhysicsWorld::Impl final : SleepPass {
  PhysicsSettings settings;
  std::unique_ptr<btDefaultCollisionConfiguration> config;
  std::unique_ptr<DiscCollision> discCollision;
  std::unique_ptr<btCollisionDispatcher> dispatcher;
  std::unique_ptr<btDbvtBroadphase> broadphase;
  std::unique_ptr<btSequentialImpulseConstraintSolver> solver;
  std::unique_ptr<CoinDynamicsWorld> world;
  std::unique_ptr<btOverlapFilterCallback> filter;
  btCompoundShape emptyShape{false, 0};

  std::unordered_map<BodyId, std::unique_ptr<Body>> bodies;
  std::vector<Body*> order;
  std::unordered_map<ColliderId, std::unique_ptr<Collider>> colliders;
  std::map<std::pair<float, float>, ShapeRef> discs;
  BodyId nextBody = 1;
  ColliderId nextCollider = 1;
  std::array<std::uint32_t, kLayerCount> layerMask;

  std::function<void(const ContactEvent&)> onContact;
  std::function<void(const TriggerEvent&)> onEnter;
  std::function<void(const TriggerEvent&)> onExit;
  std::vector<std::uint64_t> touching;  // pair keys touching after the last step
  std::vector<std::uint64_t> nowTouching;
  PairTable pairsNow, pairsBefore;
  std::vector<int> nextManifold;  // the next manifold of the same pair, by manifold index
  std::vector<ContactEvent> contacts;
  std::vector<TriggerEvent> enters, exits;
  std::vector<std::pair<BodyId, float>> penetrations;
  int contactPairs = 0;
  double stepMs = 0;
  double stepCpuMs = 0;

  explicit Impl(const PhysicsSettings& s);
  ~Impl();

  Body* Find(BodyId id) const {
    auto it = bodies.find(id);
    return it == bodies.end() ? nullptr : it->second.get();
  }
  Collider* FindCollider(ColliderId id) const {
    auto it = colliders.find(id);
    return it == colliders.end() ? nullptr : it->second.get();
  }

  ShapeRef MakeShape(const ColliderDesc& desc, BodyType type);
  void RebuildShape(Body& b);
  void UpdateMass(Body& b);
  void AddToWorld(Body& b);
  void RemoveFromWorld(Body& b);
  void AddTrigger(Collider& c);
  void RemoveTrigger(Collider& c);
  void PlaceTriggers(Body& b);
  void ApplyDrag(Body& b);
  void ApplyGravity(Body& b);
  btTransform ColliderTransform(const Collider& c) const;

  void Freeze(Body& b);
  void Thaw(Body& b);
  void WakeTouching(const btCollisionObject* object);
  void WakeTouched() override;
  void UpdateSleep(btScalar dt) override;
  void ClampSpin(btRigidBody& rb) const;
  void Reinsert(Body& b);

  void DispatchEvents();
};

inline Body* BodyOf(const btCollisionObject* o) {
  return static_cast<Body*>(o->getUserPointer());
}
inline bool IsTrigger(const btCollisionObject* o) {
  return o->getUserIndex2() != 0;
}
inline std::uint32_t KeyOf(const btCollisionObject* o) {
  return IsTrigger(o) ? (kTriggerKeyBit | static_cast<std::uint32_t>(o->getUserIndex2()))
                      : static_cast<std::uint32_t>(o->getUserIndex());
}

class CoinDynamicsWorld : public btDiscreteDynamicsWorld {
 public:
  CoinDynamicsWorld(SleepPass* impl, btDispatcher* d, btBroadphaseInterface* b, btConstraintSolver* s,
                    btCollisionConfiguration* c)
      : btDiscreteDynamicsWorld(d, b, s, c), m_impl(impl) {}

 protected:
  // After the narrowphase and before islands are built: thaw sleepers that something moving touches, so
  // they join this step's islands and the solver.
  void calculateSimulationIslands() override {
    m_impl->WakeTouched();
    btDiscreteDynamicsWorld::calculateSimulationIslands();
  }
  void updateActivationState(btScalar dt) override { m_impl->UpdateSleep(dt); }

 private:
  SleepPass* m_impl;
};

}  // namespace engine
