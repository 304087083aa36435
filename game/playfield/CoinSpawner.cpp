/*
 * Turns taps, lucky draws, showers and jackpots into items above the table. Taps and group drops
 * go through a falling group that lays items out in a grid at once, while jackpot items wait in a
 * queue that releases them one at a time. Both paths take an item by goods id, pose it and then
 * call OnSpawn, which needs the position and goods id already set. The falling group can load
 * nothing until the spawner has registered itself with it. Planned tap rewards and the waiting
 * queue are kept as JSON in the player preferences, so they carry over between runs.
 */
#include "game/playfield/CoinSpawner.h"
#include "engine/core/JsonRead.h"

#include <algorithm>
#include <cmath>

#include <glm/gtx/quaternion.hpp>
#include <nlohmann/json.hpp>

#include "common/tablerandom/RandomMgr.h"
#include "engine/core/Log.h"
#include "game/playfield/GameManager.h"
#include "game/rules/GameData.h"
#include "game/rules/GameModel.h"
#include "game/rules/GameServices.h"
#include "game/rules/GoodsManager.h"
#include "game/store/PlayerPrefsMgr.h"

namespace Game {

using Common::TableRandom::GameRandom;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// Merges the collider boxes into one box and drops the height, giving a rectangle relative to
// `origin`. The rectangle's y and height hold world z, so callers compare z against y and yMax.
Rect Footprint(TableWorld& world, const SceneObject& object, const glm::vec3& origin) {
  engine::Aabb box{};
  bool first = true;
  for (engine::ColliderId c : object.colliders) {
    const engine::Aabb b = world.Physics().ColliderBounds(c);
    if (first) {
      box = b;
      first = false;
    } else {
      box.min = glm::min(box.min, b.min);
      box.max = glm::max(box.max, b.max);
    }
  }
  return {box.min.x - origin.x, box.min.z - origin.z, box.max.x - box.min.x, box.max.z - box.min.z};
}

const glm::quat kQuarterTurn = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0));

// A rotation that tips straight up towards `target` by a random share, turned about the vertical by a
// random angle.
glm::quat GetTargetRotation(const glm::vec3& target) {
  // The tilt is a random share of the angle between up and `target`. For (1, √3, 0) that angle is
  // acos(0.866) = 30 degrees, so a share of 0.5 tips the item by 15 degrees. The turn about the
  // vertical then picks the compass direction of the lean.
  const glm::vec3 up(0, 1, 0);
  const glm::vec3 to = glm::normalize(target);
  const float share = static_cast<float>(GameRandom::Instance().Value());
  const float angle = std::acos(std::clamp(glm::dot(up, to), -1.0f, 1.0f)) * share;
  glm::vec3 axis = glm::cross(up, to);
  if (glm::length(axis) < 1e-6f) axis = glm::vec3(1, 0, 0);  // straight down: tip over any horizontal axis
  glm::vec3 v = glm::angleAxis(angle, glm::normalize(axis)) * up;
  const float turn = glm::radians(GameRandom::Instance().Range(0.0f, 360.0f));
  v = glm::angleAxis(turn, up) * v;
  // The shortest rotation from up to the leaning direction, so the result replaces a heading set
  // earlier, such as the quarter turn, and does not add to it.
  return glm::rotation(up, glm::normalize(v));
}

// Gives empty text for a goods id without a row, so reports can be built from unchecked ids.
std::string Explaination(int goodsId) {
  const GoodsCfg* row = GameData::Instance().Goods(goodsId);
  return row ? row->Explaination() : std::string();
}

}  // namespace

FallingCoinGroup::FallingCoinGroup(TableWorld& world, SceneObject& group, SceneObject& area,
                                   const glm::vec3& tableOrigin)
    : m_world(world), m_Trans(group.position), fallRect(Footprint(world, area, tableOrigin)) {
  // The current field value is passed as the fallback, so a setting missing from the scene keeps
  // the default padding.
  paddingX = static_cast<float>(group.Setting("paddingX", paddingX));
  paddingZ = static_cast<float>(group.Setting("paddingZ", paddingZ));
  paddingY = static_cast<float>(group.Setting("paddingY", paddingY));
}

