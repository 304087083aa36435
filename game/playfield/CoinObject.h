// Items on the table and the volumes that take them off it.
//
// Sections: `CoinObject` (landing, nudges, righting, the three coin lists), `ItemPool` (every item comes
// from a pool and goes back), `Rubbish` (side drop zones and removal), `RecycleBin` (front drop zone and
// combo window), `DropHandler`, `AudioZoneSlide`, `PlayStats`.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/playfield/Table.h"

namespace Game {

class ItemPool;

// What entered and left play in this process; the conservation checks and the bot read it.
struct PlayStats {
  long long entered = 0;   // taken from a pool into play (taps, drops, heaps, restores)
  long long restored = 0;  // of those, put back from the saved table
  long long won = 0;       // over the front edge
  long long lost = 0;      // over the sides, or removed by a volume without payout
  long long cleared = 0;   // removed when the jackpot stage ended
  long long taps = 0;      // coins dropped by a paid tap
  std::map<int, long long> lostByType;
  static PlayStats& Instance();
  void Reset() { *this = PlayStats(); }
};

class CoinObject : public Actor {
 public:
  CoinObject(TableWorld& world, ItemPool* pool, const ObjectTemplate& tmpl, long long frame);
  ~CoinObject() override;
  CoinObject* AsCoin() override { return this; }

  static std::vector<CoinObject*>& AllCoins();
  static std::vector<CoinObject*>& CoinList();
  static std::vector<CoinObject*>& CoinsInJackpot();
  static bool Listed(const std::vector<CoinObject*>& list, const CoinObject* coin);
  static void Unlist(std::vector<CoinObject*>& list, const CoinObject* coin);

  // Prepares an item taken from the pool: not landed, impact armed, no effect, falling layer, listed.
  void ResetToDefault();
  // Takes the item out of play: unlisted (not from the jackpot list) and put to sleep.
  void OnRemove();
  void SetGroundLayer();
  void SetLayer(int layer);

  int CoinType() const { return m_coinType; }
  void SetCoinType(int type) { m_coinType = type; }
  bool IsGrounded() const { return isGrounded; }
  void SetIsGrounded(bool grounded);
  bool TriggerImpact() const { return triggerImpact; }
  void SetTriggerImpact(bool armed) { triggerImpact = armed; }
  int Effect() const { return m_effect; }
  void SetEffect(int effect) { m_effect = effect; }
  bool UserClick() const { return m_userClick; }
  void SetUserClick(bool user) { m_userClick = user; }
  engine::BodyId Body() const { return m_rigidBody; }
  ItemPool* Pool() const { return m_pool; }
  bool InPlay() const { return m_inPlay; }
  const std::vector<engine::ColliderId>& Colliders() const { return m_colliders; }
  const ObjectTemplate& Template() const { return *m_template; }

  glm::vec3 Position() const;
  glm::quat Rotation() const;
  void SetPose(const glm::vec3& position, const glm::quat& rotation);
  engine::Aabb Bounds() const;

  void OnContactBegin(Actor& other, const engine::ContactEvent& e) override;

  // Pool side: make the item visible and simulated, or idle and out of the world.
  void Activate();
  void Deactivate();

 private:
  TableWorld& m_world;
  ItemPool* m_pool;
  const ObjectTemplate* m_template;
  int m_coinType = 0;
  bool isGrounded = false;
  bool triggerImpact = true;
  int m_effect = -1;
  engine::BodyId m_rigidBody = engine::kNoBody;
  std::vector<engine::ColliderId> m_colliders;
  bool m_userClick = false;
  long long startFrame = 0;
  int m_layer = SceneLayer::fallingLayer;
  bool m_inPlay = false;
};

// Rights a coin that stands on its edge when it is hit.
struct FlipHandler {
  static void Flip(TableWorld& world, CoinObject& co);
};

// Copies of one item template, made when none is idle and never destroyed during play.
class ItemPool {
 public:
  ItemPool(TableWorld& world, const ObjectTemplate& tmpl) : m_world(world), m_template(tmpl) {}
  CoinObject* GetObject(long long frame);
  void ReturnObjectToPool(CoinObject* coin);
  std::size_t Size() const { return m_objects.size(); }

 private:
  TableWorld& m_world;
  const ObjectTemplate& m_template;
  std::vector<std::unique_ptr<CoinObject>> m_objects;
  std::vector<CoinObject*> m_idle;
};

// The pools of all item paths ("3D/Coin" …).
class ItemPools {
 public:
  explicit ItemPools(TableWorld& world) : m_world(world) {}
  // Null when the template is missing.
  CoinObject* GetObjectFromPool(const std::string& path, long long frame);
  std::size_t Copies() const;

 private:
  TableWorld& m_world;
  std::map<std::string, std::unique_ptr<ItemPool>> m_pools;
};

struct Rubbish {
  // Takes any item off the table: unlisted, then back to its pool.
  static void TryReturn(CoinObject& coin);
  // A side drop zone: items that enter are lost.
  static void Install(SceneObject& zone);
};

class RecycleBin {
 public:
  // `collect` pays an item out; it is called before the item goes back to its pool.
  RecycleBin(SceneObject& zone, std::function<void(CoinObject&)> collect);
  bool StartAccumulate() const { return startAccumulate; }
  void RunAccumulate(double now);
  void Accumulate() { ++accumulateCoin; }
  // Once a frame with the game time.
  void Update(double now);
  void CheckCount();
  int AccumulateCount() const { return accumulateCoin; }

 private:
  bool startAccumulate = false;
  double startTime = 0;
  int accumulateCoin = 0;
  double preElapsed = 0;
};

struct DropHandler {
  // Items leaving the volume lose their drag.
  static void Install(TableWorld& world, SceneObject& zone);
};

struct AudioZoneSlide {
  // Bills and collection pieces sliding over the side play the lost-special sound.
  static void Install(SceneObject& zone);
};

}  // namespace Game
