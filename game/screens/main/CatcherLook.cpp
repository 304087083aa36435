/*
 * Draws the width changes and the glow of the playfield's jackpot catcher. The constructor builds
 * one hidden glow box, Shape narrows the catcher's part boxes, and Sync places the glow from the
 * catcher's state each frame.
 */
#include "game/screens/main/CatcherLook.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/render/SceneRender.h"
#include "game/playfield/GameManager.h"

namespace Game {

namespace {
constexpr const char* kPart = "JackpotTrash";
const glm::vec3 kGlowSize{1.0f, 0.03f, 1.3f};
}  // namespace

CatcherLook::CatcherLook(GameManager& manager) : m_manager(manager) {
  // With no catcher no glow is made, so the handle stays empty and Sync returns early.
  if (!manager.JackpotTrash()) return;
  engine::GameObject& go = engine::GameObject::Create(std::string(kPart) + "/glow");
  auto& mr = go.AddComponent<engine::MeshRenderer>();
  mr.meshName = "box";
  mr.material = engine::SharedMaterial({{"baseColor", {1.0, 0.85, 0.4}},
                                        {"emissive", {2.2, 1.6, 0.5}},
                                        {"roughness", 0.3},
                                        {"castShadows", false}});
  go.SetActive(false);
  m_glow = &go;
}

void CatcherLook::Shape(const std::string& part, glm::vec3& centre, glm::vec3& size) const {
  const JackpotMover* catcher = m_manager.JackpotTrash();
  if (part != kPart || !catcher) return;
  // Only x changes: with the middle at 1, a centre at 2 and scale 0.5, the centre moves to 1.5 and
  // the width halves. A negative scale counts as zero.
  const float s = std::max(catcher->ScaleX(), 0.0f);
  const glm::vec3 middle = catcher->Position();
  centre.x = middle.x + (centre.x - middle.x) * s;
  size.x *= s;
}

void CatcherLook::Sync(double seconds) {
  engine::GameObject* glow = m_glow.Get();
  const JackpotMover* catcher = m_manager.JackpotTrash();
  if (!glow || !catcher) return;
  const bool shown = catcher->Shown() && catcher->GlowShown();
  if (glow->ActiveSelf() != shown) glow->SetActive(shown);
  if (!shown) return;
  // A quick throb while it lasts.
  const float pulse = 1.0f + 0.15f * static_cast<float>(std::sin(seconds * 18.0));
  glow->transform().SetPosition(catcher->Position() + glm::vec3(0, -0.1f, 0));
  glow->transform().SetLocalScale(kGlowSize * glm::vec3(std::max(catcher->ScaleX(), 0.0f) * pulse, 1, pulse));
}

}  // namespace Game
