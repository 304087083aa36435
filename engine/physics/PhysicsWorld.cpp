// Bullet behind PhysicsWorld.
//
// Sections: conversions; shapes (the disc and its contacts are DiscCollision.cpp's); the dynamics world with
// per-body sleeping; the world's state; bodies and colliders; motion and forces; sleeping; layers; queries;
// the step and its events.
//
// Sleeping. Bullet sleeps whole islands, and a kinematic pusher that never rests keeps the whole heap one
// awake island. So Bullet's island sleeping is replaced: each dynamic body keeps its own rest timer, a
// resting body is frozen (zero inverse mass, static flag, ISLAND_SLEEPING) so that the broadphase, the
// narrowphase and the solver all treat it as part of the table, and it is thawed when a moving body touches
// it.
#include "engine/physics/PhysicsWorld.h"

#include "engine/core/Log.h"
#include "engine/core/Measure.h"
#include "engine/physics/DiscCollision.h"
#include "engine/physics/PairTable.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <BulletCollision/CollisionShapes/btTriangleMesh.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <map>
#include <string>
#include <unordered_map>

extern btScalar gContactBreakingThreshold;

namespace engine {
namespace {

btVector3 ToBt(const glm::vec3& v) {
  return {v.x, v.y, v.z};
}
btQuaternion ToBt(const glm::quat& q) {
  return {q.x, q.y, q.z, q.w};
}
glm::vec3 ToGlm(const btVector3& v) {
  return {v.x(), v.y(), v.z()};
}
glm::quat ToGlm(const btQuaternion& q) {
  return {q.w(), q.x(), q.y(), q.z()};
}
btTransform ToBt(const glm::vec3& p, const glm::quat& q) {
  return btTransform(ToBt(q), ToBt(p));
}

constexpr std::uint32_t kTriggerKeyBit = 0x80000000u;

// Bullet's globals are process-wide; each world puts its own values in place while it works.
class GlobalsScope {
 public:
  explicit GlobalsScope(const PhysicsSettings& s)
      : m_margin(gDbvtMargin), m_breaking(gContactBreakingThreshold) {
    gDbvtMargin = s.broadphaseMargin;
    gContactBreakingThreshold = s.contactBreakingThreshold;
  }
  ~GlobalsScope() {
    gDbvtMargin = m_margin;
    gContactBreakingThreshold = m_breaking;
  }

 private:
  btScalar m_margin;
  btScalar m_breaking;
};

}  // namespace

// ---- Shapes

// The world's own records of bodies and colliders, private to this file.
namespace {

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

}  // namespace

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

namespace {

Body* BodyOf(const btCollisionObject* o) {
  return static_cast<Body*>(o->getUserPointer());
}
bool IsTrigger(const btCollisionObject* o) {
  return o->getUserIndex2() != 0;
}
std::uint32_t KeyOf(const btCollisionObject* o) {
  return IsTrigger(o) ? (kTriggerKeyBit | static_cast<std::uint32_t>(o->getUserIndex2()))
                      : static_cast<std::uint32_t>(o->getUserIndex());
}

// Pairs pass when their layers collide and something in them can move; triggers see anything that moves.
class LayerFilter : public btOverlapFilterCallback {
 public:
  explicit LayerFilter(const std::array<std::uint32_t, kLayerCount>* mask) : m_mask(mask) {}
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
    auto* o0 = static_cast<const btCollisionObject*>(p0->m_clientObject);
    auto* o1 = static_cast<const btCollisionObject*>(p1->m_clientObject);
    const Body* b0 = BodyOf(o0);
    const Body* b1 = BodyOf(o1);
    if (b0 == b1) return false;
    if (((*m_mask)[b0->layer] & (1u << b1->layer)) == 0) return false;
    const bool t0 = IsTrigger(o0), t1 = IsTrigger(o1);
    if (t0 && t1) return false;
    if (t0) return b1->type != BodyType::Static;
    if (t1) return b0->type != BodyType::Static;
    return b0->type == BodyType::Dynamic || b1->type == BodyType::Dynamic;
  }

 private:
  const std::array<std::uint32_t, kLayerCount>* m_mask;
};

}  // namespace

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

PhysicsWorld::Impl::Impl(const PhysicsSettings& s) : settings(s) {
  layerMask.fill(0xffffffffu);
  config = std::make_unique<btDefaultCollisionConfiguration>();
  if (s.multipointIterations > 0) {
    config->setConvexConvexMultipointIterations(s.multipointIterations, 3);
    config->setPlaneConvexMultipointIterations(s.multipointIterations, 3);
  }
  dispatcher = std::make_unique<btCollisionDispatcher>(config.get());
  discCollision = std::make_unique<DiscCollision>(*dispatcher, *config);
  // A fixed breaking threshold: Bullet's relative one grows with the shape and is far too loose for big
  // tables.
  dispatcher->setDispatcherFlags(dispatcher->getDispatcherFlags() &
                                 ~btCollisionDispatcher::CD_USE_RELATIVE_CONTACT_BREAKING_THRESHOLD);
  broadphase = std::make_unique<btDbvtBroadphase>();
  solver = std::make_unique<btSequentialImpulseConstraintSolver>();
  world = std::make_unique<CoinDynamicsWorld>(this, dispatcher.get(), broadphase.get(), solver.get(),
                                              config.get());
  filter = std::make_unique<LayerFilter>(&layerMask);
  world->getPairCache()->setOverlapFilterCallback(filter.get());
  world->setGravity(ToBt(s.gravity));
  world->setForceUpdateAllAabbs(false);

  btContactSolverInfo& info = world->getSolverInfo();
  info.m_numIterations = s.solverIterations;
  info.m_splitImpulse = s.splitImpulse ? 1 : 0;
  info.m_splitImpulsePenetrationThreshold = s.splitImpulsePenetration;
  info.m_erp2 = s.splitImpulseErp;
  info.m_erp = s.erp;
  info.m_linearSlop = s.linearSlop;
  info.m_warmstartingFactor = s.warmStartingFactor;
  info.m_minimumSolverBatchSize = s.minimumSolverBatch;
  info.m_leastSquaresResidualThreshold = s.solverResidual;
  info.m_solverMode = SOLVER_SIMD | SOLVER_ENABLE_FRICTION_DIRECTION_CACHING;
  if (s.twoFrictionDirections) info.m_solverMode |= SOLVER_USE_2_FRICTION_DIRECTIONS;
  if (s.warmStarting) info.m_solverMode |= SOLVER_USE_WARMSTARTING;
  world->getDispatchInfo().m_enableSatConvex = false;
}

