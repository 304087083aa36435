// The view manager and the view bases.
//
// Sections: layer and state codes, IView / BaseView, Dialog, FullView, TollexFullView, the layers, UIMgr.
//
// A screen is a class deriving from BaseView (or Dialog / FullView) that describes itself (template, layer,
// order, per-frame update) and fills in the hooks it needs:
//
//   class SettingDialog : public Dialog {
//    public:
//     SettingDialog() : Dialog({.path = "UI/SettingDialog", .type = EViewType::SubDialog}) {}
//     void Init() override { OnClick("Panel/btn_close", [this] { Close(); }); }
//   };
//   UIMgr::GetView<SettingDialog>()->Open();
//
// Templates live under assets/ui/ ("UI/SettingDialog" is assets/ui/UI/SettingDialog.json).
#pragma once

#include <cxxabi.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "common/gamecore/ResMgr.h"
#include "engine/core/Promise.h"
#include "engine/core/Routine.h"
#include "engine/core/Tween.h"
#include "engine/ui/UI.h"

namespace Common::GameCore::MVC {

enum class EViewType { Ground = 0, InGame, Main, SubDialog, Middle, Dialog, Guide, Transition, Other, Toast };
constexpr int kViewTypeCount = 10;
enum class EViewState { None = 0, Open = 1, Close = 2 };

// Short class name of T ("SettingDialog" for Game::UI::SettingDialog), the key of the view registry.
std::string ShortClassName(const std::type_info& type);

// A view's layer, written and read as the EViewType itself. It has no default, so a view that leaves its
// layer out does not compile.
class ViewLayer {
 public:
  ViewLayer(EViewType layer) : m_layer(layer) {}
  operator EViewType() const { return m_layer; }

 private:
  EViewType m_layer;
};

// What a view states about itself: its template, its layer and how the manager treats it.
struct ViewInfo {
  std::string path;         // template below the UI root ("UI/SettingDialog")
  ViewLayer type;           // the layer it is shown on
  int order = 0;            // sort key inside an order-sorted layer
  bool needUpdate = false;  // its Update runs every frame while it is listed
  bool showBanner = false;  // a full screen that wants the banner advertisement
  bool fitSafeArea = true;  // on Main and Middle, its first child is fitted to the screen's safe area
};

// A view as the manager and the layers see it: its description, its root object, the history links, and
// the hooks a concrete view fills in.
class IView {
 public:
  explicit IView(ViewInfo info) : m_info(std::move(info)) {}
  virtual ~IView() = default;
  const ViewInfo& Info() const { return m_info; }
  const std::string& Path() const { return m_info.path; }
  EViewType ViewType() const { return m_info.type; }
  bool NeedUpdate() const { return m_info.needUpdate; }
  bool ShowBanner() const { return m_info.showBanner; }
  int order() const { return m_info.order; }
  engine::Transform* root() const;
  const std::string& BackFromView() const { return m_backFromView; }
  void SetBackFromView(std::string viewClass) { m_backFromView = std::move(viewClass); }
  const std::string& OpenFromView() const { return m_openFromView; }
  void SetOpenFromView(std::string viewClass) { m_openFromView = std::move(viewClass); }

  // Hooks; a view without work in one leaves it alone.
  virtual void Init() {}
  virtual void OnShow() {}
  virtual void UpdateData(int) {}
  virtual void Update() {}
  virtual void OnBack() {}
  virtual void OnClose() {}
  virtual void OnDestroy() {}

  // What the kinds of view (dialog, full screen) do differently.
  virtual void Open() = 0;
  virtual void Show() = 0;
  virtual void Close() = 0;
  virtual void Back() = 0;
  void Hide() { Close(); }
  void Destroy();
  // Registry name (set by the manager when it makes the instance).
  const std::string& ClassName() const { return m_className; }

 protected:
  engine::ObjectHandle m_root;

 private:
  friend class UIMgr;
  ViewInfo m_info;
  std::string m_backFromView;
  std::string m_openFromView;
  std::string m_className;
};

class BaseView : public IView {
 public:
  using IView::IView;
  // The template's keyed texts in the current language; runs once, when the view is created, before Init
  // sets what it fills in itself.
  void OnLanguage();
  engine::GameObject* RootObject() const { return m_root.Get(); }
  // Presses the view's own way out (its close or back button, else the one button that leaves it: continue,
  // go on without, claim), so the back key does what that button does; false when the view shows none.
  bool PressBackButton();

