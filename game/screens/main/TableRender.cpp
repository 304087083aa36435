/*
 * Registers a scene pass with the render system and, each time it runs, submits the camera, the
 * light, the table parts and the items in play. The constructor fixes the list of parts and their
 * materials, while positions are read from the physics world and the coin objects on every pass.
 * How an item is drawn is worked out from its template on first sight and cached. Sync moves the
 * cabinet and catcher by game time, apart from the pass.
 */
#include "game/screens/main/TableRender.h"

#include <functional>

#include <glm/gtc/matrix_transform.hpp>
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
      {"coin", {{"baseColor", {1.0, 0.78, 0.34}}, {"metallic", 1.0}, {"roughness", 0.28}, {"relief", 0.6}}},
      {"coin_big", {{"baseColor", {1.0, 0.7, 0.2}}, {"metallic", 1.0}, {"roughness", 0.25}, {"relief", 0.6}}},
      {"bill", {{"baseColor", {0.35, 0.72, 0.45}}, {"roughness", 0.8}}},
  };
  return looks;
}

// Each channel takes one byte of the hash and maps it to 0.35 to 0.95, so no colour comes out near
// black: byte 0 gives 0.35, byte 255 gives 0.95. A name keeps its colour for the whole run, but
// another standard library may hash it differently.
nlohmann::json LookFromName(const std::string& name) {
  const std::size_t h = std::hash<std::string>{}(name);
  const double r = 0.35 + 0.6 * static_cast<double>(h & 0xff) / 255.0;
  const double g = 0.35 + 0.6 * static_cast<double>((h >> 8) & 0xff) / 255.0;
  const double b = 0.35 + 0.6 * static_cast<double>((h >> 16) & 0xff) / 255.0;
  return {{"baseColor", {r, g, b}}, {"metallic", 0.4}, {"roughness", 0.35}};
}

constexpr float kCoinRadius = 0.25f, kCoinThickness = 0.08f;  // the built-in coin mesh, in metres
}  // namespace

// The exact name is tried before the prefix, so "coin_big" keeps its own entry and does not fall
// back to the plain coin look.
std::shared_ptr<engine::Material> TableRender::Look(const std::string& material) {
  auto it = Looks().find(material);
  if (it != Looks().end()) return engine::SharedMaterial(it->second);
  // Coin kinds share the coin look when their name says so ("coin_bonus" and the like).
  if (material.rfind("coin", 0) == 0) return engine::SharedMaterial(Looks().at("coin"));
  return engine::SharedMaterial(LookFromName(material));
}

TableRender::TableRender(GameManager& manager) : m_manager(manager) {
  // Table parts with a look; volumes and tap planes have none and stay invisible.
  for (SceneObject* part : manager.World().FindAll("")) {
    if (part->mesh.empty() || part->material.empty()) continue;
    // One entry per collider: an object with two colliders is drawn as two boxes sharing a look.
    for (engine::ColliderId collider : part->colliders)
      m_parts.push_back({part->name, collider, Look(part->material)});
  }
  m_cabinet = std::make_shared<Cabinet>();
  m_catcher = std::make_shared<CatcherLook>(manager);
  // The pass captures this, so the destructor has to remove it before the object goes.
  if (engine::RenderSystem* render = engine::RenderSystem::Current())
    m_pass = render->AddScenePass([this](engine::Renderer& renderer) { Submit(renderer); });
  Sync();
}

TableRender::~TableRender() {
  if (engine::RenderSystem* render = engine::RenderSystem::Current()) render->RemoveScenePass(m_pass);
}