PhysicsWorld::Impl::~Impl() {
  for (Body* b : order) {
    for (Collider* c : b->colliders) RemoveTrigger(*c);
    RemoveFromWorld(*b);
  }
}

ShapeRef PhysicsWorld::Impl::MakeShape(const ColliderDesc& d, BodyType type) {
  const float m = settings.collisionMargin;
  auto polyhedral = [&](btPolyhedralConvexShape* p) {
    if (settings.polyhedralContacts) p->initializePolyhedralFeatures();
  };
  auto out = std::make_shared<Shape>();
  switch (d.shape) {
    case ColliderDesc::Shape::Box: {
      auto box = std::make_unique<btBoxShape>(ToBt(glm::max(d.halfExtents, glm::vec3(m))));
      box->setMargin(std::min(m, std::min({d.halfExtents.x, d.halfExtents.y, d.halfExtents.z})));
      polyhedral(box.get());
      out->shape = std::move(box);
      return out;
    }
    case ColliderDesc::Shape::Cylinder: {
      // A hull of discSides sides: round shapes in Bullet sink and spin when thin, hulls rest and stack.
      const auto key = std::make_pair(d.radius, d.height);
      if (auto it = discs.find(key); it != discs.end()) return it->second;
      auto hull = MakeDiscShape(d.radius, d.height, std::max(settings.discSides, 3),
                                std::min(m, 0.25f * std::min(d.radius, d.height)));
      polyhedral(hull.get());
      out->shape = std::move(hull);
      out->isDisc = true;
      out->radius = d.radius;
      out->height = d.height;
      discs.emplace(key, out);
      return out;
    }
    case ColliderDesc::Shape::Mesh:
      if (type != BodyType::Dynamic && d.indices.size() >= 3) {
        out->mesh = std::make_unique<btTriangleMesh>();
        for (std::size_t i = 0; i + 2 < d.indices.size(); i += 3) {
          const std::uint32_t ia = d.indices[i], ib = d.indices[i + 1], ic = d.indices[i + 2];
          if (ia >= d.points.size() || ib >= d.points.size() || ic >= d.points.size()) {
            LogWarning("physics: mesh collider index out of range; triangle skipped");
            continue;
          }
          out->mesh->addTriangle(ToBt(d.points[ia]), ToBt(d.points[ib]), ToBt(d.points[ic]));
        }
        if (out->mesh->getNumTriangles() > 0) {
          out->shape = std::make_unique<btBvhTriangleMeshShape>(out->mesh.get(), true);
          out->shape->setMargin(m);
          return out;
        }
        out->mesh.reset();
      }
      if (type == BodyType::Dynamic)
        LogWarning("physics: a moving body cannot have a mesh collider; using its hull");
      [[fallthrough]];
    case ColliderDesc::Shape::Convex: {
      auto hull = std::make_unique<btConvexHullShape>();
      for (const glm::vec3& p : d.points) hull->addPoint(ToBt(p), false);
      if (d.points.empty()) hull->addPoint(btVector3(0, 0, 0), false);
      hull->recalcLocalAabb();
      hull->setMargin(m);
      hull->optimizeConvexHull();
      polyhedral(hull.get());
      out->shape = std::move(hull);
      return out;
    }
  }
  return out;
}

btTransform PhysicsWorld::Impl::ColliderTransform(const Collider& c) const {
  return c.body->rb->getWorldTransform() * ToBt(c.desc.center, c.desc.rotation);
}

void PhysicsWorld::Impl::UpdateMass(Body& b) {
  btRigidBody& rb = *b.rb;
  if (b.type != BodyType::Dynamic) {
    rb.setMassProps(0, btVector3(0, 0, 0));
  } else {
    const btCollisionShape* shape = rb.getCollisionShape();
    b.localInertia = btVector3(0, 0, 0);
    const Collider* only = nullptr;
    int solid = 0;
    for (const Collider* c : b.colliders)
      if (c->desc.enabled && !c->desc.isTrigger) {
        only = c;
        ++solid;
      }
    if (solid == 1 && only->shape->isDisc && only->desc.center == glm::vec3(0.0f) &&
        only->desc.rotation == glm::quat(1.0f, 0.0f, 0.0f, 0.0f)) {
      // Bullet's hull inertia is that of the bounding box; a disc's own is well known.
      const float r = only->shape->radius, h = only->shape->height;
      const float side = b.mass * (3.0f * r * r + h * h) / 12.0f;
      b.localInertia = btVector3(side, 0.5f * b.mass * r * r, side);
    } else if (solid > 0) {
      shape->calculateLocalInertia(b.mass, b.localInertia);
    }
    if (b.sleeping)
      rb.setMassProps(0, btVector3(0, 0, 0));
    else
      rb.setMassProps(b.mass, b.localInertia);
  }
  // setMassProps marks every massless body static; a kinematic one must stay kinematic only.
  int flags = rb.getCollisionFlags() &
              ~(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT);
  if (b.type == BodyType::Static || (b.type == BodyType::Dynamic && b.sleeping))
    flags |= btCollisionObject::CF_STATIC_OBJECT;
  if (b.type == BodyType::Kinematic) flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
  rb.setCollisionFlags(flags);
  rb.updateInertiaTensor();
  ApplyGravity(b);
}