  void Open() override;
  void Show() override;
  void Close() override;
  void Close(engine::GameObject*) { Close(); }
  void Back() override { OnBack(); }
  void AdjustSafeArea();

  // Child at a slash path below the root (or below `from`); logs when absent unless told not to.
  engine::GameObject* Find(std::string_view path) const { return Find(nullptr, path, false); }
  engine::GameObject* Find(engine::GameObject* from, std::string_view path, bool ignoreError) const;
  template <class T>
  T* Find(std::string_view path) const {
    return Find<T>(nullptr, path, false);
  }
  template <class T>
  T* Find(engine::GameObject* from, std::string_view path, bool ignoreError) const {
    engine::GameObject* go = Find(from, path, true);
    if (!go) {
      if (!ignoreError) LogFindError("找不到改控件! " + std::string(path));
      return nullptr;
    }
    T* c = go->GetComponent<T>();
    if (!c && !ignoreError) LogFindError("没有组件! <" + ShortClassName(typeid(T)) + ">");
    return c;
  }

  // The screens' shortcuts over Find (below the root, or below `from`): a text's content, a child shown or
  // hidden, a button's click; a missing child is logged and skipped.
  void SetText(std::string_view path, std::string text) const { SetText(nullptr, path, std::move(text)); }
  void SetText(engine::GameObject* from, std::string_view path, std::string text) const;
  void SetShown(std::string_view path, bool shown) const { SetShown(nullptr, path, shown); }
  void SetShown(engine::GameObject* from, std::string_view path, bool shown) const;
  void OnClick(std::string_view path, std::function<void()> action) const {
    OnClick(nullptr, path, std::move(action));
  }
  void OnClick(engine::GameObject* from, std::string_view path, std::function<void()> action) const;
  // The message table's text for `key` in the current language.
  static std::string Message(const std::string& key);

  // Routines and waits on the manager's host.
  engine::RoutineId StartRoutine(engine::Routine routine);
  void StopRoutine(engine::RoutineId id);
  void WaitForFrame(std::function<void()> callback);
  void WaitForSeconds(float seconds, std::function<void()> action);
  void WaitForRealSeconds(float seconds, std::function<void()> action);

 protected:
  static void LogFindError(const std::string& line);
  // Activates the root and draws it above its siblings; false (logged) when the view was never opened.
  bool Raise();
};

class Dialog : public BaseView {
 public:
  using BaseView::BaseView;
  ~Dialog() override;  // stops its animations, whose callbacks reach this view
  virtual float OpenDelay() const { return 0; }
  virtual void AfterOpenTween() {}
  virtual void AfterClose() { BaseView::Close(); }
  virtual void CloseImmediately();
  void Show() override;
  void Close() override;
  void Back() override;
  // The back key closes a dialog through its close button; a dialog that may not be left that way says so.
  void OnBack() override { PressBackButton(); }
  // The pop-out is running (blocker up).
  bool IsClosing() const;

 protected:
  engine::Transform* m_Frame = nullptr;
  engine::Transform* m_Blank = nullptr;

 private:
  void TakeParts();
  engine::Tween m_openTween;
  engine::Tween m_closeTween;
};

class FullView : public BaseView {
 public:
  using BaseView::BaseView;
  virtual bool IsHome() const { return false; }
  void Show() override;
  void OnBack() override { PressBackButton(); }
};

// A full screen whose opener waits for it to close.
class TollexFullView : public BaseView {
 public:
  using BaseView::BaseView;
  using BaseView::Open;
  void Open(engine::Promise<> handle);
  void OnClose() override;
  void OnBack() override { PressBackButton(); }

 protected:
  std::optional<engine::Promise<>> MPromise;
};

// Exclusive layer: one view at a time (or up to `limit`), showing another hides the previous one.
class CanvasLayer {
 public:
  CanvasLayer(engine::Transform* canvas, int limit) : m_limit(limit), m_canvas(canvas) {
    if (limit >= 1) viewList.reserve(std::size_t(limit));
  }
  virtual ~CanvasLayer() = default;
  virtual IView* ShowView(IView* view);
  virtual IView* Add(IView* view);
  virtual bool Remove(IView* view);
  virtual void Clear(IView* view);
  virtual IView* GetLast() const { return viewList.empty() ? nullptr : viewList.back(); }
  virtual void Back();
  virtual void Update();
  const std::vector<IView*>& Views() const { return viewList; }
  engine::Transform* CanvasTransform() const { return m_canvas; }
  void SetCanvas(engine::Transform* canvas) { m_canvas = canvas; }

