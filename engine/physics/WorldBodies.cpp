// The Bullet world behind PhysicsWorld: its set-up, shapes, bodies, mass and triggers.
#include "engine/physics/WorldImpl.h"

#include "engine/core/Log.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btConvexHullShape.h>

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

// Pairs pass when their layers collide and something in them can move; triggers see anything that moves.
class LayerFilter : public btOverlapFilterCallback {
 public:
  // The mask table is held by pointer, so a later change to layerMask shows in the next pair test,
  // and the table must outlive the filter.
  explicit LayerFilter(const std::array<std::uint32_t, kLayerCount>* mask) : m_mask(mask) {}
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
    auto* o0 = static_cast<const btCollisionObject*>(p0->m_clientObject);
    auto* o1 = static_cast<const btCollisionObject*>(p1->m_clientObject);
    const Body* b0 = BodyOf(o0);
    const Body* b1 = BodyOf(o1);
    // A trigger object carries its owner as user pointer, so this also keeps a body apart from its
    // own triggers.
    if (b0 == b1) return false;
    // Only the row of the first proxy's layer is read, so the table must be symmetric or the
    // answer would hang on the order of the pair.
    if (((*m_mask)[b0->layer] & (1u << b1->layer)) == 0) return false;
    const bool t0 = IsTrigger(o0), t1 = IsTrigger(o1);
    if (t0 && t1) return false;
    if (t0) return b1->type != BodyType::Static;
    if (t1) return b0->type != BodyType::Static;
    // The test uses the body's type and not Bullet's flags, so a frozen Dynamic body, which
    // carries the static flag, still pairs with static and kinematic ones.
    return b0->type == BodyType::Dynamic || b1->type == BodyType::Dynamic;
  }

 private:
  const std::array<std::uint32_t, kLayerCount>* m_mask;
};

}  // namespace

// Each Bullet object keeps raw pointers to the ones built before it, so this order matters. In
// Impl the world is declared after its dispatcher, broadphase, solver and configuration, and so is
// destroyed before them.
PhysicsWorld::Impl::Impl(const PhysicsSettings& s) : settings(s) {
  // With all bits set, every layer starts out colliding with every other.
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
  // Once this callback is set, Bullet asks it about new pairs instead of comparing the group and
  // mask bits given when an object is added.
  world->getPairCache()->setOverlapFilterCallback(filter.get());
  world->setGravity(ToBt(s.gravity));
  // The step now refreshes the bounds of active objects only, so whatever moves a sleeping object
  // must update its bounds itself, as PlaceTriggers does.
  world->setForceUpdateAllAabbs(false);

  btContactSolverInfo& info = world->getSolverInfo();
  info.m_numIterations = s.solverIterations;
  info.m_splitImpulse = s.splitImpulse ? 1 : 0;
  info.m_splitImpulsePenetrationThreshold = s.splitImpulsePenetration;
  info.m_erp2 = s.splitImpulseErp;
  info.m_splitImpulseTurnErp = s.splitImpulseTurnErp;
  info.m_erp = s.erp;
  info.m_linearSlop = s.linearSlop;
  info.m_warmstartingFactor = s.warmStartingFactor;
  info.m_minimumSolverBatchSize = s.minimumSolverBatch;
  info.m_leastSquaresResidualThreshold = s.solverResidual;
  // The mode is written from scratch, not added to Bullet's default, so warm starting is off
  // unless the settings ask for it.
  info.m_solverMode = SOLVER_SIMD | SOLVER_ENABLE_FRICTION_DIRECTION_CACHING;
  if (s.twoFrictionDirections) info.m_solverMode |= SOLVER_USE_2_FRICTION_DIRECTIONS;
  if (s.warmStarting) info.m_solverMode |= SOLVER_USE_WARMSTARTING;
  world->getDispatchInfo().m_enableSatConvex = false;
}

