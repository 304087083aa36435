// Bullet behind PhysicsWorld: the world's state; bodies and colliders; motion and forces; sleeping;
// layers; queries; the step. The Bullet world and the world's records are in WorldImpl.h.
#include "engine/physics/WorldImpl.h"

#include "engine/core/Measure.h"

#include <algorithm>
#include <chrono>

// Bullet's limit on how far two surfaces may drift apart before a stored contact point is dropped.
extern btScalar gContactBreakingThreshold;

namespace engine {
namespace {

// Bullet's globals are process-wide; each world puts its own values in place while it works.
class GlobalsScope {
 public:
  // The old values are saved before the body overwrites them, and the destructor puts them back,
  // so scopes may nest: SetPose called during a Step restores that Step's values. Nothing locks
  // the globals, so two worlds must not work on different threads at once.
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

PhysicsWorld::PhysicsWorld(const PhysicsSettings& settings) : m_impl(std::make_unique<Impl>(settings)) {}
// Defined here, where Impl is a complete type, because unique_ptr needs that to delete it.
PhysicsWorld::~PhysicsWorld() = default;

const PhysicsSettings& PhysicsWorld::Settings() const {
  return m_impl->settings;
}

// Makes the record and its Bullet body but does not put the body into the Bullet world. It begins
// with the shared empty shape and no mass; its real shape follows from AddCollider. Bad input is
// mended rather than refused: a mass of zero or less becomes 1, negative drag becomes 0, and the
// layer is clamped into range.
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
  // Bullet takes a kinematic body's velocity from this pose to the current one. Left at the
  // origin, it would make the first step see a huge jump.
  b->rb->setInterpolationWorldTransform(b->rb->getWorldTransform());
  // The record sits on the heap and keeps its address when its unique_ptr moves into the map
  // below, so Bullet can hold a bare pointer to it.
  b->rb->setUserPointer(b.get());
  b->rb->setUserIndex(static_cast<int>(b->id));
  b->rb->setUserIndex2(0);
  m_impl->ApplyDrag(*b);
  // Sleep is a state of dynamic bodies here, so the request is dropped for static and kinematic
  // ones.
  b->sleeping = desc.startAsleep && desc.type == BodyType::Dynamic;
  // Copied out now because b is empty once it has been moved into the map.
  const BodyId id = b->id;
  // The map owns the bodies; this list holds bare pointers in order of creation, and the step
  // walks it so that bodies are handled in the same order from run to run.
  m_impl->order.push_back(b.get());
  m_impl->bodies.emplace(id, std::move(b));
  return id;
}

// An unknown id is ignored, so destroying a body twice does no harm. The body's colliders go with
// it, and their ids stop being found.
void PhysicsWorld::DestroyBody(BodyId id) {
  Body* b = m_impl->Find(id);
  if (!b) return;
  for (Collider* c : b->colliders) {
    m_impl->RemoveTrigger(*c);
    m_impl->colliders.erase(c->id);
  }
  b->colliders.clear();
  m_impl->RemoveFromWorld(*b);
  // The bare pointer must leave the list before the map frees the body, or the next step would
  // walk over freed memory.
  std::erase(m_impl->order, b);
  m_impl->bodies.erase(id);
}

bool PhysicsWorld::Exists(BodyId id) const {
  return m_impl->Find(id) != nullptr;
}

// Solid colliders are merged into the body's one shape by RebuildShape, while a trigger gets an
// object of its own through AddTrigger. Returns kNoCollider if the body does not exist.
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
  // Out of the body's list first, so that the rebuild leaves this collider out of the new shape.
  std::erase(b->colliders, c);
  if (solid) m_impl->RebuildShape(*b);  // before the collider goes: the body may still use its shape
  m_impl->colliders.erase(id);
}

void PhysicsWorld::SetColliderEnabled(ColliderId id, bool enabled) {
  Collider* c = m_impl->FindCollider(id);
  // Asking for the state it already has costs nothing; a rebuild of the body's shape is saved.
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

// The trigger object is taken down while the flag still has its old value, and the new state is
// set up after the flip. The body's shape is rebuilt in both directions, since it gains or loses a
// solid part either way.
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

// The box is in world space and includes Bullet's collision margin, so it is slightly larger than
// the shape. A missing or disabled collider gives a default Aabb.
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

// Bodies touching this one are woken while the old contacts still exist, since what they rest on
// may be about to move or fall. Speed, sleep and a pending kinematic target are dropped because
// they belong to the old type; the body is then put back into the world and its shape rebuilt for
// the new one.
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

// A teleport: the body is at the new pose at once and, with both of Bullet's poses set alike, no
// velocity comes from the jump. Its existing velocity is left as it was, which is why RefillFallen
// clears it afterwards.
void PhysicsWorld::SetPose(BodyId id, const glm::vec3& position, const glm::quat& rotation) {
  Body* b = m_impl->Find(id);
  if (!b) return;
  // Sleeping bodies are skipped by the step, so coins at rest on a moved table or pusher would
  // otherwise stay hanging where it had been.
  if (b->type != BodyType::Dynamic) m_impl->WakeTouching(b->rb.get());
  m_impl->Thaw(*b);
  const btTransform t = ToBt(position, glm::normalize(rotation));
  b->rb->setWorldTransform(t);
  b->rb->setInterpolationWorldTransform(t);
  // Drops a target left by MoveKinematic, or the next step would carry the body away from the pose
  // just set.
  b->hasTarget = false;
  if (b->inWorld) {
    // updateSingleAabb reaches the broadphase, which reads the global margin, so this world's
    // value has to be in place.
    GlobalsScope globals(m_impl->settings);
    m_impl->world->updateSingleAabb(b->rb.get());
  }
  m_impl->PlaceTriggers(*b);
}

// Stores the target and moves nothing yet; Step applies it, so that Bullet sees a motion with a
// velocity that can push things. A second call before the step replaces the first. Bodies of other
// types are teleported instead.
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

// Kinematic bodies are left out because their velocity comes from their motion, and static ones
// have none.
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
  // Limited at once, so a large request does not reach the solver as given.
  m_impl->ClampSpin(*b->rb);
}

// The recorded mass, not the one Bullet uses, so a static or kinematic body also reports what was
// set.
float PhysicsWorld::Mass(BodyId id) const {
  const Body* b = m_impl->Find(id);
  return b ? b->mass : 0.0f;
}

// A mass of zero or less is ignored here and the old one stays, unlike CreateBody, which puts 1 in
// its place.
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
  // A sleeping body would not notice the change: one hanging without gravity has to wake to start
  // falling.
  m_impl->Thaw(*b);
  m_impl->ApplyGravity(*b);
}

