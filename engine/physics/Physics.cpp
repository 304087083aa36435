// The physics module: one PhysicsWorld stepped by the engine, components bound to its bodies.
//
// Sections: module state and the step; Rigidbody; colliders; scene-file properties.
#include "engine/physics/Physics.h"

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <unordered_map>

namespace engine {
namespace {

// State shared by the step, the callbacks and the components. The component pointers are not
// owned: EnsureBody and Attach enter them, OnDisable and Detach take them out, and a component
// that died without doing so would leave a dangling pointer for the next step.
struct Module {
  std::unique_ptr<PhysicsWorld> world;
  Engine* engine = nullptr;
  SystemId system = 0;
  std::vector<Rigidbody*> rigidbodies;
  std::vector<Collider*> fixedColliders;  // colliders with a static body of their own
  std::unordered_map<ColliderId, Collider*> colliders;
  // Pose each body had after the last step, to tell a transform moved by game code from one moved by us.
  std::unordered_map<BodyId, std::pair<glm::vec3, glm::quat>> synced;
};

Module& M() {
  static Module module;
  return module;
}

// Makes a world with default settings if none exists yet, so this can be called before Install.
PhysicsWorld& W() {
  Module& m = M();
  if (!m.world) m.world = std::make_unique<PhysicsWorld>();
  return *m.world;
}

// Components may be added or disabled by the hooks they receive: call only those live beforehand.
template <class F>
void Deliver(GameObject& object, F&& hook) {
  std::vector<Component*> targets;
  for (const auto& c : object.Components())
    if (c->IsActiveAndEnabled()) targets.push_back(c.get());
  // The second check skips a component that an earlier hook has just disabled. The pointers are
  // raw, so hooks must not free components of this object before the loop ends.
  for (Component* c : targets)
    if (c->IsActiveAndEnabled()) hook(*c);
}

// Compares exactly, without a tolerance, because synced holds the very values the transform gave
// back; any difference therefore means that something else has moved it. A body with no record
// counts as moved.
bool Moved(BodyId body, const glm::vec3& p, const glm::quat& q) {
  auto it = M().synced.find(body);
  return it == M().synced.end() || it->second.first != p || it->second.second != q;
}

// With before set, copies transforms into the world; otherwise copies the simulated poses out.
// Both directions record the pose in synced, which is what stops the module from taking its own
// writes for moves by game code.
void SyncBodies(bool before) {
  Module& m = M();
  PhysicsWorld& w = *m.world;
  if (before) {
    for (Rigidbody* rb : m.rigidbodies) {
      const BodyId b = rb->Body();
      Transform& t = rb->transform();
      const glm::vec3 p = t.Position();
      const glm::quat q = t.Rotation();
      // The layer is passed on before the check for movement, so a layer change reaches the world
      // even when the object stands still.
      w.SetLayer(b, rb->gameObject().Layer());
      if (!Moved(b, p, q)) continue;
      if (rb->isKinematic)
        w.MoveKinematic(b, p, q);
      else
        w.SetPose(b, p, q);
      m.synced[b] = {p, q};
    }
    for (Collider* c : m.fixedColliders) {
      const BodyId b = c->Body();
      Transform& t = c->transform();
      const glm::vec3 p = t.Position();
      const glm::quat q = t.Rotation();
      w.SetLayer(b, c->gameObject().Layer());
      if (!Moved(b, p, q)) continue;
      w.SetPose(b, p, q);
      m.synced[b] = {p, q};
    }
    return;
  }
  for (Rigidbody* rb : m.rigidbodies) {
    const BodyId b = rb->Body();
    // A kinematic body takes its pose from the transform, so there is nothing to copy back. A
    // sleeping body's transform is left as it is.
    if (rb->isKinematic || w.IsSleeping(b)) continue;
    const glm::vec3 p = w.Position(b);
    const glm::quat q = w.Rotation(b);
    rb->transform().SetPositionAndRotation(p, q);
    // Read back what the transform holds, so rounding in it does not look like a teleport next step.
    m.synced[b] = {rb->transform().Position(), rb->transform().Rotation()};
  }
}

// Gives both objects the same contact, each seen from its own side: B gets the normal and the
// relative velocity reversed. The hooks of A run first, so they can disable a component of B
// before its turn.
void OnContact(const ContactEvent& e) {
  GameObject* a = Physics::ObjectOf(e.a);
  GameObject* b = Physics::ObjectOf(e.b);
  if (!a || !b) return;
  const Contact forA{b, e.points, e.normal, e.relativeVelocity};
  const Contact forB{a, e.points, -e.normal, -e.relativeVelocity};
  Deliver(*a, [&](Component& c) { c.OnContactBegin(forA); });
  Deliver(*b, [&](Component& c) { c.OnContactBegin(forB); });
}

// Reports the zone as the trigger collider's own object, which may be a child of the object that
// holds the body. The event is dropped if that collider is no longer registered.
void OnTrigger(const TriggerEvent& e, bool enter) {
  auto it = M().colliders.find(e.trigger);
  if (it == M().colliders.end()) return;
  GameObject& zone = it->second->gameObject();
  GameObject* other = Physics::ObjectOf(e.other);
  // Prefers the object of the collider that was touched; if that collider is unknown or already
  // detached, the body's object stands in.
  if (e.otherCollider != kNoCollider)
    if (auto oc = M().colliders.find(e.otherCollider); oc != M().colliders.end())
      other = &oc->second->gameObject();
  if (!other) return;
  Deliver(zone, [&](Component& c) { enter ? c.OnTriggerEnter(*other) : c.OnTriggerExit(*other); });
  Deliver(*other, [&](Component& c) { enter ? c.OnTriggerEnter(zone) : c.OnTriggerExit(zone); });
}

// Takes three numbers or nothing: [1, 2] and [1, "a", 3] both give the whole fallback, never a mix
// of the two.
glm::vec3 Vec3(const nlohmann::json& j, const glm::vec3& fallback) {
  if (!j.is_array() || j.size() != 3) return fallback;
  for (const auto& v : j)
    if (!v.is_number()) return fallback;
  return {j[0].get<float>(), j[1].get<float>(), j[2].get<float>()};
}

// A missing key gives the fallback silently, while a value that cannot be converted gives it with
// a warning. One bad entry in a list rejects the entire list.
template <class T>
T Value(const nlohmann::json& p, const char* key, T fallback, const LoadContext& context) {
  auto it = p.find(key);
  if (it == p.end()) return fallback;
  try {
    return it->template get<T>();
  } catch (const nlohmann::json::exception&) {
    LogWarning(std::string("physics: bad \"") + key + "\" in " + context.Source());
    return fallback;
  }
}

std::vector<glm::vec3> Points(const nlohmann::json& p, const LoadContext& context) {
  std::vector<glm::vec3> out;
  auto it = p.find("points");
  if (it == p.end()) return out;
  if (!it->is_array()) {
    LogWarning("physics: \"points\" is not a list in " + context.Source());
    return out;
  }
  // A malformed point becomes the origin instead of being left out, so that mesh indices after it
  // still refer to the intended points.
  for (const auto& v : *it) out.push_back(Vec3(v, glm::vec3(0.0f)));
  return out;
}

}  // namespace

// ---- Module

void Physics::Install(Engine& engine, const PhysicsSettings& settings) {
  Module& m = M();
  // Without this, installing again on the same engine would step the world twice in each fixed
  // step.
  if (m.engine == &engine && m.system) engine.RemoveSystem(m.system);
  m.rigidbodies.clear();
  m.fixedColliders.clear();
  m.colliders.clear();
  m.synced.clear();
  m.world = std::make_unique<PhysicsWorld>(settings);
  m.engine = &engine;
  m.world->SetContactBeginCallback(OnContact);
  m.world->SetTriggerEnterCallback([](const TriggerEvent& e) { OnTrigger(e, true); });
  m.world->SetTriggerExitCallback([](const TriggerEvent& e) { OnTrigger(e, false); });
  m.system = engine.AddSystem(SystemPhase::FixedStep, [](float) {
    SyncBodies(true);
    M().world->Step();
    SyncBodies(false);
  });
  ComponentRegistry::Register<Rigidbody>("Rigidbody");
  ComponentRegistry::Register<BoxCollider>("BoxCollider");
  ComponentRegistry::Register<CylinderCollider>("CylinderCollider");
  ComponentRegistry::Register<ConvexCollider>("ConvexCollider");
  ComponentRegistry::Register<MeshCollider>("MeshCollider");
}

PhysicsWorld& Physics::World() {
  return W();
}

void Physics::SetLayerCollision(int layerA, int layerB, bool collide) {
  W().SetLayerCollision(layerA, layerB, collide);
}

GameObject* Physics::ObjectOf(BodyId body) {
  // The cast holds because EnsureBody and Attach both store a GameObject pointer as user data. A
  // body created directly on the world must store the same type or null.
  return static_cast<GameObject*>(W().UserData(body));
}

// ---- Rigidbody

void Rigidbody::EnsureBody() {
  if (m_body != kNoBody) return;
  BodyDesc d;
  d.type = isKinematic ? BodyType::Kinematic : BodyType::Dynamic;
  d.position = transform().Position();
  d.rotation = transform().Rotation();
  d.mass = mass;
  d.drag = drag;
  d.angularDrag = angularDrag;
  d.useGravity = useGravity;
  d.layer = gameObject().Layer();
  d.userData = &gameObject();
  m_body = W().CreateBody(d);
  M().rigidbodies.push_back(this);
  // Recording the starting pose keeps the next step from treating the new body as moved.
  M().synced[m_body] = {d.position, d.rotation};
  // Colliders that came first made static bodies of their own; they belong to this body now.
  for (Collider* c : gameObject().GetComponentsInChildren<Collider>()) {
    if (!c->IsActiveAndEnabled() || c->m_rigidbody == this) continue;
    // A collider under a nested Rigidbody belongs to that nearer one and is left alone.
    if (c->gameObject().GetComponentInParent<Rigidbody>() != this) continue;
    c->Detach();
    // Attach calls EnsureBody again, which returns early because m_body is already set. Setting it
    // after this loop would create body upon body.
    c->Attach();
  }
}

void Rigidbody::OnEnable() {
  EnsureBody();
}

void Rigidbody::OnDisable() {
  if (m_body == kNoBody) return;
  // Collected first, because Detach erases from the map being walked.
  std::vector<Collider*> bound;
  for (const auto& [id, c] : M().colliders)
    if (c->m_rigidbody == this) bound.push_back(c);
  // The colliders have to go before the body they sit on is destroyed.
  for (Collider* c : bound) c->Detach();
  W().DestroyBody(m_body);
  M().synced.erase(m_body);
  std::erase(M().rigidbodies, this);
  m_body = kNoBody;
  for (Collider* c : bound)
    if (c->IsActiveAndEnabled()) c->Attach();  // back to static bodies of their own
}

void Rigidbody::SetKinematic(bool kinematic) {
  // The field and the body's type must change together, since SyncBodies reads the field to decide
  // which way poses are copied.
  isKinematic = kinematic;
  W().SetType(m_body, kinematic ? BodyType::Kinematic : BodyType::Dynamic);
}
void Rigidbody::SetDrag(float value) {
  drag = value;
  W().SetDrag(m_body, value);
}
void Rigidbody::SetAngularDrag(float value) {
  angularDrag = value;
  W().SetAngularDrag(m_body, value);
}
void Rigidbody::SetMass(float value) {
  // The field is kept as well as passed on, because EnsureBody builds the next body from it after
  // a disable and enable.
  mass = value;
  W().SetMass(m_body, value);
}
void Rigidbody::SetUseGravity(bool value) {
  useGravity = value;
  W().SetUseGravity(m_body, value);
}
glm::vec3 Rigidbody::Velocity() const {
  return W().LinearVelocity(m_body);
}
void Rigidbody::SetVelocity(const glm::vec3& v) {
  W().SetLinearVelocity(m_body, v);
}
glm::vec3 Rigidbody::AngularVelocity() const {
  return W().AngularVelocity(m_body);
}
void Rigidbody::SetAngularVelocity(const glm::vec3& w) {
  W().SetAngularVelocity(m_body, w);
}
glm::vec3 Rigidbody::Position() const {
  return W().Position(m_body);
}
glm::quat Rigidbody::Rotation() const {
  return W().Rotation(m_body);
}
void Rigidbody::AddForce(const glm::vec3& force, ForceMode mode) {
  W().AddForce(m_body, force, mode);
}
void Rigidbody::AddForceAtPosition(const glm::vec3& force, const glm::vec3& point, ForceMode mode) {
  W().AddForceAtPosition(m_body, force, point, mode);
}
void Rigidbody::AddTorque(const glm::vec3& torque, ForceMode mode) {
  W().AddTorque(m_body, torque, mode);
}
bool Rigidbody::IsSleeping() const {
  return W().IsSleeping(m_body);
}
void Rigidbody::Sleep() {
  W().Sleep(m_body);
}
void Rigidbody::WakeUp() {
  W().WakeUp(m_body);
}

// Fills in the fields only; they reach the world when EnsureBody creates the body. Each current
// value serves as the fallback, so absent keys change nothing.
void Rigidbody::Load(const nlohmann::json& p, const LoadContext& context) {
  mass = Value(p, "mass", mass, context);
  drag = Value(p, "drag", drag, context);
  angularDrag = Value(p, "angularDrag", angularDrag, context);
  useGravity = Value(p, "useGravity", useGravity, context);
  isKinematic = Value(p, "isKinematic", isKinematic, context);
}

// ---- Colliders

void Collider::Attach() {
  if (m_collider != kNoCollider) return;
  Rigidbody* rb = gameObject().GetComponentInParent<Rigidbody>();
  if (rb && !rb->IsActiveAndEnabled()) rb = nullptr;
  Transform& t = transform();
  // A mirrored object has negative scale, which would otherwise give negative sizes. The step
  // follows position and rotation but not scale, so a later change of scale shows only after the
  // next Attach.
  const glm::vec3 scale = glm::abs(t.LossyScale());
  ColliderDesc d = Describe(scale);
  d.isTrigger = isTrigger;
  d.center = center * scale;
  if (rb) {
    rb->EnsureBody();
    if (m_collider != kNoCollider) return;  // the body's creation attached this collider already
    m_body = rb->m_body;
    m_rigidbody = rb;
    m_ownsBody = false;
    if (&rb->gameObject() != &gameObject()) {
      // A collider on a child sits where the child is, in the body's frame.
      const glm::quat inv = glm::inverse(rb->transform().Rotation());
      d.rotation = inv * t.Rotation();
      // Needs d.rotation from the line above. With nothing turned, a body at (5, 0, 0), a child at
      // (5, 0, 2) and a scaled centre of (0, 1, 0) give (0, 1, 2) in the body's frame.
      d.center = inv * (t.Position() - rb->transform().Position()) + d.rotation * d.center;
    }
  } else {
    BodyDesc b;
    b.type = BodyType::Static;
    b.position = t.Position();
    b.rotation = t.Rotation();
    b.layer = gameObject().Layer();
    b.userData = &gameObject();
    m_body = W().CreateBody(b);
    m_ownsBody = true;
    m_rigidbody = nullptr;
    M().fixedColliders.push_back(this);
    M().synced[m_body] = {b.position, b.rotation};
  }
  m_collider = W().AddCollider(m_body, d);
  // OnTrigger finds the collider's object through this entry, and Rigidbody::OnDisable finds the
  // colliders bound to it.
  M().colliders[m_collider] = this;
}

void Collider::Detach() {
  // Makes a repeated call harmless, as OnDisable and OnDestroy both end up here.
  if (m_collider == kNoCollider) return;
  W().RemoveCollider(m_collider);
  M().colliders.erase(m_collider);
  // A body shared with a Rigidbody is left for that component to destroy.
  if (m_ownsBody) {
    W().DestroyBody(m_body);
    M().synced.erase(m_body);
    std::erase(M().fixedColliders, this);
  }
  m_collider = kNoCollider;
  m_body = kNoBody;
  m_ownsBody = false;
  m_rigidbody = nullptr;
}

// Attaches afresh so that Describe runs again with the new values. The collider's id may change,
// so an id kept elsewhere must be read again. On a collider that is not live the values simply
// wait for the next Attach.
void Collider::Rebuild() {
  if (m_collider == kNoCollider) return;
  Detach();
  Attach();
}

void Collider::OnEnable() {
  Attach();
}
void Collider::OnDisable() {
  Detach();
}
void Collider::OnDestroy() {
  Detach();
}

void Collider::SetTrigger(bool trigger) {
  isTrigger = trigger;
  // Switched in place without a Rebuild, so the collider keeps its id.
  W().SetColliderTrigger(m_collider, trigger);
}
void Collider::SetCenter(const glm::vec3& c) {
  center = c;
  Rebuild();
}
Aabb Collider::Bounds() const {
  // Reads the id as a truth value, which relies on kNoCollider being zero.
  return m_collider ? W().ColliderBounds(m_collider) : Aabb{};
}
bool Collider::Raycast(const glm::vec3& origin, const glm::vec3& direction, RayHit* hit) const {
  return m_collider && W().RayCast(m_collider, origin, direction, hit);
}

void Collider::Load(const nlohmann::json& p, const LoadContext& context) {
  isTrigger = Value(p, "isTrigger", isTrigger, context);
  if (auto it = p.find("center"); it != p.end()) center = Vec3(*it, center);
}

void BoxCollider::SetSize(const glm::vec3& s) {
  size = s;
  Rebuild();
}
void BoxCollider::Load(const nlohmann::json& p, const LoadContext& context) {
  Collider::Load(p, context);
  if (auto it = p.find("size"); it != p.end()) size = Vec3(*it, size);
}
ColliderDesc BoxCollider::Describe(const glm::vec3& scale) const {
  ColliderDesc d;
  d.shape = ColliderDesc::Shape::Box;
  // A size of 2 at scale 3 gives a half extent of 0.5·2·3 = 3; a negative size counts as positive.
  d.halfExtents = 0.5f * glm::abs(size) * scale;
  return d;
}

void CylinderCollider::SetShape(float newRadius, float newHeight) {
  radius = newRadius;
  height = newHeight;
  Rebuild();
}
void CylinderCollider::Load(const nlohmann::json& p, const LoadContext& context) {
  Collider::Load(p, context);
  radius = Value(p, "radius", radius, context);
  height = Value(p, "height", height, context);
}
ColliderDesc CylinderCollider::Describe(const glm::vec3& scale) const {
  ColliderDesc d;
  d.shape = ColliderDesc::Shape::Cylinder;
  // The shape must stay round, so the wider of the two scales wins: radius 0.5 at scale (2, 1, 3)
  // becomes 1.5.
  d.radius = std::abs(radius) * std::max(scale.x, scale.z);
  d.height = std::abs(height) * scale.y;
  return d;
}

void ConvexCollider::SetPoints(std::vector<glm::vec3> p) {
  points = std::move(p);
  Rebuild();
}
void ConvexCollider::Load(const nlohmann::json& p, const LoadContext& context) {
  Collider::Load(p, context);
  points = Points(p, context);
}
ColliderDesc ConvexCollider::Describe(const glm::vec3& scale) const {
  ColliderDesc d;
  d.shape = ColliderDesc::Shape::Convex;
  // Scale is baked into the points here, as the body itself carries only position and rotation.
  for (const glm::vec3& v : points) d.points.push_back(v * scale);
  return d;
}

void MeshCollider::SetMesh(std::vector<glm::vec3> p, std::vector<std::uint32_t> i) {
  // Both lists are replaced before the single Rebuild, so Describe never pairs new points with old
  // indices.
  points = std::move(p);
  indices = std::move(i);
  Rebuild();
}
void MeshCollider::Load(const nlohmann::json& p, const LoadContext& context) {
  Collider::Load(p, context);
  points = Points(p, context);
  // Unlike the simple properties, a missing or bad list leaves the indices empty instead of
  // keeping the earlier ones.
  indices = Value(p, "indices", std::vector<std::uint32_t>{}, context);
}
ColliderDesc MeshCollider::Describe(const glm::vec3& scale) const {
  ColliderDesc d;
  d.shape = ColliderDesc::Shape::Mesh;
  for (const glm::vec3& v : points) d.points.push_back(v * scale);
  d.indices = indices;
  return d;
}

}  // namespace engine
