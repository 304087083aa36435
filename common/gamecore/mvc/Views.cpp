/*
 * Shows short messages one at a time, logs when the busy view comes and goes, and carries out
 * button presses. Toast::Post opens the view at once or queues the text; OnShow sizes the pill and
 * starts a tween whose end calls ShowNext, so the queue drains itself. A press plays its sound,
 * then runs the callback or shows the disabled message through Toast, and reports the tag OnClick
 * derived from the button's place in the tree.
 */
#include "common/gamecore/mvc/Views.h"

#include <nlohmann/json.hpp>

#include "common/gamecore/audio/AudioMgr.h"
#include "common/gamecore/config/ConfigMgr.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"

namespace Common::GameCore::MVC {

// ---- Toast

std::string Toast::MessageFor(const std::string& key, const std::string* value) {
  std::string text = ConfigMgr::Instance().GetMessage(key);
  if (value) {
    const std::string args[] = {*value};
    text = FormatMessage(text, args);
  }
  return text;
}

void Toast::Init() {
  if (auto* go = Find("Content")) {
    Content = &engine::ui::GetRect(*go);
    // Taken from the template before OnShow changes the height, so a short message after a long
    // one returns to it.
    m_minHeight = Content->Size().y;
  }
  lb_message = Find<engine::ui::Text>("Content/lb_message");
  if (lb_message) lb_message->SetText("");
}

void Toast::Post(std::string text, bool markup) {
  // ShowNext leaves the view open when the queue is empty, so the open state alone does not mean a
  // message is visible; the tween must be running too.
  const bool showing = UIMgr::GetState(ClassName()) == EViewState::Open && tweener.IsActive();
  if (showing && text != m_message) {
    const bool waiting =
        std::any_of(m_queue.begin(), m_queue.end(), [&](const auto& q) { return q.first == text; });
    if (!waiting && m_queue.size() < kQueueLimit) m_queue.emplace_back(std::move(text), markup);
    return;
  }
  m_message = std::move(text);
  m_markup = markup;
  BaseView::Open();
}

void Toast::ShowNext() {
  if (m_queue.empty()) return;
  auto [text, markup] = std::move(m_queue.front());
  m_queue.pop_front();
  m_message = std::move(text);
  m_markup = markup;
  BaseView::Open();
}

void Toast::OnShow() {
  UIMgr::Upload("all_toast_show", m_message);
  if (lb_message) {
    lb_message->settings.richText = m_markup;
    lb_message->SetText(m_message);
  }
  // Without Content no tween starts, so Post has nothing to wait for and shows each new text at
  // once.
  if (!Content) return;
  // A long message wraps: the pill grows to hold its lines.
  if (lb_message) {
    // The width it wraps at, before the first layout.
    Content->Refresh();
    engine::ui::GetRect(lb_message->gameObject()).Refresh();
    Content->SetHeight(std::max(m_minHeight, lb_message->PreferredHeight() + 24));
  }
  if (tweener.IsActive()) tweener.Kill();
  Content->transform().SetLocalScale(glm::vec3(1.0f));
  tweener = engine::tween::Scale(Content->transform(), glm::vec3(0.0f), 0.1f)
                .SetDelay(2.0f)
                .SetEase(engine::Ease::InQuart)
                .OnComplete([this] { ShowNext(); });
}

// ---- WaitingView

void WaitingView::OnShow() {
  engine::LogInfo("WaitingView Show");
}
void WaitingView::OnClose() {
  engine::LogInfo("WaitingView Close");
}

// ---- UIButton

std::string UIButton::TagFromPath(const std::string& path) {
  // Drops 16 characters, then everything through the next slash:
  // "0123456789abcdefgh/Panel/btn_buy" leaves "gh/Panel/btn_buy", then "Panel/btn_buy", and gives
  // "Panel-btn_buy".
  if (path.size() <= 16) return "";
  std::string rest = path.substr(16);
  if (auto slash = rest.find('/'); slash != std::string::npos) rest = rest.substr(slash + 1);
  for (char& c : rest)
    if (c == '/') c = '-';
  return rest;
}

UIButton& UIButton::OnClick(VoidDelegate callback) {
  m_onClick = std::move(callback);
  std::string path;
  // Walks up to the topmost parent, putting each name in front. The tag is fixed here, so the
  // button must already hang in its final place; a later move or rename does not change it.
  for (const engine::Transform* t = &transform(); t; t = t->Parent())
    path = path.empty() ? t->gameObject().Name() : t->gameObject().Name() + "/" + path;
  tag = TagFromPath(path);
  return *this;
}

void UIButton::OnPointerClick(const engine::ui::PointerEventData& e) {
  engine::ui::Button::OnPointerClick(e);
  Press();
}

void UIButton::Press() {
  if (auto* audio = AudioMgr::Instance()) audio->PlayClipById(SoundId);
  if (m_disabled || !IsInteractable()) {
    if (!msg_key.empty()) Toast::Open(msg_key);
  } else if (m_onClick) {
    auto callback = m_onClick;  // the callback may replace itself
    callback(*this);
  }
  // Sent for a press refused while disabled as well.
  if (!tag.empty()) UIMgr::Upload("all_button_click", tag);
}

namespace {
void SetGraphics(engine::GameObject& root, engine::ui::UIMaterial material,
                 engine::ui::Graphic* except = nullptr) {
  for (auto* g : root.GetComponentsInChildren<engine::ui::Graphic>(true))
    if (g != except) g->material = material;
}
}  // namespace

void UIButton::SetDisabled(const std::string& key, bool autoEnable, bool grey) {
  m_disabled = true;
  msg_key = key;
  if (grey) SetGraphics(gameObject(), engine::ui::UIMaterial::Grey);
  // Stops the earlier countdown, which would otherwise end this newer disabling too soon.
  if (m_enableRoutine) {
    engine::StopRoutine(m_enableRoutine);
    m_enableRoutine = 0;
  }
  if (autoEnable && CDTime > 0 && UIMgr::Instance()) {
    // The routine holds a handle, not a plain pointer, because the button may be destroyed during
    // the wait. Its id is cleared before enabling, so a later SetDisabled does not stop a routine
    // that is already over.
    m_enableRoutine =
        UIMgr::Instance()->StartRoutine([](engine::Handle<UIButton> self, float seconds) -> engine::Routine {
          co_await engine::WaitSeconds(seconds);
          if (UIButton* b = self.Get()) {
            b->m_enableRoutine = 0;
            b->SetEnabled();
          }
        }(engine::Handle<UIButton>(this), CDTime));
  }
}

void UIButton::SetEnabled() {
  m_disabled = false;
  SetGraphics(gameObject(), engine::ui::UIMaterial::Default);
}

void UIButton::SetEnabled(engine::ui::UIMaterial material) {
  m_disabled = false;
  engine::ui::Graphic* own = TargetGraphic();
  // With no target graphic `own` is null, nothing is excepted and the whole button gets the
  // default material.
  SetGraphics(gameObject(), engine::ui::UIMaterial::Default, own);
  if (own) own->material = material;
}

void UIButton::Load(const nlohmann::json& p, const engine::LoadContext& context) {
  engine::ui::Button::Load(p, context);
  if (auto it = p.find("soundId"); it != p.end() && it->is_number_integer()) SoundId = it->get<int>();
  if (auto it = p.find("cdTime"); it != p.end() && it->is_number()) CDTime = it->get<float>();
  if (auto it = p.find("key"); it != p.end() && it->is_number_integer()) Key = it->get<int>();
  if (auto it = p.find("msgKey"); it != p.end() && it->is_string()) msg_key = it->get<std::string>();
}

void RegisterMvcComponents() {
  engine::ui::RegisterUIComponents();
  engine::ComponentRegistry::Register<UIButton>("UIButton");
}

}  // namespace Common::GameCore::MVC
