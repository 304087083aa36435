#include "game/screens/main/TableRender.h"

#include <functional>

#include <glm/gtc/quaternion.hpp>
#include <nlohmann/json.hpp>

#include "engine/render/SceneRender.h"
#include "game/playfield/CoinObject.h"
#include "game/playfield/GameManager.h"
#include "game/screens/main/Cabinet.h"
#include "game/screens/main/CatcherLook.h"
#include "game/screens/main/ItemMeshes.h"

namespace Game {

namespace {
// Colours of the looks the scene and the templates name; other names get a colour of their own from the name.
const std::map<std::string, nlohmann::json>& Looks() {
  static const std::map<std::string, nlohmann::json> looks = {
      {"shelf_felt", {{"baseColor", {0.16, 0.42, 0.3}}, {"roughness", 0.85}}},
      {"pusher_chrome", {{"baseColor", {0.82, 0.84, 0.88}}, {"metallic", 1.0}, {"roughness", 0.18}}},
      {"glass", {{"baseColor", {0.55, 0.7, 0.85}}, {"metallic", 0.1}, {"roughness", 0.05}}},
      {"cabinet_red", {{"baseColor", {0.55, 0.1, 0.16}}, {"roughness", 0.5}}},
      {"glass_gold", {{"baseColor", {0.95, 0.78, 0.3}}, {"metallic", 0.8}, {"roughness", 0.2}}},
      {"coin", {{"baseColor", {1.0, 0.78, 0.34}}, {"metallic", 1.0}, {"roughness", 0.28}}},
      {"coin_big", {{"baseColor", {1.0, 0.7, 0.2}}, {"metallic", 1.0}, {"roughness", 0.25}}},
      {"bill", {{"baseColor", {0.35, 0.72, 0.45}}, {"roughness", 0.8}}},
  };
  return looks;
}

nlohmann::json LookFromName(const std::string& name) {
  const std::size_t h = std::hash<std::string>{}(name);
  const double r = 0.35 + 0.6 * static_cast<double>(h & 0xff) / 255.0;
  const double g = 0.35 + 0.6 * static_cast<double>((h >> 8) & 0xff) / 255.0;
  const double b = 0.35 + 0.6 * static_cast<double>((h >> 16) & 0xff) / 255.0;
  return {{"baseColor", {r, g, b}}, {"metallic", 0.4}, {"roughness", 0.35}};
}

constexpr float kCoinRadius = 0.25f, kCoinThickness = 0.08f;  // the built-in coin mesh, in metres
}  // namespace

std::shared_ptr<engine::Material> TableRender::Look(const std::string& material) {
  auto it = Looks().find(material);
  if (it != Looks().end()) return engine::SharedMaterial(it->second);
  // Coin kinds share the coin look when their name says so ("coin_bonus" and the like).
  if (material.rfind("coin", 0) == 0) return engine::SharedMaterial(Looks().at("coin"));
  return engine::SharedMaterial(LookFromName(material));
}

TableRender::TableRender(GameManager& manager) : manager_(manager) {
  engine::GameObject& cam = engine::GameObject::Create("Main Camera");
  cam.SetTag("MainCamera");
  auto& camera = cam.AddComponent<engine::Camera>();
  camera.fieldOfView = manager.GameCamera().fovY;
  camera.background = {0.07f, 0.05f, 0.12f, 1};
  camera_ = &cam;

  engine::GameObject& sun = engine::GameObject::Create("Light");
  auto& light = sun.AddComponent<engine::Light>();
  light.directional.shadowCenter = {0, 0, 0.5f};
  light.directional.shadowExtent = 5.0f;
  sun.transform().SetRotation(
      glm::quatLookAt(-glm::normalize(light.directional.direction), glm::vec3(0, 1, 0)));

  // Table parts with a look; volumes and tap planes have none and stay invisible.
  engine::PhysicsWorld& physics = manager.World().Physics();
  for (SceneObject* part : manager.World().FindAll("")) {
    if (part->mesh.empty() || part->material.empty()) continue;
    for (engine::ColliderId collider : part->colliders) {
      engine::GameObject& go = engine::GameObject::Create(part->name);
      auto& mr = go.AddComponent<engine::MeshRenderer>();
      mr.meshName = "box";
      mr.material = Look(part->material);
      parts_.push_back({&go, collider});
      (void)physics;
    }
  }
  cabinet_ = std::make_shared<Cabinet>();
  catcher_ = std::make_shared<CatcherLook>(manager);
  Sync();
}

engine::GameObject& TableRender::MakeProxy(const CoinObject& coin) {
  const ObjectTemplate& tmpl = coin.Template();
  engine::GameObject& go = engine::GameObject::Create(tmpl.path.empty() ? "Item" : tmpl.path);
  auto& mr = go.AddComponent<engine::MeshRenderer>();
  mr.material = Look(tmpl.material.empty() ? tmpl.mesh : tmpl.material);
  mr.meshName = "coin";
  glm::vec3 scale(1.0f);
  if (tmpl.mesh.rfind("gem", 0) == 0) {
    mr.meshName = "gem";  // a gem's body may be a plainer shape than its look
  } else if (!tmpl.colliders.empty()) {
    const engine::ColliderDesc& c = tmpl.colliders.front();
    switch (c.shape) {
      case engine::ColliderDesc::Shape::Cylinder:
        scale = {c.radius / kCoinRadius, c.height / kCoinThickness, c.radius / kCoinRadius};
        break;
      case engine::ColliderDesc::Shape::Box:
        mr.meshName = "box";
        scale = c.halfExtents * 2.0f;
        break;
      default:
        mr.meshName = "gem";
        break;
    }
  }
  if (const ItemLook look = ItemLookFor(tmpl); look.mesh) {
    mr.meshName.clear();
    mr.mesh = look.mesh;
    mr.material = look.material;
    scale = glm::vec3(1.0f);
  }
  go.transform().SetLocalScale(scale);
  return go;
}

void TableRender::Sync() {
  const Camera& cam = manager_.GameCamera();
  if (engine::GameObject* go = camera_.Get()) {
    const glm::vec3 eye = cam.position + cam.shakeOffset;
    const glm::vec3 dir = glm::normalize(cam.target - cam.position);
    go->transform().SetPositionAndRotation(eye, glm::quatLookAt(-dir, glm::vec3(0, 1, 0)));
  }
  cabinet_->Animate(manager_.GameTime());
  catcher_->Sync(manager_.GameTime());
  engine::PhysicsWorld& physics = manager_.World().Physics();
  for (Part& part : parts_) {
    engine::GameObject* go = part.object.Get();
    if (!go) continue;
    const engine::Aabb box = physics.ColliderBounds(part.collider);
    const glm::vec3 size = box.max - box.min;
    const bool shown = size.x > 0 || size.y > 0 || size.z > 0;
    if (go->ActiveSelf() != shown) go->SetActive(shown);
    if (!shown) continue;
    glm::vec3 centre = (box.min + box.max) * 0.5f, drawn = size;
    catcher_->Shape(go->Name(), centre, drawn);
    go->transform().SetPosition(centre);
    go->transform().SetLocalScale(glm::max(drawn, glm::vec3(0.001f)));
  }
  // Items: proxies follow the pooled items, which are never destroyed during play.
  std::map<const CoinObject*, bool> live;
  for (CoinObject* coin : CoinObject::AllCoins())
    if (coin->InPlay()) live[coin] = true;
  itemsDrawn_ = 0;
  for (auto& [coin, handle] : items_) {
    engine::GameObject* go = handle.Get();
    const bool shown = live.count(coin) != 0;
    if (go && go->ActiveSelf() != shown) go->SetActive(shown);
  }
  for (const auto& [coin, on] : live) {
    (void)on;
    auto it = items_.find(coin);
    if (it == items_.end() || !it->second) it = items_.insert_or_assign(coin, &MakeProxy(*coin)).first;
    it->second->transform().SetPositionAndRotation(coin->Position(), coin->Rotation());
    ++itemsDrawn_;
  }
}

}  // namespace Game
