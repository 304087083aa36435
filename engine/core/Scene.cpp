/*
 * Builds object trees from JSON templates and scene files, and loads and unloads scenes.
 * SceneLoader works in two stages: Build creates objects and components while World's suspendHooks
 * holds back their hooks, then Finish loads the component properties and wakes what is active.
 * Templates and scenes both use it in the order Build, AddRoot, Finish. Scene changes requested
 * inside a frame are queued, and Advance carries out the unloads first and then the loads in order
 * of request. Factories, the template cache and the queues are function-local statics, while the
 * scenes themselves live in World.
 */
#include "engine/core/Scene.h"

#include "engine/core/Assets.h"
#include "engine/core/Internal.h"
#include "engine/core/Log.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

namespace engine {
using nlohmann::json;

// ---- ComponentRegistry

namespace {
// Built on first use, so Register also works from static initialisers in other source files. The
// transparent comparator allows lookup by string_view without building a string.
std::map<std::string, ComponentRegistry::Factory, std::less<>>& Factories() {
  static std::map<std::string, ComponentRegistry::Factory, std::less<>> factories{
      {"RoutineHost", [] { return std::unique_ptr<Component>(new RoutineHost()); }},
  };
  return factories;
}
// Shared pointers let a loader keep using a parsed template after the cache has been cleared.
std::map<std::string, std::shared_ptr<const json>, std::less<>>& TemplateCache() {
  static std::map<std::string, std::shared_ptr<const json>, std::less<>> cache;
  return cache;
}
std::vector<std::shared_ptr<AsyncOperation>>& Pending() {
  static std::vector<std::shared_ptr<AsyncOperation>> pending;
  return pending;
}
constexpr int kMaxDepth = 64;  // nesting bound for object trees and templates inside templates
}  // namespace

// Registering a name again replaces its earlier factory.
void ComponentRegistry::Register(std::string typeName, Factory factory) {
  Factories()[std::move(typeName)] = std::move(factory);
}
std::unique_ptr<Component> ComponentRegistry::Create(std::string_view typeName) {
  auto it = Factories().find(typeName);
  return it == Factories().end() ? nullptr : it->second();
}
bool ComponentRegistry::Has(std::string_view typeName) {
  return Factories().count(typeName) > 0;
}

// ---- LoadContext

GameObject* LoadContext::Find(std::string_view path) const {
  if (m_roots.empty()) return nullptr;
  // A template's paths start below its single root, so the root's own name is not part of them.
  if (m_isTemplate) {
    Transform* t = m_roots.front()->transform().Find(path);
    return t ? &t->gameObject() : nullptr;
  }
  // In a scene the first segment names a root: "Lamp/Bulb" splits into "Lamp" and "Bulb". Roots
  // may share a name, so the search moves on to the next one when the rest is not found.
  std::size_t slash = path.find('/');
  std::string_view first = path.substr(0, slash);
  std::string_view rest = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  for (GameObject* root : m_roots)
    if (root->Name() == first)
      if (Transform* t = root->transform().Find(rest)) return &t->gameObject();
  return nullptr;
}

// ---- Building object trees from JSON

class SceneLoader {
 public:
  explicit SceneLoader(std::string source, bool isTemplate) : m_context(std::make_shared<LoadContext>()) {
    m_context->m_source = std::move(source);
    m_context->m_isTemplate = isTemplate;
    // A counter rather than a flag, because loaders nest when a file uses templates.
    ++World::Get().suspendHooks;
  }
  ~SceneLoader() {
    // Each loader must lower the suspend count exactly once, through Finish or HandOver; this
    // covers a scope left before either ran.
    if (!m_finished) Finish();
  }