void PhysicsWorld::Impl::ApplyGravity(Body& b) {
  if (b.rb->getInvMass() > 0) b.rb->setGravity(b.useGravity ? ToBt(settings.gravity) : btVector3(0, 0, 0));
}

void PhysicsWorld::Impl::ApplyDrag(Body& b) {
  // Bullet damps by (1 - d)^dt; this d makes that equal to 1 / (1 + drag·dt) at the fixed step.
  const float dt = settings.fixedStep;
  auto damping = [dt](float drag) {
    if (drag <= 0.0f || dt <= 0.0f) return 0.0f;
    return std::clamp(1.0f - std::pow(1.0f + drag * dt, -1.0f / dt), 0.0f, 1.0f);
  };
  b.rb->setDamping(damping(b.drag), damping(b.angularDrag));
}

void PhysicsWorld::Impl::AddToWorld(Body& b) {
  if (b.inWorld || b.rb->getCollisionShape() == &emptyShape) return;
  btRigidBody& rb = *b.rb;
  // Bullet files a body as moving or not when it is added, so a frozen sleeper goes in thawed.
  const bool wasSleeping = b.sleeping;
  b.sleeping = false;
  UpdateMass(b);
  const std::uint32_t group = 1u << b.layer;
  world->addRigidBody(&rb, static_cast<int>(group), static_cast<int>(layerMask[b.layer]));
  if (b.type == BodyType::Kinematic) rb.setActivationState(DISABLE_DEACTIVATION);
  if (b.type == BodyType::Dynamic) {
    rb.setActivationState(ACTIVE_TAG);
    if (wasSleeping) Freeze(b);
  }
  b.inWorld = true;
}

void PhysicsWorld::Impl::RemoveFromWorld(Body& b) {
  if (!b.inWorld) return;
  WakeTouching(b.rb.get());
  world->removeRigidBody(b.rb.get());
  b.inWorld = false;
}

void PhysicsWorld::Impl::AddTrigger(Collider& c) {
  if (c.triggerObject || !c.desc.enabled || !c.desc.isTrigger) return;
  auto o = std::make_unique<btCollisionObject>();
  o->setCollisionShape(c.shape->shape.get());
  o->setWorldTransform(ColliderTransform(c));
  const bool fixed = c.body->type == BodyType::Static;
  o->setCollisionFlags(
      btCollisionObject::CF_NO_CONTACT_RESPONSE |
      (fixed ? btCollisionObject::CF_STATIC_OBJECT : btCollisionObject::CF_KINEMATIC_OBJECT));
  o->setUserPointer(c.body);
  o->setUserIndex(static_cast<int>(c.body->id));
  o->setUserIndex2(static_cast<int>(c.id));
  const std::uint32_t group = 1u << c.body->layer;
  world->addCollisionObject(o.get(), static_cast<int>(group), static_cast<int>(layerMask[c.body->layer]));
  // A fixed volume is looked at only by awake bodies; one that moves looks at everything.
  o->forceActivationState(fixed ? ISLAND_SLEEPING : DISABLE_DEACTIVATION);
  c.triggerObject = std::move(o);
}

void PhysicsWorld::Impl::RemoveTrigger(Collider& c) {
  if (!c.triggerObject) return;
  world->removeCollisionObject(c.triggerObject.get());
  c.triggerObject.reset();
}

void PhysicsWorld::Impl::PlaceTriggers(Body& b) {
  for (Collider* c : b.colliders) {
    if (!c->triggerObject) continue;
    c->triggerObject->setWorldTransform(ColliderTransform(*c));
    if (b.type == BodyType::Static) world->updateSingleAabb(c->triggerObject.get());
  }
}

void PhysicsWorld::Impl::RebuildShape(Body& b) {
  std::vector<Collider*> solid;
  for (Collider* c : b.colliders)
    if (c->desc.enabled && !c->desc.isTrigger) solid.push_back(c);
  RemoveFromWorld(b);
  b.compound.reset();
  btCollisionShape* shape = &emptyShape;
  if (solid.size() == 1 && solid[0]->desc.center == glm::vec3(0.0f) &&
      solid[0]->desc.rotation == glm::quat(1.0f, 0.0f, 0.0f, 0.0f)) {
    shape = solid[0]->shape->shape.get();
  } else if (!solid.empty()) {
    b.compound = std::make_unique<btCompoundShape>(solid.size() > 8, static_cast<int>(solid.size()));
    for (Collider* c : solid)
      b.compound->addChildShape(ToBt(c->desc.center, c->desc.rotation), c->shape->shape.get());
    shape = b.compound.get();
  }
  b.rb->setCollisionShape(shape);
  if (shape != &emptyShape && b.type == BodyType::Dynamic) {
    btVector3 lo, hi;
    shape->getAabb(btTransform::getIdentity(), lo, hi);
    const btVector3 size = hi - lo;
    const float thinnest = std::min({size.x(), size.y(), size.z()});
    b.rb->setCcdMotionThreshold(thinnest * settings.ccdMotionFraction);
    b.rb->setCcdSweptSphereRadius(thinnest * settings.ccdSphereFraction);
  }
  if (!solid.empty()) {
    const ColliderDesc& d = solid[0]->desc;
    b.rb->setFriction(d.friction >= 0 ? d.friction : settings.friction);
    b.rb->setRestitution(d.restitution >= 0 ? d.restitution : settings.restitution);
    b.rb->setRollingFriction(settings.rollingFriction);
  }
  AddToWorld(b);
}

// ---- Sleeping

void PhysicsWorld::Impl::Freeze(Body& b) {
  btRigidBody& rb = *b.rb;
  b.sleeping = true;
  b.moving = false;
  rb.setLinearVelocity(btVector3(0, 0, 0));
  rb.setAngularVelocity(btVector3(0, 0, 0));
  rb.clearForces();
  rb.setMassProps(0, btVector3(0, 0, 0));
  rb.setCollisionFlags(rb.getCollisionFlags() | btCollisionObject::CF_STATIC_OBJECT);
  rb.updateInertiaTensor();
  rb.forceActivationState(ISLAND_SLEEPING);
}

