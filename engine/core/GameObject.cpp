/*
 * Implements the scene tree and the lifetime of what hangs in it. World owns the GameObjects, each
 * GameObject owns its components, and World also keeps a flat list of raw component pointers;
 * slots stored in the objects and components index those lists. Changes to activity or parenting
 * pass through RefreshActive, which settles the flags of a subtree and then has RefreshComponent
 * run the hooks. Destroy only queues: FlushDestroyed later empties the queue, so pointers stay
 * usable until then. Transforms cache their world matrix and rebuild it on demand after MarkDirty.
 */
#include "engine/core/GameObject.h"

#include "engine/core/Engine.h"
#include "engine/core/Internal.h"
#include "engine/core/Log.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/matrix_decompose.hpp>

#include <algorithm>
#include <nlohmann/json.hpp>

namespace engine {

// ---- Object

Object::Object() : m_token(std::make_shared<detail::LifeToken>(detail::LifeToken{this})) {}
Object::~Object() {
  // Handles share this token and may outlive the object; clearing the pointer is what makes their
  // Get() return null.
  m_token->object = nullptr;
}
void Object::Destroy(Object& object) {
  World::Get().RequestDestroy(object);
}
void Object::Destroy(Object& object, float delaySeconds) {
  if (delaySeconds <= 0) return Destroy(object);
  // A handle, not a pointer, because the object may be destroyed before its time comes. A delay of
  // 2 requested at game time 10 is due at 12.
  World::Get().delayedDestroy.push_back({Handle<Object>(object), Time::GameTime() + delaySeconds});
}

// ---- Transform

Transform& Transform::Root() {
  Transform* t = this;
  while (t->m_parent) t = t->m_parent;
  return *t;
}

// The walk does not stop at a node that is already dirty: hasChanged is cleared from outside,
// independently of m_worldDirty, so descendants may need it set again.
void Transform::MarkDirty() {
  hasChanged = true;
  m_worldDirty = true;
  for (Transform* c : m_children) c->MarkDirty();
}

const glm::mat4& Transform::LocalToWorld() const {
  if (m_worldDirty) {
    // Scale applies first, then rotation, then translation. Swapping the factors would make the
    // rotation or scale act on the offset as well.
    glm::mat4 local = glm::translate(glm::mat4(1.0f), m_localPosition) * glm::mat4_cast(m_localRotation) *
                      glm::scale(glm::mat4(1.0f), m_localScale);
    // The recursive call rebuilds any dirty ancestors first, so only the stale part of the chain
    // is recomputed.
    m_world = m_parent ? m_parent->LocalToWorld() * local : local;
    m_worldDirty = false;
  }
  return m_world;
}

glm::mat4 Transform::WorldToLocal() const {
  return glm::inverse(LocalToWorld());
}

void Transform::SetLocalPosition(const glm::vec3& p) {
  m_localPosition = p;
  MarkDirty();
}
void Transform::SetLocalRotation(const glm::quat& r) {
  // mat4_cast expects a unit quaternion; any other length would distort the matrix.
  m_localRotation = glm::normalize(r);
  MarkDirty();
}
void Transform::SetLocalScale(const glm::vec3& s) {
  m_localScale = s;
  MarkDirty();
}
glm::vec3 Transform::LocalEulerAngles() const {
  // Derived from the quaternion, so the angles read back can differ from those set while
  // describing the same rotation.
  return glm::degrees(glm::eulerAngles(m_localRotation));
}
void Transform::SetLocalEulerAngles(const glm::vec3& degrees) {
  SetLocalRotation(glm::quat(glm::radians(degrees)));
}

glm::vec3 Transform::Position() const {
  // glm matrices are column-major; column 3 holds the translation.
  return glm::vec3(LocalToWorld()[3]);
}
glm::quat Transform::Rotation() const {
  // Multiplies rotations up the chain instead of extracting them from the matrix, so scale cannot
  // skew the result. Normalizing keeps rounding errors from building up.
  return m_parent ? glm::normalize(m_parent->Rotation() * m_localRotation) : m_localRotation;
}
glm::vec3 Transform::LossyScale() const {
  // Per-axis product up the chain that ignores rotations in between: a parent of (2,1,1) and a
  // child of (3,1,1) give (6,1,1). With rotated, unevenly scaled parents it only approximates the
  // matrix.
  return m_parent ? m_parent->LossyScale() * m_localScale : m_localScale;
}
void Transform::SetPosition(const glm::vec3& p) {
  // Converts into the parent's space: under an unrotated, unscaled parent at (10,0,0), world
  // (12,0,0) is stored as local (2,0,0).
  SetLocalPosition(m_parent ? glm::vec3(m_parent->WorldToLocal() * glm::vec4(p, 1.0f)) : p);
}
void Transform::SetRotation(const glm::quat& r) {
  // World rotation is parent * local, so the local part is inverse(parent) * world, in that order.
  SetLocalRotation(m_parent ? glm::inverse(m_parent->Rotation()) * r : r);
}
glm::vec3 Transform::EulerAngles() const {
  return glm::degrees(glm::eulerAngles(Rotation()));
}
void Transform::SetEulerAngles(const glm::vec3& degrees) {
  SetRotation(glm::quat(glm::radians(degrees)));
}
void Transform::SetPositionAndRotation(const glm::vec3& p, const glm::quat& r) {
  SetPosition(p);
  SetRotation(r);
}

glm::vec3 Transform::TransformPoint(const glm::vec3& p) const {
  return glm::vec3(LocalToWorld() * glm::vec4(p, 1));
}
glm::vec3 Transform::InverseTransformPoint(const glm::vec3& p) const {
  return glm::vec3(WorldToLocal() * glm::vec4(p, 1));
}
glm::vec3 Transform::TransformDirection(const glm::vec3& d) const {
  // Rotation only, so the vector keeps its length whatever the scale; TransformPoint applies the
  // full matrix.
  return Rotation() * d;
}
glm::vec3 Transform::Forward() const {
  return Rotation() * glm::vec3(0, 0, 1);
}
glm::vec3 Transform::Up() const {
  return Rotation() * glm::vec3(0, 1, 0);
}
glm::vec3 Transform::Right() const {
  return Rotation() * glm::vec3(1, 0, 0);
}

void Transform::Translate(const glm::vec3& delta, bool inWorldSpace) {
  // A local delta is turned but not scaled: (0,0,2) moves two world units along Forward() even
  // below a scaled parent.
  SetPosition(Position() + (inWorldSpace ? delta : TransformDirection(delta)));
}
void Transform::Rotate(const glm::vec3& eulerDegrees, bool inWorldSpace) {
  glm::quat q(glm::radians(eulerDegrees));
  // Multiplying on the left turns about the world axes, on the right about the object's own axes.
  if (inWorldSpace)
    SetRotation(q * Rotation());
  else
    SetLocalRotation(m_localRotation * q);
}

// Starts at this transform, so it counts as its own child. SetParent relies on that to refuse
// parenting to itself.
bool Transform::IsChildOf(const Transform& ancestor) const {
  for (const Transform* t = this; t; t = t->m_parent)
    if (t == &ancestor) return true;
  return false;
}

int Transform::SiblingIndex() const {
  if (m_parent) {
    auto& list = m_parent->m_children;
    return static_cast<int>(std::find(list.begin(), list.end(), this) - list.begin());
  }
  Scene* scene = World::Get().SceneOf(*m_owner);
  // Zero also stands for a root that is in no scene.
  if (!scene) return 0;
  auto& roots = scene->m_roots;
  return static_cast<int>(std::find(roots.begin(), roots.end(), m_owner) - roots.begin());
}

void Transform::SetSiblingIndex(int index) {
  if (!m_parent) {
    auto& roots = World::Get().SceneOf(*m_owner)->m_roots;
    roots.erase(std::find(roots.begin(), roots.end(), m_owner));
    index = std::clamp(index, 0, static_cast<int>(roots.size()));
    roots.insert(roots.begin() + index, m_owner);
    return;
  }
  auto& list = m_parent->m_children;
  list.erase(std::find(list.begin(), list.end(), this));
  // The index refers to the list after removal, so its size is a valid position meaning last.
  // Moving A to 2 in A,B,C leaves B,C and then gives B,C,A.
  index = std::clamp(index, 0, static_cast<int>(list.size()));
  list.insert(list.begin() + index, this);
}
void Transform::SetAsLastSibling() {
  // Far beyond any real list; SetSiblingIndex clamps it to the end.
  SetSiblingIndex(1 << 30);
}
void Transform::SetAsFirstSibling() {
  SetSiblingIndex(0);
}

// An empty path yields this transform, and empty parts are skipped, so "/a//b" equals "a/b". The
// first child with a matching name is taken at each level without backtracking: if two children
// are called "a" and only the second has a "b", "a/b" is null.
Transform* Transform::Find(std::string_view path) const {
  const Transform* t = this;
  while (!path.empty()) {
    std::size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (part.empty()) continue;
    const Transform* next = nullptr;
    for (Transform* c : t->m_children)
      if (c->m_owner->Name() == part) {
        next = c;
        break;
      }
    if (!next) return nullptr;
    t = next;
  }
  return const_cast<Transform*>(t);
}

void Transform::SetParent(Transform* parent, bool worldPositionStays) {
  if (parent == m_parent) return;
  // DestroyNow works from a list of the subtree gathered beforehand. A transform moved in during
  // its hooks would be missing from that list and keep a pointer to a freed parent.
  if (m_owner->m_tearingDown || (parent && parent->m_owner->m_tearingDown)) {
    LogError("[Transform] SetParent: " + m_owner->Name() + " or its new parent is being destroyed");
    return;
  }
  // A cycle would make every walk up the parents, such as Root(), run forever.
  if (parent && parent->IsChildOf(*this)) {
    LogError("[Transform] SetParent: " + m_owner->Name() + " cannot become a child of its own descendant");
    return;
  }
  World& world = World::Get();
  // The world pose and the scene both depend on the current ancestors, so they are read before the
  // links change.
  glm::vec3 pos = Position();
  glm::quat rot = Rotation();
  glm::vec3 scale = LossyScale();
  Scene* scene = world.SceneOf(*m_owner);
  if (m_parent) {
    auto& list = m_parent->m_children;
    list.erase(std::find(list.begin(), list.end(), this));
  } else {
    world.SetRootScene(*m_owner, nullptr);
  }
  m_parent = parent;
  // A transform that becomes a root stays in the scene its former root belonged to; the active
  // scene is only the fallback.
  if (parent)
    parent->m_children.push_back(this);
  else
    world.SetRootScene(*m_owner, scene ? scene : world.activeScene);
  if (worldPositionStays) {
    // Dividing undoes the new parent's share: world scale 6 under a parent scale of 2 becomes
    // local 3. An axis where the parent is zero takes the world scale to avoid the division.
    glm::vec3 parentScale = parent ? parent->LossyScale() : glm::vec3(1.0f);
    m_localScale = glm::vec3(parentScale.x != 0 ? scale.x / parentScale.x : scale.x,
                             parentScale.y != 0 ? scale.y / parentScale.y : scale.y,
                             parentScale.z != 0 ? scale.z / parentScale.z : scale.z);
    SetRotation(rot);
    SetPosition(pos);
  }
  // Needed when local values are kept: no setter ran, yet the cached matrix still reflects the old
  // parent.
  MarkDirty();
  // Comes last because it may run hooks, which must see the finished links and pose.
  world.RefreshActive(*m_owner);
}

// ---- Component

void Component::SetEnabled(bool enabled) {
  if (m_enabled == enabled) return;
  m_enabled = enabled;
  World::Get().RefreshComponent(*this);
}

void Component::Load(const nlohmann::json&, const LoadContext&) {}

RoutineId Component::StartRoutine(Routine routine) {
  return detail::StartRoutine(*this, std::move(routine));
}
void Component::StopRoutine(RoutineId routine) {
  // The qualifier matters: a plain StopRoutine would find this member and recurse.
  engine::StopRoutine(routine);
}
void Component::StopAllRoutines() {
  detail::StopRoutinesOf(*this);
}

// ---- GameObject

GameObject::GameObject(std::string name) : m_name(std::move(name)) {}
GameObject::~GameObject() = default;

GameObject& GameObject::Create(std::string name, Transform* parent) {
  return World::Get().CreateObject(std::move(name), parent);
}

void GameObject::SetActive(bool active) {
  // Below an inactive parent the flag still changes, but RefreshActive then finds nothing to
  // switch and runs no hooks.
  if (m_activeSelf == active) return;
  m_activeSelf = active;
  World::Get().RefreshActive(*this);
}

void GameObject::Attach(std::unique_ptr<Component> component) {
  World::Get().AttachComponent(*this, std::move(component));
}

Component* GameObject::AddComponent(std::string_view typeName) {
  auto component = ComponentRegistry::Create(typeName);
  if (!component) {
    LogError("[GameObject] unknown component type \"" + std::string(typeName) + "\" on " + m_name);
    return nullptr;
  }
  // Taken before ownership moves away. Awake and OnEnable may already have run when Attach
  // returns.
  Component* raw = component.get();
  Attach(std::move(component));
  return raw;
}

void GameObject::SendTriggerEnter(GameObject& other) {
  // ForLive takes handles of the live components first and rechecks each before its call, so one
  // disabled by an earlier hook is skipped.
  ForLive([&](Component& c) { c.OnTriggerEnter(other); });
}
void GameObject::SendTriggerExit(GameObject& other) {
  ForLive([&](Component& c) { c.OnTriggerExit(other); });
}
void GameObject::SendContactBegin(const Contact& contact) {
  ForLive([&](Component& c) { c.OnContactBegin(contact); });
}

RoutineId GameObject::StartRoutine(Routine routine) {
  auto* host = GetComponent<RoutineHost>();
  if (!host) host = &AddComponent<RoutineHost>();
  return host->StartRoutine(std::move(routine));
}

void GameObject::StopAllRoutines() {
  if (m_routineCount > 0) detail::StopRoutinesOf(*this);
}

Scene* GameObject::GetScene() const {
  return World::Get().SceneOf(*this);
}

GameObject* GameObject::Find(std::string_view name) {
  World& world = World::Get();
  GameObject* found = nullptr;
  // Walk passes on the visitor's false, so a false result below means the object was found. Scenes
  // are searched before persistent objects, and inactive branches are skipped.
  auto visit = [&](const GameObject& go) {
    if (go.m_name == name && !go.IsDestroying()) found = const_cast<GameObject*>(&go);
    return found == nullptr;
  };
  for (auto& scene : world.scenes)
    for (GameObject* root : scene->m_roots)
      if (!root->Walk(false, visit)) return found;
  for (GameObject* root : world.persistent.m_roots)
    if (!root->Walk(false, visit)) return found;
  return nullptr;
}

GameObject* GameObject::FindWithTag(std::string_view tag) {
  // Follows the order of the object list, which DestroyNow reshuffles, so with several matches the
  // one returned can change.
  for (auto& go : World::Get().objects)
    if (go->m_activeInHierarchy && go->m_tag == tag && !go->IsDestroying()) return go.get();
  return nullptr;
}

void GameObject::DontDestroyOnLoad(GameObject& object) {
  Transform& root = object.transform().Root();
  if (&root != &object.transform())
    LogWarning("[GameObject] DontDestroyOnLoad on a child keeps its root " + root.gameObject().Name());
  World::Get().SetRootScene(root.gameObject(), &World::Get().persistent);
}

int GameObject::LayerFromName(std::string_view name) {
  auto& layers = World::Get().layers;
  for (std::size_t i = 0; i < layers.size(); ++i)
    if (layers[i] == name) return static_cast<int>(i);
  // Valid numbers are 0 to 31. Once all are taken a new name is not stored and gets 0.
  if (layers.size() >= 32) {
    LogError("[GameObject] too many layers; \"" + std::string(name) + "\" uses Default");
    return 0;
  }
  layers.emplace_back(name);
  return static_cast<int>(layers.size() - 1);
}

const std::string& GameObject::LayerName(int layer) {
  static const std::string none;
  auto& layers = World::Get().layers;
  return layer >= 0 && layer < static_cast<int>(layers.size()) ? layers[layer] : none;
}

// ---- World

World::World() {
  persistent.m_name = "DontDestroyOnLoad";
}

World& World::Get() {
  static World world;
  return world;
}

Scene* World::SceneOf(const GameObject& go) const {
  // m_scene is set on roots only, so the answer comes from the topmost ancestor.
  const Transform* t = &go.m_transform;
  while (t->m_parent) t = t->m_parent;
  return t->m_owner->m_scene;
}

// A null scene just unlists the object. Otherwise it goes to the end of the root list, even when
// it was already in that scene. Pass roots only.
void World::SetRootScene(GameObject& go, Scene* scene) {
  if (go.m_scene) {
    auto& roots = go.m_scene->m_roots;
    roots.erase(std::remove(roots.begin(), roots.end(), &go), roots.end());
  }
  go.m_scene = scene;
  if (scene) scene->m_roots.push_back(&go);
}

GameObject& World::CreateObject(std::string name, Transform* parent) {
  if (parent && parent->m_owner->m_tearingDown) {
    LogError("[GameObject] " + name + " not created under " + parent->m_owner->Name() +
             ", which is being destroyed");
    parent = nullptr;
  }
  auto owned = std::unique_ptr<GameObject>(new GameObject(std::move(name)));
  GameObject& go = *owned;
  go.m_slot = objects.size();
  objects.push_back(std::move(owned));
  if (parent) {
    go.m_transform.m_parent = parent;
    parent->m_children.push_back(&go.m_transform);
    // Set directly instead of through RefreshActive: a new object has no components, so there are
    // no hooks to run.
    go.m_activeInHierarchy = parent->gameObject().m_activeInHierarchy;
  } else {
    if (!activeScene) SceneManager::CreateScene("Untitled");
    SetRootScene(go, activeScene);
  }
  return go;
}

void World::AttachComponent(GameObject& go, std::unique_ptr<Component> component) {
  Component& c = *component;
  // Owner, slot and ownership must be in place before RefreshComponent, whose hooks may use them.
  c.m_owner = &go;
  c.m_slot = components.size();
  components.push_back(&c);
  go.m_components.push_back(std::move(component));
  if (suspendHooks == 0) RefreshComponent(c);
}

void World::RefreshComponent(Component& c) {
  GameObject& go = *c.m_owner;
  if (c.m_destroyed) return;
  if (go.m_activeInHierarchy && !c.m_awoken) {
    // Set before the call so that a refresh triggered from inside Awake does not run it twice.
    // Awake does not depend on m_enabled.
    c.m_awoken = true;
    c.Awake();
  }
  // Worked out after Awake, which may have disabled the component or deactivated the object.
  bool live = c.m_enabled && go.m_activeInHierarchy && !c.m_destroyed;
  if (live == c.m_live) return;
  // Stored before the hook: if OnEnable calls SetEnabled(false), the nested refresh sees a live
  // component and runs OnDisable.
  c.m_live = live;
  if (live)
    c.OnEnable();
  else
    c.OnDisable();
}

// Parents precede their children in the result; RefreshActive and DestroyNow both depend on that.
void World::Collect(GameObject& go, std::vector<GameObject*>& out) {
  out.push_back(&go);
  for (Transform* child : go.m_transform.m_children) Collect(*child->m_owner, out);
}

void World::RefreshActive(GameObject& go) {
  std::vector<GameObject*> subtree;
  Collect(go, subtree);
  // New states first, then hooks, so a hook sees the whole subtree settled.
  std::vector<ObjectHandle> changed;
  for (GameObject* g : subtree) {
    Transform* parent = g->m_transform.m_parent;
    // The parent's flag is already up to date, since parents come first in the list.
    bool parentActive = !parent || parent->m_owner->m_activeInHierarchy;
    bool now = g->m_activeSelf && parentActive;
    if (now != g->m_activeInHierarchy) {
      g->m_activeInHierarchy = now;
      changed.emplace_back(g);
    }
  }
  if (suspendHooks > 0) return;
  // Only objects whose state flipped get here, and handles are used because a hook can run
  // arbitrary code.
  for (auto& h : changed) {
    GameObject* g = h.Get();
    if (!g) continue;
    if (!g->m_activeInHierarchy && g->m_routineCount > 0) detail::StopRoutinesOf(*g);
    // Index loop: hooks may add components.
    for (std::size_t i = 0; i < g->m_components.size(); ++i) RefreshComponent(*g->m_components[i]);
  }
}

void World::RequestDestroy(Object& object) {
  // Repeated requests are dropped, so an object is queued once. The flag shows through
  // IsDestroying() at once, though the object lives until the flush.
  if (object.m_destroying) return;
  object.m_destroying = true;
  pendingDestroy.push_back(&object);
}

void World::FlushDestroyed() {
  if (!delayedDestroy.empty()) {
    // The margin absorbs rounding: something due at 2.0 still goes when the clock reads
    // 1.9999999995.
    double now = Time::GameTime() + 1e-9;
    std::erase_if(delayedDestroy, [&](const DelayedDestroy& d) {
      Object* o = d.object.Get();
      if (o && d.at <= now) RequestDestroy(*o);
      return !o || d.at <= now;
    });
  }
  // Hooks may request further destruction. Swapping leaves an empty queue for those requests, and
  // the loop handles them within this same flush.
  while (!pendingDestroy.empty()) {
    std::vector<Object*> batch;
    batch.swap(pendingDestroy);
    // Pointers may die while the batch runs (a parent takes its children); check through tokens.
    std::vector<Handle<Object>> handles(batch.begin(), batch.end());
    for (auto& h : handles) {
      Object* o = h.Get();
      if (!o) continue;
      if (auto* go = dynamic_cast<GameObject*>(o)) {
        DestroyNow(*go);
      } else if (auto* c = dynamic_cast<Component*>(o)) {
        GameObject& owner = *c->m_owner;
        bool wasAwake = c->m_awoken;
        if (c->m_live) {
          c->m_live = false;
          c->OnDisable();
        }
        // Set before OnDestroy so that GetComponent no longer returns it and RefreshComponent
        // cannot revive it.
        c->m_destroyed = true;
        if (wasAwake) c->OnDestroy();
        detail::StopRoutinesOf(*c);
        // Nulled rather than erased, so the slots of other components stay right until
        // CompactComponents.
        components[c->m_slot] = nullptr;
        auto& list = owner.m_components;
        // Frees the component, so nothing after this may touch c.
        list.erase(std::find_if(list.begin(), list.end(), [&](auto& p) { return p.get() == c; }));
      }
    }
  }
  CompactComponents();
}

void World::DestroyNow(GameObject& root) {
  std::vector<GameObject*> subtree;
  Collect(root, subtree);
  // From here SetParent and CreateObject refuse to attach anything to these objects, which keeps
  // the gathered list complete.
  for (GameObject* g : subtree) g->m_destroying = g->m_tearingDown = true;
  for (GameObject* g : subtree) {
    for (auto& c : g->m_components) {
      if (c->m_destroyed) continue;
      if (c->m_live) {
        c->m_live = false;
        c->OnDisable();
      }
    }
  }
  // Starts only after the whole subtree has been disabled, so OnDestroy never runs beside a
  // sibling or child still waiting for that pass.
  for (GameObject* g : subtree) {
    for (std::size_t i = 0; i < g->m_components.size(); ++i) {
      Component& c = *g->m_components[i];
      if (c.m_destroyed) continue;
      c.m_destroyed = true;
      if (c.m_awoken) c.OnDestroy();
    }
  }
  // Detach the root, then free children before parents.
  Transform& t = root.m_transform;
  if (t.m_parent) {
    auto& list = t.m_parent->m_children;
    list.erase(std::remove(list.begin(), list.end(), &t), list.end());
    t.m_parent = nullptr;
  } else {
    SetRootScene(root, nullptr);
  }
  for (auto it = subtree.rbegin(); it != subtree.rend(); ++it) {
    GameObject* g = *it;
    for (auto& c : g->m_components) {
      detail::StopRoutinesOf(*c);
      components[c->m_slot] = nullptr;
    }
    if (g->m_routineCount > 0) detail::StopRoutinesOf(*g);
    // Copied because the move assignment below already frees g when it is not the last entry.
    std::size_t slot = g->m_slot;
    if (slot != objects.size() - 1) {
      // Fills the gap with the last object instead of shifting the rest: with five objects,
      // removing slot 1 moves the one from slot 4 there, and its slot must follow.
      objects[slot] = std::move(objects.back());
      objects[slot]->m_slot = slot;
    }
    objects.pop_back();  // frees g and its components
  }
}

void World::CompactComponents() {
  std::size_t out = 0;
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (!components[i]) continue;
    components[i]->m_slot = out;
    // out never passes i, so no unread entry is overwritten and the order is kept: [A, null, B]
    // becomes [A, B] with B in slot 1.
    components[out++] = components[i];
  }
  components.resize(out);
}

void World::DestroyAll() {
  // The queue holds raw pointers that would dangle once the objects below are freed.
  pendingDestroy.clear();
  delayedDestroy.clear();
  std::vector<GameObject*> roots;
  for (auto& scene : scenes) roots.insert(roots.end(), scene->m_roots.begin(), scene->m_roots.end());
  roots.insert(roots.end(), persistent.m_roots.begin(), persistent.m_roots.end());
  std::vector<ObjectHandle> handles(roots.begin(), roots.end());
  for (auto& h : handles)
    if (GameObject* g = h.Get()) DestroyNow(*g);
  // Objects created by OnDestroy hooks of the ones above.
  while (!objects.empty()) DestroyNow(objects.back()->transform().Root().gameObject());
  // OnDestroy hooks may have queued objects that are freed by now.
  pendingDestroy.clear();
  CompactComponents();
  // Scenes go after the objects, since detaching a root still edits its scene's list.
  scenes.clear();
  persistent.m_roots.clear();
  activeScene = nullptr;
}

}  // namespace engine
