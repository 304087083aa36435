/*
 * Runs the pusher game on top of the physics world: it builds the tables, steps them and moves
 * their state to and from the player's preferences. Advance drives play: fixed-step movement
 * happens inside the world's Step, then Frame handles taps, table updates, the jackpot sequence,
 * the hint, the clocks and the camera shake. Spawner, GetPusher and the similar accessors go
 * through Active, so they change table with the stage flag in GameModel, while SaveAll addresses
 * m_main directly. OnGameEnter must run before StartAdClocker, because it creates that clock. The
 * items sit in CoinObject's shared lists, where CoinsInJackpot tells the two tables apart.
 */
#include "game/playfield/GameManager.h"
#include "engine/core/Assets.h"
#include "engine/core/JsonRead.h"

#include <cmath>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "common/gamecore/time/TimeMgr.h"
#include "common/tablerandom/RandomMgr.h"
#include "engine/core/Log.h"
#include "game/rules/GameControl.h"
#include "game/rules/GameModel.h"
#include "game/rules/GameTimeMgr.h"
#include "game/rules/GoodsManager.h"
#include "game/store/PlayerPrefsMgr.h"

namespace Game {

using Common::TableRandom::GameRandom;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {
// Set by the constructor and cleared by the destructor, but only while it still points at the
// object being destroyed.
GameManager* g_instance = nullptr;
constexpr float kStep = static_cast<float>(TableWorld::kStep);
}  // namespace

// Showing restarts the fade at full opacity. Hiding leaves the colour and the fade time as they
// are until the next show.
void TapHereTutorial::Display(bool show) {
  m_shown = show;
  if (show) {
    color.a = 1;
    m_fadeTime = 0;
  }
}

// With a coin in hand the hint appears at once. Without one the idle time starts here, and Update
// brings the hint up after five seconds.
void TapHereTutorial::OnGameEnter(bool hasCoin, double now) {
  if (hasCoin) {
    Display(true);
  } else {
    Display(false);
    dropTime = now;
  }
}

void TapHereTutorial::DropCoin(double now) {
  dropTime = now;
  if (m_shown) Display(false);
}

// For callers that have no clock at hand. m_now is filled in by GameManager's constructor; without
// it the drop counts as made at time 0.
void TapHereTutorial::DropCoin() {
  DropCoin(m_now ? m_now() : 0.0);
}

void TapHereTutorial::Update(double now, double dt) {
  if (!m_shown) {
    // A drop at 10.0 s brings the hint back on the first frame past 15.0 s.
    if (now - dropTime > 5.0) Display(true);
    return;
  }
  // Alpha runs 1 → 0 → 1 with an ease-in-out sine, endlessly.
  m_fadeTime += dt;
  // The phase runs from 0 to 2 in units of duration, and its second half is mirrored. With
  // duration 1, a fade time of 1.5 gives t = 0.5 and alpha 0.5; t = 0 gives 1 and t = 1 gives 0.
  const double phase = std::fmod(m_fadeTime / duration, 2.0);
  const double t = phase <= 1.0 ? phase : 2.0 - phase;
  color.a = static_cast<float>(1.0 - (-(std::cos(3.14159265358979 * t) - 1.0) / 2.0));
}

GameManager* GameManager::Instance() {
  return g_instance;
}

// The tap entry asks for Spawner() at each tap instead of keeping a pointer, so taps follow the
// switch between the tables.
GameManager::GameManager(const std::string& assetsDir, const std::string& scene)
    : m_world(assetsDir), m_pools(m_world), m_entry([this] { return &Spawner(); }) {
  g_instance = this;
  tapHere.m_now = [this] { return m_world.GameTime(); };
  if (engine::FileExists(assetsDir + "/scenes/Jackpot.json")) {
    JackpotScene = std::make_unique<JackpotManager>(m_world, m_pools);
    // A jackpot table that could not be built is dropped. A null JackpotScene then makes Active
    // fall back to the main table even while the stage flag is set.
    if (!JackpotScene->Ready()) JackpotScene.reset();
  }
  // On failure the constructor leaves early with m_ready false, and this object is not registered
  // as the playfield.
  if (!m_world.LoadScene(scene) || !m_main.Build(m_world, m_pools, "", glm::vec3(0.0f), false)) return;
  CoinCamera = m_world.FindCamera("CoinCamera");
  BGCamera = m_world.FindCamera("BGCamera");
  SceneObject* trash = m_world.Find("JackpotTrash");
  SceneObject* trashAnchor = m_world.Find("JackpotTrash/anchor");
  SceneObject* trashStart = m_world.Find("JackpotTrash/start");
  SceneObject* trashEnd = m_world.Find("JackpotTrash/end");
  // The catcher needs its three marks and a physics body. Without them jackpotTrash stays null,
  // which JackpotSequence and the save code check for.
  if (trash && trashAnchor && trashStart && trashEnd && trash->body != engine::kNoBody)
    jackpotTrash = std::make_unique<JackpotMover>(m_world, *trash, *trashAnchor, *trashStart, *trashEnd,
                                                  m_world.Find("JackpotTrash/glow"));
  m_jackpotSequence = std::make_unique<JackpotSequence>(jackpotTrash.get());
  if (SceneObject* hint = m_world.Find("TapHere"))
    tapHere.duration = static_cast<float>(hint->Setting("duration", 1));
  GameServices::SetPlayfield(this);
  m_ready = true;
}

GameManager::~GameManager() {
  if (GameServices::Playfield() == this) GameServices::SetPlayfield(nullptr);
  // Items of this world go with it.
  CoinObject::AllCoins().clear();
  // These lists are shared by the whole class and hold plain pointers, so they are emptied before
  // the members, the world among them, are destroyed.
  CoinObject::CoinList().clear();
  CoinObject::CoinsInJackpot().clear();
  if (g_instance == this) g_instance = nullptr;
}

// Both conditions matter: the stage flag chooses the table, and the null test keeps the main table
// in use when there is no jackpot scene.
TableParts& GameManager::Active() {
  return GameModel::Instance().IsInJacketScene() && JackpotScene ? JackpotScene->Parts() : m_main;
}

const TableParts& GameManager::Active() const {
  return GameModel::Instance().IsInJacketScene() && JackpotScene ? JackpotScene->Parts() : m_main;
}

bool GameManager::StartAccumulate() const {
  return Active().recycleBin->StartAccumulate();
}

int GameManager::ItemsOnTable() const {
  int n = 0;
  for (CoinObject* coin : CoinObject::AllCoins())
    if (!CoinObject::Listed(CoinObject::CoinsInJackpot(), coin)) ++n;
  return n;
}

int GameManager::ItemsOnJackpotTable() const {
  return static_cast<int>(CoinObject::AllCoins().size()) - ItemsOnTable();
}

// The order counts: the time manager is initialised before it is asked about a first entry, and
// the ad clock exists before StartAdClocker uses it. The hint comes after the first coins are
// handed out, since it looks at the coin count.
void GameManager::OnGameEnter() {
  GameTimeMgr::Instance().Init();
  ad_clocker = std::make_unique<Common::GameCore::Clocker>(&m_clocks);
  if (GameTimeMgr::Instance().FirstEnterGame()) {
    SpawnStartHeap("3D/StartHeapStar");
    GoodsManager::Instance().AddGoods2BagList(ConfVar::defaultCoin,
                                              GameData::Instance().Global().InitCoinCount());
  }
  Restore();
  GameControl::Instance().OnGameEnter();
  StartAdClocker();
  tapHere.OnGameEnter(GameModel::Instance().CoinCount() > 0, m_world.GameTime());
  if (JackpotScene) JackpotScene->SetActive(false);
  GameModel::Instance().SetFallPercentChance(GameModel::Instance().FallPercent());
  StartRegenClock();
}

void GameManager::StartRegenClock() {
  // The main screen's online regeneration: one coin per period below the cap; an overshoot after a pause
  // is caught up in whole periods.
  m_regenClock = std::make_unique<Common::GameCore::Clocker>(&m_clocks);
  // At least 1, because the period is also the divisor in the catch-up below.
  const int period = std::max(GameModel::Instance().CoinOnCdTime(), 1);
  m_regenClock->StartRealTimeClocker(
      [this, period](int left) {
        const bool full = GameModel::Instance().CoinCount() >= GameModel::Instance().FullCoinCount();
        ColdTimeModel::Instance().SetCoinCdTime(full ? 0 : std::max(left, 0));
        if (left > 0) return;
        // When left arrives as 0 this is one coin. With a period of 10 and left = -25 it is 1 + 25
        // / 10 = 3 coins; the remaining 5 seconds are not carried over.
        const int coins = 1 + (-left) / period;
        for (int i = 0; i < coins; ++i) GameModel::Instance().RegainCoin();
        // The period is captured by value, so starting anew also picks up a changed cooldown from
        // GameModel.
        StartRegenClock();
      },
      period, true);
}

void GameManager::Save() {
  // The table, its queues, the bag, the collections and the tasks are one moment of play: a kill
  // mid-save must not leave the table of one moment with the bag of another.
  PlayerPrefsMgr::Instance().Batch([this] { SaveAll(); });
}

// Writes main-table items only, each with its pose, body state and linear velocity. Keys written
// here are read back by name in Restore, so the two must change together.
void GameManager::SaveAll() {
  ordered_json list = ordered_json::array();
  engine::PhysicsWorld& p = m_world.Physics();
  for (CoinObject* coin : CoinObject::AllCoins()) {
    if (CoinObject::Listed(CoinObject::CoinsInJackpot(), coin)) continue;
    const glm::vec3 pos = coin->Position();
    const glm::quat rot = coin->Rotation();
    const glm::vec3 v = p.LinearVelocity(coin->Body());
    ordered_json c;
    c["transX"] = static_cast<double>(pos.x);
    c["transY"] = static_cast<double>(pos.y);
    c["transZ"] = static_cast<double>(pos.z);
    c["rotX"] = static_cast<double>(rot.x);
    c["rotY"] = static_cast<double>(rot.y);
    c["rotZ"] = static_cast<double>(rot.z);
    c["rotW"] = static_cast<double>(rot.w);
    c["coinType"] = coin->CoinType();
    c["isKinematic"] = p.Type(coin->Body()) == engine::BodyType::Kinematic;
    c["drag"] = static_cast<double>(p.Drag(coin->Body()));
    c["isGrounded"] = coin->IsGrounded();
    c["velocityX"] = static_cast<double>(v.x);
    c["velocityY"] = static_cast<double>(v.y);
    c["velocityZ"] = static_cast<double>(v.z);
    c["needToTrigger"] = coin->TriggerImpact();
    c["effect"] = coin->Effect();
    list.push_back(std::move(c));
  }
  PlayerPrefsMgr::Instance().SetLastCoinInfo(list.dump());
  // m_main is used instead of Spawner(), so a save during the jackpot stage still writes the main
  // table's spawner.
  m_main.spawner->Save();
  if (jackpotTrash) jackpotTrash->Save();
  GoodsManager::Instance().SaveBagInfos2Prefs();
  GameServices::Get().SaveCollectInfos();
  GameServices::Get().SaveTaskInfos();
  PlayerPrefsMgr::Instance().SetIsInWallLoop(m_main.wallLift->IsInWallLoop);
}

void GameManager::OnPause() {
  PlayerPrefsMgr::Instance().Batch([this] {
    // SaveAll is called instead of Save because a batch is already open here; the quit step's
    // writes join the same one.
    SaveAll();
    GameControl::Instance().OnGameQuit();
  });
}

void GameManager::Restore() {
  if (jackpotTrash) jackpotTrash->Restore();
  const std::string text = PlayerPrefsMgr::Instance().LastCoinInfo();
  if (text.empty()) return;
  // Parsing without exceptions turns broken text into a discarded value, which is not an array and
  // so takes the error path below.
  const json list = json::parse(text, nullptr, false);
  if (!list.is_array()) {
    engine::LogError("table snapshot: stored value is broken; the table starts empty");
    return;
  }
  engine::PhysicsWorld& p = m_world.Physics();
  for (const json& c : list) {
    if (!c.is_object()) continue;
    // An entry without a coinType counts as type 0. A type for which the pool yields nothing is
    // skipped, and the rest of the table still loads.
    CoinObject* coin = m_main.spawner->GetObjectFromPool(engine::JsonValue(c, "coinType", 0));
    if (!coin) continue;
    ++PlayStats::Instance().restored;
    const glm::vec3 pos(engine::JsonValue(c, "transX", 0.0f), engine::JsonValue(c, "transY", 0.0f),
                        engine::JsonValue(c, "transZ", 0.0f));
    // The quaternion constructor takes w first, unlike the order in which SaveAll writes the
    // parts. Missing parts give the identity rotation.
    glm::quat rot(engine::JsonValue(c, "rotW", 1.0f), engine::JsonValue(c, "rotX", 0.0f),
                  engine::JsonValue(c, "rotY", 0.0f), engine::JsonValue(c, "rotZ", 0.0f));
    // A quaternion of almost no length carries no usable direction to normalise, so the item is
    // set upright instead.
    if (glm::length(rot) < 1e-3f) rot = glm::quat(1, 0, 0, 0);
    coin->SetPose(pos, glm::normalize(rot));
    if (engine::JsonValue(c, "isKinematic", false)) p.SetType(coin->Body(), engine::BodyType::Kinematic);
    p.SetDrag(coin->Body(), engine::JsonValue(c, "drag", 0.0f));
    const bool grounded = engine::JsonValue(c, "isGrounded", false);
    coin->SetIsGrounded(grounded);
    p.SetLinearVelocity(coin->Body(),
                        {engine::JsonValue(c, "velocityX", 0.0f), engine::JsonValue(c, "velocityY", 0.0f),
                         engine::JsonValue(c, "velocityZ", 0.0f)});
    // Spin is not part of the snapshot, so restored items start without any.
    p.SetAngularVelocity(coin->Body(), glm::vec3(0.0f));
    coin->SetTriggerImpact(engine::JsonValue(c, "needToTrigger", true));
    coin->SetEffect(engine::JsonValue(c, "effect", -1));
    // Grounded items belong in CoinList, the list the bounce works from. A second entry for the
    // same item would make it be pushed twice.
    if (grounded && !CoinObject::Listed(CoinObject::CoinList(), coin)) CoinObject::CoinList().push_back(coin);
  }
  m_main.spawner->Restore();
  GetWallLift().Restore();
}

// Both the anchor and the pool come from the active table, so the stage flag must already be set
// when the heap is meant for the jackpot table. A missing template or an unavailable item is
// passed over.
void GameManager::SpawnStartHeap(const std::string& path) {
  const ObjectTemplate* heap = m_world.LoadTemplate(path);
  if (!heap) return;
  const glm::vec3 anchor = StartHeapAnchor().position;
  for (const ObjectTemplate::Child& child : heap->children) {
    CoinObject* coin = Spawner().GetObjectFromPool(child.coinType);
    if (!coin) continue;
    coin->SetPose(anchor + child.position, child.rotation);
    coin->SetEffect(child.effect);
    coin->SetIsGrounded(child.landed);
    if (!CoinObject::Listed(CoinObject::CoinList(), coin)) CoinObject::CoinList().push_back(coin);
    m_world.Physics().Sleep(coin->Body());  // it was stored at rest
  }
}

void GameManager::SpawnSingle(int key) {
  Spawner().Falling().LoadCollection(std::vector<int>{key});
}

void GameManager::ClearAllJackpotCoin() {
  // The heap placed at the stage's start is listed with the jackpot coins, so one sweep takes both.
  if (JackpotScene) JackpotScene->Parts().spawner->ClearAllCoin();
}

void GameManager::Shake() {
  Camera& camera = GameCamera();
  camera.shakeLeft = 1.0f;
  camera.shakeStrength = 0.05f;
  GameServices::Get().Vibrate(15);
}

// Picks the listed items whose centre lies above a playground collider's bounding box and within
// its x and z range. A match leaves the working copy, so an item over two overlapping surfaces is
// returned once; CoinList itself is untouched.
std::vector<CoinObject*> GameManager::GetPlaygroundItems() {
  std::vector<CoinObject*> remaining = CoinObject::CoinList();
  std::vector<CoinObject*> result;
  for (SceneObject* surface : PlayGround()) {
    for (engine::ColliderId c : surface->colliders) {
      const engine::Aabb b = m_world.Physics().ColliderBounds(c);
      for (auto it = remaining.begin(); it != remaining.end();) {
        const glm::vec3 pos = (*it)->Position();
        if (pos.y >= b.max.y && pos.x >= b.min.x && pos.x <= b.max.x && pos.z >= b.min.z &&
            pos.z <= b.max.z) {
          result.push_back(*it);
          it = remaining.erase(it);
        } else {
          ++it;
        }
      }
    }
  }
  return result;
}

// The shake coin's impact: the pile jumps hardest where it landed and less further away, and only slightly
// forward. Thrown as a whole at 0.4 of the lift towards the front, each bounce carried about three quarters
// of a full heap over the front edge within seconds, and the pile ran in a saw-tooth down to 50 items.
void GameManager::BounceWithStrength(int strengthFactor, glm::vec3 landing) {
  constexpr float kForward = 0.1f;  // of the lift
  constexpr float kReach = 4.0f;    // the lift falls off to its floor at this distance from the landing
  constexpr float kFloor = 0.25f;   // the far end of the table still twitches
  // Strength 1 maps to 0 and SHAKE_GRADE, 11, to 1; values outside are clamped. Strength 6 gives t
  // = 0.5 and a lift of k = 4.9.
  const float t =
      std::clamp(static_cast<float>(strengthFactor - 1) / static_cast<float>(SHAKE_GRADE - 1), 0.0f, 1.0f);
  const float k = 3.8f + (6.0f - 3.8f) * t;
  for (CoinObject* coin : GetPlaygroundItems()) {
    const float theta = glm::radians(static_cast<float>(GameRandom::Instance().Range(83, 97)));
    const glm::vec2 off(coin->Position().x - landing.x, coin->Position().z - landing.z);
    // For k = 4.9, an item 2 units away gets 4.9 * 0.5 = 2.45. From 3 units on the floor of 0.25
    // holds, giving 1.225.
    const float lift = k * std::max(kFloor, 1.0f - glm::length(off) / kReach);
    // Items may be asleep, as those of the start heap are, so they are woken before the push.
    m_world.Physics().WakeUp(coin->Body());
    m_world.Physics().AddForce(coin->Body(),
                               glm::vec3(kForward * std::cos(theta), 1.0f, kForward * std::sin(theta)) * lift,
                               engine::ForceMode::VelocityChange);
  }
}

void GameManager::SetPushHard() {
  GetPusher().SetPushHard(1);
}

void GameManager::SetCameraActive(bool active) {
  for (Camera* camera : {m_main.gameCamera, CoinCamera, BGCamera})
    if (camera) camera->enabled = active;
}

void GameManager::StartAdClocker() {
  GameModel& model = GameModel::Instance();
  model.openAdCd = false;
  if (model.Vip() || model.GetSubscribeState() == SubscribeState::Subscribed) {
    ad_clocker->StopClocker();
    return;
  }
  // A countdown already running is left alone, so repeated calls do not push the next ad break
  // further away.
  if (ad_clocker->IsClocking()) return;
  ad_clocker->StartClocker([this](int time) { OnClocking(time); }, model.SecondAd(), true);
  if (GameServices::Get().IsAdViewOpen()) GameServices::Get().CloseAdView();
}

void GameManager::OnClocking(int time) {
  if (time <= 0 && !GameServices::Get().IsAdViewOpen()) GameModel::Instance().openAdCd = true;
}

void GameManager::TryOpenAdView() {
  GameModel& model = GameModel::Instance();
  GameServices& services = GameServices::Get();
  if (model.Vip() || model.GetSubscribeState() == SubscribeState::Subscribed) {
    if (services.IsAdViewOpen()) services.CloseAdView();
    if (ad_clocker && ad_clocker->IsClocking()) ad_clocker->StopClocker();
    model.openAdCd = false;
    return;
  }
  // When the level is still too low, openAdCd stays set, so a later call opens the view without a
  // new countdown once the level is reached.
  if (!model.openAdCd || model.Level() < model.OpenAdLvCondition()) return;
  if (!services.IsAdViewOpen()) services.OpenAdView();
  model.openAdCd = false;
}

void GameManager::OnJackpotStage(bool active) {
  // The main table stands still and keeps its walls' remaining time while the stage runs; the jackpot
  // table is shown only then, gets its heap at the start and loses every item at the end.
  m_main.pusher->SetPushState(active);
  if (JackpotScene) JackpotScene->SetActive(active);
  m_main.wallLift->StopByExitJackpot(false);
  if (JackpotScene) JackpotScene->Parts().wallLift->StopByExitJackpot(true);
  if (active)
    SpawnStartHeap("3D/StartHeapStar3");
  else
    ClearAllJackpotCoin();
  SetCameraActive(!active);
}

void GameManager::Advance() {
  m_world.Step([this] {
    m_main.FixedUpdate(kStep);
    if (JackpotScene && JackpotScene->Shown()) JackpotScene->Parts().FixedUpdate(kStep);
    if (jackpotTrash) jackpotTrash->FixedUpdate(kStep);
  });
  // The frame is as long as the physics step, which keeps timers that add up dt level with the
  // steps taken.
  Frame(TableWorld::kStep);
}

void GameManager::Frame(double dt) {
  const double now = m_world.GameTime();
  m_realTime += dt;
  m_entry.Update(dt);
  m_main.Update(now, dt);
  // Runs while the jackpot table is hidden too, unlike its FixedUpdate, which waits until the
  // table is shown.
  if (JackpotScene) JackpotScene->Parts().Update(now, dt);
  m_jackpotSequence->Update(dt);
  tapHere.Update(now, dt);
  m_clocks.Tick(dt, m_realTime);
  GameTimeMgr::Instance().Update(dt);
  // Both cameras are served whichever table is active, so a shake begun just before a switch still
  // runs out.
  for (Camera* camera : {m_main.gameCamera, JackpotScene ? JackpotScene->Parts().gameCamera : nullptr}) {
    if (!camera || camera->shakeLeft <= 0) continue;
    camera->shakeLeft -= static_cast<float>(dt);
    // The swing shrinks with the time left: at strength 0.05 and 0.5 s to go, the offset stays
    // within 0.025 on each axis.
    const float s = camera->shakeStrength * std::max(camera->shakeLeft, 0.0f);
    camera->shakeOffset = {GameRandom::Instance().Range(-s, s), GameRandom::Instance().Range(-s, s), 0.0f};
    if (camera->shakeLeft <= 0) camera->shakeOffset = glm::vec3(0.0f);
  }
}

}  // namespace Game
