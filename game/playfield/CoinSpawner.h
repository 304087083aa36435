// Putting items onto a table: the tap entry, the paid drop with its prize plan and lucky chance, showers,
// shake coins and reward groups laid out as falling blocks, and the timed spawn queue.
//
// Sections: `FallingCoinGroup`, `PlanClick`, `SpawnQueue`, `JackpotBehaviour`, `CoinSpawner`, `UISpawnEntry`.
// Footprint rectangles are kept relative to their table's origin (the jackpot table stands at (100, 100,
// 100)); the active table's origin (`OriginPos`) is added where they are used.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "game/playfield/CoinObject.h"

namespace Game {

class CoinSpawner;

class FallingCoinGroup {
 public:
  FallingCoinGroup(TableWorld& world, SceneObject& group, SceneObject& area,
                   const glm::vec3& tableOrigin = glm::vec3(0.0f));
  // Random spot in the falling area, six a layer, three a row.
  void LoadCollection(const std::vector<int>& ids);
  // At the group's own position.
  void LoadCollection(const std::vector<int>& ids, int planeLimit, int balance);
  void Update();
  const CoinObject* LastCoin() const { return lastCoin; }
  void SetSpawner(CoinSpawner* spawner) { m_spawner = spawner; }
  float paddingX = 0.05f, paddingZ = 0.05f, paddingY = 0.05f;

 private:
  void Load(const std::vector<int>& ids, int planeLimit, int balance, bool random);
  TableWorld& m_world;
  CoinSpawner* m_spawner = nullptr;
  glm::vec3 m_Trans;
  Rect fallRect;
  CoinObject* lastCoin = nullptr;
};

// The prize plan of the first 200 taps.
class PlanClick {
 public:
  // A goods id for the tap with this count, or -1.
  int GetIdToUserClick(int dropCount);
  static int PlanGroup(int dropCount);
};

struct SpawnInfo {
  bool isFrame = false;
  double delay = 0;
  bool userClick = false;
  bool usePos = false;
  double posX = 0, posY = 0, posZ = 0;
  bool userVec = false;
  double vecX = 0, vecY = 0, vecZ = 0;
  int coinType = 0;
  int groupId = 0;
};

struct InfoOnAir {
  int groupId = 0;
  int total = 0;
  int spawned = 0;
};

class SpawnQueue {
 public:
  explicit SpawnQueue(std::function<void(const SpawnInfo&)> spawn) : m_spawn(std::move(spawn)) {}
  void Add(const SpawnInfo& info) { m_list.push_back(info); }
  // Once a frame: at most one record leaves the head.
  void Update(double now);
  const std::deque<SpawnInfo>& Items() const { return m_list; }
  void Clear() { m_list.clear(); }

 private:
  std::function<void(const SpawnInfo&)> m_spawn;
  std::deque<SpawnInfo> m_list;
  double lastTime = 0;
};

// The bell launcher: queues items that fly from two bars and come down near an end mark.
class JackpotBehaviour {
 public:
  JackpotBehaviour(TableWorld& world, SceneObject& barLeft, SceneObject& barRight, SceneObject& barEnd);
  void SpawnBell(SpawnQueue& q, const std::vector<int>& ids);
  float barRand = 0.8f;  // radius of scatter around the end mark, in units

 private:
  TableWorld& m_world;
  glm::vec3 barLeft, barRight, barEnd;
};

class CoinSpawner {
 public:
  CoinSpawner(TableWorld& world, ItemPools& pools, FallingCoinGroup& fallingGroup, Camera& camera);
  // Tap areas, planes and the fallback plane with its exclusions, from the scene.
  void SetTapGeometry(std::vector<SceneObject*> clickArea, std::vector<SceneObject*> clickPlanes,
                      SceneObject* extraClickPlane, std::vector<SceneObject*> extraExclude,
                      glm::vec3 clickHeight, const glm::vec3& tableOrigin = glm::vec3(0.0f));
  void SetJackpot(JackpotBehaviour* launcher) { jackpot = launcher; }

  void TryClickSpawn(glm::vec2 screenPoint);
  void CheckClick(const glm::vec3& pos);
  void SpawnShower();
  void SpawnShakeCoin();
  void SpawnGroup(const std::vector<int>& ids);
  void SpawnGroupWithCheck(std::vector<int> ids);
  // The jackpot group's tickets, launched by the bell launcher.
  void SpawnJackpot();
  CoinObject* GetObjectFromPool(int coinType);
  void OnSpawn(CoinObject& co);
  void AddAirInfo(int groupId, int count) { infoOnSpawn.push_back({groupId, count, 0}); }
  void ClearAllCoin();
  void Save();
  void Restore();
  void Update(double now) { showerQueue.Update(now); }

  SpawnQueue& Queue() { return showerQueue; }
  const std::vector<InfoOnAir>& AirInfo() const { return infoOnSpawn; }
  const std::vector<Rect>& ClickScope() const { return clickScope; }
  const std::vector<Rect>& ExcludeScope() const { return excludeScope; }
  float ClickHeight() const { return m_clickHeight.y; }
  FallingCoinGroup& Falling() { return fallingGroup; }

 private:
  void SpawnClick(const glm::vec3& pos);
  void DropLuckyGood(const std::vector<int>& ids);
  void SpawnCoinByInfo(const SpawnInfo& info);
  TableWorld& m_world;
  ItemPools& m_pools;
  FallingCoinGroup& fallingGroup;
  Camera& m_camera;
  JackpotBehaviour* jackpot = nullptr;
  std::vector<SceneObject*> clickPlanes;
  SceneObject* extraClickPlane = nullptr;
  glm::vec3 m_clickHeight{0.0f};
  SpawnQueue showerQueue;
  std::vector<Rect> clickScope;
  std::vector<Rect> excludeScope;
  PlanClick plan;
  std::vector<InfoOnAir> infoOnSpawn;
};

// The tap routine: at most one tap every 0.1 s; taps in between are lost.
class UISpawnEntry {
 public:
  explicit UISpawnEntry(std::function<CoinSpawner*()> activeSpawner) : m_spawner(std::move(activeSpawner)) {}
  // The background area reports a click at this pointer position.
  void OnClick(glm::vec2 pointer);
  // Once a frame with the frame step.
  void Update(double dt);

 private:
  std::function<CoinSpawner*()> m_spawner;
  bool m_busy = false;
  bool m_handled = false;
  double m_wait = 0;
  glm::vec2 m_pointer{0.0f};
};

}  // namespace Game