// Everything is taken out while all bodies still exist: RemoveFromWorld reads contacts and may
// thaw a neighbour, so no Body may be freed before the loop ends.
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
      // Half extents are raised to at least the margin, and the margin is capped at the smallest
      // half extent asked for. With a margin of 0.01 and a half height of 0.005, the box gets a
      // half height of 0.01 and a margin of 0.005.
      auto box = std::make_unique<btBoxShape>(ToBt(glm::max(d.halfExtents, glm::vec3(m))));
      box->setMargin(std::min(m, std::min({d.halfExtents.x, d.halfExtents.y, d.halfExtents.z})));
      polyhedral(box.get());
      out->shape = std::move(box);
      return out;
    }
    case ColliderDesc::Shape::Cylinder: {
      // A hull of discSides sides: round shapes in Bullet sink and spin when thin, hulls rest and stack.
      const auto key = std::make_pair(d.radius, d.height);
      // Discs of equal radius and height share one hull, so it must not be changed for the sake of
      // a single body. Side count and margin are not in the key; a cached disc keeps those it was
      // built with.
      if (auto it = discs.find(key); it != discs.end()) return it->second;
      // The margin may take at most a quarter of the smaller dimension: radius 0.5, height 0.08
      // and a margin setting of 0.04 give 0.02.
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
        // One or two leftover indices are ignored: 8 indices make two triangles.
        for (std::size_t i = 0; i + 2 < d.indices.size(); i += 3) {
          const std::uint32_t ia = d.indices[i], ib = d.indices[i + 1], ic = d.indices[i + 2];
          if (ia >= d.points.size() || ib >= d.points.size() || ic >= d.points.size()) {
            LogWarning("physics: mesh collider index out of range; triangle skipped");
            continue;
          }
          out->mesh->addTriangle(ToBt(d.points[ia]), ToBt(d.points[ib]), ToBt(d.points[ic]));
        }
        if (out->mesh->getNumTriangles() > 0) {
          // The BVH shape only points at the triangle mesh, so Shape owns both and declares the
          // mesh first, which makes it the last to be destroyed.
          out->shape = std::make_unique<btBvhTriangleMeshShape>(out->mesh.get(), true);
          out->shape->setMargin(m);
          return out;
        }
        // No triangle was usable, so the points are used as a hull below.
        out->mesh.reset();
      }
      if (type == BodyType::Dynamic)
        LogWarning("physics: a moving body cannot have a mesh collider; using its hull");
      [[fallthrough]];
    case ColliderDesc::Shape::Convex: {
      auto hull = std::make_unique<btConvexHullShape>();
      // Passing false puts off the bounds until recalcLocalAabb, instead of recomputing them for
      // each point.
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
  // The offset is turned with the body: for a body at (1,0,0) turned 90 degrees about y, a centre
  // of (1,0,0) lands at (1,0,-1).
  return c.body->rb->getWorldTransform() * ToBt(c.desc.center, c.desc.rotation);
}

// Reads the collision shape and b.sleeping, so both must be up to date before the call.
void PhysicsWorld::Impl::UpdateMass(Body& b) {
  btRigidBody& rb = *b.rb;
  if (b.type != BodyType::Dynamic) {
    rb.setMassProps(0, btVector3(0, 0, 0));
  } else {
    const btCollisionShape* shape = rb.getCollisionShape();
    // With no solid collider the inertia stays zero, which Bullet takes as a body that torque
    // cannot turn.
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
      // Solid cylinder about y: mass 12, radius 1 and height 2 give 12 * (3 + 4) / 12 = 7 across
      // the axis and 0.5 * 12 = 6 along it.
      const float side = b.mass * (3.0f * r * r + h * h) / 12.0f;
      b.localInertia = btVector3(side, 0.5f * b.mass * r * r, side);
    } else if (solid > 0) {
      shape->calculateLocalInertia(b.mass, b.localInertia);
    }
    // A sleeper keeps zero mass, but localInertia has been refreshed above, and Thaw restores the
    // body from it.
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
  // setMassProps changes only the local inverse inertia; the world-space one has to be recomputed
  // from it.
  rb.updateInertiaTensor();
  ApplyGravity(b);
}