 protected:
  std::vector<IView*> viewList;
  int m_limit;
  engine::Transform* m_canvas;
};

// Views stay; they are listed and drawn by `order`.
class OrderCanvasLayer : public CanvasLayer {
 public:
  using CanvasLayer::CanvasLayer;
  IView* ShowView(IView* view) override;
  IView* Add(IView* view) override;
};

// Exclusive, with the history of full screens.
class RecordCanvasLayer : public CanvasLayer {
 public:
  using CanvasLayer::CanvasLayer;
  IView* ShowView(IView* view) override;
  bool Remove(IView* view) override;
  void ShowHome(IView* view);
  const std::vector<std::string>& RecordStack() const { return m_recordStack; }

 private:
  std::vector<std::string> m_recordStack;
};

class UIMgr : public engine::Component {
 public:
  // Where view templates live below the asset root.
  static constexpr const char* kTemplateRoot = "ui/";

  static UIMgr* Instance() { return s_instance; }
  // The manager's persistent object with "UICanvas" and the ten layer canvases, made when none exists.
  static UIMgr& Create();
  // Analytics events ("all_interface_show", "all_button_click", "all_toast_show") through the platform's
  // face (`Common::AppFace`).
  static void Upload(const std::string& operation, const std::string& entrance);

  template <class T>
  static T* GetView() {
    const std::string name = ShortClassName(typeid(T));
    RegisterViewClass(name, [] { return std::unique_ptr<IView>(new T()); });
    return static_cast<T*>(GetView(name));
  }
  // A class shown before (or registered) by its short name; null when unknown.
  static IView* GetView(const std::string& className);
  static void RegisterViewClass(const std::string& className, std::function<std::unique_ptr<IView>()> make);
  template <class T>
  static EViewState GetState() {
    return GetState(ShortClassName(typeid(T)));
  }
  static EViewState GetState(const std::string& className);
  template <class T>
  static void DelView() {
    DelView(ShortClassName(typeid(T)));
  }
  static void DelView(const std::string& className);
  static void SetActive(engine::GameObject* object, bool active);

  engine::GameObject* LoadView(IView& view);
  // Every text below root that names a message key ("key" in its template) shows that message in the
  // configured language; a key without a message keeps the template's text.
  static void LocalizeTexts(engine::GameObject& root);
  IView* ShowView(IView* view);
  void ShowHome(IView* view);
  void CloseView(IView* view);
  IView* GetLast(EViewType type) const;
  CanvasLayer* GetLayer(EViewType type) const;
  engine::ui::Canvas* GetCanvas(EViewType type) const;
  engine::Transform* GetCanvasTrans(EViewType type) const;
  void SetCanvas(EViewType type, engine::Transform* canvas);
  void SetToGrey(engine::ui::Graphic& graphic) { graphic.material = engine::ui::UIMaterial::Grey; }
  void ResetGraphic(engine::ui::Graphic& graphic) { graphic.material = engine::ui::UIMaterial::Default; }
  void ResetGraphic(engine::ui::Graphic& graphic, engine::ui::UIMaterial material) {
    graphic.material = material;
  }
  // Input on/off for every touch.
  void SetEnable(bool enable);
  // Deletes every view but the excluded classes (runs over a frame).
  void Clear(const std::vector<std::string>& exclude = {});
  float CanvasScaleFactor() const;
  const std::map<std::string, std::unique_ptr<IView>>& AllViewDict() const { return m_AllViewDict; }

  std::function<void(const TemplateRef&)> CreateHandler;
  std::function<void(IView*)> ShowHandler;
  std::function<void(IView*)> CloseHandler;

  void Awake() override;
  void Update(float dt) override;
  void OnDestroy() override;

 private:
  void Announce(IView* view);
  static UIMgr* s_instance;
  std::map<EViewType, std::unique_ptr<CanvasLayer>> m_CurrentViewDict;
  std::map<std::string, std::unique_ptr<IView>> m_AllViewDict;
};

}  // namespace Common::GameCore::MVC