void PhysicsWorld::Impl::Thaw(Body& b) {
  if (!b.sleeping) return;
  btRigidBody& rb = *b.rb;
  b.sleeping = false;
  b.moving = false;  // at rest until it shows otherwise, so one wake does not run through the heap
  b.restTime = 0.0f;
  rb.setCollisionFlags(rb.getCollisionFlags() & ~btCollisionObject::CF_STATIC_OBJECT);
  rb.setMassProps(b.mass, b.localInertia);
  rb.updateInertiaTensor();
  ApplyGravity(b);
  rb.forceActivationState(ACTIVE_TAG);
  rb.setDeactivationTime(0);
}

void PhysicsWorld::Impl::WakeTouching(const btCollisionObject* object) {
  const int n = dispatcher->getNumManifolds();
  for (int i = 0; i < n; ++i) {
    const btPersistentManifold* m = dispatcher->getManifoldByIndexInternal(i);
    if (m->getNumContacts() == 0) continue;
    const btCollisionObject* other = nullptr;
    if (m->getBody0() == object) other = m->getBody1();
    if (m->getBody1() == object) other = m->getBody0();
    if (other && !IsTrigger(other)) Thaw(*BodyOf(other));
  }
}

void PhysicsWorld::Impl::WakeTouched() {
  const int n = dispatcher->getNumManifolds();
  for (int i = 0; i < n; ++i) {
    const btPersistentManifold* m = dispatcher->getManifoldByIndexInternal(i);
    if (m->getNumContacts() == 0) continue;
    const btCollisionObject* o0 = m->getBody0();
    const btCollisionObject* o1 = m->getBody1();
    if (IsTrigger(o0) || IsTrigger(o1)) continue;
    Body* b0 = BodyOf(o0);
    Body* b1 = BodyOf(o1);
    if (b0->sleeping == b1->sleeping) continue;
    Body* sleeper = b0->sleeping ? b0 : b1;
    const Body* mover = b0->sleeping ? b1 : b0;
    bool moving = false;
    if (mover->type == BodyType::Kinematic)
      moving = mover->rb->getLinearVelocity().length2() > 1e-8f ||
               mover->rb->getAngularVelocity().length2() > 1e-8f;
    else if (mover->type == BodyType::Dynamic)
      moving = mover->moving;
    if (!moving) continue;
    for (int p = 0; p < m->getNumContacts(); ++p) {
      if (m->getContactPoint(p).getDistance() < settings.wakeContactDistance) {
        Thaw(*sleeper);
        break;
      }
    }
  }
}

void PhysicsWorld::Impl::ClampSpin(btRigidBody& rb) const {
  const btScalar w2 = rb.getAngularVelocity().length2();
  const float max = settings.maxAngularSpeed;
  if (max > 0 && w2 > max * max) rb.setAngularVelocity(rb.getAngularVelocity() * (max / std::sqrt(w2)));
}

void PhysicsWorld::Impl::UpdateSleep(btScalar dt) {
  const float lin2 = settings.sleepLinearSpeed * settings.sleepLinearSpeed;
  const float ang2 = settings.sleepAngularSpeed * settings.sleepAngularSpeed;
  // A body slow enough to count as resting wakes nothing, whatever the wake speeds say: otherwise the
  // settling jiggle of each woken coin wakes its neighbours and the whole heap stays awake.
  const float wakeLin = std::max(settings.wakeLinearSpeed, settings.sleepLinearSpeed);
  const float wakeAng = std::max(settings.wakeAngularSpeed, settings.sleepAngularSpeed);
  const float wakeLin2 = wakeLin * wakeLin, wakeAng2 = wakeAng * wakeAng;
  for (Body* b : order) {
    if (b->type != BodyType::Dynamic || b->sleeping || !b->inWorld) continue;
    btRigidBody& rb = *b->rb;
    ClampSpin(rb);
    const btScalar v2 = rb.getLinearVelocity().length2(), w2 = rb.getAngularVelocity().length2();
    b->moving = v2 > wakeLin2 || w2 > wakeAng2;
    b->restTime = (v2 > lin2 || w2 > ang2) ? 0.0f : b->restTime + dt;
    if (settings.sleepTime >= 0 && b->restTime >= settings.sleepTime) Freeze(*b);
  }
}

void PhysicsWorld::Impl::Reinsert(Body& b) {
  const bool wasSleeping = b.sleeping;
  for (Collider* c : b.colliders) RemoveTrigger(*c);
  if (b.inWorld) {
    world->removeRigidBody(b.rb.get());
    b.inWorld = false;
  }
  b.sleeping = wasSleeping;
  AddToWorld(b);
  for (Collider* c : b.colliders) AddTrigger(*c);
}

// ---- Events