// Six items a layer in rows of three, with the whole group placed at random inside the fall
// rectangle.
void FallingCoinGroup::LoadCollection(const std::vector<int>& ids) {
  Load(ids, 6, 3, true);
}
// Same grid with the caller's limits, but centred on the group's own position instead of a random
// spot.
void FallingCoinGroup::LoadCollection(const std::vector<int>& ids, int planeLimit, int balance) {
  Load(ids, planeLimit, balance, false);
}

// Works in two passes: items are first made and measured to build a grid in local coordinates,
// then the finished grid is centred and moved to its place. The total size must be known before a
// random spot can be chosen that keeps the group inside the rectangle.
void FallingCoinGroup::Load(const std::vector<int>& ids, int planeLimit, int balance, bool random) {
  if (!m_spawner) return;
  float height = m_Trans.y;
  // While the last item of the previous batch is still falling above the group, the new batch
  // starts above it, so quick successive drops do not overlap it. The start is its centre plus
  // half its box height plus the padding.
  if (lastCoin && lastCoin->InPlay()) {
    const engine::Aabb b = lastCoin->Bounds();
    height = lastCoin->Position().y + 0.5f * (b.max.y - b.min.y) + paddingY;
  }
  struct Placed {
    CoinObject* coin;
    glm::vec3 local;
    glm::quat rotation;
  };
  std::vector<Placed> placed;
  int i = 0, row = 0;
  float x = 0, z = 0, y = 0, deepest = 0, tallest = 0;
  for (int id : ids) {
    // `i` counts slots in the current layer. With a limit of 6 and a balance of 3, ids 0 to 2 form
    // the first row, ids 3 to 5 the second, and the seventh id starts a new layer above the
    // tallest item so far.
    if (i >= planeLimit) {
      i = 0;
      row = 0;
      x = 0;
      z = 0;
      y += tallest + paddingY;
      tallest = 0;
    }
    // A balance of 0 keeps a layer in a single row; the test comes first because it also guards
    // the division.
    if (balance > 0 && i / balance > row) {
      row = i / balance;
      x = 0;
      z += deepest + paddingZ;
      deepest = 0;
    }
    CoinObject* coin = id > 0 ? m_spawner->GetObjectFromPool(id) : nullptr;
    if (coin) {
      // The pose is set before OnSpawn because OnSpawn keeps the position and may replace the
      // rotation. The box is read after both, so the spacing fits the item as it is really tilted.
      coin->SetPose(m_Trans, kQuarterTurn);
      m_spawner->OnSpawn(*coin);
      m_world.Physics().SetDrag(coin->Body(), 0.8f);
      const engine::Aabb b = coin->Bounds();
      const glm::vec3 size = b.max - b.min;
      deepest = std::max(deepest, size.z);
      tallest = std::max(tallest, size.y);
      // `local` is the item's centre. x grows to the right from 0 and rows run towards negative z,
      // which the final shift relies on.
      placed.push_back({coin, {x + size.x / 2, y + size.y / 2, -z - size.z / 2}, coin->Rotation()});
      x += size.x + paddingX;
    } else {
      // An id of 0 or less, or one that yields no item, still uses up a slot but takes only the
      // padding in width.
      x += paddingX;
    }
    ++i;
  }
  // With nothing placed, `lastCoin` must stay as it is, since an earlier batch may still be
  // falling.
  if (placed.empty()) return;
  glm::vec3 lo(1e9f), hi(-1e9f);
  for (const Placed& p : placed) {
    const engine::Aabb b = p.coin->Bounds();
    const glm::vec3 half = 0.5f * (b.max - b.min);
    lo = glm::min(lo, p.local - half);
    hi = glm::max(hi, p.local + half);
  }
  // Half the extent of the grid. Two items 1 wide with a padding of 0.2 span 0 to 2.2, so halfX is
  // 1.1 and their centres move from 0.5 and 1.7 to -0.6 and 0.6.
  const float halfX = 0.5f * (hi.x - lo.x), halfZ = 0.5f * (hi.z - lo.z);
  glm::vec3 anchor;
  if (random) {
    const Vec3 origin = GameModel::Instance().OriginPos();
    // The range shrinks by half the group's size at both ends, so the outer items stay inside too.
    // With a rectangle from -2 to 2 and halfX of 1.1, the centre falls between -0.9 and 0.9. The
    // rectangle is table-relative, hence the added origin.
    anchor.x = GameRandom::Instance().Range(fallRect.x + halfX, fallRect.xMax() - halfX) + origin.x;
    anchor.z = GameRandom::Instance().Range(fallRect.y + halfZ, fallRect.yMax() - halfZ) + origin.z;
    anchor.y = height;
  } else {
    anchor = {m_Trans.x, height, m_Trans.z};
  }
  for (const Placed& p : placed) p.coin->SetPose(anchor + p.local + glm::vec3(-halfX, 0, halfZ), p.rotation);
  lastCoin = placed.back().coin;
}

