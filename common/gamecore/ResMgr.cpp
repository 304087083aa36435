/*
 * Turns resource paths into templates, text, JSON and pooled scene objects. A request for a pooled
 * copy finds or builds the pool of its path, which hands out an idle copy or makes a new one from
 * the template. Each copy carries a marker with its idle flag and a weak link to its pool, and
 * that marker is how a copy finds its way back, by hand or by timer. The pools hang under one root
 * object that survives scene loads; when that root is gone, they are dropped and built anew on
 * demand.
 */
#include "common/gamecore/ResMgr.h"

#include "engine/core/Assets.h"
#include "engine/core/Log.h"
#include "engine/core/Routine.h"
#include "engine/core/Scene.h"

#include <nlohmann/json.hpp>

namespace Common::GameCore {
using engine::GameObject;
using engine::Transform;

namespace {
// One hook serves all FadeGroup pools. As a function-local static it is built on first use,
// whatever the order in which other statics are set up.
ObjectPool::FadeGroupHook& FadeHook() {
  static ObjectPool::FadeGroupHook hook;
  return hook;
}

// Holds a handle and not a pointer, because the copy may be destroyed during the wait; Get then
// gives null and nothing is returned.
engine::Routine ReturnAfter(engine::Handle<PoolObject> copy, float seconds) {
  co_await engine::WaitSeconds(seconds);
  if (PoolObject* po = copy.Get()) ResMgr::Instance().RecycleObject(po->gameObject());
}
}  // namespace

// ---- ObjectPool

std::shared_ptr<ObjectPool> ObjectPool::Create(Factory objectTemplate, int initialSize, Transform* parent,
                                               PoolBehaviour poolBehaviour) {
  // The constructor is private, which rules out make_shared. The shared_ptr must exist before the
  // first CreateObject, or weak_from_this would give the markers an empty link.
  std::shared_ptr<ObjectPool> pool(new ObjectPool());
  pool->m_objectTemplate = std::move(objectTemplate);
  pool->m_parent = parent ? engine::ObjectHandle(parent->gameObject()) : engine::ObjectHandle();
  pool->m_poolBehaviour = poolBehaviour;
  // Stops at the first copy that cannot be made. The pool is still returned and tries the factory
  // again when a copy is asked for.
  for (int i = 0; i < initialSize; ++i)
    if (!pool->CreateObject()) break;
  return pool;
}

void ObjectPool::SetFadeGroupHook(FadeGroupHook hook) {
  FadeHook() = std::move(hook);
}

void ObjectPool::Show(GameObject& copy, bool visible) {
  if (m_poolBehaviour == PoolBehaviour::Deactivate) {
    copy.SetActive(visible);
  } else if (FadeHook()) {
    FadeHook()(copy, visible);
  }
}

// Sends the new copy through the normal return path, so it starts hidden, under the pool's parent
// and marked idle. GetObject then treats new and reused copies alike.
PoolObject* ObjectPool::CreateObject() {
  GameObject* copy = m_objectTemplate ? m_objectTemplate(Parent()) : nullptr;
  if (!copy) return nullptr;
  auto* marker = copy->GetComponent<PoolObject>();
  if (!marker) marker = &copy->AddComponent<PoolObject>();
  marker->pool = weak_from_this();
  m_poolObjects.emplace_back(marker);
  ReturnObjectToPool(*marker);
  return marker;
}

GameObject* ObjectPool::GetObject(Transform* parent, bool& instantiated) {
  instantiated = false;
  PoolObject* found = nullptr;
  // Copies destroyed from outside are forgotten.
  std::erase_if(m_poolObjects, [](const engine::Handle<PoolObject>& h) { return !h.Alive(); });
  for (auto& h : m_poolObjects)
    if (h->isInPool) {
      found = h.Get();
      break;
    }
  if (!found) {
    found = CreateObject();
    if (!found) return nullptr;
    instantiated = true;
  }
  GameObject& go = found->gameObject();
  Show(go, true);
  found->isInPool = false;
  go.transform().SetParent(parent, false);
  return &go;
}

// Entry point for callers that do not know the pool: the marker names it. The link is weak, so a
// copy can outlast its pool and is then destroyed, having nowhere to go.
void ObjectPool::ReturnObjectToPool(GameObject& gameObject) {
  auto* marker = gameObject.GetComponent<PoolObject>();
  if (!marker) {
    engine::LogWarning("[ObjectPool] ReturnToPool: The gameObject " + gameObject.Name() +
                       " does not belong to any pool.");
    return;
  }
  auto pool = marker->pool.lock();
  if (!pool) {
    engine::LogWarning("[ObjectPool] ReturnToPool: the pool of " + gameObject.Name() + " is gone; destroyed");
    engine::Object::Destroy(gameObject);
    return;
  }
  pool->ReturnObjectToPool(*marker);
}

// Idle state is a flag on the marker and not a second list, so returning a copy twice repeats
// these steps but cannot make it be handed out twice.
void ObjectPool::ReturnObjectToPool(PoolObject& poolObject) {
  GameObject& go = poolObject.gameObject();
  // A timed return still pending must not hit the copy after it is reused (FadeGroup copies stay active).
  poolObject.StopAllRoutines();
  go.transform().SetParent(Parent(), false);
  Show(go, false);
  poolObject.isInPool = true;
}

std::vector<GameObject*> ObjectPool::PoolObjects() const {
  std::vector<GameObject*> out;
  for (auto& h : m_poolObjects)
    if (PoolObject* po = h.Get()) out.push_back(&po->gameObject());
  return out;
}

// ---- TemplateRef

GameObject* TemplateRef::Instantiate(Transform* parent) const {
  return m_path.empty() ? nullptr : engine::Templates::Instantiate(m_path, parent);
}

// ---- ResMgr

ResMgr& ResMgr::Instance() {
  static ResMgr instance;
  return instance;
}

bool ResMgr::CheckPath(std::string_view path) {
  if (engine::IsSafeAssetPath(path)) return true;
  engine::LogWarning("[ResMgr] refused path \"" + std::string(path) + "\"");
  return false;
}

GameObject& ResMgr::Container() {
  if (!container.Alive()) {
    // The old root went with its engine: its pools' copies are gone too.
    itemPool.clear();
    GameObject& root = GameObject::Create("pool");
    GameObject::DontDestroyOnLoad(root);
    container = root;
  }
  return *container;
}

GameObject* ResMgr::GetObjectFromPool(const std::string& path, Transform* parent, float life) {
  // Must come before the lookup: Container may clear itemPool, which would leave an iterator found
  // earlier dangling.
  GameObject& root = Container();
  auto it = itemPool.find(path);
  if (it == itemPool.end()) {
    TemplateRef ref = LoadTemplate(path);
    if (!ref) return nullptr;
    GameObject& holder = GameObject::Create("pool_container", &root.transform());
    holder.SetActive(false);  // idle copies are never visible
    // The pool starts with one idle copy, which the GetObject below hands out at once. A second
    // request while that copy is out makes another.
    auto pool = ObjectPool::Create([ref](Transform* p) { return ref.Instantiate(p); }, 1, &holder.transform(),
                                   PoolBehaviour::Deactivate);
    it = itemPool.emplace(path, std::move(pool)).first;
  }
  GameObject* copy = it->second->GetObject(parent);
  if (copy && life > 0) {
    auto* marker = copy->GetComponent<PoolObject>();
    // The timer runs on the marker itself, so the StopAllRoutines of an early return cancels it. A
    // marker that is not active and enabled gets no timer, and its copy stays out until someone
    // recycles it.
    if (marker && marker->IsActiveAndEnabled()) marker->StartRoutine(ReturnAfter(marker, life));
  }
  return copy;
}

void ResMgr::RecycleObject(GameObject& go) {
  if (go.GetComponent<PoolObject>())
    ObjectPool::ReturnObjectToPool(go);
  else
    engine::Object::Destroy(go);
}

ObjectPool* ResMgr::PoolOf(const std::string& path) {
  auto it = itemPool.find(path);
  return it == itemPool.end() ? nullptr : it->second.get();
}

TemplateRef ResMgr::LoadTemplate(std::string_view path) {
  if (!CheckPath(path)) return {};
  if (!engine::Templates::Exists(path)) {
    engine::LogWarning("[ResMgr] no template \"" + std::string(path) + "\"");
    return {};
  }
  return TemplateRef(std::string(path));
}

TemplateRef ResMgr::LoadUI(std::string_view path) {
  return LoadTemplate(path);
}

std::optional<std::string> ResMgr::LoadData(std::string_view path) {
  if (!CheckPath(path)) return std::nullopt;
  // The exact name wins over the suffixes: "Data/goods" is tried first, then "Data/goods.json",
  // and the first text found ends the search.
  for (const char* suffix : {"", ".json", ".txt", ".bytes"})
    if (auto text = engine::LoadAssetText(path, suffix)) return text;
  return std::nullopt;
}

bool ResMgr::LoadJson(std::string_view path, nlohmann::json& out) {
  auto text = LoadData(path);
  if (!text) {
    engine::LogWarning("[ResMgr] no data \"" + std::string(path) + "\"");
    return false;
  }
  // With exceptions switched off, a syntax error gives a discarded value instead of a throw.
  auto parsed = nlohmann::json::parse(*text, nullptr, false);
  if (parsed.is_discarded()) {
    engine::LogError("[ResMgr] broken JSON in \"" + std::string(path) + "\"");
    return false;
  }
  // Assigned only after a good parse, so a failed load leaves the caller's value as it was.
  out = std::move(parsed);
  return true;
}

}  // namespace Common::GameCore