void PhysicsWorld::Impl::DispatchEvents() {
  // This step's pairs go into one table while the other still holds the last step's; no sorting, and the
  // buffers keep their size from step to step.
  std::swap(pairsNow, pairsBefore);
  pairsNow.Reset();
  penetrations.clear();
  contactPairs = 0;
  const int n = dispatcher->getNumManifolds();
  nextManifold.assign(static_cast<std::size_t>(n), -1);
  nowTouching.clear();
  for (int i = 0; i < n; ++i) {
    const btPersistentManifold* m = dispatcher->getManifoldByIndexInternal(i);
    if (m->getNumContacts() == 0) continue;
    float d = BT_LARGE_FLOAT;
    for (int p = 0; p < m->getNumContacts(); ++p) d = std::min(d, m->getContactPoint(p).getDistance());
    std::uint32_t k0 = KeyOf(m->getBody0()), k1 = KeyOf(m->getBody1());
    if (k0 > k1) std::swap(k0, k1);
    const std::uint64_t key = (static_cast<std::uint64_t>(k0) << 32) | k1;
    bool fresh = false;
    PairTable::Slot& slot = pairsNow.Insert(key, &fresh);
    if (fresh) {
      slot.distance = d;
      slot.first = i;
      slot.last = i;
    } else {
      slot.distance = std::min(slot.distance, d);
      nextManifold[static_cast<std::size_t>(slot.last)] = i;
      slot.last = i;
    }
    const bool t0 = IsTrigger(m->getBody0()), t1 = IsTrigger(m->getBody1());
    if (!t0 && !t1) ++contactPairs;
    const Body* b0 = BodyOf(m->getBody0());
    const Body* b1 = BodyOf(m->getBody1());
    if (d < 0 && b0->type == BodyType::Dynamic && b1->type == BodyType::Dynamic && !t0 && !t1) {
      penetrations.emplace_back(b0->id, -d);
      penetrations.emplace_back(b1->id, -d);
    }
  }

  // Gather everything first: callbacks may create and destroy bodies.
  contacts.clear();
  enters.clear();
  exits.clear();
  auto triggerEvent = [&](std::uint64_t key) {
    const std::uint32_t k0 = static_cast<std::uint32_t>(key >> 32), k1 = static_cast<std::uint32_t>(key);
    TriggerEvent e;
    const std::uint32_t trig = (k0 & kTriggerKeyBit) ? k0 : k1;
    const std::uint32_t other = (k0 & kTriggerKeyBit) ? k1 : k0;
    e.trigger = trig & ~kTriggerKeyBit;
    const Collider* c = FindCollider(e.trigger);
    e.triggerBody = c ? c->body->id : kNoBody;
    if (other & kTriggerKeyBit) {
      e.otherCollider = other & ~kTriggerKeyBit;
      const Collider* oc = FindCollider(e.otherCollider);
      e.other = oc ? oc->body->id : kNoBody;
    } else {
      e.other = other;
    }
    return e;
  };
  auto isTriggerKey = [](std::uint64_t key) {
    return ((static_cast<std::uint32_t>(key >> 32) | static_cast<std::uint32_t>(key)) & kTriggerKeyBit) != 0;
  };
  // In the dispatcher's order of pairs, which is the same from run to run.
  for (int i = 0; i < n; ++i) {
    const btPersistentManifold* first = dispatcher->getManifoldByIndexInternal(i);
    if (first->getNumContacts() == 0) continue;
    std::uint32_t k0 = KeyOf(first->getBody0()), k1 = KeyOf(first->getBody1());
    if (k0 > k1) std::swap(k0, k1);
    const std::uint64_t key = (static_cast<std::uint64_t>(k0) << 32) | k1;
    PairTable::Slot& slot = *const_cast<PairTable::Slot*>(pairsNow.Lookup(key));
    if (slot.first != i) continue;  // the pair's later manifolds
    const PairTable::Slot* before = pairsBefore.Lookup(key);
    const bool was = before && before->touching;
    const float d = slot.distance;
    if (!(d <= settings.contactBeginDistance || (was && d <= settings.contactEndDistance))) continue;
    slot.touching = true;
    nowTouching.push_back(key);
    if (was) continue;
    if (isTriggerKey(key)) {
      enters.push_back(triggerEvent(key));
      continue;
    }
    ContactEvent e;
    e.a = BodyOf(first->getBody0())->id;
    e.b = BodyOf(first->getBody1())->id;
    btVector3 normal(0, 0, 0);
    for (int j = i; j >= 0; j = nextManifold[static_cast<std::size_t>(j)]) {
      const btPersistentManifold* m = dispatcher->getManifoldByIndexInternal(j);
      const bool flipped = BodyOf(m->getBody0())->id != e.a;
      for (int p = 0; p < m->getNumContacts(); ++p) {
        const btManifoldPoint& pt = m->getContactPoint(p);
        if (pt.getDistance() > settings.contactEndDistance) continue;
        e.points.push_back(ToGlm((pt.getPositionWorldOnA() + pt.getPositionWorldOnB()) * 0.5f));
        normal += flipped ? -pt.m_normalWorldOnB : pt.m_normalWorldOnB;
      }
    }
    if (normal.length2() > 0) e.normal = ToGlm(normal.normalized());
    e.relativeVelocity =
        ToGlm(BodyOf(first->getBody0())->stepStartVelocity - BodyOf(first->getBody1())->stepStartVelocity);
    contacts.push_back(std::move(e));
  }
  for (std::uint64_t key : touching) {
    const PairTable::Slot* now = pairsNow.Lookup(key);
    if ((!now || !now->touching) && isTriggerKey(key)) exits.push_back(triggerEvent(key));
  }
  std::swap(touching, nowTouching);

  for (const ContactEvent& e : contacts)
    if (onContact && Find(e.a) && Find(e.b)) onContact(e);
  for (const TriggerEvent& e : enters)
    if (onEnter && FindCollider(e.trigger) && Find(e.other)) onEnter(e);
  for (const TriggerEvent& e : exits)
    if (onExit && FindCollider(e.trigger) && Find(e.other)) onExit(e);
}

// ---- PhysicsWorld

PhysicsWorld::PhysicsWorld(const PhysicsSettings& settings) : m_impl(std::make_unique<Impl>(settings)) {}
PhysicsWorld::~PhysicsWorld() = default;

const PhysicsSettings& PhysicsWorld::Settings() const {
  return m_impl->settings;
}