// Forgets the last item once it has left play or fallen to the group's height, so the next batch
// starts at the normal height again. Pool items are not destroyed during play, which keeps the
// pointer readable until then.
void FallingCoinGroup::Update() {
  if (lastCoin && (!lastCoin->InPlay() || lastCoin->Position().y <= m_Trans.y)) lastCoin = nullptr;
}

// Limits are inclusive: drop 20 is still in group 5 and drop 21 is the first of group 6.
int PlanClick::PlanGroup(int dropCount) {
  if (dropCount <= 20) return 5;
  if (dropCount <= 50) return 6;
  if (dropCount <= 100) return 7;
  return 8;
}

// Draws without replacement: each goods id has as many tickets as its lottery row allows, less
// those already given out in this group. Returns -1 past 200 drops or when no tickets remain.
int PlanClick::GetIdToUserClick(int dropCount) {
  if (dropCount > 200) return -1;
  const int group = PlanGroup(dropCount);
  PlayerPrefsMgr& prefs = PlayerPrefsMgr::Instance();
  std::map<std::string, std::string> spawned;
  // Parsing without exceptions turns broken text into a value that is not an object, so the counts
  // start empty. They also start empty when the stored group differs, which resets them on
  // entering a new group.
  const json state = json::parse(prefs.ClickSpawnInfo(), nullptr, false);
  if (state.is_object() && engine::JsonValue(state, "groupId", -1) == group && state.contains("spawned") &&
      state["spawned"].is_object()) {
    for (const auto& [key, value] : state["spawned"].items())
      spawned[key] = value.is_string() ? value.get<std::string>() : value.dump();
  }
  // Remaining tickets per goods id; a later row of the same goods replaces the earlier one.
  std::vector<std::pair<int, int>> remaining;
  for (const LotteryRow& row : GameModel::Instance().GetListByGroup(group)) {
    const std::string key = std::to_string(row.goodsId);
    int left = GameModel::Instance().LotteryGoodsNum(row);
    bool skip = false;
    if (auto it = spawned.find(key); it != spawned.end()) {
      try {
        std::size_t used = 0;
        left -= std::stoi(it->second, &used);
        // A count with trailing characters, such as "2x", is as unusable as one that throws. Its
        // goods are left out of the draw, and that also guarantees that the std::stoi below only
        // sees counts that parsed here.
        skip = used != it->second.size();
      } catch (...) {
        skip = true;
      }
    }
    auto same =
        std::find_if(remaining.begin(), remaining.end(), [&](auto& p) { return p.first == row.goodsId; });
    if (skip) {
      if (same != remaining.end()) remaining.erase(same);
      continue;
    }
    if (same != remaining.end())
      same->second = left;
    else
      remaining.emplace_back(row.goodsId, left);
  }
  std::vector<int> tickets;
  // Goods with 3 tickets and 1 given out add two entries; a remainder of zero or less adds none.
  for (const auto& [id, left] : remaining)
    for (int n = 0; n < left; ++n) tickets.push_back(id);
  GameModel::RandomList(tickets, 0, static_cast<int>(tickets.size()));
  int result = -1;
  if (!tickets.empty()) {
    result = tickets.front();
    std::string& count = spawned[std::to_string(result)];
    count = std::to_string(count.empty() ? 1 : std::stoi(count) + 1);
  }
  // Written even when nothing was drawn, so the stored group number follows the current one.
  // Counts are stored as strings, the form read back above.
  ordered_json out;
  out["groupId"] = group;
  out["spawned"] = ordered_json::object();
  for (const auto& [key, value] : spawned) out["spawned"][key] = value;
  prefs.SetClickSpawnInfo(out.dump());
  return result;
}

