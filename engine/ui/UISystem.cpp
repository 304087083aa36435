// The UI system: layout, drawing every canvas into the renderer's 2D batch, pointer and key dispatch.
#include "engine/ui/UI.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "engine/core/Engine.h"
#include "engine/core/Scene.h"
#include "engine/platform/Window.h"
#include "engine/render/Image.h"
#include "engine/render/SpriteAtlas.h"
#include "engine/ui/UIParts.h"

namespace engine::ui {

namespace {
// The constructor points this at the newest system. The destructor clears it only while it still
// points at the system being destroyed, so tearing down an older one leaves a newer one current.
UISystem* g_current = nullptr;
}  // namespace

// One graphic as Build saw it. It holds a handle, not a pointer, because the graphic may be
// destroyed before Draw, Pick or HandleScroll reads the entry; each resolves and rechecks it.
struct UISystem::Entry {
  Handle<Graphic> graphic;
  Rect rect;
  // Screen space, like rect; it means something only when clipped is true.
  Rect clip;
  bool clipped = false;
  float alpha = 1;
  bool blocks = true;  // raycasts reach it (groups, canvas raycaster)
  bool interactable = true;
};

// Visit fills one segment per separately sorted canvas. Build then sorts the segments and flattens
// them into entries, which Draw walks forwards and the pointer lookups walk backwards.
struct UISystem::Frame {
  struct Segment {
    int sortOrder;
    // The segment's index when created, used to break ties between equal sort orders.
    int seq;
    std::vector<Entry> entries;
  };
  std::vector<Segment> segments;
  std::vector<Entry> entries;  // draw order, bottom first
};

// Events run at FrameStart and Build at LateFrame, so a pointer event is normally tested against
// the entries built in an earlier frame, the ones last laid out for drawing.
UISystem::UISystem(Engine& engine, int screenWidth, int screenHeight)
    : m_engine(engine), m_screen(screenWidth, screenHeight), m_frame(std::make_unique<Frame>()) {
  if (const char* env = std::getenv("PUSHER_RES_DIR"); env && *env) {
    m_resRoot = env;
  } else if (const char* bin = std::getenv("PUSHER_BINARY_DIR"); bin && *bin) {
    m_resRoot = std::string(bin) + "/res";
  } else {
    // The resources are looked for beside the executable's directory: /opt/game/bin/app gives
    // /opt/game/res. If the link can't be read, the relative "res" depends on the working
    // directory.
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    m_resRoot = ec ? "res" : (exe.parent_path().parent_path() / "res").string();
  }
  g_current = this;
  m_systems.push_back(engine.AddSystem(
      SystemPhase::FrameStart, [this](float) { HandleEvents(); }, 10));
  m_systems.push_back(engine.AddSystem(
      SystemPhase::LateFrame, [this](float) { Build(); }, 100));
}

// The registered callbacks capture this, so they have to go before the object does.
UISystem::~UISystem() {
  for (auto id : m_systems) m_engine.RemoveSystem(id);
  if (g_current == this) g_current = nullptr;
}

UISystem* UISystem::Current() {
  return g_current;
}

void UISystem::SetScreenSize(int width, int height) {
  m_screen = {std::max(1, width), std::max(1, height)};
}

// A negative stored width means no explicit area is set, and the area comes from the insets
// instead: a 1920 high screen with insets of 80 at the top and 40 at the bottom leaves 1800.
Rect UISystem::SafeArea() const {
  if (m_safeArea.w < 0)
    return {m_insets.left, m_insets.top, std::max(0.0f, float(m_screen.x) - m_insets.left - m_insets.right),
            std::max(0.0f, float(m_screen.y) - m_insets.top - m_insets.bottom)};
  return m_safeArea;
}

// Tries the resolver's candidates in order, then the path itself; one whose load fails gives way
// to the next. The result is cached under the requested path even when null, so a missing atlas is
// neither searched for nor warned about again while that entry stays.
std::shared_ptr<SpriteAtlas> UISystem::Atlas(std::string_view path) {
  if (auto it = m_atlases.find(path); it != m_atlases.end()) return it->second;
  std::vector<std::string> candidates;
  if (m_atlasResolver) candidates = m_atlasResolver(path);
  candidates.emplace_back(path);
  std::shared_ptr<SpriteAtlas> atlas;
  for (const std::string& c : candidates) {
    std::error_code ec;
    if (!std::filesystem::exists(m_resRoot + "/" + c + ".json", ec)) continue;
    if ((atlas = SpriteAtlas::Load(m_resRoot + "/" + c))) break;
  }
  if (!atlas) LogWarning("[UI] no atlas " + std::string(path) + " under " + m_resRoot);
  m_atlases.emplace(std::string(path), atlas);
  return atlas;
}

void UISystem::PushEvent(const InputEvent& e) {
  m_events.push_back(e);
}

// Canvas space has its origin at the screen's centre with y up; screen space starts at the top
// left with y down. At scale 2 on a 1920x1080 screen, local (100, 50) becomes (1160, 440).
glm::vec2 UISystem::WorldToScreen(glm::vec3 world, const Canvas& root) const {
  glm::vec3 local = root.transform().InverseTransformPoint(world);
  float s = root.ScaleFactor();
  return {local.x * s + m_screen.x * 0.5f, m_screen.y * 0.5f - local.y * s};
}

// The inverse of WorldToScreen, with the result on the canvas plane (local z 0). It divides by the
// scale factor, which must not be zero.
glm::vec3 UISystem::ScreenToWorld(glm::vec2 screen, const Canvas& root) const {
  float s = root.ScaleFactor();
  glm::vec3 local((screen.x - m_screen.x * 0.5f) / s, (m_screen.y * 0.5f - screen.y) / s, 0);
  return root.transform().TransformPoint(local);
}

// Takes the bounds of the four projected corners, so a rotated rect yields the upright box around
// it. Without a canvas above it the result is a default Rect.
Rect UISystem::ScreenRect(RectTransform& rect) {
  auto* canvas = rect.gameObject().GetComponentInParent<Canvas>();
  if (!canvas) return {};
  Canvas& root = canvas->RootCanvas();
  glm::vec2 lo(1e30f), hi(-1e30f);
  for (const glm::vec3& c : rect.WorldCorners()) {
    glm::vec2 p = WorldToScreen(c, root);
    lo = glm::min(lo, p);
    hi = glm::max(hi, p);
  }
  return {lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
}

namespace {
// Works parent first: an object's own size is settled and its group applied before its children
// are visited, since their rects build on it. An inactive object ends the walk for its whole
// subtree.
void LayoutNode(GameObject& go) {
  if (!go.ActiveSelf()) return;
  RectTransform& rt = GetRect(go);
  LayoutGroup* group = go.GetComponent<LayoutGroup>();
  if (group && !group->Enabled()) group = nullptr;
  rt.Refresh();
  if (group && group->fitContent) {
    glm::vec2 pref = group->PreferredSize(rt), size = rt.Size();
    // A horizontal group fits its width and keeps its height; the other kinds fit their height and
    // keep their width.
    if (group->kind != LayoutGroup::Kind::Horizontal) size.y = pref.y;
    if (group->kind == LayoutGroup::Kind::Horizontal) size.x = pref.x;
    rt.SetSize(size);
  }
  if (group) group->Apply(rt);
  Transform& t = go.transform();
  for (std::size_t i = 0; i < t.ChildCount(); ++i) LayoutNode(t.GetChild(i).gameObject());
}
}  // namespace

void UISystem::Layout() {
  std::vector<Canvas*> roots;
  for (Canvas* c : AllCanvases())
    if (c->IsRoot()) roots.push_back(c);
  for (Canvas* c : roots) {
    c->transform().SetLocalPosition(glm::vec3(0));
    LayoutNode(c->gameObject());
  }
}

// Records an object's graphics before its children's, so children draw over parents and later
// siblings over earlier ones. Alpha, clip and input flags are passed by value, so a change made
// here reaches only this subtree. An object without a RectTransform hides everything below it.
void UISystem::Visit(GameObject& go, const Rect& clip, bool clipped, float alpha, bool blocks,
                     bool interactable, int segment, std::vector<std::pair<Canvas*, int>>& nested) {
  if (!go.ActiveInHierarchy()) return;
  auto* rt = go.GetComponent<RectTransform>();
  if (!rt) return;
  if (auto* g = go.GetComponent<CanvasGroup>(); g && g->Enabled()) {
    // Nested groups multiply, 0.5 inside 0.5 giving 0.25, while the two flags can only be switched
    // off on the way down, never back on.
    alpha *= g->alpha;
    blocks = blocks && g->blocksRaycasts;
    interactable = interactable && g->interactable;
  }
  Rect screen = ScreenRect(*rt);
  for (Graphic* g : go.GetComponents<Graphic>()) {
    if (!g->Enabled()) continue;
    Entry e;
    e.graphic = Handle<Graphic>(g);
    e.rect = screen;
    e.clip = clip;
    e.clipped = clipped;
    e.alpha = alpha;
    e.blocks = blocks;
    e.interactable = interactable;
    m_frame->segments[std::size_t(segment)].entries.push_back(e);
  }
  Rect childClip = clip;
  bool childClipped = clipped;
  // The mask applies to the children only; this object's own graphics were recorded above with the
  // incoming clip. An empty mask that does not clip when empty leaves the children the outer clip.
  if (auto* m = go.GetComponent<RectMask>();
      m && m->Enabled() && (m->ClipsWhenEmpty() || (screen.w > 0 && screen.h > 0))) {
    // Nested masks can only narrow the visible area.
    childClip = clipped ? clip.Intersect(screen) : screen;
    childClipped = true;
  }
  Transform& t = go.transform();
  for (std::size_t i = 0; i < t.ChildCount(); ++i) {
    GameObject& child = t.GetChild(i).gameObject();
    if (auto* c = child.GetComponent<Canvas>(); c && c->Enabled() && c->overrideSorting) {
      // Drawn in its own sort order; the clip, alpha and input state above it carry over.
      int seg = int(m_frame->segments.size());
      m_frame->segments.push_back({c->sortOrder, seg, {}});
      nested.emplace_back(c, seg);
      Visit(child, childClip, childClipped, alpha, blocks && c->raycaster, interactable, seg, nested);
      continue;
    }
    Visit(child, childClip, childClipped, alpha, blocks, interactable, segment, nested);
  }
}

// Layout has to come first, as Visit reads the finished rects. Sorting has to wait until every
// Visit is done, since it invalidates the segment indices they use.
void UISystem::Build() {
  Layout();
  m_frame->segments.clear();
  m_frame->entries.clear();
  std::vector<Canvas*> roots;
  for (Canvas* c : AllCanvases())
    if (c->IsRoot() && c->gameObject().ActiveInHierarchy()) roots.push_back(c);
  std::vector<std::pair<Canvas*, int>> nested;
  for (Canvas* c : roots) {
    int seg = int(m_frame->segments.size());
    m_frame->segments.push_back({c->sortOrder, seg, {}});
    Visit(c->gameObject(), {}, false, 1.0f, c->raycaster, true, seg, nested);
  }
  auto& segs = m_frame->segments;
  // Nested canvases compete with all the others, not just within their parent. A root of order 0
  // holding a canvas of order 5, followed by a root of order 1, draws as 0, 1, 5.
  std::stable_sort(segs.begin(), segs.end(), [](const Frame::Segment& a, const Frame::Segment& b) {
    return a.sortOrder != b.sortOrder ? a.sortOrder < b.sortOrder : a.seq < b.seq;
  });
  for (auto& s : segs)
    for (auto& e : s.entries) m_frame->entries.push_back(std::move(e));
}

void UISystem::Draw(SpriteBatch& batch) {
  m_drawn = 0;
  for (const Entry& e : m_frame->entries) {
    Graphic* g = e.graphic.Get();
    // A graphic may have been destroyed or disabled since Build, so its state is checked again
    // here.
    if (!g || !g->IsActiveAndEnabled() || e.alpha <= 0) continue;
    if (e.clipped) batch.PushClip(e.clip);
    g->Draw(batch, e.rect, e.alpha);
    if (e.clipped) batch.PopClip();
    ++m_drawn;
  }
}

// Finds the topmost graphic under the point, then climbs its parents to the nearest object that
// wants the click or drag, so hitting a button's label returns the button. Null means either
// nothing was hit or the hit graphic has no taker.
GameObject* UISystem::Pick(glm::vec2 p, bool forDrag) {
  auto& entries = m_frame->entries;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    Graphic* g = it->graphic.Get();
    // Alpha is not tested, so a fully transparent graphic can still catch the pointer.
    if (!g || !g->IsActiveAndEnabled() || !g->raycastTarget || !it->blocks) continue;
    // Parts cut off by a mask must not react, even though the rect still covers them.
    if (it->clipped && !it->clip.Contains(p)) continue;
    if (!it->rect.Contains(p)) continue;
    // The topmost target takes the event even when nothing above it handles it (backdrops, blockers).
    for (Transform* t = &g->transform(); t; t = t->Parent()) {
      for (auto* b : t->gameObject().GetComponents<UIBehaviour>())
        if (b->IsActiveAndEnabled() && (forDrag ? b->WantsDrag() : b->WantsClick())) return &t->gameObject();
    }
    return nullptr;
  }
  return nullptr;
}

void UISystem::HandleEvents() {
  // The flag lasts from one run of this method to the next.
  m_backPressed = false;
  // The queue is emptied before dispatch, so an event pushed by a handler waits for the next run
  // instead of changing the list being walked.
  auto events = std::move(m_events);
  m_events.clear();
  for (const InputEvent& e : events) {
    switch (e.type) {
      case InputEventType::Back:
        m_backPressed = true;  // the key, not a touch: the input switch does not hold it back
        break;
      case InputEventType::PointerDown:
      case InputEventType::PointerUp:
      case InputEventType::PointerMove:
      case InputEventType::Drag:
        if (m_inputEnabled) HandlePointer(e);
        break;
      case InputEventType::Scroll:
        if (m_inputEnabled) HandleScroll(e);
        break;
      case InputEventType::Text:
      case InputEventType::KeyDown:
        if (!m_inputEnabled) break;
        for (Canvas* c : AllCanvases())
          if (c->IsRoot())
            for (auto* field : c->gameObject().GetComponentsInChildren<InputField>())
              if (field->IsFocused()) field->Input(e);
        break;
      case InputEventType::Resize:
        if (e.width > 0 && e.height > 0) SetScreenSize(e.width, e.height);
        break;
      default:
        break;
    }
  }
}

namespace {
template <class F>
void ForBehaviours(GameObject* go, F&& f) {
  if (!go) return;
  // A handler may destroy or disable behaviours on the same object, so handles are gathered first
  // and each is resolved just before its call.
  std::vector<Handle<UIBehaviour>> list;
  for (auto* b : go->GetComponents<UIBehaviour>()) list.emplace_back(b);
  for (auto& h : list)
    if (UIBehaviour* b = h.Get(); b && b->IsActiveAndEnabled()) f(*b);
}
}  // namespace

void UISystem::HandleScroll(const InputEvent& e) {
  // The wheel goes to the first scroller from the topmost target under the pointer up.
  const glm::vec2 p(e.x, e.y);
  for (auto it = m_frame->entries.rbegin(); it != m_frame->entries.rend(); ++it) {
    Graphic* g = it->graphic.Get();
    if (!g || !g->IsActiveAndEnabled() || !g->raycastTarget || !it->blocks) continue;
    if ((it->clipped && !it->clip.Contains(p)) || !it->rect.Contains(p)) continue;
    // Works on a copy, so the wheel's position does not disturb the delta of the next pointer
    // event.
    PointerEventData data = m_pointer;
    data.position = p;
    data.scrollDelta = {e.dx, e.dy};
    for (Transform* t = &g->transform(); t; t = t->Parent())
      if (auto* scroll = t->gameObject().GetComponent<ScrollRect>(); scroll && scroll->IsActiveAndEnabled()) {
        scroll->OnScroll(data);
        return;
      }
    // The topmost target decides: with no active scroller among its parents the wheel does
    // nothing, even if one lies underneath.
    return;
  }
}

// Tracks a single press from down to up. Click and drag targets are picked separately, so a press
// on a button inside a scroll view can click the button or, once it has moved far enough, drag the
// view instead.
void UISystem::HandlePointer(const InputEvent& e) {
  glm::vec2 p(e.x, e.y);
  m_pointer.delta = p - m_pointer.position;
  m_pointer.position = p;
  if (e.type == InputEventType::PointerDown) {
    m_pressed = true;
    m_pointer.pressPosition = p;
    m_pointer.dragging = false;
    // The pointer may have jumped here from where it was last seen, and that jump is not movement.
    m_pointer.delta = glm::vec2(0);
    GameObject* target = Pick(p, false);
    m_pressTarget = ObjectHandle(target);
    m_dragTarget = ObjectHandle(Pick(p, true));
    // A press anywhere but on a focused field ends its editing.
    for (Canvas* c : AllCanvases())
      if (c->IsRoot())
        for (auto* field : c->gameObject().GetComponentsInChildren<InputField>())
          if (field->IsFocused() && &field->gameObject() != target) field->SetFocused(false);
    ForBehaviours(target, [&](UIBehaviour& b) { b.OnPointerDown(m_pointer); });
    return;
  }
  if (!m_pressed) return;
  if (e.type == InputEventType::PointerMove || e.type == InputEventType::Drag) {
    // The distance is measured from the press point, so an offset of (6, 8), length 10, just
    // starts a drag. The same event then also delivers the first OnDrag.
    if (!m_pointer.dragging && m_dragTarget && glm::length(p - m_pointer.pressPosition) >= 10.0f) {
      m_pointer.dragging = true;
      ForBehaviours(m_dragTarget.Get(), [&](UIBehaviour& b) {
        if (b.WantsDrag()) b.OnBeginDrag(m_pointer);
      });
    }
    if (m_pointer.dragging)
      ForBehaviours(m_dragTarget.Get(), [&](UIBehaviour& b) {
        if (b.WantsDrag()) b.OnDrag(m_pointer);
      });
    return;
  }
  // PointerUp
  m_pressed = false;
  GameObject* press = m_pressTarget.Get();
  // The pressed object hears of the release wherever the pointer ended up.
  ForBehaviours(press, [&](UIBehaviour& b) { b.OnPointerUp(m_pointer); });
  if (m_pointer.dragging) {
    ForBehaviours(m_dragTarget.Get(), [&](UIBehaviour& b) {
      if (b.WantsDrag()) b.OnEndDrag(m_pointer);
    });
  } else if (press && Pick(p, false) == press) {
    ForBehaviours(press, [&](UIBehaviour& b) {
      if (b.WantsClick()) b.OnPointerClick(m_pointer);
    });
  }
  m_pointer.dragging = false;
  m_pressTarget = {};
  m_dragTarget = {};
}

// Sends a real press and release to the centre of the target, after a rebuild so the rects are
// current. True means the target or one of its parents was picked there; on false with input
// enabled, the press still went to whatever covers that point.
bool UISystem::Click(GameObject& target) {
  Build();
  auto* rt = target.GetComponent<RectTransform>();
  if (!rt || !target.ActiveInHierarchy()) return false;
  Rect r = ScreenRect(*rt);
  glm::vec2 p(r.x + r.w * 0.5f, r.y + r.h * 0.5f);
  GameObject* picked = Pick(p, false);
  // Settled before the press, whose handlers may change or destroy these objects.
  bool reached = picked && (picked == &target || target.transform().IsChildOf(picked->transform()));
  if (!m_inputEnabled) return false;
  InputEvent down;
  down.type = InputEventType::PointerDown;
  down.x = p.x;
  down.y = p.y;
  HandlePointer(down);
  InputEvent up = down;
  up.type = InputEventType::PointerUp;
  HandlePointer(up);
  return reached;
}

// Splits at the first slash: "Menu/Panel/Ok" looks up "Menu", then "Panel/Ok" beneath it. Without
// a slash the object itself is returned, and among roots of the same name the first one found
// wins.
GameObject* UISystem::FindPath(std::string_view path) {
  std::string_view first = path.substr(0, path.find('/'));
  std::string_view rest = first.size() < path.size() ? path.substr(first.size() + 1) : std::string_view();
  // Roots of loaded scenes first, then any object of that name (kept objects live outside the scenes).
  GameObject* base = nullptr;
  for (Scene* scene : SceneManager::LoadedScenes())
    for (GameObject* root : scene->RootObjects())
      if (!base && root->Name() == first) base = root;
  if (!base) base = GameObject::Find(first);
  if (!base) return nullptr;
  if (rest.empty()) return base;
  Transform* t = base->transform().Find(rest);
  return t ? &t->gameObject() : nullptr;
}

bool UISystem::ClickPath(std::string_view path) {
  GameObject* go = FindPath(path);
  if (!go) {
    LogWarning("[UI] nothing to click at " + std::string(path));
    return false;
  }
  return Click(*go);
}

void RegisterUIComponents() {
  ComponentRegistry::Register<RectTransform>("RectTransform");
  ComponentRegistry::Register<Canvas>("Canvas");
  ComponentRegistry::Register<CanvasGroup>("CanvasGroup");
  ComponentRegistry::Register<Image>("Image");
  ComponentRegistry::Register<RawImage>("RawImage");
  ComponentRegistry::Register<Text>("Text");
  ComponentRegistry::Register<RectMask>("RectMask");
  ComponentRegistry::Register<Button>("Button");
  ComponentRegistry::Register<Toggle>("Toggle");
  ComponentRegistry::Register<Slider>("Slider");
  ComponentRegistry::Register<ScrollRect>("ScrollRect");
  ComponentRegistry::Register<InputField>("InputField");
  ComponentRegistry::Register<LayoutElement>("LayoutElement");
  ComponentRegistry::Register<LayoutGroup>("LayoutGroup");
  ComponentRegistry::Register<Animator>("Animator");
  ComponentRegistry::Register<PointerClickListener>("PointerClickListener");
}

}  // namespace engine::ui
