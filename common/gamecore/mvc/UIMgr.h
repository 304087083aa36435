// The view manager and the view bases.
//
// Sections: layer and state codes, IView / BaseView, Dialog, FullView, TollexFullView, the layers, UIMgr.
//
// A screen is a class deriving from BaseView (or Dialog / FullView) that names its template and layer:
//
//   class SettingDialog : public Dialog {
//     std::string Path() const override { return "UI/SettingDialog"; }
//     EViewType ViewType() const override { return EViewType::SubDialog; }
//     void Init() override { Find<UIButton>("Panel/btn_close")->OnClick([this](UIButton&) { Close(); }); }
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

class IView {
 public:
  virtual ~IView() = default;
  virtual std::string Path() const = 0;
  virtual EViewType ViewType() const = 0;
  virtual bool NeedUpdate() const = 0;
  virtual bool ShowBanner() const = 0;
  virtual int order() const = 0;
  virtual engine::Transform* root() const = 0;
  virtual const std::string& BackFromView() const = 0;
  virtual void SetBackFromView(std::string viewClass) = 0;
  virtual const std::string& OpenFromView() const = 0;
  virtual void SetOpenFromView(std::string viewClass) = 0;
  virtual void Init() = 0;
  virtual void OnShow() = 0;
  virtual void OnLanguage() = 0;
  virtual void UpdateData(int code) = 0;
  virtual void Update() = 0;
  virtual void OnBack() = 0;
  virtual void OnClose() = 0;
  virtual void OnDestroy() = 0;
  virtual void Open() = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual void Close() = 0;
  virtual void Back() = 0;
  virtual void Destroy() = 0;
  // Registry name (set by the manager when it makes the instance).
  const std::string& ClassName() const { return m_className; }

 private:
  friend class UIMgr;
  std::string m_className;
};

class BaseView : public IView {
 public:
  bool NeedUpdate() const override { return false; }
  bool ShowBanner() const override { return false; }
  int order() const override { return 0; }
  engine::Transform* root() const override;
  engine::GameObject* RootObject() const { return m_root.Get(); }
  const std::string& BackFromView() const override { return m_backFromView; }
  void SetBackFromView(std::string viewClass) override { m_backFromView = std::move(viewClass); }
  const std::string& OpenFromView() const override { return m_openFromView; }
  void SetOpenFromView(std::string viewClass) override { m_openFromView = std::move(viewClass); }

  // Lifecycle hooks a view without work in them leaves alone.
  void OnShow() override {}
  void OnLanguage() override {}
  void UpdateData(int) override {}
  void Update() override {}
  void OnBack() override {}
  void OnClose() override {}
  void OnDestroy() override {}
  // Presses the view's own way out (its close or back button, else the one button that leaves it: continue,
  // go on without, claim), so the back key does what that button does; false when the view shows none.
  bool PressBackButton();

  void Open() override;
  void Show() override;
  void Hide() override { Close(); }
  void Close() override;
  void Close(engine::GameObject*) { Close(); }
  void Back() override { OnBack(); }
  void Destroy() override;
  virtual void AdjustSafeArea();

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

  // Routines and waits on the manager's host.
  engine::RoutineId StartRoutine(engine::Routine routine);
  void StopRoutine(engine::RoutineId id);
  void WaitForFrame(std::function<void()> callback);
  void WaitForSeconds(float seconds, std::function<void()> action);
  void WaitForRealSeconds(float seconds, std::function<void()> action);

 protected:
  static void LogFindError(const std::string& line);
  engine::ObjectHandle m_root;
  std::string m_backFromView;
  std::string m_openFromView;
};

class Dialog : public BaseView {
 public:
  ~Dialog() override;  // stops its animations, whose callbacks reach this view
  EViewType ViewType() const override { return EViewType::Dialog; }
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
  EViewType ViewType() const override { return EViewType::Main; }
  virtual bool IsHome() const { return false; }
  void Show() override;
  void OnBack() override { PressBackButton(); }
};

// A full screen whose opener waits for it to close.
class TollexFullView : public BaseView {
 public:
  EViewType ViewType() const override { return EViewType::Main; }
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
  using UploadHandler =
      std::function<void(const std::string& operation, const std::string& entrance, const std::string& tab,
                         const std::string& remark, const std::string& object)>;
  // Where view templates live below the asset root.
  static constexpr const char* kTemplateRoot = "ui/";

  static UIMgr* Instance() { return s_instance; }
  // The manager's persistent object with "UICanvas" and the ten layer canvases, made when none exists.
  static UIMgr& Create();
  // Analytics events ("all_interface_show", "all_button_click", "all_toast_show"); the game installs its
  // platform's upload here. Without one they are dropped.
  static void SetUploadHandler(UploadHandler handler);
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
  // The banner advertisement switch for full screens (installed by the game).
  std::function<void(bool)> BannerHandler;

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
