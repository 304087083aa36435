// Per-body sleeping. Bullet sleeps whole islands, and a kinematic pusher that never rests keeps the whole
// heap one awake island. So Bullet's island sleeping is replaced: each dynamic body keeps its own rest timer,
// a resting body is frozen (zero inverse mass, static flag, ISLAND_SLEEPING) so that the broadphase, the
// narrowphase and the solver all treat it as part of the table, and it is thawed when a moving body touches
// it.
#include "engine/physics/WorldImpl.h"

#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>

#include <algorithm>
#include <cmath>

namespace engine {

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

}  // namespace engine
