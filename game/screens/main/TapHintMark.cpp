/*
 * Builds a hidden ring-and-hand mark under a screen, then keeps it over the "TapHere" object of
 * the playfield. Attach must come first, since Update does nothing without the mark. Update takes
 * visibility and alpha from the manager's tap hint and projects the spot through the game camera.
 */
#include "game/screens/main/TapHintMark.h"

#include <cmath>
#include <cstdio>

#include "engine/ui/UI.h"
#include "game/playfield/GameManager.h"
#include "game/rules/GameModel.h"

namespace Game::UI {

namespace {
constexpr float kRing = 80, kHand = 44;  // sizes in the screen's 720-wide units
}

void TapHintMark::Attach(engine::Transform& screen) {
  engine::GameObject& mark = engine::GameObject::Create("TapHere", &screen);
  mark.transform().SetSiblingIndex(0);
  auto& rect = engine::ui::GetRect(mark);
  // Anchored to the top left corner, which is why Update negates y to move the mark down.
  rect.anchorMin = rect.anchorMax = {0, 1};
  rect.sizeDelta = {kRing, kRing};
  const auto image = [&](const char* name, const char* sprite, glm::vec2 at, float size) {
    engine::GameObject& go = engine::GameObject::Create(name, &mark.transform());
    auto& r = engine::ui::GetRect(go);
    r.sizeDelta = {size, size};
    r.SetAnchoredPosition(at);
    auto& img = go.AddComponent<engine::ui::Image>();
    img.SetSprite("UI/Atlas/Common", sprite);
    // Keeps the mark from taking the tap it asks for.
    img.raycastTarget = false;
    return &img;
  };
  image("ring", "ring", {0, 0}, kRing);
  image("hand", "tap_hand", {kHand * 0.35f, -kHand * 0.45f}, kHand);
  mark.SetActive(false);
  m_mark = &mark;
}

void TapHintMark::Update() {
  engine::GameObject* mark = m_mark.Get();
  GameManager* manager = GameManager::Instance();
  engine::ui::UISystem* ui = engine::ui::UISystem::Current();
  if (!mark || !manager || !ui) return;
  const TapHereTutorial& hint = manager->TapHint();
  SceneObject* spot = manager->World().Find("TapHere");
  m_visible = hint.Shown() && spot && !GameModel::Instance().IsInJacketScene();
  // Switched only on a change, not on every update.
  if (mark->ActiveSelf() != m_visible) mark->SetActive(m_visible);
  if (!m_visible) return;
  // Screen pixels to 720-wide units: on a 1080 wide screen the scale is 1.5, so pixel (540, 900)
  // becomes (360, -600).
  const float scale = static_cast<float>(ui->ScreenSize().x) / 720.0f;
  const glm::vec2 screen = manager->GameCamera().WorldToScreenPoint(spot->position);
  engine::ui::GetRect(*mark).SetAnchoredPosition({screen.x / scale, -screen.y / scale});
  m_alpha = hint.Alpha();
  // Ring and hand fade together, as each image is given the same alpha.
  for (std::size_t i = 0; i < mark->transform().ChildCount(); ++i)
    if (auto* img = mark->transform().GetChild(i).gameObject().GetComponent<engine::ui::Image>())
      img->SetAlpha(m_alpha);
  // Where it is, once, for drivers of real input that look at it.
  if (!m_reported) {
    m_reported = true;
    std::printf("taphint %d %d\n", int(std::lround(screen.x)), int(std::lround(screen.y)));
    std::fflush(stdout);
  }
}

}  // namespace Game::UI