BodyId PhysicsWorld::CreateBody(const BodyDesc& desc) {
  auto b = std::make_unique<Body>();
  b->id = m_impl->nextBody++;
  b->type = desc.type;
  b->mass = desc.mass > 0 ? desc.mass : 1.0f;
  b->drag = std::max(desc.drag, 0.0f);
  b->angularDrag = std::max(desc.angularDrag, 0.0f);
  b->layer = std::clamp(desc.layer, 0, kLayerCount - 1);
  b->useGravity = desc.useGravity;
  b->userData = desc.userData;
  btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, &m_impl->emptyShape);
  b->rb = std::make_unique<btRigidBody>(info);
  b->rb->setWorldTransform(ToBt(desc.position, desc.rotation));
  b->rb->setInterpolationWorldTransform(b->rb->getWorldTransform());
  b->rb->setUserPointer(b.get());
  b->rb->setUserIndex(static_cast<int>(b->id));
  b->rb->setUserIndex2(0);
  m_impl->ApplyDrag(*b);
  b->sleeping = desc.startAsleep && desc.type == BodyType::Dynamic;
  const BodyId id = b->id;
  m_impl->order.push_back(b.get());
  m_impl->bodies.emplace(id, std::move(b));
  return id;
}

void PhysicsWorld::DestroyBody(BodyId id) {
  Body* b = m_impl->Find(id);
  if (!b) return;
  for (Collider* c : b->colliders) {
    m_impl->RemoveTrigger(*c);
    m_impl->colliders.erase(c->id);
  }
  b->colliders.clear();
  m_impl->RemoveFromWorld(*b);
  std::erase(m_impl->order, b);
  m_impl->bodies.erase(id);
}

bool PhysicsWorld::Exists(BodyId id) const {
  return m_impl->Find(id) != nullptr;
}

ColliderId PhysicsWorld::AddCollider(BodyId id, const ColliderDesc& desc) {
  Body* b = m_impl->Find(id);
  if (!b) return kNoCollider;
  auto c = std::make_unique<Collider>();
  c->id = m_impl->nextCollider++;
  c->body = b;
  c->desc = desc;
  c->shape = m_impl->MakeShape(desc, b->type);
  // The description's arrays live on in the shape; keep only what a rebuild needs.
  c->desc.points.clear();
  c->desc.indices.clear();
  Collider* raw = c.get();
  m_impl->colliders.emplace(raw->id, std::move(c));
  b->colliders.push_back(raw);
  if (desc.isTrigger)
    m_impl->AddTrigger(*raw);
  else
    m_impl->RebuildShape(*b);
  return raw->id;
}

void PhysicsWorld::RemoveCollider(ColliderId id) {
  Collider* c = m_impl->FindCollider(id);
  if (!c) return;
  Body* b = c->body;
  m_impl->RemoveTrigger(*c);
  const bool solid = !c->desc.isTrigger;
  std::erase(b->colliders, c);
  if (solid) m_impl->RebuildShape(*b);  // before the collider goes: the body may still use its shape
  m_impl->colliders.erase(id);
}

void PhysicsWorld::SetColliderEnabled(ColliderId id, bool enabled) {
  Collider* c = m_impl->FindCollider(id);
  if (!c || c->desc.enabled == enabled) return;
  c->desc.enabled = enabled;
  if (c->desc.isTrigger) {
    if (enabled)
      m_impl->AddTrigger(*c);
    else
      m_impl->RemoveTrigger(*c);
  } else {
    m_impl->RebuildShape(*c->body);
  }
}

bool PhysicsWorld::ColliderEnabled(ColliderId id) const {
  const Collider* c = m_impl->FindCollider(id);
  return c && c->desc.enabled;
}

void PhysicsWorld::SetColliderTrigger(ColliderId id, bool isTrigger) {
  Collider* c = m_impl->FindCollider(id);
  if (!c || c->desc.isTrigger == isTrigger) return;
  m_impl->RemoveTrigger(*c);
  c->desc.isTrigger = isTrigger;
  m_impl->AddTrigger(*c);
  m_impl->RebuildShape(*c->body);
}

BodyId PhysicsWorld::ColliderBody(ColliderId id) const {
  const Collider* c = m_impl->FindCollider(id);
  return c ? c->body->id : kNoBody;
}

Aabb PhysicsWorld::ColliderBounds(ColliderId id) const {
  const Collider* c = m_impl->FindCollider(id);
  if (!c || !c->desc.enabled) return {};
  btVector3 lo, hi;
  c->shape->shape->getAabb(m_impl->ColliderTransform(*c), lo, hi);
  return {ToGlm(lo), ToGlm(hi)};
}

BodyType PhysicsWorld::Type(BodyId id) const {
  const Body* b = m_impl->Find(id);
  return b ? b->type : BodyType::Static;
}

void PhysicsWorld::SetType(BodyId id, BodyType type) {
  Body* b = m_impl->Find(id);
  if (!b || b->type == type) return;
  m_impl->WakeTouching(b->rb.get());
  b->type = type;
  b->sleeping = false;
  b->hasTarget = false;
  b->rb->setLinearVelocity(btVector3(0, 0, 0));
  b->rb->setAngularVelocity(btVector3(0, 0, 0));
  m_impl->Reinsert(*b);
  m_impl->RebuildShape(*b);
}

void* PhysicsWorld::UserData(BodyId id) const {
  const Body* b = m_impl->Find(id);
  return b ? b->userData : nullptr;
}

void PhysicsWorld::SetUserData(BodyId id, void* userData) {
  if (Body* b = m_impl->Find(id)) b->userData = userData;
}

glm::vec3 PhysicsWorld::Position(BodyId id) const {
  const Body* b = m_impl->Find(id);
  return b ? ToGlm(b->rb->getWorldTransform().getOrigin()) : glm::vec3(0.0f);
}

glm::quat PhysicsWorld::Rotation(BodyId id) const {
  const Body* b = m_impl->Find(id);
  return b ? ToGlm(b->rb->getWorldTransform().getRotation()) : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
}