// Releases at most one item per call, in order. A frame item goes at once and leaves the timer
// alone; a timed one waits until more than its delay has passed since the last timed release. With
// a last release at 5.0 and a delay of 0.2, it waits at 5.1 and goes at 5.3.
void SpawnQueue::Update(double now) {
  if (m_list.empty()) return;
  const SpawnInfo& head = m_list.front();
  if (!head.isFrame) {
    if (!(now - lastTime > head.delay)) return;
    lastTime = now;
  }
  // Copied because pop_front destroys the element `head` refers to. Removing it before the
  // callback also lets the callback add to the queue.
  const SpawnInfo info = head;
  m_list.pop_front();
  m_spawn(info);
}

// The queue's callback holds `this` and the group keeps a pointer to the spawner, so the spawner
// must stay at the same address while either is in use.
CoinSpawner::CoinSpawner(TableWorld& world, ItemPools& pools, FallingCoinGroup& group, Camera& camera)
    : m_world(world),
      m_pools(pools),
      fallingGroup(group),
      m_camera(camera),
      showerQueue([this](const SpawnInfo& info) { SpawnCoinByInfo(info); }) {
  fallingGroup.SetSpawner(this);
}

// The footprints are computed once here, so this has to be called again if the areas move relative
// to the table. The order of `planes` matters: the first one has special treatment in
// TryClickSpawn.
void CoinSpawner::SetTapGeometry(std::vector<SceneObject*> clickArea, std::vector<SceneObject*> planes,
                                 SceneObject* extra, std::vector<SceneObject*> exclude, glm::vec3 clickHeight,
                                 const glm::vec3& tableOrigin) {
  clickPlanes = std::move(planes);
  extraClickPlane = extra;
  m_clickHeight = clickHeight;
  clickScope.clear();
  excludeScope.clear();
  for (SceneObject* area : clickArea) clickScope.push_back(Footprint(m_world, *area, tableOrigin));
  for (SceneObject* area : exclude) excludeScope.push_back(Footprint(m_world, *area, tableOrigin));
}

void CoinSpawner::TryClickSpawn(glm::vec2 screenPoint) {
  const engine::Ray ray = m_camera.ScreenPointToRay(screenPoint);
  engine::PhysicsWorld& physics = m_world.Physics();
  const Vec3 origin = GameModel::Instance().OriginPos();
  // Rectangles are table-relative: a hit is tested where it lies on its own table.
  auto inside = [&](const std::vector<Rect>& rects, const glm::vec3& p) {
    return std::any_of(rects.begin(), rects.end(),
                       [&](const Rect& r) { return r.Contains(p.x - origin.x, p.z - origin.z); });
  };
  // Planes are tried in list order, not by distance. A hit on the first is accepted anywhere; a
  // hit on a later one counts only inside the click area, otherwise the search goes on.
  for (std::size_t i = 0; i < clickPlanes.size(); ++i) {
    for (engine::ColliderId c : clickPlanes[i]->colliders) {
      engine::RayHit hit;
      if (!physics.RayCast(c, ray.origin, ray.direction, &hit)) continue;
      if (i == 0 || inside(clickScope, hit.point)) {
        CheckClick(hit.point);
        return;
      }
    }
  }
  if (!extraClickPlane) return;
  for (engine::ColliderId c : extraClickPlane->colliders) {
    engine::RayHit hit;
    if (!physics.RayCast(c, ray.origin, ray.direction, &hit)) continue;
    // A hit in an excluded area ends the tap without charging a coin.
    if (inside(excludeScope, hit.point)) return;
    if (clickScope.empty()) return;
    // Keeps the tap's x but pulls z to 0.2 inside the far z edge of the first click area. With
    // yMax 3 and a table origin z of 10, the coin drops at 12.8.
    CheckClick({hit.point.x, hit.point.y, clickScope.front().yMax() - 0.2f + origin.z});
    return;
  }
}

