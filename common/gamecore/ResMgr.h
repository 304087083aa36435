// Assets by resource path (templates, screens, data files, and kinds other modules plug in: clips,
// atlases) and per-path pools of scene objects, so table items and effects are reused, not destroyed.
#pragma once

#include "engine/core/GameObject.h"

#include <nlohmann/json_fwd.hpp>

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace Common::GameCore {

class ObjectPool;

enum class PoolBehaviour {
  Deactivate = 0,  // idle copies are deactivated
  FadeGroup = 1,   // idle copies stay active; their UI group is faded out and stops taking input
};

// Marker on every pooled copy.
class PoolObject : public engine::Component {
 public:
  bool isInPool = false;
  std::weak_ptr<ObjectPool> pool;
};

class ObjectPool : public std::enable_shared_from_this<ObjectPool> {
 public:
  // Makes one copy under `parent`; null when it cannot.
  using Factory = std::function<engine::GameObject*(engine::Transform* parent)>;
  // Shows (true) or hides (false) a copy's UI group for FadeGroup pools; the UI module sets it.
  using FadeGroupHook = std::function<void(engine::GameObject& copy, bool visible)>;

  static std::shared_ptr<ObjectPool> Create(Factory objectTemplate, int initialSize,
                                            engine::Transform* parent, PoolBehaviour poolBehaviour);

  // First idle copy in creation order, or a new one (then instantiated is true); null when none can be
  // made. The copy is shown and moved under parent keeping its local pose.
  engine::GameObject* GetObject(engine::Transform* parent, bool& instantiated);
  engine::GameObject* GetObject(engine::Transform* parent = nullptr) {
    bool made = false;
    return GetObject(parent, made);
  }
  // Back to its own pool; logs a warning for an object that has no pool marker.
  static void ReturnObjectToPool(engine::GameObject& gameObject);
  void ReturnObjectToPool(PoolObject& poolObject);

  // Every copy ever made and still existing, in creation order.
  std::vector<engine::GameObject*> PoolObjects() const;
  engine::Transform* Parent() const { return m_parent.Get() ? &m_parent->transform() : nullptr; }

  static void SetFadeGroupHook(FadeGroupHook hook);

 private:
  ObjectPool() = default;
  PoolObject* CreateObject();
  void Show(engine::GameObject& copy, bool visible);

  Factory m_objectTemplate;
  std::vector<engine::Handle<PoolObject>> m_poolObjects;
  engine::ObjectHandle m_parent;
  PoolBehaviour m_poolBehaviour = PoolBehaviour::Deactivate;
};

// A stored object tree by resource path; empty when the path does not exist.
class TemplateRef {
 public:
  TemplateRef() = default;
  explicit TemplateRef(std::string path) : m_path(std::move(path)) {}
  explicit operator bool() const { return !m_path.empty(); }
  const std::string& Path() const { return m_path; }
  engine::GameObject* Instantiate(engine::Transform* parent = nullptr) const;

 private:
  std::string m_path;
};

class ResMgr {
 public:
  static ResMgr& Instance();

  // A copy from the pool of `path` under parent; with life > 0 it goes back by itself after that many
  // game seconds. Null when the path has no template.
  engine::GameObject* GetObjectFromPool(const std::string& path, engine::Transform* parent, float life = 0);
  // Back to its pool, or destroyed when it is not pooled.
  void RecycleObject(engine::GameObject& go);
  ObjectPool* PoolOf(const std::string& path);

  TemplateRef LoadTemplate(std::string_view path);
  TemplateRef LoadUI(std::string_view path);
  // Text of a data file: "<path>", else "<path>.json", ".txt", ".bytes"; none when missing.
  std::optional<std::string> LoadData(std::string_view path);
  // A data file parsed as JSON; false (and a log line) when missing or broken.
  bool LoadJson(std::string_view path, nlohmann::json& out);

  // Loaders for kinds other modules own (audio clips, sprite atlases): T is their asset type.
  template <class T>
  void SetLoader(std::function<std::shared_ptr<T>(const std::string& path)> loader) {
    m_loaders[std::type_index(typeid(T))] = [loader = std::move(loader)](const std::string& p) -> std::any {
      return std::shared_ptr<T>(loader(p));
    };
  }
  template <class T>
  std::shared_ptr<T> Load(std::string_view path) {
    if (!CheckPath(path)) return nullptr;
    auto it = m_loaders.find(std::type_index(typeid(T)));
    if (it == m_loaders.end()) return nullptr;
    return std::any_cast<std::shared_ptr<T>>(it->second(std::string(path)));
  }
  template <class Clip>
  std::shared_ptr<Clip> LoadClip(std::string_view path) {
    return Load<Clip>(path);
  }
  // Cached by the part after the last "/".
  template <class Atlas>
  std::shared_ptr<Atlas> LoadSpriteAtlas(std::string_view atlasPath) {
    std::string key(
        atlasPath.substr(atlasPath.rfind('/') == std::string_view::npos ? 0 : atlasPath.rfind('/') + 1));
    auto& cache = atlasDict[std::type_index(typeid(Atlas))];
    if (auto it = cache.find(key); it != cache.end())
      return std::any_cast<std::shared_ptr<Atlas>>(it->second);
    auto atlas = Load<Atlas>(atlasPath);
    if (atlas) cache[key] = atlas;
    return atlas;
  }
  // Atlas must offer GetSprite(name); none when the atlas does not exist.
  template <class Atlas>
  auto LoadSpriteWithAtlas(std::string_view atlasPath, std::string_view spriteName)
      -> decltype(std::declval<Atlas&>().GetSprite(spriteName)) {
    auto atlas = LoadSpriteAtlas<Atlas>(atlasPath);
    if (!atlas) return {};
    return atlas->GetSprite(spriteName);
  }

  bool ForbidenAtlasBundle = false;

 private:
  ResMgr() = default;
  engine::GameObject& Container();
  static bool CheckPath(std::string_view path);  // logs refused paths

  engine::ObjectHandle container;
  std::map<std::string, std::shared_ptr<ObjectPool>, std::less<>> itemPool;
  std::map<std::type_index, std::map<std::string, std::any>> atlasDict;
  std::map<std::type_index, std::function<std::any(const std::string&)>> m_loaders;
};

}  // namespace Common::GameCore
