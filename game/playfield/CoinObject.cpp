/*
 * Runs the life of pooled physics coins on a table, from hand-out through landing to removal.
 * ItemPools finds or builds the pool for a template path, and the pool hands out a coin that has
 * colliders and gravity on but still needs ResetToDefault to wake it and enter it in the shared
 * lists. Contacts then mark it grounded, choose its landing effect and tip it over if it stands on
 * edge. Zone callbacks count coins as lost or won and send them back through Rubbish::TryReturn,
 * which unlists a coin before its pool parks it. The lists and PlayStats are process-wide, not per
 * table.
 */
#include "game/playfield/CoinObject.h"

#include <algorithm>
#include <cmath>

#include "common/tablerandom/RandomMgr.h"
#include "game/playfield/GameManager.h"
#include "game/rules/GameData.h"
#include "game/rules/GameModel.h"
#include "game/rules/GameServices.h"

namespace Game {

namespace {
const int kLandCoin[] = {2, 3, 4};
const glm::vec3 kParked{0.0f, -200.0f, 0.0f};
}  // namespace

PlayStats& PlayStats::Instance() {
  static PlayStats stats;
  return stats;
}

// Holds borrowed pointers; the pools own the coins, so a coin must be unlisted before its pool
// goes away.
std::vector<CoinObject*>& CoinObject::AllCoins() {
  static std::vector<CoinObject*> list;
  return list;
}
std::vector<CoinObject*>& CoinObject::CoinList() {
  static std::vector<CoinObject*> list;
  return list;
}
std::vector<CoinObject*>& CoinObject::CoinsInJackpot() {
  static std::vector<CoinObject*> list;
  return list;
}

bool CoinObject::Listed(const std::vector<CoinObject*>& list, const CoinObject* coin) {
  return std::find(list.begin(), list.end(), coin) != list.end();
}

// Erasing the first match is enough because insertions check Listed first. A coin that is not in
// the list is left alone, so repeated removal does no harm.
void CoinObject::Unlist(std::vector<CoinObject*>& list, const CoinObject* coin) {
  auto it = std::find(list.begin(), list.end(), coin);
  if (it != list.end()) list.erase(it);
}

// Builds the coin out of play: parked, asleep, without gravity and with its colliders disabled,
// until Activate. Only a pointer to the template is kept, so the template must outlive the coin.
CoinObject::CoinObject(TableWorld& world, ItemPool* pool, const ObjectTemplate& tmpl, long long frame)
    : m_world(world), m_pool(pool), m_template(&tmpl), startFrame(frame) {
  name = tmpl.path;
  engine::BodyDesc b;
  b.type = engine::BodyType::Dynamic;
  b.position = kParked;
  b.mass = tmpl.mass;
  b.drag = tmpl.drag;
  b.angularDrag = tmpl.angularDrag;
  b.layer = SceneLayer::fallingLayer;
  b.useGravity = false;
  b.startAsleep = true;
  m_rigidBody = m_world.Physics().CreateBody(b);
  for (const engine::ColliderDesc& c : tmpl.colliders) {
    engine::ColliderDesc d = c;
    d.enabled = false;
    m_colliders.push_back(m_world.Physics().AddCollider(m_rigidBody, d));
  }
}

// Pooled items live as long as their table; the world frees their bodies with itself. Destroying them one
// by one at teardown trips the world's wake-up walk over pairs of bodies already gone.
CoinObject::~CoinObject() = default;

void CoinObject::Activate() {
  engine::PhysicsWorld& p = m_world.Physics();
  for (engine::ColliderId c : m_colliders) p.SetColliderEnabled(c, true);
  p.SetUseGravity(m_rigidBody, true);
  // Landing and the drop zone both change drag, so a reused coin needs the template value back.
  p.SetDrag(m_rigidBody, m_template->drag);
  m_world.SetActor(m_rigidBody, this);
  m_inPlay = true;
}

// Undoes Activate and clears both velocities, so the next use does not inherit the motion of the
// last one.
void CoinObject::Deactivate() {
  engine::PhysicsWorld& p = m_world.Physics();
  m_world.SetActor(m_rigidBody, nullptr);
  for (engine::ColliderId c : m_colliders) p.SetColliderEnabled(c, false);
  p.SetUseGravity(m_rigidBody, false);
  p.SetLinearVelocity(m_rigidBody, glm::vec3(0.0f));
  p.SetAngularVelocity(m_rigidBody, glm::vec3(0.0f));
  p.SetPose(m_rigidBody, kParked, glm::quat(1, 0, 0, 0));
  p.Sleep(m_rigidBody);
  m_inPlay = false;
}

void CoinObject::ResetToDefault() {
  isGrounded = false;
  triggerImpact = true;
  m_effect = -1;
  m_world.Physics().WakeUp(m_rigidBody);
  SetLayer(SceneLayer::fallingLayer);
  // The Listed checks let a coin be reset repeatedly without appearing twice.
  if (GameModel::Instance().IsInJacketScene() && !Listed(CoinsInJackpot(), this))
    CoinsInJackpot().push_back(this);
  if (!Listed(AllCoins(), this)) AllCoins().push_back(this);
}

void CoinObject::OnRemove() {
  Unlist(AllCoins(), this);
  Unlist(CoinList(), this);
  m_world.Physics().Sleep(m_rigidBody);
}

void CoinObject::SetLayer(int layer) {
  m_layer = layer;
  m_world.Physics().SetLayer(m_rigidBody, layer);
}

void CoinObject::SetGroundLayer() {
  SetLayer(SceneLayer::defaultLayer);
}

// Clearing the flag leaves the layer as it is; only ResetToDefault puts a coin back on the falling
// layer.
void CoinObject::SetIsGrounded(bool grounded) {
  isGrounded = grounded;
  if (grounded) SetGroundLayer();
}

glm::vec3 CoinObject::Position() const {
  return m_world.Physics().Position(m_rigidBody);
}
glm::quat CoinObject::Rotation() const {
  return m_world.Physics().Rotation(m_rigidBody);
}
void CoinObject::SetPose(const glm::vec3& position, const glm::quat& rotation) {
  m_world.Physics().SetPose(m_rigidBody, position, rotation);
}

engine::Aabb CoinObject::Bounds() const {
  engine::Aabb box;
  // The first box replaces the default one instead of being merged with it, which would stretch
  // the result to whatever the default covers. With no colliders the default box is returned.
  bool first = true;
  for (engine::ColliderId c : m_colliders) {
    const engine::Aabb b = m_world.Physics().ColliderBounds(c);
    if (first) {
      box = b;
      first = false;
    } else {
      box.min = glm::min(box.min, b.min);
      box.max = glm::max(box.max, b.max);
    }
  }
  return box;
}

// A coin already grounded only gets a chance to tip over; one still falling is tested for landing
// and then given its effect.
void CoinObject::OnContactBegin(Actor& other, const engine::ContactEvent& e) {
  if (m_coinType == 0 || !m_inPlay) return;
  if (other.tag == SceneTag::Blocker || other.tag == SceneTag::Wall) return;
  const int type = GameData::Instance().TypeOf(m_coinType);
  engine::PhysicsWorld& p = m_world.Physics();
  if (isGrounded) {
    // Skips contacts up to one step after startFrame: with startFrame 100, step 101 is ignored and
    // step 102 is handled.
    if (m_world.StepCount() <= startFrame + 1) return;
    if (!IsSeries(type) && !e.points.empty())
      p.AddForceAtPosition(m_rigidBody, glm::vec3(0, 0, 20), e.points.front(),
                           engine::ForceMode::Acceleration);
    FlipHandler::Flip(m_world, *this);
    return;
  }
  // Two falling coins touching in the air do not count as landed. Grounding passes from a grounded
  // coin to the one that hits it.
  if (CoinObject* coin = other.AsCoin(); coin && !coin->IsGrounded()) return;
  isGrounded = true;
  if (!Listed(CoinList(), this)) CoinList().push_back(this);
  if (m_layer == SceneLayer::fallingLayer) {
    SetGroundLayer();
    if (m_userClick) p.SetDrag(m_rigidBody, 1.0f);
  }
  GameServices& services = GameServices::Get();
  if (type == 8 || IsSeries(type)) return;
  if (type == 3) {
    // The impact runs once per reset, since ResetToDefault arms triggerImpact again. It also sets
    // m_effect to -1, so an effect must be assigned after the reset for the bounce and sound to
    // happen.
    if (triggerImpact)
      triggerImpact = false;
    else
      return;
    if (m_effect >= 0) {
      if (GameManager* manager = GameManager::Instance()) {
        manager->BounceWithStrength(1 + services.GetAttrByCollectMid(600), Position());
        manager->Shake();
      }
      services.PlaySound(11);
    }
    return;
  }
  services.PlaySound(kLandCoin[Common::TableRandom::GameRandom::Instance().Range(0, 3)]);
}

// Tips over a coin whose up axis is within one degree of horizontal: 89.5 degrees qualifies, 91
// does not. It falls to the side it already leans to. With u = (1,0,0) the cross product is
// (0,0,-1); the dot product is 0, so the axis flips to (0,0,1), which turns u towards world up.
void FlipHandler::Flip(TableWorld& world, CoinObject& co) {
  const int type = GameData::Instance().TypeOf(co.CoinType());
  if (type == 8 || IsSeries(type)) return;
  const glm::vec3 worldUp(0, 1, 0);
  const glm::vec3 u = co.Rotation() * worldUp;
  // Rounding can push the dot product just past 1, where acos gives NaN, hence the clamp.
  const float angle = glm::degrees(std::acos(std::clamp(glm::dot(worldUp, glm::normalize(u)), -1.0f, 1.0f)));
  if (std::abs(angle - 90.0f) >= 1.0f) return;
  glm::vec3 axis = glm::cross(worldUp, u);
  if (glm::length(axis) < 1e-6f) return;
  axis = glm::normalize(axis);
  if (glm::dot(u, worldUp) >= 0) axis = -axis;
  world.Physics().AddTorque(co.Body(), axis * 100.0f, engine::ForceMode::VelocityChange);
}

// Reuses the most recently returned coin and creates one only when none is idle, so the pool grows
// to its peak demand. m_objects owns the coins; m_idle only borrows them.
CoinObject* ItemPool::GetObject(long long frame) {
  CoinObject* coin = nullptr;
  if (!m_idle.empty()) {
    coin = m_idle.back();
    m_idle.pop_back();
  } else {
    m_objects.push_back(std::make_unique<CoinObject>(m_world, this, m_template, frame));
    coin = m_objects.back().get();
  }
  coin->Activate();
  return coin;
}

void ItemPool::ReturnObjectToPool(CoinObject* coin) {
  // Without this check a second return would list the coin as idle twice and hand it to two
  // callers.
  if (!coin->InPlay()) return;
  coin->Deactivate();
  m_idle.push_back(coin);
}

CoinObject* ItemPools::GetObjectFromPool(const std::string& path, long long frame) {
  auto it = m_pools.find(path);
  if (it == m_pools.end()) {
    const ObjectTemplate* tmpl = m_world.LoadTemplate(path);
    // A failed load is not remembered, so the next request for the path tries again. Callers must
    // handle null.
    if (!tmpl || tmpl->colliders.empty()) return nullptr;
    it = m_pools.emplace(path, std::make_unique<ItemPool>(m_world, *tmpl)).first;
  }
  return it->second->GetObject(frame);
}

std::size_t ItemPools::Copies() const {
  std::size_t n = 0;
  for (const auto& [path, pool] : m_pools) n += pool->Size();
  return n;
}

// A coin without a pool is only unlisted and put to sleep; it stays in play.
void Rubbish::TryReturn(CoinObject& coin) {
  coin.OnRemove();
  if (coin.Pool()) coin.Pool()->ReturnObjectToPool(&coin);
}

void Rubbish::Install(SceneObject& zone) {
  zone.onEnter = [](engine::ColliderId, Actor& other) {
    if (other.tag == SceneTag::TrashWall || other.tag == SceneTag::Wall) return;
    CoinObject* coin = other.AsCoin();
    // A pooled coin leaves play on its first entry, so further entries by its other colliders are
    // not counted.
    if (!coin || !coin->InPlay()) return;
    ++PlayStats::Instance().lost;
    ++PlayStats::Instance().lostByType[GameData::Instance().TypeOf(coin->CoinType())];
    TryReturn(*coin);
  };
}

RecycleBin::RecycleBin(SceneObject& zone, std::function<void(CoinObject&)> collect) {
  // The callback owns collect and does not capture the bin itself.
  zone.onEnter = [collect = std::move(collect)](engine::ColliderId, Actor& other) {
    if (other.tag == SceneTag::TrashWall || other.tag == SceneTag::Wall) return;
    CoinObject* coin = other.AsCoin();
    if (!coin || !coin->InPlay()) return;
    ++PlayStats::Instance().won;
    collect(*coin);
    // collect may already have returned the coin, so it is returned here only if still in play.
    if (coin->InPlay()) Rubbish::TryReturn(*coin);
  };
}

// The count starts at 1, below the smallest threshold of 2, so one coin alone gives no combo.
void RecycleBin::RunAccumulate(double now) {
  startAccumulate = true;
  startTime = now;
  preElapsed = 0;
  GameModel::Instance().SetCoinCombo(0);
  accumulateCoin = 1;
}

// Checks the count at 0.5, 1.0 and 2.0 after the start, needing 2, 3 and 4 coins. preElapsed makes
// the first two checks fire once, on the update that crosses the mark. Going from 0.4 to 0.6 with
// 3 coins sets combo 3; a jump from 0.3 to 1.2 runs only the 1.0 check. The last one ends the run.
void RecycleBin::Update(double now) {
  if (!startAccumulate) return;
  const double e = now - startTime;
  if (e >= 2.0) {
    if (accumulateCoin >= 4) CheckCount();
    startAccumulate = false;
  } else if (e >= 1.0 && preElapsed < 1.0) {
    if (accumulateCoin >= 3) CheckCount();
  } else if (e >= 0.5 && preElapsed < 0.5) {
    if (accumulateCoin >= 2) CheckCount();
  }
  preElapsed = e;
}

void RecycleBin::CheckCount() {
  // Caps the combo at 4, so 6 coins still report 4.
  GameModel::Instance().SetCoinCombo(std::min(accumulateCoin, 4));
}

void DropHandler::Install(TableWorld& world, SceneObject& zone) {
  // The callback keeps a reference to the world, which must outlive the zone's use of it. Zero
  // drag lasts until a landing or Activate sets it again.
  zone.onExit = [&world](engine::ColliderId, Actor& other) {
    if (CoinObject* coin = other.AsCoin(); coin && coin->InPlay())
      world.Physics().SetDrag(coin->Body(), 0.0f);
  };
}

void AudioZoneSlide::Install(SceneObject& zone) {
  zone.onEnter = [](engine::ColliderId, Actor& other) {
    if (other.tag == SceneTag::Wall) return;
    CoinObject* coin = other.AsCoin();
    if (!coin) return;
    const int type = GameData::Instance().TypeOf(coin->CoinType());
    // Other coin types pass through silently.
    if (type == 2 || IsSeries(type)) GameServices::Get().PlaySound(15);
  };
}

}  // namespace Game