  GameObject* Build(const json& node, Transform* parent, Scene* scene, int depth) {
    // Depth 64 is still built and 65 is refused. The count carries on into nested templates, so a
    // template that contains itself ends here instead of recursing without limit.
    if (depth > kMaxDepth) {
      LogError("[Scene] " + m_context->m_source + ": objects nested too deep");
      return nullptr;
    }
    if (!node.is_object()) {
      LogError("[Scene] " + m_context->m_source + ": an object entry is not a JSON object");
      return nullptr;
    }
    GameObject* go = nullptr;
    if (auto t = node.find("template"); t != node.end()) {
      if (!t->is_string()) {
        LogError("[Scene] " + m_context->m_source + ": \"template\" is not a text");
        return nullptr;
      }
      auto data = Templates_Load(t->get<std::string>());
      if (!data) return nullptr;
      // The template's own references resolve inside the template.
      SceneLoader inner(t->get<std::string>(), true);
      go = inner.Build(*data, parent, scene, depth + 1);
      // Pending loads keep inner's context alive and resolve their paths through it, so it needs
      // its root even though inner itself is about to go.
      inner.AddRoot(go);
      // Without this, inner's destructor would run Finish and load its components before the outer
      // file is fully built.
      inner.HandOver(*this);
      m_keep.push_back(data);
      if (!go) return nullptr;
      if (auto n = node.find("name"); n != node.end() && n->is_string()) go->SetName(n->get<std::string>());
    } else {
      std::string name = "GameObject";
      if (auto n = node.find("name"); n != node.end() && n->is_string()) name = n->get<std::string>();
      go = &World::Get().CreateObject(name, parent);
    }
    if (!parent && scene) World::Get().SetRootScene(*go, scene);
    // For a template node this runs after the template's own values were applied, so a position or
    // tag given beside "template" overrides them.
    ApplyProperties(*go, node);
    // Components and children come from the template alone; lists of either beside "template" are
    // not read.
    if (node.contains("template")) return go;

    if (auto comps = node.find("components"); comps != node.end()) {
      if (!comps->is_array()) {
        LogError("[Scene] " + m_context->m_source + ": \"components\" of " + go->Name() + " is not a list");
      } else {
        for (const json& c : *comps) AddComponent(*go, c);
      }
    }
    if (auto children = node.find("children"); children != node.end()) {
      if (!children->is_array()) {
        LogError("[Scene] " + m_context->m_source + ": \"children\" of " + go->Name() + " is not a list");
      } else {
        // A child that fails to build is logged and left out, and its siblings are still built.
        for (const json& child : *children) Build(child, &go->transform(), scene, depth + 1);
      }
    }
    return go;
  }

  void AddRoot(GameObject* go) {
    if (go) m_context->m_roots.push_back(go);
  }

  // A template inside a file: its components load and wake with the outer file's.
  void HandOver(SceneLoader& outer) {
    m_finished = true;
    // The outer loader still holds its own count, so hooks stay suspended after this.
    --World::Get().suspendHooks;
    for (auto& p : m_pending) outer.m_pending.push_back(std::move(p));
    for (auto& k : m_keep) outer.m_keep.push_back(std::move(k));
    m_pending.clear();
  }

  // Properties first (every object of the file exists by now), then Awake/OnEnable.
  void Finish() {
    m_finished = true;
    for (auto& p : m_pending) {
      Component* c = p.component.Get();
      // The handle is empty if an earlier Load destroyed this component.
      if (!c) continue;
      // Caught for each component, so one with bad properties does not keep the others from
      // loading.
      try {
        // Components of one file share a context, so the current object is set anew before each
        // Load.
        p.context->m_self = &c->gameObject();
        c->Load(*p.properties, *p.context);
      } catch (const std::exception& e) {
        LogError("[Scene] " + p.context->m_source + ": properties of " + c->gameObject().Name() +
                 " rejected: " + e.what());
      }
    }
    World& world = World::Get();
    // Lowered before the waking loop, since hooks are held back while the count is above zero.
    --world.suspendHooks;
    for (GameObject* root : m_context->m_roots) {
      // The subtree is listed up front as handles, because a hook may destroy or reparent objects
      // that are still to be visited.
      std::vector<ObjectHandle> subtree;
      root->Walk(true, [&](const GameObject& g) {
        subtree.emplace_back(const_cast<GameObject*>(&g));
        return true;
      });
      for (auto& h : subtree) {
        GameObject* g = h.Get();
        if (!g || !g->ActiveInHierarchy()) continue;
        // Walked by index with the size read on each turn, as a hook may add components to this
        // object.
        for (std::size_t i = 0; i < g->Components().size(); ++i) world.RefreshComponent(*g->Components()[i]);
      }
    }
  }

