// The physical table: the scene objects of a pusher table read from a scene file, the item templates and
// their pools, the cameras, and the dispatch of contacts and trigger volumes to what they belong to.
//
// Sections: layers and tags, actors (what a body belongs to), scene objects, cameras, item templates,
// `TableWorld`.
// Scene files live under assets/scenes/, templates under assets/templates/ ("3D/Coin" is
// assets/templates/Coin.json). The world is a plain physics world stepped at 0.02 s.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/core/CameraView.h"
#include "engine/physics/PhysicsWorld.h"

namespace Game {

namespace SceneLayer {
constexpr int defaultLayer = 0;  // landed items and the table
constexpr int uiLayer = 5;       // tap planes: hit by rays only
constexpr int triggerLayer = 2;  // drop zones and volumes
constexpr int fallingLayer = 8;  // items in the air
}  // namespace SceneLayer

namespace SceneTag {
inline const std::string Blocker = "Blocker";
inline const std::string Wall = "Wall";
inline const std::string TrashWall = "TrashWall";
}  // namespace SceneTag

class CoinObject;

// Whatever a body belongs to: a table part or an item. Receives the physics events of its body.
class Actor {
 public:
  virtual ~Actor() = default;
  virtual CoinObject* AsCoin() { return nullptr; }
  virtual void OnContactBegin(Actor& /*other*/, const engine::ContactEvent& /*e*/) {}
  virtual void OnTriggerEnter(engine::ColliderId /*trigger*/, Actor& /*other*/) {}
  virtual void OnTriggerExit(engine::ColliderId /*trigger*/, Actor& /*other*/) {}
  std::string name;
  std::string tag;
};

// A rectangle on the floor plane: corner (x, y) = (min x, min z), size (w, h) along x and z.
struct Rect {
  float x = 0, y = 0, w = 0, h = 0;
  bool Contains(float px, float pz) const { return px >= x && px <= x + w && pz >= y && pz <= y + h; }
  float xMax() const { return x + w; }
  float yMax() const { return y + h; }
};

// One object of the scene file: a named transform, maybe a body with colliders, a look and settings.
class SceneObject : public Actor {
 public:
  glm::vec3 position{0.0f};
  glm::quat rotation{1, 0, 0, 0};
  int layer = 0;
  engine::BodyId body = engine::kNoBody;
  std::vector<engine::ColliderId> colliders;
  std::vector<engine::ColliderId> triggers;  // those of `colliders` that are trigger volumes
  std::string mesh, material;
  std::map<std::string, double> settings;  // component fields set in the scene file
  std::function<void(engine::ColliderId, Actor&)> onEnter, onExit;

  double Setting(const std::string& key, double fallback) const {
    auto it = settings.find(key);
    return it == settings.end() ? fallback : it->second;
  }
  void OnTriggerEnter(engine::ColliderId trigger, Actor& other) override {
    if (onEnter) onEnter(trigger, other);
  }
  void OnTriggerExit(engine::ColliderId trigger, Actor& other) override {
    if (onExit) onExit(trigger, other);
  }
};

// A camera of the table's scene: the engine's view placed where the scene file puts it, the size of the
// screen it shows on, and the shake the game adds to its eye. Taps, bots, screen markers and the drawn table
// all go through Shaken(), so they agree to the pixel.
struct Camera {
  engine::CameraView view;
  float width = 1080, height = 1920;  // screen size, in pixels
  bool enabled = true;
  glm::vec3 shakeOffset{0.0f};
  float shakeLeft = 0, shakeStrength = 0;  // in seconds, in units
  engine::CameraView Shaken() const;
  // Screen points have their origin at the top left, y down.
  engine::Ray ScreenPointToRay(glm::vec2 screen) const;
  glm::vec2 WorldToScreenPoint(const glm::vec3& world) const;
};

struct ColliderTemplate {
  engine::ColliderDesc desc;
};

// A stored object: an item (one body with colliders, mass and a look), or a group of placed children
// (the first-start heap).
struct ObjectTemplate {
  std::string path;
  float mass = 1, drag = 0, angularDrag = 0.05f;
  std::vector<engine::ColliderDesc> colliders;
  std::string mesh, material;
  struct Child {
    std::string templatePath;
    int coinType = 0;
    glm::vec3 position{0.0f};
    glm::quat rotation{1, 0, 0, 0};
    bool landed = true;
    int effect = -1;
  };
  std::vector<Child> children;
};

class TableWorld {
 public:
  explicit TableWorld(const std::string& assetsDir);
  ~TableWorld();

  engine::PhysicsWorld& Physics() { return *m_physics; }
  const std::string& AssetsDir() const { return m_assetsDir; }

  // Builds the objects of assets/scenes/<name>.json, moved by `offset` (objects and cameras). False (logged)
  // when the file is missing or broken.
  bool LoadScene(const std::string& name, const glm::vec3& offset = glm::vec3(0.0f));
  SceneObject* Find(const std::string& name);
  std::vector<SceneObject*> FindAll(const std::string& prefix);
  Camera* FindCamera(const std::string& name);

  // Templates by resource path ("3D/Coin"); null when there is no such file or it is broken.
  const ObjectTemplate* LoadTemplate(const std::string& path);

  // One fixed step: the step's own work first, then physics, then the events of the step in order.
  void Step(const std::function<void()>& beforePhysics);
  long long StepCount() const { return m_steps; }
  double GameTime() const { return static_cast<double>(m_steps) * kStep; }
  static constexpr double kStep = 0.02;

  void SetActor(engine::BodyId body, Actor* actor);
  Actor* ActorOf(engine::BodyId body) const;

 private:
  std::string m_assetsDir;
  std::unique_ptr<engine::PhysicsWorld> m_physics;
  std::vector<std::unique_ptr<SceneObject>> m_objects;
  std::map<std::string, Camera> m_cameras;
  std::map<std::string, std::unique_ptr<ObjectTemplate>> m_templates;
  std::vector<engine::ContactEvent> m_contacts;
  std::vector<std::pair<bool, engine::TriggerEvent>> m_triggers;
  long long m_steps = 0;
};

glm::quat EulerDegrees(const glm::vec3& degrees);

}  // namespace Game