// One paid tap: takes the coin, drops it, then adds up to two extra items, one from the drop plan
// and one from the click lottery. The drop count is stored only near the end, so a tap that fails
// earlier does not advance the plan.
void CoinSpawner::CheckClick(const glm::vec3& pos) {
  GameModel& model = GameModel::Instance();
  if (!model.NickelIn()) return;
  CoinObject* tapped = GetObjectFromPool(ConfVar::defaultCoin);
  if (!tapped) {
    // A coin that cannot be made is not charged.
    engine::LogError("tap: no coin item can be made; the coin is given back");
    model.SetCoinCount(model.CoinCount() + 1);
    return;
  }
  ++PlayStats::Instance().taps;
  tapped->SetUserClick(true);
  // Only x and z come from the tap; the height is fixed, whichever plane was hit.
  tapped->SetPose({pos.x, m_clickHeight.y, pos.z}, kQuarterTurn);
  OnSpawn(*tapped);
  GameServices::Get().UpdateTaskProgress(1, ConfVar::defaultCoin, 1);

  const int dropCount = PlayerPrefsMgr::Instance().CoinClickDropCount() + 1;
  std::vector<int> ids;
  // The plan records its ticket as given out during this call, even if the id then resolves to -1
  // and nothing is dropped for it.
  const int planned = plan.GetIdToUserClick(dropCount);
  if (planned != -1) {
    const int id = GoodsManager::Instance().GetIdWithVirtual(planned);
    if (id != -1) ids.push_back(id);
  }
  if (GameRandom::Instance().Value() < model.FallPercentChance()) {
    // The chance is set back as soon as the roll succeeds, before the lottery is drawn, so a draw
    // without a result also uses it up.
    model.SetFallPercentChance(model.FallPercent());
    if (const std::optional<int> key = model.DrawLottery(model.ClickGroup())) {
      const std::optional<LotteryRow> row = GameData::Instance().LotteryByKey(*key);
      if (row && row->goodsId > 0) {
        const int id = GoodsManager::Instance().GetIdWithVirtual(row->goodsId);
        if (id != -1) ids.push_back(id);
      }
    }
  }
  DropLuckyGood(ids);
  GoodsManager::Instance().RemoveGoodsByBagList(ConfVar::defaultCoin, 1);
  PlayerPrefsMgr::Instance().SetCoinClickDropCount(dropCount);
  GameServices::Get().Upload("tollex_coin_drop", std::to_string(dropCount));
  if (GameManager* manager = GameManager::Instance()) manager->TapHint().DropCoin();
}

// Drops the ids and reports them as a comma-separated list. An id of 0 is reported as "noreward",
// and an unknown id leaves its place between the commas blank, so positions still match the list.
void CoinSpawner::DropLuckyGood(const std::vector<int>& ids) {
  fallingGroup.LoadCollection(ids);
  std::string value;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) value += ",";
    if (ids[i] == 0)
      value += "noreward";
    else if (GameData::Instance().Goods(ids[i]))
      value += Explaination(ids[i]);
  }
  GameServices::Get().Upload("tollex_lucky_drop", value);
}

// Fills exactly one layer, two rows of three.
void CoinSpawner::SpawnShower() {
  fallingGroup.LoadCollection(std::vector<int>(6, ConfVar::defaultCoin));
}

void CoinSpawner::SpawnShakeCoin() {
  fallingGroup.LoadCollection({ConfVar::shakeCoin});
  GameServices::Get().PlaySound(10);
}

void CoinSpawner::SpawnGroup(const std::vector<int>& ids) {
  fallingGroup.LoadCollection(ids, 6, 3);
}

// Works on its own copy of the list. Unlike in CheckClick, an id that resolves to -1 is kept as it
// was, not dropped.
void CoinSpawner::SpawnGroupWithCheck(std::vector<int> ids) {
  for (int& id : ids) {
    const int resolved = GoodsManager::Instance().GetIdWithVirtual(id);
    if (resolved != -1) id = resolved;
  }
  SpawnGroup(ids);
}

// Only queues the items; they appear as the queue is updated. The number queued is noted for the
// jackpot group.
void CoinSpawner::SpawnJackpot() {
  const std::vector<int> ids = GameModel::Instance().GetGoodByCount(ConfVar::jackpotGroup);
  if (!jackpot || ids.empty()) return;
  jackpot->SpawnBell(showerQueue, ids);
  AddAirInfo(ConfVar::jackpotGroup, static_cast<int>(ids.size()));
}

JackpotBehaviour::JackpotBehaviour(TableWorld& world, SceneObject& left, SceneObject& right, SceneObject& end)
    : m_world(world), barLeft(left.position), barRight(right.position), barEnd(end.position) {
  barRand = static_cast<float>(end.Setting("barRand", barRand));
}

