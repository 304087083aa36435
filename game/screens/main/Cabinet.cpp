#include "game/screens/main/Cabinet.h"

#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/render/Renderer.h"
#include "engine/render/SceneRender.h"
#include "game/screens/main/ItemMeshes.h"

namespace Game {

namespace {

// The main table's playfield: x within +-3, its top at y 0, from the back wall at z -4 to the front edge
// at z 3.5; the winnings drop in front of it at z 4.8.
constexpr float kHalfWidth = 3.0f, kBack = -4.0f, kFront = 3.5f;

engine::Material Plain(glm::vec3 color, float metallic, float roughness, glm::vec3 emissive = glm::vec3(0)) {
  engine::Material m;
  m.baseColor = glm::vec4(color, 1.0f);
  m.metallic = metallic;
  m.roughness = roughness;
  m.emissive = emissive;
  return m;
}

std::shared_ptr<engine::Material> Shared(glm::vec3 color, float metallic, float roughness,
                                         glm::vec3 emissive = glm::vec3(0)) {
  return engine::SharedMaterial({{"baseColor", {color.r, color.g, color.b}},
                                 {"metallic", metallic},
                                 {"roughness", roughness},
                                 {"emissive", {emissive.r, emissive.g, emissive.b}}});
}

engine::GameObject& Piece(const std::string& name, std::shared_ptr<engine::Mesh> mesh,
                          std::shared_ptr<engine::Material> material) {
  engine::GameObject& go = engine::GameObject::Create("Cabinet/" + name);
  auto& mr = go.AddComponent<engine::MeshRenderer>();
  mr.mesh = std::move(mesh);
  mr.material = std::move(material);
  return go;
}

// A plain slab from lo to hi, drawn with the built-in box.
void Slab(const std::string& name, glm::vec3 lo, glm::vec3 hi, std::shared_ptr<engine::Material> material) {
  engine::GameObject& go = engine::GameObject::Create("Cabinet/" + name);
  auto& mr = go.AddComponent<engine::MeshRenderer>();
  mr.meshName = "box";
  mr.material = std::move(material);
  go.transform().SetPosition((lo + hi) * 0.5f);
  go.transform().SetLocalScale(hi - lo);
}

}  // namespace

Cabinet::Cabinet() {
  engine::RenderSystem* render = engine::RenderSystem::Current();
  if (!render) return;
  engine::Renderer& renderer = render->GetRenderer();
  const auto picture = [&](glm::vec3 lo, glm::vec3 hi) {
    engine::MeshData m;
    AddPictureBox(m, lo, hi);
    return renderer.CreateMesh(m);
  };
  const float w = kHalfWidth;
  const auto chrome = Shared({0.85f, 0.86f, 0.9f}, 1.0f, 0.15f);
  const auto red = Shared({0.6f, 0.08f, 0.16f}, 0.2f, 0.45f);
  const auto dark = Shared({0.1f, 0.06f, 0.14f}, 0.1f, 0.6f);

  // The back panel behind the pusher, and the marquee above it, lit from inside.
  Piece("BackPanel", picture({-w - 0.2f, 0.0f, kBack - 0.35f}, {w + 0.2f, 4.2f, kBack - 0.15f}),
        ItemsAtlasMaterial("back_panel", Plain({1, 1, 1}, 0.0f, 0.7f, {0.12f, 0.06f, 0.18f})));
  Piece("Marquee", picture({-w - 0.6f, 4.2f, kBack - 0.5f}, {w + 0.6f, 5.6f, kBack + 0.1f}),
        ItemsAtlasMaterial("marquee", Plain({1, 1, 1}, 0.0f, 0.5f, {0.35f, 0.2f, 0.25f})));
  Slab("MarqueeTrim", {-w - 0.7f, 5.6f, kBack - 0.55f}, {w + 0.7f, 5.75f, kBack + 0.2f}, chrome);
  Slab("MarqueeSill", {-w - 0.7f, 4.05f, kBack - 0.55f}, {w + 0.7f, 4.2f, kBack + 0.2f}, chrome);

  // Side columns from the floor of the cabinet to the marquee, with a chrome edge facing the player.
  for (float side : {-1.0f, 1.0f}) {
    const float in = side * (w + 0.2f), out = side * (w + 0.75f);
    const glm::vec3 lo(std::min(in, out), -4.5f, kBack - 0.5f), hi(std::max(in, out), 4.1f, kFront + 1.6f);
    Slab(side < 0 ? "SideLeft" : "SideRight", lo, hi, red);
    Slab(side < 0 ? "TrimLeft" : "TrimRight", {lo.x, lo.y, hi.z}, {hi.x, hi.y, hi.z + 0.08f}, chrome);
    // The side glass's frame: a rail along its top and a post at its front.
    const float g = side * (w + 0.15f);
    Slab(side < 0 ? "GlassRailLeft" : "GlassRailRight", {g - 0.05f, 2.4f, kBack}, {g + 0.05f, 2.5f, kFront},
         chrome);
    Slab(side < 0 ? "GlassPostLeft" : "GlassPostRight", {g - 0.05f, 0.0f, kFront - 0.1f},
         {g + 0.05f, 2.5f, kFront}, chrome);
  }

  // Below the front edge: the chrome lip, the drop gap, the tray and the cabinet front.
  Slab("FrontLip", {-w - 0.2f, -0.12f, kFront}, {w + 0.2f, 0.0f, kFront + 0.15f}, chrome);
  Slab("TrayBottom", {-w - 0.2f, -2.3f, kFront + 0.2f}, {w + 0.2f, -2.1f, kFront + 1.6f}, dark);
  Slab("TrayLip", {-w - 0.2f, -2.3f, kFront + 1.5f}, {w + 0.2f, -1.6f, kFront + 1.65f}, chrome);
  Piece("Front", picture({-w - 0.2f, -4.5f, kFront + 1.5f}, {w + 0.2f, -2.3f, kFront + 1.7f}),
        ItemsAtlasMaterial("cabinet_front", Plain({1, 1, 1}, 0.1f, 0.5f, {0.08f, 0.02f, 0.03f})));
  // Winnings lying in the tray.
  const auto gold = Shared({1.0f, 0.78f, 0.34f}, 1.0f, 0.3f);
  for (int i = 0; i < 14; ++i) {
    engine::GameObject& coin = engine::GameObject::Create("Cabinet/TrayCoin");
    auto& mr = coin.AddComponent<engine::MeshRenderer>();
    mr.meshName = "coin";
    mr.material = gold;
    const float x = -w + 0.4f + float((i * 37) % 53) / 53.0f * (2 * w - 0.8f);
    const float z = kFront + 0.45f + float((i * 17) % 11) / 11.0f * 0.9f;
    coin.transform().SetPosition({x, -2.06f + 0.02f * float(i % 3), z});
    coin.transform().SetRotation(glm::angleAxis(0.2f * float(i % 5) - 0.4f, glm::vec3(1, 0, 0)));
  }

  // Bulbs along the back panel's top and sides, chasing.
  m_on = Shared({1.0f, 0.95f, 0.6f}, 0.0f, 0.3f, {1.6f, 1.3f, 0.5f});
  m_alt = Shared({1.0f, 0.5f, 0.7f}, 0.0f, 0.3f, {1.4f, 0.4f, 0.7f});
  m_off = Shared({0.45f, 0.35f, 0.3f}, 0.0f, 0.4f);
  const auto bulb = [&](glm::vec3 at) {
    engine::GameObject& go = engine::GameObject::Create("Cabinet/Bulb");
    auto& mr = go.AddComponent<engine::MeshRenderer>();
    mr.meshName = "sphere";
    mr.material = m_off;
    go.transform().SetPosition(at);
    go.transform().SetLocalScale(glm::vec3(0.22f));
    m_bulbs.push_back(&go);
  };
  const float z = kBack - 0.1f;
  for (int i = 0; i <= 14; ++i) bulb({-w + 2 * w * float(i) / 14.0f, 3.9f, z});
  for (int i = 0; i < 7; ++i) bulb({w, 3.4f - 0.5f * float(i), z});
  for (int i = 0; i < 7; ++i) bulb({-w, 0.4f + 0.5f * float(i), z});
  Animate(0);
}

void Cabinet::Animate(double seconds) {
  const int step = static_cast<int>(std::floor(seconds * 6.0));
  if (step == m_lastStep) return;
  m_lastStep = step;
  for (std::size_t i = 0; i < m_bulbs.size(); ++i)
    if (engine::GameObject* go = m_bulbs[i].Get())
      if (auto* mr = go->GetComponent<engine::MeshRenderer>()) {
        const int phase = static_cast<int>((i + static_cast<std::size_t>(step)) % 4);
        mr->material = phase == 0 ? m_on : phase == 2 ? m_alt : m_off;
      }
}

}  // namespace Game
