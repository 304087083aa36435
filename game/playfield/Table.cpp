#include "game/playfield/Table.h"

#include <fstream>
#include <sstream>

#include <glm/gtc/matrix_transform.hpp>
#include <nlohmann/json.hpp>

#include "engine/core/Assets.h"
#include "engine/core/Log.h"

namespace Game {

using nlohmann::json;

namespace {

glm::vec3 Vec(const json& j, glm::vec3 fallback = glm::vec3(0.0f)) {
  if (!j.is_array() || j.size() < 3) return fallback;
  return {j[0].get<float>(), j[1].get<float>(), j[2].get<float>()};
}

// Member `key` when it is an array, else an empty one (no temporaries to iterate).
const json& Arr(const json& o, const char* key) {
  static const json empty = json::array();
  auto it = o.find(key);
  return it != o.end() && it->is_array() ? *it : empty;
}

const json& Obj(const json& o, const char* key) {
  static const json empty = json::object();
  auto it = o.find(key);
  return it != o.end() && it->is_object() ? *it : empty;
}

bool ReadJson(const std::string& file, json& out) {
  const auto text = engine::ReadFile(file);  // the assets folder or its archive
  if (!text) return false;
  out = json::parse(*text, nullptr, false);
  return !out.is_discarded();
}

engine::ColliderDesc ReadCollider(const json& c) {
  engine::ColliderDesc d;
  const std::string shape = c.value("shape", "box");
  if (shape == "cylinder") {
    d.shape = engine::ColliderDesc::Shape::Cylinder;
    d.radius = c.value("radius", 0.25f);
    d.height = c.value("height", 0.08f);
  } else if (shape == "convex") {
    d.shape = engine::ColliderDesc::Shape::Convex;
    for (const json& p : Arr(c, "points")) d.points.push_back(Vec(p));
  } else {
    d.shape = engine::ColliderDesc::Shape::Box;
    d.halfExtents = Vec(c.value("half", json()), glm::vec3(0.5f));
  }
  d.center = Vec(c.value("center", json()));
  if (c.contains("rotation")) d.rotation = EulerDegrees(Vec(c["rotation"]));
  d.isTrigger = c.value("trigger", false);
  d.friction = c.value("friction", -1.0f);
  d.restitution = c.value("restitution", -1.0f);
  return d;
}

// The pusher creeps at the ends of its strokes: anything it touches must wake, however slowly it moves.
// Contacts break a little sooner than the world's default: with 0.02 a packed heap locks up and the
// pusher's push no longer reaches the front edge. Measured under the bot's taps (three seeds, two minutes):
// - no perturbation rounds: the closed-form disc contacts give full manifolds, and the few pairs left to
//   the general routine fill theirs over a few steps; the rounds cost a tenth of the step;
// - one friction row per point, along the sliding direction: the solver's cost falls by a third and the
//   heap still holds on the slope and at rest;
// - a coin slower than 0.08 units and 0.4 radians a second for a quarter second sleeps: the pile behind
//   the pusher's reach sleeps between strokes, so half as many bodies are awake;
// - 10 solver rounds: with 8 or fewer, items pressed by the pusher sink further into each other; a step
//   stops early once a round changes the impulses by less than 1e-5 (squared sum): a tenth less time a
//   step and fewer bodies awake, while 1e-4 leaves the pile restless and costs more;
// - a broadphase margin of 0.004 units instead of 0.01: fewer pairs in a packed pile and a seventh less
//   time a step (0.02 costs a fifth more).
engine::PhysicsSettings TableSettings() {
  engine::PhysicsSettings settings;
  settings.wakeLinearSpeed = 0.0f;
  settings.wakeAngularSpeed = 0.0f;
  settings.multipointIterations = 0;
  settings.contactBreakingThreshold = 0.015f;
  settings.twoFrictionDirections = false;
  settings.sleepLinearSpeed = 0.08f;
  settings.sleepAngularSpeed = 0.4f;
  settings.sleepTime = 0.25f;
  settings.solverIterations = 10;
  settings.solverResidual = 1e-5f;
  settings.broadphaseMargin = 0.004f;
  return settings;
}

}  // namespace

glm::quat EulerDegrees(const glm::vec3& degrees) {
  // Applied z, then x, then y, like the editor that the scene numbers come from.
  const glm::vec3 r = glm::radians(degrees);
  return glm::angleAxis(r.y, glm::vec3(0, 1, 0)) * glm::angleAxis(r.x, glm::vec3(1, 0, 0)) *
         glm::angleAxis(r.z, glm::vec3(0, 0, 1));
}

engine::CameraView Camera::Shaken() const {
  engine::CameraView shaken = view;
  shaken.position += shakeOffset;
  return shaken;
}

engine::Ray Camera::ScreenPointToRay(glm::vec2 screen) const {
  return Shaken().ScreenPointToRay(screen, {width, height});
}

glm::vec2 Camera::WorldToScreenPoint(const glm::vec3& world) const {
  return glm::vec2(Shaken().WorldToScreenPoint(world, {width, height}));
}

TableWorld::TableWorld(const std::string& assetsDir)
    : m_assetsDir(assetsDir), m_physics(std::make_unique<engine::PhysicsWorld>(TableSettings())) {
  m_physics->SetContactBeginCallback([this](const engine::ContactEvent& e) { m_contacts.push_back(e); });
  m_physics->SetTriggerEnterCallback(
      [this](const engine::TriggerEvent& e) { m_triggers.emplace_back(true, e); });
  m_physics->SetTriggerExitCallback(
      [this](const engine::TriggerEvent& e) { m_triggers.emplace_back(false, e); });
}

TableWorld::~TableWorld() = default;

bool TableWorld::LoadScene(const std::string& name, const glm::vec3& offset) {
  json scene;
  const std::string file = m_assetsDir + "/scenes/" + name + ".json";
  if (!ReadJson(file, scene) || !scene.is_object()) {
    engine::LogError("scene: cannot read " + file);
    return false;
  }
  for (const json& pair : Arr(scene, "layerIgnores"))
    if (pair.is_array() && pair.size() == 2)
      m_physics->SetLayerCollision(pair[0].get<int>(), pair[1].get<int>(), false);
  for (const json& o : Arr(scene, "objects")) {
    auto object = std::make_unique<SceneObject>();
    object->name = o.value("name", "");
    object->tag = o.value("tag", "");
    object->layer = o.value("layer", 0);
    object->position = Vec(o.value("position", json())) + offset;
    object->rotation = EulerDegrees(Vec(o.value("rotation", json())));
    object->mesh = o.value("mesh", "");
    object->material = o.value("material", "");
    for (const auto& [key, value] : Obj(o, "settings").items())
      if (value.is_number()) object->settings[key] = value.get<double>();
    const std::string bodyType = o.value("body", "");
    if (!bodyType.empty()) {
      engine::BodyDesc b;
      b.type = bodyType == "kinematic" ? engine::BodyType::Kinematic : engine::BodyType::Static;
      b.position = object->position;
      b.rotation = object->rotation;
      b.layer = object->layer;
      object->body = m_physics->CreateBody(b);
      for (const json& c : Arr(o, "colliders")) {
        const engine::ColliderDesc desc = ReadCollider(c);
        object->colliders.push_back(m_physics->AddCollider(object->body, desc));
        if (desc.isTrigger) object->triggers.push_back(object->colliders.back());
      }
      m_physics->SetUserData(object->body, static_cast<Actor*>(object.get()));
    }
    m_objects.push_back(std::move(object));
  }
  for (const json& c : Arr(scene, "cameras")) {
    Camera camera;
    const glm::vec3 eye = Vec(c.value("position", json()), glm::vec3(0, 6, 6)) + offset;
    const glm::vec3 target = Vec(c.value("target", json()), glm::vec3(0.0f)) + offset;
    camera.view.LookAt(eye, target);
    camera.view.fieldOfView = c.value("fov", 50.0f);
    m_cameras[c.value("name", "")] = camera;
  }
  return true;
}

SceneObject* TableWorld::Find(const std::string& name) {
  for (auto& object : m_objects)
    if (object->name == name) return object.get();
  return nullptr;
}

std::vector<SceneObject*> TableWorld::FindAll(const std::string& prefix) {
  std::vector<SceneObject*> found;
  for (auto& object : m_objects)
    if (object->name.rfind(prefix, 0) == 0) found.push_back(object.get());
  return found;
}

Camera* TableWorld::FindCamera(const std::string& name) {
  auto it = m_cameras.find(name);
  return it == m_cameras.end() ? nullptr : &it->second;
}

const ObjectTemplate* TableWorld::LoadTemplate(const std::string& path) {
  auto it = m_templates.find(path);
  if (it != m_templates.end()) return it->second.get();
  std::string relative = path.rfind("3D/", 0) == 0 ? path.substr(3) : path;
  const std::string file = m_assetsDir + "/templates/" + relative + ".json";
  json t;
  std::unique_ptr<ObjectTemplate> result;
  if (ReadJson(file, t) && t.is_object()) {
    result = std::make_unique<ObjectTemplate>();
    result->path = path;
    result->mass = t.value("mass", 1.0f);
    result->drag = t.value("drag", 0.0f);
    result->angularDrag = t.value("angularDrag", 0.05f);
    result->mesh = t.value("mesh", "");
    result->material = t.value("material", "");
    for (const json& c : Arr(t, "colliders")) result->colliders.push_back(ReadCollider(c));
    for (const json& c : Arr(t, "children")) {
      ObjectTemplate::Child child;
      child.templatePath = c.value("template", "");
      child.coinType = c.value("coinType", 0);
      child.position = Vec(c.value("position", json()));
      const json q = c.value("rotation", json());
      if (q.is_array() && q.size() == 4)
        child.rotation =
            glm::quat(q[3].get<float>(), q[0].get<float>(), q[1].get<float>(), q[2].get<float>());
      child.landed = c.value("landed", true);
      child.effect = c.value("effect", -1);
      result->children.push_back(child);
    }
  } else {
    engine::LogWarning("template: cannot read " + file);
  }
  const ObjectTemplate* raw = result.get();
  m_templates[path] = std::move(result);
  return raw;
}

void TableWorld::SetActor(engine::BodyId body, Actor* actor) {
  m_physics->SetUserData(body, actor);
}

Actor* TableWorld::ActorOf(engine::BodyId body) const {
  if (!m_physics->Exists(body)) return nullptr;
  return static_cast<Actor*>(m_physics->UserData(body));
}

void TableWorld::Step(const std::function<void()>& beforePhysics) {
  if (beforePhysics) beforePhysics();
  m_contacts.clear();
  m_triggers.clear();
  m_physics->Step();
  ++m_steps;
  // Handlers may take items out of play; an item taken out sees no later event of this step.
  const auto contacts = std::move(m_contacts);
  const auto triggers = std::move(m_triggers);
  m_contacts.clear();
  m_triggers.clear();
  for (const engine::ContactEvent& e : contacts) {
    Actor* a = ActorOf(e.a);
    Actor* b = ActorOf(e.b);
    if (!a || !b) continue;
    a->OnContactBegin(*b, e);
    // The event's normal and points are a's view; b gets the same touch.
    Actor* a2 = ActorOf(e.a);
    Actor* b2 = ActorOf(e.b);
    if (a2 && b2) b2->OnContactBegin(*a2, e);
  }
  for (const auto& [enter, e] : triggers) {
    Actor* zone = ActorOf(e.triggerBody);
    Actor* other = ActorOf(e.other);
    if (!zone || !other) continue;
    if (enter)
      zone->OnTriggerEnter(e.trigger, *other);
    else
      zone->OnTriggerExit(e.trigger, *other);
  }
}

}  // namespace Game