  // Returns shared parsed data, or null after logging. Failures are not cached, so a template that
  // was missing or broken is read again on the next request.
  static std::shared_ptr<const json> Templates_Load(const std::string& path) {
    auto& cache = TemplateCache();
    if (auto it = cache.find(path); it != cache.end()) return it->second;
    auto text = LoadAssetText(path, ".json");
    if (!text) {
      LogWarning("[Templates] no template at \"" + path + "\"");
      return nullptr;
    }
    // With exceptions turned off, a syntax error yields a discarded value, which is tested next.
    json parsed = json::parse(*text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
      LogError("[Templates] broken template \"" + path + "\"");
      return nullptr;
    }
    auto data = std::make_shared<const json>(std::move(parsed));
    cache.emplace(path, data);
    return data;
  }

 private:
  struct PendingLoad {
    Handle<Component> component;
    // Points into the parsed JSON, which must stay alive and in place until Finish.
    const json* properties;
    std::shared_ptr<LoadContext> context;
  };

  // A missing key is normal and silent, while a wrong shape is logged; in both cases out is left
  // unchanged.
  static bool ReadVec3(const json& node, const char* key, glm::vec3& out) {
    auto it = node.find(key);
    if (it == node.end()) return false;
    if (!it->is_array() || it->size() != 3 || !(*it)[0].is_number() || !(*it)[1].is_number() ||
        !(*it)[2].is_number()) {
      LogError(std::string("[Scene] \"") + key + "\" is not a list of three numbers");
      return false;
    }
    out = glm::vec3((*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>());
    return true;
  }

  void ApplyProperties(GameObject& go, const json& node) {
    Transform& t = go.transform();
    glm::vec3 v;
    if (ReadVec3(node, "position", v)) t.SetLocalPosition(v);
    if (ReadVec3(node, "rotation", v)) t.SetLocalEulerAngles(v);
    if (ReadVec3(node, "scale", v)) t.SetLocalScale(v);
    if (auto it = node.find("layer"); it != node.end()) {
      if (it->is_string())
        go.SetLayer(GameObject::LayerFromName(it->get<std::string>()));
      else if (it->is_number_integer())
        go.SetLayer(std::clamp(it->get<int>(), 0, 31));
    }
    if (auto it = node.find("tag"); it != node.end() && it->is_string()) go.SetTag(it->get<std::string>());
    if (auto it = node.find("active"); it != node.end() && it->is_boolean()) go.SetActive(it->get<bool>());
  }

  void AddComponent(GameObject& go, const json& c) {
    // nlohmann's find gives end() for a value that is not an object, so it can come before that
    // test.
    auto type = c.find("type");
    if (!c.is_object() || type == c.end() || !type->is_string()) {
      LogError("[Scene] " + m_context->m_source + ": a component of " + go.Name() + " has no \"type\"");
      return;
    }
    auto component = ComponentRegistry::Create(type->get<std::string>());
    if (!component) {
      LogError("[Scene] " + m_context->m_source + ": unknown component type \"" + type->get<std::string>() +
               "\" on " + go.Name());
      return;
    }
    // Set before attaching, so World receives the component already in its enabled or disabled
    // state.
    if (auto e = c.find("enabled"); e != c.end() && e->is_boolean()) component->SetEnabled(e->get<bool>());
    // Taken now because the move below empties the owning pointer.
    Component* raw = component.get();
    World::Get().AttachComponent(go, std::move(component));
    m_pending.push_back({Handle<Component>(raw), &c, m_context});
  }

  std::shared_ptr<LoadContext> m_context;
  std::vector<PendingLoad> m_pending;
  std::vector<std::shared_ptr<const json>> m_keep;  // template data the pending properties point into
  bool m_finished = false;
};

// ---- Templates

GameObject* Templates::Instantiate(std::string_view path, Transform* parent) {
  std::string key(path);
  auto data = SceneLoader::Templates_Load(key);
  if (!data) return nullptr;
  SceneLoader loader(key, true);
  GameObject* go = loader.Build(*data, parent, nullptr, 0);
  loader.AddRoot(go);
  loader.Finish();
  return go;
}

GameObject* Templates::InstantiateText(std::string_view jsonText, Transform* parent,
                                       std::string_view source) {
  json parsed = json::parse(jsonText, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    LogError("[Templates] broken template " + std::string(source));
    return nullptr;
  }
  // Declared after parsed and therefore destroyed first, so its pointers into the JSON remain
  // valid throughout.
  SceneLoader loader(std::string(source), true);
  GameObject* go = loader.Build(parsed, parent, nullptr, 0);
  loader.AddRoot(go);
  loader.Finish();
  return go;
}

// Looks only for the file; one that exists may still fail to parse.
bool Templates::Exists(std::string_view path) {
  return ResolveAssetPath(path, ".json").has_value();
}
void Templates::ClearCache() {
  TemplateCache().clear();
}

// ---- Scenes

void AsyncOperation::OnCompleted(std::function<void()> callback) {
  // A callback added after completion runs at once, as Advance will not visit this operation
  // again.
  if (m_done)
    callback();
  else
    m_callbacks.push_back(std::move(callback));
}

Scene& SceneManager::CreateScene(std::string name) {
  World& world = World::Get();
  auto scene = std::make_unique<Scene>();
  scene->m_name = std::move(name);
  Scene& ref = *scene;
  // World owns scenes through pointers, so the returned reference survives growth of the list.
  world.scenes.push_back(std::move(scene));
  if (!world.activeScene) world.activeScene = &ref;
  return ref;
}

namespace {
// Scenes whose unloading began inside a frame and is completed by Advance.
std::vector<Scene*>& PendingUnloads() {
  static std::vector<Scene*> scenes;
  return scenes;
}
}  // namespace

void SceneManager::UnloadScene(Scene& scene) {
  World& world = World::Get();
  if (detail::InFrame()) {
    // Its objects may be running right now: they go with the frame's deferred destruction.
    for (GameObject* root : scene.m_roots) Object::Destroy(*root);
    // The scene object stays in World's list for now; Advance calls this method again to erase it.
    scene.m_loaded = false;
    PendingUnloads().push_back(&scene);
    return;
  }
  // Copied as handles because destroying one root may change m_roots or take other roots with it.
  std::vector<ObjectHandle> roots(scene.m_roots.begin(), scene.m_roots.end());
  for (auto& h : roots)
    if (GameObject* g = h.Get()) world.DestroyNow(*g);
  scene.m_loaded = false;
  auto& list = world.scenes;
  // Noted before the erase, which frees the scene.
  bool wasActive = world.activeScene == &scene;
  list.erase(std::remove_if(list.begin(), list.end(), [&](auto& s) { return s.get() == &scene; }),
             list.end());
  // The oldest remaining scene takes over; with none left, GetActiveScene creates one on demand.
  if (wasActive) world.activeScene = list.empty() ? nullptr : list.front().get();
}

Scene& SceneManager::GetActiveScene() {
  World& world = World::Get();
  // CreateScene makes its scene active when there is none, so the pointer is set by the return.
  if (!world.activeScene) CreateScene("Untitled");
  return *world.activeScene;
}
void SceneManager::SetActiveScene(Scene& scene) {
  World::Get().activeScene = &scene;
}

Scene* SceneManager::GetSceneByName(std::string_view name) {
  for (auto& s : World::Get().scenes)
    if (s->m_name == name) return s.get();
  return nullptr;
}

std::vector<Scene*> SceneManager::LoadedScenes() {
  std::vector<Scene*> out;
  for (auto& s : World::Get().scenes) out.push_back(s.get());
  return out;
}

bool SceneManager::BuildScene(Scene& scene, std::string_view jsonText, std::string_view source) {
  json parsed = json::parse(jsonText, nullptr, false);
  // A failed parse is not an object either, so find runs only on a real one.
  auto objects = parsed.is_object() ? parsed.find("objects") : parsed.end();
  if (parsed.is_discarded() || !parsed.is_object() || objects == parsed.end() || !objects->is_array()) {
    LogError("[Scene] broken scene file " + std::string(source));
    return false;
  }
  SceneLoader loader(std::string(source), false);
  // Unusable entries come back null and AddRoot skips them, so true means the file had an object
  // list, not that each entry was built.
  for (const json& node : *objects) loader.AddRoot(loader.Build(node, nullptr, &scene, 0));
  loader.Finish();
  return true;
}

namespace {
bool Activate(const std::string& name, LoadSceneMode mode, const std::string& text) {
  // Checked before anything is unloaded, so text that is not JSON leaves the current scenes in
  // place.
  if (json::parse(text, nullptr, false).is_discarded()) {
    LogError("[Scene] broken scene file Scenes/" + name + ".json");
    return false;
  }
  World& world = World::Get();
  // Needs to run outside a frame: only there does UnloadScene erase at once, which is what lets
  // the loop reach an empty list.
  if (mode == LoadSceneMode::Single) {
    world.FlushDestroyed();
    while (!world.scenes.empty()) SceneManager::UnloadScene(*world.scenes.back());
  }
  Scene& scene = SceneManager::CreateScene(name);
  if (mode == LoadSceneMode::Single) world.activeScene = &scene;
  return SceneManager::BuildScene(scene, text, "Scenes/" + name + ".json");
}
}  // namespace

std::shared_ptr<AsyncOperation> SceneManager::LoadSceneAsync(std::string_view name, LoadSceneMode mode) {
  auto op = std::make_shared<AsyncOperation>();
  op->m_name = std::string(name);
  op->m_mode = mode;
  Pending().push_back(op);
  return op;
}

bool SceneManager::LoadScene(std::string_view name, LoadSceneMode mode) {
  auto text = LoadAssetText("Scenes/" + std::string(name), ".json");
  if (!text) {
    LogError("[Scene] no scene \"" + std::string(name) + "\"");
    return false;
  }
  // Inside a frame the old scene's objects may be running: switch at the end of the frame.
  if (detail::InFrame()) {
    // The text read above only serves to report a missing scene right away; Advance reads the file
    // again. True here means queued, not yet loaded.
    LoadSceneAsync(name, mode);
    return true;
  }
  return Activate(std::string(name), mode, *text);
}

void detail::ResetScenes() {
  // Operations dropped here are not completed by Advance, so their callbacks do not run.
  Pending().clear();
  PendingUnloads().clear();
  TemplateCache().clear();
}

void SceneManager::Advance() {
  // Taken out of the queue first, since UnloadScene can append to it.
  auto unloads = std::move(PendingUnloads());
  PendingUnloads().clear();
  // A queued scene may already have been removed or be listed twice, so its address is looked up
  // in World's list before it is used.
  for (Scene* scene : unloads)
    for (auto& s : World::Get().scenes)
      if (s.get() == scene) {
        UnloadScene(*scene);
        // Required, because UnloadScene erases from the list this loop is walking.
        break;
      }
  auto& pending = Pending();
  while (!pending.empty()) {
    auto op = pending.front();
    // Read only once, even when the operation waits over several calls for permission to activate;
    // progress stays at 0.9 meanwhile.
    if (!op->m_read) {
      op->m_read = true;
      auto text = LoadAssetText("Scenes/" + op->m_name, ".json");
      if (!text) LogError("[Scene] no scene \"" + op->m_name + "\"");
      op->m_text = text.value_or("");
      op->m_progress = 0.9f;
    }
    if (!op->allowSceneActivation) return;  // later loads queue behind this one
    // Removed before activation, as hooks run there may queue further loads; the local op keeps
    // the operation alive.
    pending.erase(pending.begin());
    // A failed read leaves the text empty: nothing is activated, yet the operation still completes
    // and its callbacks run.
    if (!op->m_text.empty()) Activate(op->m_name, op->m_mode, op->m_text);
    op->m_text.clear();
    op->m_progress = 1.0f;
    // Set before the callbacks, so one that calls OnCompleted again runs its function at once
    // instead of adding to a finished list.
    op->m_done = true;
    auto callbacks = std::move(op->m_callbacks);
    for (auto& cb : callbacks) cb();
  }
}

}  // namespace engine