int PhysicsWorld::Layer(BodyId id) const {
  const Body* b = m_impl->Find(id);
  return b ? b->layer : 0;
}

void PhysicsWorld::SetLayer(BodyId id, int layer) {
  Body* b = m_impl->Find(id);
  // Clamped before the comparison, so an out-of-range layer that ends up at the current one does
  // not cause a reinsert.
  layer = std::clamp(layer, 0, kLayerCount - 1);
  if (!b || b->layer == layer) return;
  b->layer = layer;
  m_impl->Reinsert(*b);  // the broadphase filters pairs only when they are made
}

// Does nothing unless the body is dynamic and in the Bullet world. For a mass of 2 and a vector of
// length 6, Force gives an acceleration of 3, Acceleration gives 6, Impulse adds a speed of 3 and
// VelocityChange adds 6. The first two build up and act over the next step; the last two change
// the velocity at once.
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
  // Also resets Bullet's own sleep timer, so the body isn't put to rest before the push has shown.
  rb.activate(true);
}

void PhysicsWorld::AddForceAtPosition(BodyId id, const glm::vec3& force, const glm::vec3& point,
                                      ForceMode mode) {
  Body* b = m_impl->Find(id);
  if (!b || b->type != BodyType::Dynamic || !b->inWorld) return;
  m_impl->Thaw(*b);
  btRigidBody& rb = *b->rb;
  // Bullet wants the offset from the centre of mass, in world axes, not a world point.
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
      // Multiplying by the mass makes the centre gain exactly f, as in AddForce; the offset adds
      // spin on top.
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
  // Turns the diagonal inertia of the body's own axes into world axes: R * diag(I) * R transposed.
  // For a local inertia of (1, 2, 1) and a quarter turn about z, the world x and y entries swap to
  // give (2, 1, 1).
  const btMatrix3x3 inertia = r.scaled(b->localInertia) * r.transpose();
  switch (mode) {
    case ForceMode::Force:
      rb.applyTorque(t);
      break;
    case ForceMode::Acceleration:
      // Multiplying by the inertia cancels the division Bullet makes later, so t comes out as the
      // angular acceleration whatever the body's shape.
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

// A body outside the Bullet world has nothing there to freeze, so the flag alone is set.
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
  // Checked before the masks are touched: a bad index would read past the array or shift by too
  // much.
  if (a < 0 || b < 0 || a >= kLayerCount || b >= kLayerCount) return;
  auto& mask = m_impl->layerMask;
  // The table is kept symmetric, so looking one way is enough. For layers 3 and 5 the change below
  // touches bit 5 of mask[3] and bit 3 of mask[5].
  const bool was = (mask[a] >> b) & 1u;
  if (was == collide) return;
  if (collide) {
    mask[a] |= 1u << b;
    mask[b] |= 1u << a;
  } else {
    mask[a] &= ~(1u << b);
    mask[b] &= ~(1u << a);
  }
  // Pairs are filtered when they are made, so those already there would keep the old rule until
  // their bodies are put in again.
  for (Body* body : m_impl->order) m_impl->Reinsert(*body);
}

bool PhysicsWorld::LayersCollide(int a, int b) const {
  if (a < 0 || b < 0 || a >= kLayerCount || b >= kLayerCount) return false;
  return (m_impl->layerMask[a] >> b) & 1u;
}

// Tests one collider's own shape and ignores the rest of its body and the world. Returns false for
// a missing or disabled collider, or a direction of zero length, which could not be normalised.
// The hit argument may be null and is left untouched on a miss.
bool PhysicsWorld::RayCast(ColliderId id, const glm::vec3& origin, const glm::vec3& direction,
                           RayHit* hit) const {
  const Collider* c = m_impl->FindCollider(id);
  if (!c || !c->desc.enabled || glm::dot(direction, direction) <= 0.0f) return false;
  const btTransform where = m_impl->ColliderTransform(*c);
  btVector3 lo, hi;
  c->shape->shape->getAabb(where, lo, hi);
  // No length limit: a ray long enough to leave the collider's bounds on the far side.
  const btVector3 from = ToBt(origin);
  // The distance to the centre of the bounds plus their full diagonal passes the far side from
  // wherever the ray starts. For an 8 by 0.5 by 8 box centred at (0, -0.25, 0) and a start at (3,
  // 5, 3) that is 6.75 + 11.3 + 1, about 19.1.
  const float reach = (from - (lo + hi) * 0.5f).length() + (hi - lo).length() + 1.0f;
  const btVector3 to = from + ToBt(glm::normalize(direction)) * reach;
  btCollisionWorld::ClosestRayResultCallback result(from, to);
  // A trigger has its own collision object, while a solid collider shares its body's. The shape
  // and transform passed below are the collider's in both cases.
  btCollisionObject* object = c->triggerObject ? c->triggerObject.get() : c->body->rb.get();
  btCollisionWorld::rayTestSingle(btTransform(btQuaternion::getIdentity(), from),
                                  btTransform(btQuaternion::getIdentity(), to), object, c->shape->shape.get(),
                                  where, result);
  if (!result.hasHit()) return false;
  if (hit) {
    hit->point = ToGlm(result.m_hitPointWorld);
    hit->normal = ToGlm(result.m_hitNormalWorld.normalized());
    // The fraction runs along the whole ray, whose length is reach because the direction was
    // normalised. In the example above a hit at 5 units has a fraction of about 0.26.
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

// One fixed step in a set order: kinematic targets, triggers and starting velocities, the
// simulation, then the events. Events go out after Bullet has finished, so what they report is the
// settled result of this step.
void PhysicsWorld::Step() {
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = ThreadCpuMs();
  Impl& s = *m_impl;
  GlobalsScope globals(s.settings);
  for (Body* b : s.order) {
    if (b->type == BodyType::Kinematic && b->hasTarget) {
      // Set the pose now: Bullet takes the kinematic velocity from the last pose to this one.
      b->rb->setWorldTransform(b->target);
      // A target lasts for one step. If no new one is given the pose stays put, and Bullet finds a
      // velocity of zero next time.
      b->hasTarget = false;
    }
  }
  for (Body* b : s.order) {
    if (b->type == BodyType::Static || b->sleeping) continue;
    // Comes after the loop above, so a kinematic body's triggers are placed at its new pose.
    s.PlaceTriggers(*b);
    // Kept because the solver overwrites the velocity during the step.
    b->stepStartVelocity = b->rb->getLinearVelocity();
  }
  // Zero substeps makes Bullet take exactly one step of the given length and hold no time back.
  s.world->stepSimulation(s.settings.fixedStep, 0, s.settings.fixedStep);
  s.DispatchEvents();
  // The event dispatch is inside both timings, so slow callbacks show up as step time.
  s.stepMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  s.stepCpuMs = ThreadCpuMs() - cpuStart;
}

// Awake and sleeping counts cover dynamic bodies alone, while bodies counts static and kinematic
// ones too, so the two need not add up to it.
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

// Ids in order of creation, which PhysicsTestWorld::Hash needs: the same poses in another order
// would give another hash.
std::vector<BodyId> PhysicsWorld::Bodies() const {
  std::vector<BodyId> ids;
  ids.reserve(m_impl->order.size());
  for (const Body* b : m_impl->order) ids.push_back(b->id);
  return ids;
}

// Returns a copy, so a caller's list is not changed by a later step. A body may be listed more
// than once, and CoinsSunk removes duplicates for that reason.
std::vector<std::pair<BodyId, float>> PhysicsWorld::DynamicPenetrations() const {
  return m_impl->penetrations;
}

}  // namespace engine
