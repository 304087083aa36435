/*
 * Creates, shows, hides and deletes UI views, each kept once per class name. Open() on a view
 * loads its template through the manager and then calls Show(), which registers it with the
 * CanvasLayer for its type; that layer decides whether the previous view is hidden, sorted beside
 * it or remembered as history. Close() runs the other way, with dialogs first playing a pop-out.
 * The manager owns the views in m_AllViewDict, while layers hold plain pointers, so a view has to
 * leave its layer before it is erased. Everything hangs on one UIMgr instance, whose Update()
 * drives back key and per-frame hooks.
 */
#include "common/gamecore/mvc/UIMgr.h"

#include "common/gamecore/appface/AppFace.h"
#include "common/gamecore/config/ConfigMgr.h"
#include "common/gamecore/mvc/Views.h"

#include <algorithm>
#include <cstdlib>

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"

namespace Common::GameCore::MVC {

using engine::GameObject;
using engine::Transform;

namespace {

// A function-local static is built on first use, so view classes can register from static
// initialisers in other source files without depending on initialisation order.
std::map<std::string, std::function<std::unique_ptr<IView>()>>& Factories() {
  static std::map<std::string, std::function<std::unique_ptr<IView>()>> factories;
  return factories;
}

// Indexed by EViewType, so the order must match the enum. Create() names the canvases from it and
// Awake() finds them again by these names; the position also sets the sorting, with later layers
// drawn above earlier ones.
const char* kLayerNames[kViewTypeCount] = {"GroundCanvas", "InGameCanvas", "MainCanvas",  "SubDialogCanvas",
                                           "MiddleCanvas", "DialogCanvas", "GuideCanvas", "TransitionCanvas",
                                           "OtherCanvas",  "ToastCanvas"};

// The callback is taken by value so that the coroutine owns it across the suspension; a reference
// would dangle once the caller has returned.
engine::Routine WaitEndOfFrame(std::function<void()> callback) {
  co_await engine::EndOfFrame();
  callback();
}

engine::Routine WaitGameSeconds(float seconds, std::function<void()> action) {
  co_await engine::WaitSeconds(seconds);
  action();
}

// Counts unscaled time, so it goes on while the game's time scale is 0.
engine::Routine WaitReal(float seconds, std::function<void()> action) {
  float t = 0;
  for (;;) {
    if (t == seconds) {
      action();
      co_return;
    }
    // Clamping to the target is what makes the exact comparison above work: with 0.5 s and steps
    // of 0.2 s, t goes 0.2, 0.4, 0.5 and never jumps past. A wait of 0 acts on the first pass
    // without suspending.
    t = std::min(t + engine::Time::UnscaledDeltaTime(), seconds);
    co_await engine::NextFrame();
  }
}

// Lets views work before anyone has set up the manager, by creating it on first need.
UIMgr& Mgr() {
  UIMgr* mgr = UIMgr::Instance();
  if (!mgr) mgr = &UIMgr::Create();
  return *mgr;
}

}  // namespace

// Gives the bare class name used as registry key, such as "Toast" for
// Common::GameCore::MVC::Toast. Classes with equal names in different namespaces therefore share a
// key. If demangling fails, the raw type name is used.
std::string ShortClassName(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : type.name();
  // The demangler allocates with malloc, so the buffer is released with free, which also accepts
  // null; the text has been copied into name by then.
  std::free(demangled);
  if (auto pos = name.rfind("::"); pos != std::string::npos) name = name.substr(pos + 2);
  return name;
}

// ---- IView

Transform* IView::root() const {
  GameObject* go = m_root.Get();
  return go ? &go->transform() : nullptr;
}

void IView::Destroy() {
  GameObject* go = m_root.Get();
  if (!go) return;
  // The hook runs while the objects still exist, so a view can reach its children one last time.
  // Resetting the handle afterwards makes GetState() report None at once.
  OnDestroy();
  engine::Object::Destroy(*go);
  m_root = {};
}

// ---- BaseView

void BaseView::LogFindError(const std::string& line) {
  engine::LogError(line);
}

// Searches below the given object, or below the view's own root when from is null. Callers that
// pass ignoreError take a null result as a normal answer.
GameObject* BaseView::Find(GameObject* from, std::string_view path, bool ignoreError) const {
  GameObject* base = from ? from : m_root.Get();
  Transform* t = base ? base->transform().Find(path) : nullptr;
  if (!t) {
    if (!ignoreError) LogFindError("找不到该控件! " + std::string(path));
    return nullptr;
  }
  return &t->gameObject();
}

void BaseView::OnLanguage() {
  if (GameObject* go = m_root.Get()) UIMgr::LocalizeTexts(*go);
}

// Builds the view on the first call and merely shows it on later ones, so Init() runs once per
// instance. Text and layout are prepared before Init(), which can thus override them. If loading
// fails, the root stays empty and the next Open() tries again.
void BaseView::Open() {
  if (!m_root) {
    m_root = engine::ObjectHandle(Mgr().LoadView(*this));
    if (!m_root) return;
    AdjustSafeArea();
    OnLanguage();
    Init();
  }
  Show();
}

// Activates the root and moves it above its siblings. Both Show() variants call it before
// registering with the layer, because an order layer may then push the view back down to its
// sorted place.
bool BaseView::Raise() {
  GameObject* go = m_root.Get();
  if (!go) {
    engine::LogError("请使用Open()");
    return false;
  }
  go->SetActive(true);
  go->transform().SetAsLastSibling();
  return true;
}

void BaseView::Show() {
  if (!Raise()) return;
  Mgr().ShowView(this);
  OnShow();
}

void BaseView::Close() {
  GameObject* go = m_root.Get();
  if (!go) return;
  // Hiding comes first so that the view already counts as closed while CloseView() runs. On the
  // history layer that call can open the screen below, so the other view's OnShow() comes before
  // this view's OnClose().
  go->SetActive(false);
  Mgr().CloseView(this);
  OnClose();
}

// Applies to the first child of Main and Middle views only, and once, as the view is built; a
// later change of the area isn't followed.
void BaseView::AdjustSafeArea() {
  if (!Info().fitSafeArea || (ViewType() != EViewType::Main && ViewType() != EViewType::Middle)) return;
  GameObject* go = m_root.Get();
  if (!go || go->transform().ChildCount() == 0) return;
  auto* panel = go->transform().GetChild(0).gameObject().GetComponent<engine::ui::RectTransform>();
  auto* ui = engine::ui::UISystem::Current();
  if (!panel || !ui) return;
  // The safe rect in screen pixels with the origin at the bottom left.
  engine::Rect safe = ui->SafeArea();
  glm::vec2 screen(ui->ScreenSize());
  // The system's rect counts y from the top, the offsets from the bottom, so y is flipped. With a
  // 720x1280 screen and an area of {0, 40, 720, 1200}, safeMin is (0, 40) and safeMax (720, 1240),
  // giving offsets of 40 and -40 before scaling.
  glm::vec2 safeMin(safe.x, screen.y - (safe.y + safe.h)), safeMax(safe.x + safe.w, screen.y - safe.y);
  float s = Mgr().CanvasScaleFactor();
  panel->SetOffsetMin(safeMin * (1.0f / s));
  panel->SetOffsetMax((safeMax - screen) * (1.0f / s));
}

void BaseView::SetText(GameObject* from, std::string_view path, std::string text) const {
  if (auto* t = Find<engine::ui::Text>(from, path, false)) t->SetText(std::move(text));
}

void BaseView::SetShown(GameObject* from, std::string_view path, bool shown) const {
  if (GameObject* go = Find(from, path, false)) go->SetActive(shown);
}

void BaseView::OnClick(GameObject* from, std::string_view path, std::function<void()> action) const {
  if (auto* button = Find<UIButton>(from, path, false))
    button->OnClick([action = std::move(action)](UIButton&) { action(); });
}

std::string BaseView::Message(const std::string& key) {
  return ConfigMgr::Instance().GetMessage(key);
}

// Routines belong to the manager and aren't tied to this view, so they go on when it is closed or
// deleted. An action that captures the view must not outlive it.
engine::RoutineId BaseView::StartRoutine(engine::Routine routine) {
  return Mgr().StartRoutine(std::move(routine));
}
void BaseView::StopRoutine(engine::RoutineId id) {
  Mgr().StopRoutine(id);
}
void BaseView::WaitForFrame(std::function<void()> callback) {
  StartRoutine(WaitEndOfFrame(std::move(callback)));
}
void BaseView::WaitForSeconds(float seconds, std::function<void()> action) {
  StartRoutine(WaitGameSeconds(seconds, std::move(action)));
}
void BaseView::WaitForRealSeconds(float seconds, std::function<void()> action) {
  StartRoutine(WaitReal(seconds, std::move(action)));
}

// Presses the first visible button by name priority, not by position: a "btn_close" anywhere wins
// over a "BackBtn" placed earlier. Returns false if the view is hidden or has none of them.
bool BaseView::PressBackButton() {
  GameObject* go = m_root.Get();
  if (!go || !go->ActiveInHierarchy()) return false;
  for (const char* name : {"btn_close", "BackBtn", "btn_continue", "btn_without", "btn_claim"})
    for (UIButton* b : go->GetComponentsInChildren<UIButton>())
      if (b->gameObject().Name() == name && b->gameObject().ActiveInHierarchy()) {
        b->Press();
        return true;
      }
  return false;
}

// ---- Dialog

Dialog::~Dialog() {
  // Both tweens hold callbacks that capture this, so they must not survive the dialog, for
  // instance when it is deleted in the middle of its pop-out.
  m_openTween.Kill();
  m_closeTween.Kill();
}

// Relies on the child order that LoadView() sets up: backdrop 0, frame 1, blocker 2. That holds
// for templates with a single top-level child; the pointers are cached once found.
void Dialog::TakeParts() {
  Transform* r = root();
  if (!r) return;
  if (!m_Frame && r->ChildCount() > 1) m_Frame = &r->GetChild(1);
  if (!m_Blank && r->ChildCount() > 2) m_Blank = &r->GetChild(2);
}

// The blocker's scale doubles as the state flag: 0 while the dialog is usable, 1 from the start of
// a pop-out. Show() sets it back to 0.
bool Dialog::IsClosing() const {
  return m_Blank && m_Blank->LocalScale().x != 0.0f;
}

void Dialog::Show() {
  // Opened again during its pop-out: the pending close must not hide the new showing.
  m_closeTween.Kill();
  if (!Raise()) return;
  // The layer returns its former top view: null if it was empty, this dialog if it was already on
  // top, or another dialog that is now being hidden. The delay and the extra OnClose() below
  // depend on which it is.
  IView* prev = Mgr().ShowView(this);
  TakeParts();
  if (!m_Frame || !m_Blank) {
    engine::LogError("[Dialog] " + ClassName() + " needs its frame, backdrop and blocker");
    OnShow();
    return;
  }
  // Shrunk right away, so the frame doesn't flash at full size while the delay runs.
  m_Frame->SetLocalScale(glm::vec3(0.001f));
  m_Blank->SetLocalScale(glm::vec3(0.0f));
  // The dialog never left its layer, so the earlier showing is ended here to keep OnClose() and
  // OnShow() paired.
  if (prev == this) OnClose();
  m_openTween.Kill();
  engine::Sequence seq;
  // A replaced dialog needs 0.05 + 0.2 = 0.25 s to pop out; the extra 0.5 s lets it vanish before
  // this one grows.
  float delay = prev && prev != this ? OpenDelay() + 0.5f : OpenDelay();
  if (delay > 0) seq.AppendInterval(delay);
  seq.Append(engine::tween::Scale(*m_Frame, glm::vec3(1.1f), 0.2f).SetEase(engine::Ease::OutQuad));
  seq.Append(engine::tween::Scale(*m_Frame, glm::vec3(1.0f), 0.05f).SetEase(engine::Ease::OutQuad));
  seq.SetTarget(m_root);
  seq.OnComplete([this] { AfterOpenTween(); });
  m_openTween = seq;
  OnShow();
}

// Only starts the pop-out. The dialog stays active and on its layer until AfterClose() runs at the
// end, so GetState() reports Open in the meantime.
void Dialog::Close() {
  GameObject* go = m_root.Get();
  if (!go) return;
  TakeParts();
  if (!m_Frame || !m_Blank) {
    BaseView::Close();
    return;
  }
  if (m_closeTween.IsActive()) return;  // already closing: one pop-out, one OnClose
  // An opening animation still running would fight over the same frame scale.
  m_openTween.Kill();
  // At full scale the blocker covers the frame and catches touches until the pop-out is over.
  m_Blank->SetLocalScale(glm::vec3(1.0f));
  engine::Sequence seq;
  seq.Append(engine::tween::Scale(*m_Frame, glm::vec3(1.1f), 0.05f).SetEase(engine::Ease::InQuart));
  seq.Append(engine::tween::Scale(*m_Frame, glm::vec3(0.0f), 0.2f).SetEase(engine::Ease::InQuart));
  seq.SetTarget(m_root);
  seq.OnComplete([this] { AfterClose(); });
  m_closeTween = seq;
}

// Skips the pop-out, and kills a running one so that its completion can't close the view a second
// time.
void Dialog::CloseImmediately() {
  m_openTween.Kill();
  m_closeTween.Kill();
  BaseView::Close();
}

void Dialog::Back() {
  TakeParts();
  if (!m_Blank || m_Blank->LocalScale().x == 0.0f) OnBack();
}

// ---- FullView

void FullView::Show() {
  if (!Raise()) return;
  if (IsHome())
    Mgr().ShowHome(this);
  else
    Mgr().ShowView(this);
  // Set on every showing, so a screen that comes back through the history also restores its own
  // banner setting.
  Banner::BannerMgr::Instance().ShowBanner(ShowBanner());
  OnShow();
}

// The promise is stored before opening, so that it is in place even if the view is closed again
// from within its own OnShow().
void TollexFullView::Open(engine::Promise<> handle) {
  MPromise = std::move(handle);
  BaseView::Open();
}

void TollexFullView::OnClose() {
  if (MPromise) {
    // Taken out and cleared before resolving: a continuation may open this view again with a new
    // promise, which a later reset would wipe.
    auto p = *MPromise;
    MPromise.reset();
    p.Resolve();
  }
}

// ---- Layers

IView* CanvasLayer::ShowView(IView* view) {
  IView* last = GetLast();
  if (last == view) return last;
  if (last) {
    last->Hide();
    // A replaced dialog leaves the list now, not when its pop-out ends; otherwise Add() would find
    // the limit of 1 reached and refuse the new view.
    std::erase(viewList, last);
  }
  Add(view);
  return last;
}

IView* CanvasLayer::Add(IView* view) {
  // A limit below 1 means no limit. At the limit the view isn't listed and the result is null.
  if (m_limit >= 1 && int(viewList.size()) >= m_limit) return nullptr;
  viewList.push_back(view);
  return view;
}

bool CanvasLayer::Remove(IView* view) {
  auto it = std::find(viewList.begin(), viewList.end(), view);
  if (it == viewList.end()) return false;
  viewList.erase(it);
  return true;
}

void CanvasLayer::Clear(IView* view) {
  std::erase(viewList, view);
}

void CanvasLayer::Back() {
  if (IView* last = GetLast()) last->Back();
}

void CanvasLayer::Update() {
  auto views = viewList;  // an update may open or close views
  for (IView* v : views)
    if (std::find(viewList.begin(), viewList.end(), v) != viewList.end() && v->NeedUpdate()) v->Update();
}

IView* OrderCanvasLayer::ShowView(IView* view) {
  IView* last = GetLast();
  if (last != view) {
    // A view shown again while listed below the top moves to its sorted place instead of being listed twice.
    std::erase(viewList, view);
    Add(view);
  }
  return last;
}

// Inserts before the first view with a greater order, so equal orders keep their opening sequence:
// 10 added to {10, 20} goes between them.
IView* OrderCanvasLayer::Add(IView* view) {
  auto it =
      std::find_if(viewList.begin(), viewList.end(), [&](IView* v) { return v->order() > view->order(); });
  if (it != viewList.end()) {
    Transform* above = (*it)->root();
    Transform* mine = view->root();
    // Raise() has just made this view the last sibling; taking over the index of the view above it
    // puts the drawing order back in line with the list.
    if (above && mine) mine->SetSiblingIndex(above->SiblingIndex());
    viewList.insert(it, view);
  } else {
    viewList.push_back(view);
  }
  return view;
}

IView* RecordCanvasLayer::ShowView(IView* view) {
  const std::string& name = view->ClassName();
  // The name goes on the stack before the base call hides the previous screen. Remove() for that
  // screen then no longer finds it on top and doesn't reopen anything.
  if (m_recordStack.empty() || m_recordStack.back() != name) {
    if (m_recordStack.empty()) {
      view->SetOpenFromView("");
    } else {
      view->SetOpenFromView(m_recordStack.back());
      view->SetBackFromView("");
    }
    m_recordStack.push_back(name);
  }
  return CanvasLayer::ShowView(view);
}

bool RecordCanvasLayer::Remove(IView* view) {
  bool removed = CanvasLayer::Remove(view);
  // Going back needs the closing view on top and another beneath it; the last remaining name
  // stays. From {ScreenA, ScreenB, ScreenC}, closing ScreenC reopens ScreenB, whose name is then
  // already on top and isn't pushed again.
  if (m_recordStack.size() >= 2 && m_recordStack.back() == view->ClassName()) {
    std::string popped = m_recordStack.back();
    m_recordStack.pop_back();
    if (IView* below = UIMgr::GetView(m_recordStack.back())) {
      below->SetBackFromView(popped);
      below->Open();
    }
  }
  return removed;
}

void RecordCanvasLayer::ShowHome(IView* view) {
  // Read before the clear, as the stack is the only record of the screen being left. With the
  // stack empty, ShowView() doesn't overwrite this value.
  if (!m_recordStack.empty()) view->SetBackFromView(m_recordStack.back());
  m_recordStack.clear();
  RecordCanvasLayer::ShowView(view);
}

// ---- UIMgr

UIMgr* UIMgr::s_instance = nullptr;

// Builds the canvases before adding the component, because Awake() looks them up by name. Returns
// the existing manager if there is one.
UIMgr& UIMgr::Create() {
  if (s_instance) return *s_instance;
  GameObject& go = GameObject::Create("UIMgr");
  GameObject& canvas = GameObject::Create("UICanvas", &go.transform());
  canvas.AddComponent<engine::ui::Canvas>();
  for (int i = 0; i < kViewTypeCount; ++i) {
    GameObject& layer = GameObject::Create(kLayerNames[i], &canvas.transform());
    engine::ui::GetRect(layer);
    auto& c = layer.AddComponent<engine::ui::Canvas>();
    c.overrideSorting = true;
    // Steps of 100 keep layers apart: DialogCanvas, at index 5, gets 500 and ToastCanvas 900.
    c.sortOrder = i * 100;
  }
  return go.AddComponent<UIMgr>();
}

void UIMgr::Awake() {
  // A second manager removes its own object and leaves the first in charge; OnDestroy() likewise
  // ignores it.
  if (s_instance && s_instance != this) {
    engine::Object::Destroy(gameObject());
    return;
  }
  s_instance = this;
  RegisterMvcComponents();
  if (!transform().Parent()) GameObject::DontDestroyOnLoad(gameObject());
  Transform* canvas = transform().Find("UICanvas");
  for (int i = 0; i < kViewTypeCount; ++i) {
    auto type = EViewType(i);
    Transform* layer = canvas ? canvas->Find(kLayerNames[i]) : nullptr;
    if (!layer) engine::LogError(std::string("[UIMgr] missing layer canvas ") + kLayerNames[i]);
    std::unique_ptr<CanvasLayer> l;
    // Order layers show any number of views side by side, Main keeps a history, and the rest hold
    // one view each.
    switch (type) {
      case EViewType::Ground:
      case EViewType::InGame:
      case EViewType::Middle:
      case EViewType::Other:
        l = std::make_unique<OrderCanvasLayer>(layer, 0);
        break;
      case EViewType::Main:
        l = std::make_unique<RecordCanvasLayer>(layer, 1);
        break;
      default:
        l = std::make_unique<CanvasLayer>(layer, 1);
    }
    m_CurrentViewDict[type] = std::move(l);
  }
}

void UIMgr::OnDestroy() {
  if (s_instance != this) return;
  m_AllViewDict.clear();
  m_CurrentViewDict.clear();
  s_instance = nullptr;
}

void UIMgr::Upload(const std::string& operation, const std::string& entrance) {
  AppFace::Instance().Upload(operation, entrance, "", "", "");
}

void UIMgr::RegisterViewClass(const std::string& className, std::function<std::unique_ptr<IView>()> make) {
  // The first registration of a name wins; later ones are ignored.
  Factories().try_emplace(className, std::move(make));
}

IView* UIMgr::GetView(const std::string& className) {
  UIMgr& mgr = Mgr();
  if (auto it = mgr.m_AllViewDict.find(className); it != mgr.m_AllViewDict.end()) return it->second.get();
  auto f = Factories().find(className);
  if (f == Factories().end()) {
    engine::LogError("[UIMgr] unknown view class " + className);
    return nullptr;
  }
  auto view = f->second();
  // The registry key becomes the view's name, which is what lets the history layer find a screen
  // again from its stored ClassName().
  view->m_className = className;
  IView* raw = view.get();
  mgr.m_AllViewDict.emplace(className, std::move(view));
  return raw;
}

// None means no root: never opened, deleted, or no manager yet. Asking doesn't create a manager or
// a view.
EViewState UIMgr::GetState(const std::string& className) {
  if (!s_instance) return EViewState::None;
  auto it = s_instance->m_AllViewDict.find(className);
  if (it == s_instance->m_AllViewDict.end() || !it->second->root()) return EViewState::None;
  return it->second->root()->gameObject().ActiveSelf() ? EViewState::Open : EViewState::Close;
}

// Takes the view out with Clear(), not Remove(), so deleting a screen doesn't reopen the one below
// it, and the close handler isn't called. A view that was fetched but never opened counts as None
// and is kept.
void UIMgr::DelView(const std::string& className) {
  if (GetState(className) == EViewState::None) return;
  UIMgr& mgr = *s_instance;
  auto it = mgr.m_AllViewDict.find(className);
  IView* view = it->second.get();
  if (GetState(className) == EViewState::Open) {
    view->root()->gameObject().SetActive(false);
    view->OnClose();
  }
  if (CanvasLayer* layer = mgr.GetLayer(view->ViewType())) layer->Clear(view);
  view->Destroy();
  mgr.m_AllViewDict.erase(it);
}

void UIMgr::SetActive(GameObject* object, bool active) {
  if (object && object->ActiveSelf() != active) object->SetActive(active);
}

void UIMgr::LocalizeTexts(GameObject& root) {
  for (auto* text : root.GetComponentsInChildren<engine::ui::Text>(true)) {
    if (text->key.empty()) continue;
    std::string message = ConfigMgr::Instance().GetMessage(text->key);
    // Without a message the template's own text stays in place instead of going blank.
    if (message.empty()) {
      engine::LogWarning("[UIMgr] no message for key " + text->key + " in " + root.Name());
      continue;
    }
    text->SetText(std::move(message));
  }
}

GameObject* UIMgr::LoadView(IView& view) {
  std::string path = view.Path();
  TemplateRef ref = ResMgr::Instance().LoadUI(kTemplateRoot + path);
  if (!ref) {
    engine::LogError("[UIMgr] no template for " + path);
    return nullptr;
  }
  Transform* parent = GetCanvasTrans(view.ViewType());
  if (CreateHandler) CreateHandler(ref);
  GameObject* copy = ref.Instantiate(parent);
  if (!copy) return nullptr;
  auto slash = path.rfind('/');
  // Named after the last path segment, "DemoDialog" for "UI/Demo/DemoDialog". Object paths and
  // button tags are built from this name.
  copy->SetName(slash == std::string::npos ? path : path.substr(slash + 1));
  engine::ui::GetRect(*copy);
  // Dialog templates hold just their frame; the backdrop goes below it and the blocker above it,
  // in the positions TakeParts() expects.
  if (dynamic_cast<Dialog*>(&view)) {
    if (GameObject* mask = ResMgr::Instance()
                               .LoadUI(std::string(kTemplateRoot) + "Common/UI/Mask")
                               .Instantiate(&copy->transform()))
      mask->transform().SetAsFirstSibling();
    if (GameObject* blank = ResMgr::Instance()
                                .LoadUI(std::string(kTemplateRoot) + "Common/UI/Blank")
                                .Instantiate(&copy->transform()))
      blank->transform().SetAsLastSibling();
  }
  return copy;
}

void UIMgr::Announce(IView* view) {
  Upload("all_interface_show", view->ClassName());
  if (ShowHandler) ShowHandler(view);
}

IView* UIMgr::ShowView(IView* view) {
  Announce(view);
  CanvasLayer* layer = GetLayer(view->ViewType());
  return layer ? layer->ShowView(view) : nullptr;
}

void UIMgr::ShowHome(IView* view) {
  // Home behaviour needs the history layer; on any other type the view is shown like an ordinary
  // one.
  auto* record = dynamic_cast<RecordCanvasLayer*>(GetLayer(view->ViewType()));
  if (!record) {
    ShowView(view);
    return;
  }
  Announce(view);
  record->ShowHome(view);
}

void UIMgr::CloseView(IView* view) {
  if (CanvasLayer* layer = GetLayer(view->ViewType())) layer->Remove(view);
  if (CloseHandler) CloseHandler(view);
}

CanvasLayer* UIMgr::GetLayer(EViewType type) const {
  auto it = m_CurrentViewDict.find(type);
  return it == m_CurrentViewDict.end() ? nullptr : it->second.get();
}

IView* UIMgr::GetLast(EViewType type) const {
  CanvasLayer* layer = GetLayer(type);
  return layer ? layer->GetLast() : nullptr;
}

Transform* UIMgr::GetCanvasTrans(EViewType type) const {
  CanvasLayer* layer = GetLayer(type);
  return layer ? layer->CanvasTransform() : nullptr;
}

engine::ui::Canvas* UIMgr::GetCanvas(EViewType type) const {
  Transform* t = GetCanvasTrans(type);
  return t ? t->gameObject().GetComponent<engine::ui::Canvas>() : nullptr;
}

void UIMgr::SetCanvas(EViewType type, Transform* canvas) {
  if (CanvasLayer* layer = GetLayer(type)) layer->SetCanvas(canvas);
}

void UIMgr::SetEnable(bool enable) {
  if (auto* ui = engine::ui::UISystem::Current()) ui->SetInputEnabled(enable);
}

float UIMgr::CanvasScaleFactor() const {
  Transform* canvas = transform().Find("UICanvas");
  auto* c = canvas ? canvas->gameObject().GetComponent<engine::ui::Canvas>() : nullptr;
  return c ? c->ScaleFactor() : 1.0f;
}

// Deletes all built views except the named ones. Names are collected first because DelView()
// erases from the map being walked.
void UIMgr::Clear(const std::vector<std::string>& exclude) {
  std::vector<std::string> names;
  for (auto& [name, view] : m_AllViewDict)
    if (std::find(exclude.begin(), exclude.end(), name) == exclude.end()) names.push_back(name);
  for (const auto& name : names) DelView(name);
  // Touch receivers come back at the end of the frame, on every layer (Middle too, or its screens would
  // stop taking touches after a clear).
  std::vector<engine::ui::Canvas*> canvases = gameObject().GetComponentsInChildren<engine::ui::Canvas>(true);
  for (auto* c : canvases) c->raycaster = false;
  // The canvases are looked up afresh at the end of the frame, through a handle, since the manager
  // itself may be gone by then.
  StartRoutine(WaitEndOfFrame([h = engine::Handle<UIMgr>(this)] {
    if (!h) return;
    for (int i = 0; i < kViewTypeCount; ++i)
      if (auto* c = h->GetCanvas(EViewType(i))) c->raycaster = true;
    if (Transform* root = h->transform().Find("UICanvas"))
      if (auto* c = root->gameObject().GetComponent<engine::ui::Canvas>()) c->raycaster = true;
  }));
}

void UIMgr::Update(float) {
  // Localised atlases ("Lang…" names) through the configuration's language.
  if (auto* ui = engine::ui::UISystem::Current(); ui && !ui->HasAtlasResolver())
    ui->SetAtlasResolver([](std::string_view path) {
      AtlasPaths paths = ConfigMgr::Instance().ResolveAtlasPath(path);
      return std::vector<std::string>{paths.first, paths.fallback};
    });
  if (auto* ui = engine::ui::UISystem::Current(); ui && ui->BackPressedThisFrame()) {
    // The first layer holding a view gets the key, and the search stops there even if that view
    // ignores it, as a closing dialog does. Ground and Toast views don't take part.
    for (EViewType t : {EViewType::Other, EViewType::Transition, EViewType::Guide, EViewType::Dialog,
                        EViewType::Middle, EViewType::SubDialog, EViewType::Main, EViewType::InGame}) {
      CanvasLayer* layer = GetLayer(t);
      if (layer && layer->GetLast()) {
        layer->Back();
        break;
      }
    }
  }
  // Runs after the back key, so a view closed by it gets no further update in this frame.
  for (int i = 0; i < kViewTypeCount; ++i)
    if (CanvasLayer* layer = GetLayer(EViewType(i))) layer->Update();
}

}  // namespace Common::GameCore::MVC