void PhysicsWorld::SetPose(BodyId id, const glm::vec3& position, const glm::quat& rotation) {
  Body* b = m_impl->Find(id);
  if (!b) return;
  if (b->type != BodyType::Dynamic) m_impl->WakeTouching(b->rb.get());
  m_impl->Thaw(*b);
  const btTransform t = ToBt(position, glm::normalize(rotation));
  b->rb->setWorldTransform(t);
  b->rb->setInterpolationWorldTransform(t);
  b->hasTarget = false;
  if (b->inWorld) {
    GlobalsScope globals(m_impl->settings);
    m_impl->world->updateSingleAabb(b->rb.get());
  }
  m_impl->PlaceTriggers(*b);
}

void PhysicsWorld::MoveKinematic(BodyId id, const glm::vec3& position, const glm::quat& rotation) {
  Body* b = m_impl->Find(id);
  if (!b) return;
  if (b->type != BodyType::Kinematic) {
    SetPose(id, position, rotation);
    return;
  }
  b->hasTarget = true;
  b->target = ToBt(position, glm::normalize(rotation));
}

glm::vec3 PhysicsWorld::LinearVelocity(BodyId id) const {
  const Body* b = m_impl->Find(id);
  return b ? ToGlm(b->rb->getLinearVelocity()) : glm::vec3(0.0f);
}

glm::vec3 PhysicsWorld::AngularVelocity(BodyId id) const {
  const Body* b = m_impl->Find(id);
  return b ? ToGlm(b->rb->getAngularVelocity()) : glm::vec3(0.0f);
}

void PhysicsWorld::SetLinearVelocity(BodyId id, const glm::vec3& v) {
  Body* b = m_impl->Find(id);
  if (!b || b->type != BodyType::Dynamic) return;
  m_impl->Thaw(*b);
  b->rb->setLinearVelocity(ToBt(v));
}

void PhysicsWorld::SetAngularVelocity(BodyId id, const glm::vec3& v) {
  Body* b = m_impl->Find(id);
  if (!b || b->type != BodyType::Dynamic) return;
  m_impl->Thaw(*b);
  b->rb->setAngularVelocity(ToBt(v));
  m_impl->ClampSpin(*b->rb);
}

float PhysicsWorld::Mass(BodyId id) const {
  const Body* b = m_impl->Find(id);
  return b ? b->mass : 0.0f;
}

void PhysicsWorld::SetMass(BodyId id, float mass) {
  Body* b = m_impl->Find(id);
  if (!b || mass <= 0) return;
  b->mass = mass;
  m_impl->UpdateMass(*b);
}

float PhysicsWorld::Drag(BodyId id) const {
  const Body* b = m_impl->Find(id);
  return b ? b->drag : 0.0f;
}

void PhysicsWorld::SetDrag(BodyId id, float drag) {
  if (Body* b = m_impl->Find(id)) {
    b->drag = std::max(drag, 0.0f);
    m_impl->ApplyDrag(*b);
  }
}

float PhysicsWorld::AngularDrag(BodyId id) const {
  const Body* b = m_impl->Find(id);
  return b ? b->angularDrag : 0.0f;
}

void PhysicsWorld::SetAngularDrag(BodyId id, float drag) {
  if (Body* b = m_impl->Find(id)) {
    b->angularDrag = std::max(drag, 0.0f);
    m_impl->ApplyDrag(*b);
  }
}

void PhysicsWorld::SetUseGravity(BodyId id, bool useGravity) {
  Body* b = m_impl->Find(id);
  if (!b || b->useGravity == useGravity) return;
  b->useGravity = useGravity;
  m_impl->Thaw(*b);
  m_impl->ApplyGravity(*b);
}

int PhysicsWorld::Layer(BodyId id) const {
  const Body* b = m_impl->Find(id);
  return b ? b->layer : 0;
}

void PhysicsWorld::SetLayer(BodyId id, int layer) {
  Body* b = m_impl->Find(id);
  layer = std::clamp(layer, 0, kLayerCount - 1);
  if (!b || b->layer == layer) return;
  b->layer = layer;
  m_impl->Reinsert(*b);  // the broadphase filters pairs only when they are made
}

void PhysicsWorld::AddForce(BodyId id, const glm::vec3& force, ForceMode mode) {
  Body* b = m_impl->Find(id);
  if (!b || b->type != BodyType::Dynamic || !b->inWorld) return;
  m_impl->Thaw(*b);
  btRigidBody& rb = *b->rb;
  const btVector3 f = ToBt(force);
  switch (mode) {
    case ForceMode::Force:
      rb.applyCentralForce(f);
      break;
    case ForceMode::Acceleration:
      rb.applyCentralForce(f * b->mass);
      break;
    case ForceMode::Impulse:
      rb.applyCentralImpulse(f);
      break;
    case ForceMode::VelocityChange:
      rb.setLinearVelocity(rb.getLinearVelocity() + f);
      break;
  }
  rb.activate(true);
}

void PhysicsWorld::AddForceAtPosition(BodyId id, const glm::vec3& force, const glm::vec3& point,
                                      ForceMode mode) {
  Body* b = m_impl->Find(id);
  if (!b || b->type != BodyType::Dynamic || !b->inWorld) return;
  m_impl->Thaw(*b);
  btRigidBody& rb = *b->rb;
  const btVector3 rel = ToBt(point) - rb.getCenterOfMassPosition();
  const btVector3 f = ToBt(force);
  switch (mode) {
    case ForceMode::Force:
      rb.applyForce(f, rel);
      break;
    case ForceMode::Acceleration:
      rb.applyForce(f * b->mass, rel);
      break;
    case ForceMode::Impulse:
      rb.applyImpulse(f, rel);
      break;
    case ForceMode::VelocityChange:
      rb.applyImpulse(f * b->mass, rel);
      break;
  }
  rb.activate(true);
}

