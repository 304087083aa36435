// Scene objects: Object (liveness), Handle<T>, Transform, Component, GameObject, Contact.
//
// Ownership: every GameObject is owned by the engine's world; user code holds plain references for the
// current frame and Handle<T> across frames. Destroy() is deferred to the end of the frame; after that a
// handle reports the object gone.
//
// Component hooks, in the order the engine calls them:
//   Awake        once, when the object is first active in the hierarchy (at once if it already is)
//   OnEnable     each time the component becomes live (enabled and its object active in the hierarchy)
//   Start        once, before the first Update/FixedUpdate after it became live
//   FixedUpdate  every physics step; Update, LateUpdate every frame (see Engine.h for the frame order)
//   OnDisable    each time it stops being live (also before OnDestroy)
//   OnDestroy    once, when it or its object is destroyed, only if Awake ran
//   OnTriggerEnter/Exit, OnContactBegin  called by the physics module during its step
//   OnApplicationPause/Quit  forwarded from the loop to live components
#pragma once

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace engine {

class GameObject;
class Component;
class Scene;
class LoadContext;
class Routine;
class Transform;
class Object;

namespace detail {
struct LifeToken {
  Object* object;
};
}  // namespace detail

// Base of GameObject and Component: what a handle can point at.
class Object {
 public:
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object();

  // Deferred: the object (and its children / the component) goes away at the end of the current frame.
  static void Destroy(Object& object);
  // After that many game seconds (then at the end of that frame).
  static void Destroy(Object& object, float delaySeconds);
  bool IsDestroying() const { return m_destroying; }

 protected:
  Object();

 private:
  template <class T>
  friend class Handle;
  friend class World;
  std::shared_ptr<detail::LifeToken> m_token;
  bool m_destroying = false;
};

// A weak reference that knows whether its object still exists.
template <class T>
class Handle {
 public:
  Handle() = default;
  Handle(T* object) : m_token(object ? static_cast<const Object*>(object)->m_token : nullptr) {}
  Handle(T& object) : Handle(&object) {}
  template <class U, class = std::enable_if_t<std::is_base_of_v<T, U>>>
  Handle(const Handle<U>& other) : m_token(other.m_token) {}

  T* Get() const { return m_token && m_token->object ? static_cast<T*>(m_token->object) : nullptr; }
  bool Alive() const { return Get() != nullptr; }
  explicit operator bool() const { return Alive(); }
  T* operator->() const { return Get(); }
  T& operator*() const { return *Get(); }
  bool operator==(const Handle& other) const { return m_token == other.m_token; }

 private:
  template <class U>
  friend class Handle;
  std::shared_ptr<detail::LifeToken> m_token;
};

using ObjectHandle = Handle<GameObject>;
// Identifies a running routine; 0 is none.
using RoutineId = std::uint64_t;

// One contact reported by the physics module when two bodies start touching.
struct Contact {
  GameObject* other = nullptr;
  std::vector<glm::vec3> points;  // world positions, in metres
  glm::vec3 normal{0.0f};         // from the other body towards this one
  glm::vec3 relativeVelocity{0.0f};
};

// Position, rotation and scale relative to the parent; world values are derived and cached.
class Transform {
 public:
  GameObject& gameObject() const { return *m_owner; }

  Transform* Parent() const { return m_parent; }
  Transform& Root();
  // worldPositionStays keeps the world pose (local values are recomputed); false keeps the local values.
  void SetParent(Transform* parent, bool worldPositionStays = true);
  std::size_t ChildCount() const { return m_children.size(); }
  Transform& GetChild(std::size_t index) const { return *m_children[index]; }
  int SiblingIndex() const;
  void SetSiblingIndex(int index);
  void SetAsLastSibling();
  void SetAsFirstSibling();
  bool IsChildOf(const Transform& ancestor) const;
  // Slash path of child names below this transform ("Panel/btn_close"); null when absent.
  Transform* Find(std::string_view path) const;

  glm::vec3 LocalPosition() const { return m_localPosition; }
  glm::quat LocalRotation() const { return m_localRotation; }
  glm::vec3 LocalScale() const { return m_localScale; }
  void SetLocalPosition(const glm::vec3& p);
  void SetLocalRotation(const glm::quat& r);
  void SetLocalScale(const glm::vec3& s);
  glm::vec3 LocalEulerAngles() const;  // degrees
  void SetLocalEulerAngles(const glm::vec3& degrees);

  glm::vec3 Position() const;
  glm::quat Rotation() const;
  glm::vec3 LossyScale() const;
  void SetPosition(const glm::vec3& p);
  void SetRotation(const glm::quat& r);
  glm::vec3 EulerAngles() const;  // degrees
  void SetEulerAngles(const glm::vec3& degrees);
  void SetPositionAndRotation(const glm::vec3& p, const glm::quat& r);

  const glm::mat4& LocalToWorld() const;
  glm::mat4 WorldToLocal() const;
  glm::vec3 TransformPoint(const glm::vec3& p) const;
  glm::vec3 InverseTransformPoint(const glm::vec3& p) const;
  glm::vec3 TransformDirection(const glm::vec3& d) const;
  glm::vec3 Forward() const;  // +z
  glm::vec3 Up() const;       // +y
  glm::vec3 Right() const;    // +x
  void Translate(const glm::vec3& delta, bool inWorldSpace = false);
  void Rotate(const glm::vec3& eulerDegrees, bool inWorldSpace = false);

  // Set whenever the local or any ancestor's pose changes; renderers and physics clear it after syncing.
  bool hasChanged = true;

 private:
  friend class GameObject;
  friend class World;
  explicit Transform(GameObject* owner) : m_owner(owner) {}
  void MarkDirty();

  GameObject* m_owner;
  Transform* m_parent = nullptr;
  std::vector<Transform*> m_children;
  glm::vec3 m_localPosition{0.0f};
  glm::quat m_localRotation{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 m_localScale{1.0f};
  mutable glm::mat4 m_world{1.0f};
  mutable bool m_worldDirty = true;
};

// Behaviour attached to a GameObject. Override the hooks you need.
class Component : public Object {
 public:
  GameObject& gameObject() const { return *m_owner; }
  Transform& transform() const;

  bool Enabled() const { return m_enabled; }
  void SetEnabled(bool enabled);
  // Enabled and on an object active in the hierarchy, and not destroyed.
  bool IsActiveAndEnabled() const { return m_live; }

  // Routines hosted by this component stop when its object is deactivated or either is destroyed.
  RoutineId StartRoutine(Routine routine);
  void StopRoutine(RoutineId routine);
  void StopAllRoutines();

  // Properties from a scene or template file; references to other objects resolve through the context.
  virtual void Load(const nlohmann::json& properties, const LoadContext& context);

  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void Update(float dt) { (void)dt; }
  virtual void LateUpdate(float dt) { (void)dt; }
  virtual void FixedUpdate(float dt) { (void)dt; }
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnTriggerEnter(GameObject& other) { (void)other; }
  virtual void OnTriggerExit(GameObject& other) { (void)other; }
  virtual void OnContactBegin(const Contact& contact) { (void)contact; }
  virtual void OnApplicationPause(bool paused) { (void)paused; }
  virtual void OnApplicationQuit() {}

 protected:
  Component() = default;

 private:
  friend class GameObject;
  friend class World;
  friend class Engine;
  GameObject* m_owner = nullptr;
  std::size_t m_slot = 0;  // index in the world's update list
  bool m_enabled = true;
  bool m_live = false;
  bool m_awoken = false;
  bool m_started = false;
  bool m_destroyed = false;
};

class GameObject final : public Object {
 public:
  // Created active, at the world origin, in the active scene (or under parent, keeping local zero pose).
  static GameObject& Create(std::string name = "GameObject", Transform* parent = nullptr);
  // First active object of that name in any loaded scene.
  static GameObject* Find(std::string_view name);
  static GameObject* FindWithTag(std::string_view tag);
  // Keeps a root object (and its children) through scene loads.
  static void DontDestroyOnLoad(GameObject& object);

  ~GameObject() override;

  const std::string& Name() const { return m_name; }
  void SetName(std::string name) { m_name = std::move(name); }
  bool ActiveSelf() const { return m_activeSelf; }
  bool ActiveInHierarchy() const { return m_activeInHierarchy; }
  void SetActive(bool active);

  int Layer() const { return m_layer; }
  void SetLayer(int layer) { m_layer = layer; }
  // Layers are named project-wide; an unknown name gets the next free number (0 is "Default").
  static int LayerFromName(std::string_view name);
  static const std::string& LayerName(int layer);
  const std::string& Tag() const { return m_tag; }
  void SetTag(std::string tag) { m_tag = std::move(tag); }
  bool CompareTag(std::string_view tag) const { return m_tag == tag; }

  Transform& transform() { return m_transform; }
  const Transform& transform() const { return m_transform; }
  // Hosts the routine on this object's RoutineHost component (added on first use).
  RoutineId StartRoutine(Routine routine);
  void StopAllRoutines();
  Scene* GetScene() const;
  ObjectHandle GetHandle() { return ObjectHandle(this); }

  template <class T, class... Args>
  T& AddComponent(Args&&... args) {
    auto component = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *component;
    Attach(std::move(component));
    return ref;
  }
  // Built by the registered factory of that type name; null (and a log line) when the type is unknown.
  Component* AddComponent(std::string_view typeName);

  template <class T>
  T* GetComponent() const {
    for (auto& c : m_components)
      if (auto* t = dynamic_cast<T*>(c.get()); t && !c->m_destroyed) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> GetComponents() const {
    std::vector<T*> out;
    for (auto& c : m_components)
      if (auto* t = dynamic_cast<T*>(c.get()); t && !c->m_destroyed) out.push_back(t);
    return out;
  }
  // Depth first from this object; inactive objects only when asked.
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const {
    T* found = nullptr;
    Walk(includeInactive, [&](const GameObject& go) {
      found = go.GetComponent<T>();
      return found == nullptr;
    });
    return found;
  }
  template <class T>
  std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
    std::vector<T*> out;
    Walk(includeInactive, [&](const GameObject& go) {
      for (T* t : go.GetComponents<T>()) out.push_back(t);
      return true;
    });
    return out;
  }
  template <class T>
  T* GetComponentInParent() const {
    for (const Transform* t = &m_transform; t; t = t->Parent())
      if (T* c = t->gameObject().GetComponent<T>()) return c;
    return nullptr;
  }
  const std::vector<std::unique_ptr<Component>>& Components() const { return m_components; }

  // For the physics module: calls the hook on every live component of this object. Safe when a hook
  // adds, disables or destroys components.
  void SendTriggerEnter(GameObject& other);
  void SendTriggerExit(GameObject& other);
  void SendContactBegin(const Contact& contact);

  // Pre-order over this object and its descendants; visit(const GameObject&) returns false to stop.
  template <class F>
  bool Walk(bool includeInactive, F&& visit) const {
    if (!includeInactive && !m_activeInHierarchy) return true;
    if (!visit(*this)) return false;
    for (Transform* child : m_transform.m_children)
      if (!child->m_owner->Walk(includeInactive, visit)) return false;
    return true;
  }

 private:
  friend class World;
  friend class Transform;
  friend class Component;
  friend class RoutineScheduler;
  explicit GameObject(std::string name);
  void Attach(std::unique_ptr<Component> component);
  template <class F>
  void ForLive(F&& f) {
    std::vector<Handle<Component>> live;
    for (auto& c : m_components)
      if (c->m_live) live.emplace_back(c.get());
    for (auto& h : live)
      if (Component* c = h.Get(); c && c->m_live) f(*c);
  }

  std::string m_name;
  std::string m_tag = "Untagged";
  int m_layer = 0;
  bool m_activeSelf = true;
  bool m_activeInHierarchy = true;
  Transform m_transform{this};
  std::vector<std::unique_ptr<Component>> m_components;
  Scene* m_scene = nullptr;  // roots only; children ask their root
  std::size_t m_slot = 0;    // index in the world's object list
  int m_routineCount = 0;
  bool m_tearingDown = false;  // its OnDisable/OnDestroy hooks are running; it cannot be reparented
};

inline Transform& Component::transform() const {
  return m_owner->transform();
}

}  // namespace engine