void PhysicsWorld::Impl::ApplyGravity(Body& b) {
  // Bullet turns the acceleration into a force with the current mass, so this must follow a change
  // of mass. A massless body is skipped; Thaw calls this again once the mass is back.
  if (b.rb->getInvMass() > 0) b.rb->setGravity(b.useGravity ? ToBt(settings.gravity) : btVector3(0, 0, 0));
}

void PhysicsWorld::Impl::ApplyDrag(Body& b) {
  // Bullet damps by (1 - d)^dt; this d makes that equal to 1 / (1 + drag·dt) at the fixed step.
  const float dt = settings.fixedStep;
  auto damping = [dt](float drag) {
    // Also keeps a zero step out of the division below.
    if (drag <= 0.0f || dt <= 0.0f) return 0.0f;
    // With drag 1 and a step of 0.5, d = 1 - 1.5^-2 = 0.556, and one step leaves 0.444^0.5 = 0.667
    // of the speed, which is 1 / 1.5.
    return std::clamp(1.0f - std::pow(1.0f + drag * dt, -1.0f / dt), 0.0f, 1.0f);
  };
  b.rb->setDamping(damping(b.drag), damping(b.angularDrag));
}

void PhysicsWorld::Impl::AddToWorld(Body& b) {
  // A body without solid colliders has the empty shape and stays out of the world.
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
  // Must come before the removal, which drops the body's manifolds: sleepers resting on it are
  // found through them and would otherwise hang in place. Reinsert skips this call, since its body
  // comes straight back.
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
  // A nonzero second index is what marks an object as a trigger for IsTrigger and KeyOf, so
  // collider ids must not be zero.
  o->setUserIndex2(static_cast<int>(c.id));
  const std::uint32_t group = 1u << c.body->layer;
  world->addCollisionObject(o.get(), static_cast<int>(group), static_cast<int>(layerMask[c.body->layer]));
  // A fixed volume is looked at only by awake bodies; one that moves looks at everything.
  o->forceActivationState(fixed ? ISLAND_SLEEPING : DISABLE_DEACTIVATION);
  // The world holds only a raw pointer; the collider owns the object, so RemoveTrigger takes it
  // out of the world before freeing it.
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
    // A static body's trigger is marked sleeping, so the step does not refresh its bounds; the
    // others are kept active and need no call.
    if (b.type == BodyType::Static) world->updateSingleAabb(c->triggerObject.get());
  }
}

void PhysicsWorld::Impl::RebuildShape(Body& b) {
  std::vector<Collider*> solid;
  for (Collider* c : b.colliders)
    if (c->desc.enabled && !c->desc.isTrigger) solid.push_back(c);
  // The body leaves the world before its compound is freed, because rb points at the old shape
  // until setCollisionShape.
  RemoveFromWorld(b);
  b.compound.reset();
  btCollisionShape* shape = &emptyShape;
  // A lone collider at the body's origin needs no compound; UpdateMass tests the same condition
  // for its disc inertia.
  if (solid.size() == 1 && solid[0]->desc.center == glm::vec3(0.0f) &&
      solid[0]->desc.rotation == glm::quat(1.0f, 0.0f, 0.0f, 0.0f)) {
    shape = solid[0]->shape->shape.get();
  } else if (!solid.empty()) {
    // Above 8 children the compound keeps a bounding tree over them; the second argument reserves
    // room.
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
    // Bullet sweeps a body only when it moves further than this in a step: a thinnest side of 0.2
    // and a fraction of 0.5 give 0.1. A threshold of zero turns the sweep off.
    b.rb->setCcdMotionThreshold(thinnest * settings.ccdMotionFraction);
    b.rb->setCcdSweptSphereRadius(thinnest * settings.ccdSphereFraction);
  }
  if (!solid.empty()) {
    // The first solid collider sets friction and restitution for the whole body; a negative value
    // means the world's default.
    const ColliderDesc& d = solid[0]->desc;
    b.rb->setFriction(d.friction >= 0 ? d.friction : settings.friction);
    b.rb->setRestitution(d.restitution >= 0 ? d.restitution : settings.restitution);
    b.rb->setRollingFriction(settings.rollingFriction);
  }
  AddToWorld(b);
}

}  // namespace engine