// Throws items from the left and right bars in turn towards random points within `barRand` of the
// end position. It needs downward gravity and bars higher than the end, or the fall time below is
// not a positive number.
void JackpotBehaviour::SpawnBell(SpawnQueue& q, const std::vector<int>& ids) {
  const float g = m_world.Physics().Settings().gravity.y;
  GameRandom& random = GameRandom::Instance();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const glm::vec3 s = i % 2 == 0 ? barLeft : barRight;
    const float r = random.Range(0.0f, barRand);
    const float a = glm::radians(random.Range(0.0f, 360.0f));
    const glm::vec3 target(barEnd.x + r * std::cos(a), s.y, barEnd.z + r * std::sin(a));
    // Time to fall from the bar to the end height. With a gravity of -10 and a drop of 5 it is 1
    // second. As the target has the same y as the start, the velocity is purely horizontal: 2
    // units away means a speed of 2, and gravity does the rest.
    const float t = std::sqrt(-2.0f * (s.y - barEnd.y) / g);
    const glm::vec3 v = (target - s) / t;
    SpawnInfo info;
    info.delay = 0.2;
    info.usePos = true;
    info.posX = s.x;
    info.posY = s.y;
    info.posZ = s.z;
    info.userVec = true;
    info.vecX = v.x;
    info.vecY = v.y;
    info.vecZ = v.z;
    info.coinType = ids[i];
    info.groupId = ConfVar::jackpotGroup;
    q.Add(info);
  }
}

// Returns null for an unknown goods id or when the pool has no template. An item that is returned
// already counts as entered, so the caller must put it into play or the conservation counts drift.
CoinObject* CoinSpawner::GetObjectFromPool(int coinType) {
  const GoodsCfg* row = GameData::Instance().Goods(coinType);
  if (!row) return nullptr;
  CoinObject* coin = m_pools.GetObjectFromPool("3D/" + row->Path(), m_world.StepCount());
  if (!coin) return nullptr;
  coin->ResetToDefault();
  coin->SetCoinType(coinType);
  ++PlayStats::Instance().entered;
  return coin;
}

void CoinSpawner::OnSpawn(CoinObject& co) {
  const int type = GameData::Instance().TypeOf(co.CoinType());
  if (type == 8) {
    // Leans at most 30 degrees from upright, whereas type 3 below may end at any tilt up to fully
    // upside down.
    co.SetPose(co.Position(), GetTargetRotation({1.0f, std::sqrt(3.0f), 0.0f}));
  } else if (type == 3) {
    co.SetEffect(1);
    co.SetPose(co.Position(), GetTargetRotation({0.0f, -1.0f, 0.0f}));
  }
  if (type == 8) GameServices::Get().PlaySound(21);
  if (IsSeries(type)) GameServices::Get().PlaySound(13);
  GameServices::Get().Upload("tollex_item_drop", Explaination(co.CoinType()));
}

void CoinSpawner::SpawnCoinByInfo(const SpawnInfo& info) {
  CoinObject* coin = GetObjectFromPool(info.coinType);
  if (!coin) return;
  coin->SetPose({static_cast<float>(info.posX), static_cast<float>(info.posY), static_cast<float>(info.posZ)},
                kQuarterTurn);
  OnSpawn(*coin);
  // Velocity is set after the pose and OnSpawn. Clearing the spin makes the item start its throw
  // without rotation of its own.
  if (info.userVec) {
    m_world.Physics().SetLinearVelocity(
        coin->Body(),
        {static_cast<float>(info.vecX), static_cast<float>(info.vecY), static_cast<float>(info.vecZ)});
    m_world.Physics().SetAngularVelocity(coin->Body(), glm::vec3(0.0f));
  }
}

void CoinSpawner::ClearAllCoin() {
  // Iterates over a copy, so the loop does not depend on what returning an item does to the shared
  // list. Items that left play earlier may still be listed; they are skipped so that they are not
  // counted twice.
  std::vector<CoinObject*> coins = CoinObject::CoinsInJackpot();
  for (CoinObject* coin : coins) {
    if (!coin->InPlay()) continue;
    ++PlayStats::Instance().cleared;
    Rubbish::TryReturn(*coin);
  }
  CoinObject::CoinsInJackpot().clear();
}