void PhysicsWorld::AddTorque(BodyId id, const glm::vec3& torque, ForceMode mode) {
  Body* b = m_impl->Find(id);
  if (!b || b->type != BodyType::Dynamic || !b->inWorld) return;
  m_impl->Thaw(*b);
  btRigidBody& rb = *b->rb;
  const btVector3 t = ToBt(torque);
  const btMatrix3x3 r(rb.getWorldTransform().getBasis());
  const btMatrix3x3 inertia = r.scaled(b->localInertia) * r.transpose();
  switch (mode) {
    case ForceMode::Force:
      rb.applyTorque(t);
      break;
    case ForceMode::Acceleration:
      rb.applyTorque(inertia * t);
      break;
    case ForceMode::Impulse:
      rb.applyTorqueImpulse(t);
      break;
    case ForceMode::VelocityChange:
      rb.setAngularVelocity(rb.getAngularVelocity() + t);
      break;
  }
  m_impl->ClampSpin(rb);
  rb.activate(true);
}

bool PhysicsWorld::IsSleeping(BodyId id) const {
  const Body* b = m_impl->Find(id);
  return b && b->sleeping;
}

void PhysicsWorld::Sleep(BodyId id) {
  Body* b = m_impl->Find(id);
  if (!b || b->type != BodyType::Dynamic || b->sleeping) return;
  if (b->inWorld)
    m_impl->Freeze(*b);
  else
    b->sleeping = true;
}

void PhysicsWorld::WakeUp(BodyId id) {
  if (Body* b = m_impl->Find(id)) m_impl->Thaw(*b);
}

void PhysicsWorld::SetLayerCollision(int a, int b, bool collide) {
  if (a < 0 || b < 0 || a >= kLayerCount || b >= kLayerCount) return;
  auto& mask = m_impl->layerMask;
  const bool was = (mask[a] >> b) & 1u;
  if (was == collide) return;
  if (collide) {
    mask[a] |= 1u << b;
    mask[b] |= 1u << a;
  } else {
    mask[a] &= ~(1u << b);
    mask[b] &= ~(1u << a);
  }
  for (Body* body : m_impl->order) m_impl->Reinsert(*body);
}

bool PhysicsWorld::LayersCollide(int a, int b) const {
  if (a < 0 || b < 0 || a >= kLayerCount || b >= kLayerCount) return false;
  return (m_impl->layerMask[a] >> b) & 1u;
}

bool PhysicsWorld::RayCast(ColliderId id, const glm::vec3& origin, const glm::vec3& direction,
                           RayHit* hit) const {
  const Collider* c = m_impl->FindCollider(id);
  if (!c || !c->desc.enabled || glm::dot(direction, direction) <= 0.0f) return false;
  const btTransform where = m_impl->ColliderTransform(*c);
  btVector3 lo, hi;
  c->shape->shape->getAabb(where, lo, hi);
  // No length limit: a ray long enough to leave the collider's bounds on the far side.
  const btVector3 from = ToBt(origin);
  const float reach = (from - (lo + hi) * 0.5f).length() + (hi - lo).length() + 1.0f;
  const btVector3 to = from + ToBt(glm::normalize(direction)) * reach;
  btCollisionWorld::ClosestRayResultCallback result(from, to);
  btCollisionObject* object = c->triggerObject ? c->triggerObject.get() : c->body->rb.get();
  btCollisionWorld::rayTestSingle(btTransform(btQuaternion::getIdentity(), from),
                                  btTransform(btQuaternion::getIdentity(), to), object, c->shape->shape.get(),
                                  where, result);
  if (!result.hasHit()) return false;
  if (hit) {
    hit->point = ToGlm(result.m_hitPointWorld);
    hit->normal = ToGlm(result.m_hitNormalWorld.normalized());
    hit->distance = result.m_closestHitFraction * reach;
  }
  return true;
}

void PhysicsWorld::SetContactBeginCallback(std::function<void(const ContactEvent&)> callback) {
  m_impl->onContact = std::move(callback);
}
void PhysicsWorld::SetTriggerEnterCallback(std::function<void(const TriggerEvent&)> callback) {
  m_impl->onEnter = std::move(callback);
}
void PhysicsWorld::SetTriggerExitCallback(std::function<void(const TriggerEvent&)> callback) {
  m_impl->onExit = std::move(callback);
}

void PhysicsWorld::Step() {
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = ThreadCpuMs();
  Impl& s = *m_impl;
  GlobalsScope globals(s.settings);
  for (Body* b : s.order) {
    if (b->type == BodyType::Kinematic && b->hasTarget) {
      // Set the pose now: Bullet takes the kinematic velocity from the last pose to this one.
      b->rb->setWorldTransform(b->target);
      b->hasTarget = false;
    }
  }
  for (Body* b : s.order) {
    if (b->type == BodyType::Static || b->sleeping) continue;
    s.PlaceTriggers(*b);
    b->stepStartVelocity = b->rb->getLinearVelocity();
  }
  s.world->stepSimulation(s.settings.fixedStep, 0, s.settings.fixedStep);
  s.DispatchEvents();
  s.stepMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  s.stepCpuMs = ThreadCpuMs() - cpuStart;
}

PhysicsStats PhysicsWorld::Stats() const {
  PhysicsStats st;
  st.bodies = static_cast<int>(m_impl->order.size());
  for (const Body* b : m_impl->order) {
    if (b->type != BodyType::Dynamic) continue;
    (b->sleeping ? st.sleepingDynamic : st.awakeDynamic)++;
  }
  st.manifolds = m_impl->dispatcher->getNumManifolds();
  st.touchingPairs = static_cast<int>(m_impl->touching.size());
  st.contactPairs = m_impl->contactPairs;
  st.stepMs = m_impl->stepMs;
  st.stepCpuMs = m_impl->stepCpuMs;
  return st;
}

std::vector<BodyId> PhysicsWorld::Bodies() const {
  std::vector<BodyId> ids;
  ids.reserve(m_impl->order.size());
  for (const Body* b : m_impl->order) ids.push_back(b->id);
  return ids;
}

std::vector<std::pair<BodyId, float>> PhysicsWorld::DynamicPenetrations() const {
  return m_impl->penetrations;
}

}  // namespace engine
