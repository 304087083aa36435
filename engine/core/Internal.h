// Engine-internal state shared by the core's source files; not for other modules.
#pragma once

#include "engine/core/GameObject.h"
#include "engine/core/Routine.h"
#include "engine/core/Scene.h"
#include "engine/core/Tween.h"

#include <memory>
#include <string>
#include <vector>

namespace engine {

class World {
 public:
  static World& Get();

  GameObject& CreateObject(std::string name, Transform* parent);
  void AttachComponent(GameObject& go, std::unique_ptr<Component> component);
  // Recomputes activeInHierarchy below `go` and runs Awake/OnEnable/OnDisable where it changed.
  void RefreshActive(GameObject& go);
  void RefreshComponent(Component& c);
  void RequestDestroy(Object& object);
  void FlushDestroyed();
  void DestroyNow(GameObject& go);
  void DestroyAll();
  void CompactComponents();
  void SetRootScene(GameObject& go, Scene* scene);
  Scene* SceneOf(const GameObject& go) const;

  // Hook suspension while a file is being built: components get Awake/OnEnable after loading.
  int suspendHooks = 0;

  std::vector<std::unique_ptr<GameObject>> objects;
  std::vector<Component*> components;  // update list in creation order; null where destroyed
  std::vector<Object*> pendingDestroy;
  struct DelayedDestroy {
    Handle<Object> object;
    double at;  // game time
  };
  std::vector<DelayedDestroy> delayedDestroy;
  std::vector<std::unique_ptr<Scene>> scenes;
  Scene* activeScene = nullptr;
  Scene persistent;  // objects kept through scene loads
  std::vector<std::string> layers{"Default"};

 private:
  World();
  void Collect(GameObject& go, std::vector<GameObject*>& out);
};

namespace detail {
// Resumes routines whose wait of this kind is over (NextFrame covers the frame waits).
void RunRoutines(WaitKind phase);
void StopRoutinesOf(const GameObject& host);
void StopRoutinesOf(const Component& host);
void StopAllRoutines();
RoutineId StartRoutine(Component& host, Routine routine);
void UpdateTweens(TweenTime time, double dt);
void KillAllTweens();
void ResetClock(double fixedStep);
bool InFrame();
void ResetScenes();
}  // namespace detail

}  // namespace engine