// Stores the waiting items and the group totals. An empty queue stores an empty text, which
// Restore takes as nothing to do, so the totals are not kept in that case.
void CoinSpawner::Save() {
  if (showerQueue.Items().empty()) {
    PlayerPrefsMgr::Instance().SetLastSpawning("");
    return;
  }
  ordered_json out;
  out["toSpawnList"] = ordered_json::array();
  for (const SpawnInfo& s : showerQueue.Items()) {
    out["toSpawnList"].push_back({{"isFrame", s.isFrame},
                                  {"delay", s.delay},
                                  {"userClick", s.userClick},
                                  {"usePos", s.usePos},
                                  {"posX", s.posX},
                                  {"posY", s.posY},
                                  {"posZ", s.posZ},
                                  {"userVec", s.userVec},
                                  {"vecX", s.vecX},
                                  {"vecY", s.vecY},
                                  {"vecZ", s.vecZ},
                                  {"coinType", s.coinType},
                                  {"groupId", s.groupId}});
  }
  out["groupInfo"] = ordered_json::array();
  for (const InfoOnAir& g : infoOnSpawn)
    out["groupInfo"].push_back({{"groupId", g.groupId}, {"total", g.total}, {"spawned", g.spawned}});
  PlayerPrefsMgr::Instance().SetLastSpawning(out.dump());
}

// Appends the stored items to the queue without clearing it, but replaces the group totals.
// Records that are not objects are skipped, and missing fields fall back to zero or false.
void CoinSpawner::Restore() {
  const std::string text = PlayerPrefsMgr::Instance().LastSpawning();
  if (text.empty()) return;
  const json in = json::parse(text, nullptr, false);
  if (!in.is_object()) {
    engine::LogError("spawn queue: stored value is broken; nothing restored");
    return;
  }
  const json records = in.contains("toSpawnList") ? in["toSpawnList"] : json::array();
  for (const json& s : records) {
    if (!s.is_object()) continue;
    SpawnInfo info;
    info.isFrame = engine::JsonValue(s, "isFrame", false);
    info.delay = engine::JsonValue(s, "delay", 0.0);
    info.userClick = engine::JsonValue(s, "userClick", false);
    info.usePos = engine::JsonValue(s, "usePos", false);
    info.posX = engine::JsonValue(s, "posX", 0.0);
    info.posY = engine::JsonValue(s, "posY", 0.0);
    info.posZ = engine::JsonValue(s, "posZ", 0.0);
    info.userVec = engine::JsonValue(s, "userVec", false);
    info.vecX = engine::JsonValue(s, "vecX", 0.0);
    info.vecY = engine::JsonValue(s, "vecY", 0.0);
    info.vecZ = engine::JsonValue(s, "vecZ", 0.0);
    info.coinType = engine::JsonValue(s, "coinType", 0);
    info.groupId = engine::JsonValue(s, "groupId", 0);
    showerQueue.Add(info);
  }
  if (in.contains("groupInfo") && in["groupInfo"].is_array()) {
    infoOnSpawn.clear();
    for (const json& g : in["groupInfo"])
      if (g.is_object())
        infoOnSpawn.push_back({engine::JsonValue(g, "groupId", 0), engine::JsonValue(g, "total", 0),
                               engine::JsonValue(g, "spawned", 0)});
  }
}

// Only records the click; the tap itself is handled in the next Update.
void UISpawnEntry::OnClick(glm::vec2 pointer) {
  if (m_busy) return;  // lost: the routine is waiting
  m_busy = true;
  m_pointer = pointer;
}

// The first call after a click handles it and starts a 0.1 second pause; later calls count it
// down. With steps of 0.05, the click is handled in one call and clicks are accepted again after
// two more.
void UISpawnEntry::Update(double dt) {
  if (!m_busy) return;
  if (!m_handled) {
    m_handled = true;
    m_wait = 0.1;
    if (GameModel::Instance().CoinCount() <= 0) {
      GameServices::Get().OpenMoreCoinDialog();
      GameServices::Get().PlaySound(8);
    } else if (CoinSpawner* spawner = m_spawner()) {
      spawner->TryClickSpawn(m_pointer);
    }
    return;
  }
  m_wait -= dt;
  // The small tolerance absorbs rounding left by repeated subtraction, which could otherwise hold
  // the entry busy for one more frame.
  if (m_wait <= 1e-9) {
    m_busy = false;
    m_handled = false;
  }
}

}  // namespace Game
