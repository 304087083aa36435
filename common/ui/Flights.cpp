#include "common/ui/Flights.h"

#include <algorithm>
#include <cmath>

#include "common/gamecore/mvc/UIMgr.h"
#include "engine/core/Tween.h"
#include "engine/ui/UI.h"

namespace Common::UI {

namespace {

int g_inFlight = 0;
engine::ObjectHandle g_layer;

// The layer every flight flies on: the last child of the guide canvas, above the dialogs.
engine::GameObject* Layer() {
  if (engine::GameObject* layer = g_layer.Get()) return layer;
  auto* mgr = GameCore::MVC::UIMgr::Instance();
  engine::Transform* canvas = mgr ? mgr->GetCanvasTrans(GameCore::MVC::EViewType::Guide) : nullptr;
  if (!canvas) return nullptr;
  engine::GameObject& layer = engine::GameObject::Create("FlyLayer", canvas);
  engine::ui::GetRect(layer).Stretch();
  g_layer = &layer;
  return &layer;
}

}  // namespace

glm::vec2 Flights::CentreOf(const engine::GameObject& object) {
  engine::ui::UISystem* ui = engine::ui::UISystem::Current();
  if (!ui) return {0, 0};
  if (auto* rect = object.GetComponent<engine::ui::RectTransform>()) {
    const engine::Rect r = ui->ScreenRect(*rect);
    return {r.x + r.w / 2, r.y + r.h / 2};
  }
  return glm::vec2(ui->ScreenSize()) * 0.5f;
}

int Flights::InFlight() {
  return g_inFlight;
}

void Flights::Fly(glm::vec2 from, const engine::GameObject& to, const std::string& atlas,
                  const std::string& sprite, int count) {
  engine::ui::UISystem* ui = engine::ui::UISystem::Current();
  engine::GameObject* layer = Layer();
  if (!ui || !layer || count <= 0) return;
  layer->transform().SetAsLastSibling();
  const glm::vec2 target = CentreOf(to);
  // Window pixels to the layer's units, as the screens lay out on a 720-wide canvas.
  const float scale = static_cast<float>(ui->ScreenSize().x) / 720.0f;
  const auto units = [scale](glm::vec2 p) { return glm::vec2(p.x / scale, -p.y / scale); };
  const float stagger = count > 1 ? kSpread / static_cast<float>(count - 1) : 0.0f;
  for (int i = 0; i < count; ++i) {
    engine::GameObject& icon = engine::GameObject::Create("Fly", &layer->transform());
    auto& rect = engine::ui::GetRect(icon);
    rect.anchorMin = rect.anchorMax = {0, 1};
    rect.sizeDelta = {46, 46};
    auto& image = icon.AddComponent<engine::ui::Image>();
    image.SetSprite(atlas, sprite);
    image.raycastTarget = false;
    // Each icon bursts out a little around the start, then curves in to the counter.
    const float angle = 2.399f * static_cast<float>(i);
    const glm::vec2 a = units(from), burst = a + glm::vec2(std::cos(angle), std::sin(angle)) * 60.0f,
                    b = units(target);
    rect.SetAnchoredPosition(a);
    engine::Handle<engine::ui::RectTransform> handle(&rect);
    engine::ObjectHandle self(&icon);
    ++g_inFlight;
    engine::tween::Value(0, 1, kTravel,
                         [handle, a, burst, b](float t) {
                           const glm::vec2 p = (1 - t) * (1 - t) * a + 2 * (1 - t) * t * burst + t * t * b;
                           if (auto* r = handle.Get()) r->SetAnchoredPosition(p);
                         })
        .SetEase(engine::Ease::InQuad)
        .SetDelay(stagger * static_cast<float>(i))
        .SetTarget(self)
        .OnComplete([self] {
          --g_inFlight;
          if (engine::GameObject* go = self.Get()) engine::GameObject::Destroy(*go);
        });
  }
}

void RollingCounter::Bind(engine::ui::Text* text) {
  m_text = text;
  if (m_set) Show(m_shown);
}

void RollingCounter::Set(long long total) {
  if (!m_set || total <= m_shown) {
    // The first value, and spending, show at once.
    m_set = true;
    m_total = m_from = total;
    m_time = Flights::kCountFrom + Flights::kSeconds;
    Show(total);
    return;
  }
  if (total == m_total) return;
  m_from = m_shown;
  m_total = total;
  m_time = 0;
  // A rise of one (a coin off the table) needs no counting.
  if (m_total - m_from <= 1) {
    m_time = Flights::kCountFrom + Flights::kSeconds;
    Show(total);
  }
}

void RollingCounter::Update(float dt) {
  if (m_shown == m_total) return;
  m_time += dt;
  const float t = std::clamp((m_time - Flights::kCountFrom) / Flights::kSeconds, 0.0f, 1.0f);
  const float eased = 1 - (1 - t) * (1 - t);
  const long long due =
      t >= 1 ? m_total : m_from + static_cast<long long>(std::floor(double(m_total - m_from) * eased));
  // On a slow device a frame may cover most of the count: no frame moves more than a quarter of the rise,
  // so the player still sees it count.
  const long long step = std::max<long long>(1, (m_total - m_from + kLeastSteps - 1) / kLeastSteps);
  Show(std::min(due, m_shown + step));
}

void RollingCounter::Show(long long value) {
  m_shown = value;
  if (m_text) m_text->SetText(m_format ? m_format(value) : std::to_string(value));
}

}  // namespace Common::UI
