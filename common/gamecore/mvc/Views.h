// Ready-made views and the button: the toast, the busy indicator and UIButton.
#pragma once

#include <deque>
#include <functional>
#include <string>

#include "common/gamecore/mvc/UIMgr.h"

namespace Common::GameCore::MVC {

// A short message that shrinks away 2 s after it was last opened. One shows at a time: another message
// opened while one is up waits for it to go (the same message again only restarts its 2 s).
class Toast : public BaseView {
 public:
  static constexpr std::size_t kQueueLimit = 3;  // messages waiting; more are dropped
  Toast() : Toast("Common/UI/Toast") {}
  ~Toast() override { tweener.Kill(); }  // its end shows the next message through this view
  void Init() override;
  void OnShow() override;
  void OnClose() override { m_queue.clear(); }

  // The message of the message table for `key` (empty: nothing) / with "{0}" filled in / a text as given.
  static void Open(const std::string& key) { OpenKey<Toast>(key); }
  static void Open(const std::string& key, const std::string& value) { OpenKey<Toast>(key, &value); }
  static void OpenMsg(const std::string& text) { OpenText<Toast>(text); }
  using BaseView::Open;
  const std::string& Message() const { return m_message; }

 protected:
  explicit Toast(std::string path) : BaseView({.path = std::move(path), .type = EViewType::Toast}) {}
  template <class T>
  static void OpenKey(const std::string& key, const std::string* value = nullptr);
  template <class T>
  static void OpenText(const std::string& text);
  static std::string MessageFor(const std::string& key, const std::string* value);
  // Shows the message now, or after the one showing.
  void Post(std::string text, bool markup);
  void ShowNext();

  engine::ui::RectTransform* Content = nullptr;
  float m_minHeight = 0;  // the template's pill height
  engine::ui::Text* lb_message = nullptr;
  std::string m_message;
  bool m_markup = false;  // message-table texts may carry colour markup; outside texts never do
  engine::Tween tweener;
  std::deque<std::pair<std::string, bool>> m_queue;
};

class PelloraToast : public Toast {
 public:
  PelloraToast() : Toast("UI/Toast") {}
  static void Open(const std::string& key) { OpenKey<PelloraToast>(key); }
  static void Open(const std::string& key, const std::string& value) { OpenKey<PelloraToast>(key, &value); }
  static void OpenMsg(const std::string& text) { OpenText<PelloraToast>(text); }
  using BaseView::Open;
};

template <class T>
void Toast::OpenKey(const std::string& key, const std::string* value) {
  if (key.empty()) return;
  if (T* view = UIMgr::GetView<T>()) view->Post(MessageFor(key, value), true);
}

template <class T>
void Toast::OpenText(const std::string& text) {
  if (T* view = UIMgr::GetView<T>()) view->Post(text, false);
}

// The busy indicator shown while a request runs.
class WaitingView : public BaseView {
 public:
  WaitingView() : BaseView({.path = "UI/WaitingView", .type = EViewType::Other, .order = 10}) {}
  void OnShow() override;
  void OnClose() override;
};

// The game's button: click sound, disabled-state message, click analytics and timed re-enabling.
class UIButton : public engine::ui::Button {
 public:
  using VoidDelegate = std::function<void(UIButton&)>;

  UIButton& OnClick(VoidDelegate callback);
  void SetOnClick(VoidDelegate callback) { OnClick(std::move(callback)); }
  UIButton& SetCDTime(float seconds) {
    CDTime = seconds;
    return *this;
  }
  UIButton& SetSoundId(int id) {
    SoundId = id;
    return *this;
  }
  UIButton& SetKey(int key) {
    Key = key;
    return *this;
  }
  void SetDisabled(const std::string& key, bool autoEnable = false, bool grey = false);
  void SetEnabled();
  void SetEnabled(engine::ui::UIMaterial material);
  bool GetEnabled() const { return !m_disabled; }
  const std::string& Tag() const { return tag; }

  void OnPointerClick(const engine::ui::PointerEventData& e) override;
  // The click a tap would make (the back key presses a view's close button this way).
  void Press();
  void Load(const nlohmann::json& properties, const engine::LoadContext& context) override;

  int SoundId = 0;
  int Key = 0;
  float CDTime = 0;  // seconds before SetDisabled(…, autoEnable) enables again
  std::string msg_key;

  // The analytics tag of a button path (the view-relative path with "-" for "/"); empty for short paths.
  static std::string TagFromPath(const std::string& path);

 private:
  VoidDelegate m_onClick;
  bool m_disabled = false;
  std::string tag;
  engine::RoutineId m_enableRoutine = 0;
};

// Registers UIButton and the framework's templates' components.
void RegisterMvcComponents();

}  // namespace Common::GameCore::MVC