// Keyed by the template's address: templates must outlive this object, and a change to one after
// its first draw is not picked up. The returned reference stays valid because map nodes do not
// move.
const TableRender::ItemDraw& TableRender::DrawOf(const ObjectTemplate& tmpl) {
  auto found = m_items.find(&tmpl);
  if (found != m_items.end()) return found->second;
  ItemDraw d;
  d.material = Look(tmpl.material.empty() ? tmpl.mesh : tmpl.material);
  d.meshName = "coin";
  if (tmpl.mesh.rfind("gem", 0) == 0) {
    d.meshName = "gem";  // a gem's body may be a plainer shape than its look
  } else if (!tmpl.colliders.empty()) {
    const engine::ColliderDesc& c = tmpl.colliders.front();
    switch (c.shape) {
      case engine::ColliderDesc::Shape::Cylinder:
        // Stretches the built-in coin to the collider: radius 0.5 and height 0.08 give a scale of
        // 2, 1, 2.
        d.scale = {c.radius / kCoinRadius, c.height / kCoinThickness, c.radius / kCoinRadius};
        break;
      case engine::ColliderDesc::Shape::Box:
        d.meshName = "box";
        d.scale = c.halfExtents * 2.0f;
        break;
      default:
        d.meshName = "gem";
        break;
    }
  }
  // A mesh from ItemLookFor overrides everything chosen above, and the scale returns to 1 so the
  // collider's size no longer stretches it.
  if (const ItemLook look = ItemLookFor(tmpl); look.mesh) {
    d.meshName.clear();
    d.mesh = look.mesh;
    d.material = look.material;
    d.scale = glm::vec3(1.0f);
  }
  return m_items.emplace(&tmpl, std::move(d)).first->second;
}

void TableRender::Sync() {
  m_cabinet->Animate(m_manager.GameTime());
  m_catcher->Sync(m_manager.GameTime());
}

void TableRender::Submit(engine::Renderer& renderer) {
  engine::RenderSystem* render = engine::RenderSystem::Current();
  if (!render) return;
  engine::CameraView view = m_manager.GameCamera().Shaken();
  view.background = {0.07f, 0.05f, 0.12f, 1};
  renderer.AddCamera(view);
  engine::DirectionalLight light;
  light.shadowCenter = {0, 0, 0.5f};
  light.shadowExtent = 5.0f;
  renderer.SetLight(light);
  renderer.SetAmbient({});

  const std::shared_ptr<engine::Mesh> box = render->BuiltinMesh("box");
  engine::PhysicsWorld& physics = m_manager.World().Physics();
  for (const Part& part : m_parts) {
    // World bounds are read afresh on each pass, so a moving part is followed; a turned one is
    // drawn as the upright box around it.
    const engine::Aabb bounds = physics.ColliderBounds(part.collider);
    const glm::vec3 size = bounds.max - bounds.min;
    // Skipped only when all three sides are empty. A part flat in one direction is still drawn,
    // with that side raised to 0.001 below.
    if (!box || (size.x <= 0 && size.y <= 0 && size.z <= 0)) continue;  // a part out of play
    glm::vec3 centre = (bounds.min + bounds.max) * 0.5f, drawn = size;
    // The catcher gets copies of the centre and size, so what it changes affects the picture and
    // not the collider.
    m_catcher->Shape(part.name, centre, drawn);
    const glm::mat4 model =
        glm::scale(glm::translate(glm::mat4(1.0f), centre), glm::max(drawn, glm::vec3(0.001f)));
    renderer.Draw(*box, *part.material, model);
  }
  // Items: the pooled items in play, each with its template's mesh.
  m_itemsDrawn = 0;
  for (CoinObject* coin : CoinObject::AllCoins()) {
    if (!coin->InPlay()) continue;
    const ItemDraw& d = DrawOf(coin->Template());
    const std::shared_ptr<engine::Mesh> mesh = d.mesh ? d.mesh : render->BuiltinMesh(d.meshName);
    if (!mesh) continue;
    // Scale applies first, in the item's own axes, then rotation, then position, so a stretched
    // item keeps its shape when it tips over.
    const glm::mat4 model = glm::scale(
        glm::translate(glm::mat4(1.0f), coin->Position()) * glm::mat4_cast(coin->Rotation()), d.scale);
    renderer.Draw(*mesh, *d.material, model);
    ++m_itemsDrawn;
  }
}

}  // namespace Game
