// Scenes, templates and the component registry.
//
// A scene file is "Scenes/<name>.json" under the asset root, a template "<path>.json":
//   scene:    { "objects": [ <object>, ... ] }
//   template: <object>
//   object:   { "name": "Panel", "active": true, "layer": "UI", "tag": "Wall",
//               "position": [x,y,z], "rotation": [x,y,z] (Euler degrees, glm's x-y-z order), "scale":
//               [x,y,z], "components": [ { "type": "Pusher", ...properties }, ... ], "children": [ <object>,
//               ... ], "template": "3D/coin"   (instead of components/children: an instance of that template,
//                                        the name and pose above override the template's) }
// Components come from the registry by "type"; each gets its properties through Component::Load after
// the whole file is built, so references by path ("Table/Pusher") resolve. Awake/OnEnable run after that.
#pragma once

#include "engine/core/GameObject.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Modules register their types from an explicit call at start-up (static initialisers in a static
// library may never run). "RoutineHost" is built in.
class ComponentRegistry {
 public:
  using Factory = std::function<std::unique_ptr<Component>()>;
  static void Register(std::string typeName, Factory factory);
  template <class T>
  static void Register(std::string typeName) {
    Register(std::move(typeName), [] { return std::unique_ptr<Component>(new T()); });
  }
  static std::unique_ptr<Component> Create(std::string_view typeName);
  static bool Has(std::string_view typeName);
};

// Given to Component::Load: finds objects of the file being loaded.
class LoadContext {
 public:
  // Path from the file's roots: "Table/Pusher" in a scene (first segment a root name), "Child/Sub" in a
  // template ("" is the template's root). Null when absent.
  GameObject* Find(std::string_view path) const;
  GameObject& Self() const { return *m_self; }
  const std::string& Source() const { return m_source; }  // file's resource path, for log lines

 private:
  friend class SceneLoader;
  std::vector<GameObject*> m_roots;
  GameObject* m_self = nullptr;
  std::string m_source;
  bool m_isTemplate = false;
};

class Scene {
 public:
  const std::string& Name() const { return m_name; }
  bool IsLoaded() const { return m_loaded; }
  std::vector<GameObject*> RootObjects() const { return m_roots; }

 private:
  friend class SceneManager;
  friend class World;
  friend class GameObject;
  friend class Transform;
  std::string m_name;
  bool m_loaded = true;
  std::vector<GameObject*> m_roots;
};

enum class LoadSceneMode { Single, Additive };

// Progress of an asynchronous scene load. The file is read on the first frame after the request; the
// objects are built at the end of the first frame in which allowSceneActivation is true. A missing or broken
// file is logged and completes with no scene built.
class AsyncOperation {
 public:
  bool allowSceneActivation = true;
  bool IsDone() const { return m_done; }
  float Progress() const { return m_progress; }  // 0.9 once read and waiting for activation, 1 when done
  void OnCompleted(std::function<void()> callback);

 private:
  friend class SceneManager;
  std::string m_name;
  LoadSceneMode m_mode = LoadSceneMode::Single;
  std::string m_text;
  bool m_read = false;
  bool m_done = false;
  float m_progress = 0;
  std::vector<std::function<void()>> m_callbacks;
};

class SceneManager {
 public:
  // Single unloads every scene first (objects kept with DontDestroyOnLoad stay). False when the file is
  // missing (then nothing is unloaded). Called inside a frame, the switch happens at the frame's end.
  static bool LoadScene(std::string_view name, LoadSceneMode mode = LoadSceneMode::Single);
  static std::shared_ptr<AsyncOperation> LoadSceneAsync(std::string_view name,
                                                        LoadSceneMode mode = LoadSceneMode::Single);
  // An empty scene made in code (tests, tools); becomes active when none is.
  static Scene& CreateScene(std::string name);
  // Inside a frame the objects go at its end, like Destroy.
  static void UnloadScene(Scene& scene);
  static Scene& GetActiveScene();
  static void SetActiveScene(Scene& scene);
  static Scene* GetSceneByName(std::string_view name);
  static std::vector<Scene*> LoadedScenes();
  // Builds objects from scene JSON text under `scene` (what LoadScene does after reading the file).
  static bool BuildScene(Scene& scene, std::string_view jsonText, std::string_view source);
  // Runs pending asynchronous loads; the loop calls it at the end of each frame.
  static void Advance();
};

// Stored object trees instantiated by resource path.
class Templates {
 public:
  // A new copy of the template at "<path>.json", active as stored, under parent (local pose from the
  // file); null when the path is refused, missing or broken. Parsed files are cached.
  static GameObject* Instantiate(std::string_view path, Transform* parent = nullptr);
  // Same from JSON text, for templates made in code and tests.
  static GameObject* InstantiateText(std::string_view jsonText, Transform* parent = nullptr,
                                     std::string_view source = "<text>");
  static bool Exists(std::string_view path);
  static void ClearCache();
};

}  // namespace engine
