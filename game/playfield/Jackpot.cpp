/*
 * Assembles a table from named scene objects and runs the jackpot from the first catch to the end
 * of the stage. An item leaving JackpotMover's trigger raises the energy in GameModel;
 * JackpotSequence listens to the model and, at full energy, plays banner and door, enters the
 * stage and counts it down. When the count ends, the same banner and door steps run again, and the
 * stage flag read after the door tells whether a countdown follows. The catcher shows and hides on
 * notices. Its motion advances in fixed steps, while the sequence advances once a frame.
 */
#include "game/playfield/Jackpot.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "common/gamecore/NoticeCenter.h"
#include "engine/core/Log.h"
#include "game/rules/GameControl.h"
#include "game/rules/GameModel.h"
#include "game/rules/GameServices.h"
#include "game/store/PlayerPrefsMgr.h"

namespace Game {

namespace {
JackpotManager* g_jackpot = nullptr;
constexpr float kScaleTime = 0.5f;  // catcher grows and shrinks, in seconds
constexpr float kGlideTime = 4.0f;  // one glide towards a mark, in seconds
constexpr float kGlowTime = 0.53f;  // glow after a catch, in seconds
constexpr const char* kNoticeKey = "JackpotMover";
GameModel& M() {
  return GameModel::Instance();
}
}  // namespace

// The prefix selects the table: empty for the main one, "JackpotObject/" for the other, with the
// same part names below it. On false the pusher, wall lift, bin and spawner have not been created,
// so the table must not be updated.
bool TableParts::Build(TableWorld& world, ItemPools& pools, const std::string& prefix,
                       const glm::vec3& origin, bool isJackpot) {
  auto find = [&](const char* name) { return world.Find(prefix + name); };
  gameCamera = world.FindCamera(prefix + "GameCamera");
  playGround = world.FindAll(prefix + "PlayGround/");
  startHeapAnchor = find("StartHeapAnchor");
  SceneObject* pusherBody = find("Pusher");
  SceneObject* pusherStart = find("Pusher/start");
  SceneObject* pusherStep = find("Pusher/step");
  SceneObject* pusherFull = find("Pusher/full");
  SceneObject* wall = find("WallLift");
  SceneObject* wallStart = find("WallLift/start");
  SceneObject* wallEnd = find("WallLift/end");
  SceneObject* bin = find("RecycleBin");
  SceneObject* group = find("FallingGroup");
  SceneObject* area = find("FallingGroup/Area");
  SceneObject* clickHeight = find("Spawner/ClickHeight");
  if (!gameCamera || !startHeapAnchor || !pusherBody || !pusherStart || !pusherStep || !pusherFull || !wall ||
      !wallStart || !wallEnd || !bin || !group || !area || !clickHeight || playGround.empty()) {
    engine::LogError("table " + prefix + ": a part of the table is missing");
    return false;
  }
  pusher = std::make_unique<Pusher>(world, *pusherBody, *pusherStart, *pusherStep, *pusherFull);
  wallLift = std::make_unique<WallLift>(world, *wall, *wallStart, *wallEnd, isJackpot);
  // Runs for a coin the bin takes: it is credited first, and the report is sent only when its type
  // has a goods row.
  recycleBin = std::make_unique<RecycleBin>(*bin, [](CoinObject& coin) {
    const glm::vec3 p = coin.Position();
    GameControl::Instance().CollectCoin({coin.CoinType(), {p.x, p.y, p.z}});
    if (const GoodsCfg* row = GameData::Instance().Goods(coin.CoinType()))
      GameServices::Get().Upload("tollex_item_get", row->Explaination());
  });
  for (SceneObject* zone : world.FindAll(prefix + "Rubbish/")) Rubbish::Install(*zone);
  for (SceneObject* zone : world.FindAll(prefix + "DropHandler/")) DropHandler::Install(world, *zone);
  for (SceneObject* zone : world.FindAll(prefix + "AudioZoneSlide/")) AudioZoneSlide::Install(*zone);
  fallingGroup = std::make_unique<FallingCoinGroup>(world, *group, *area, origin);
  // The spawner keeps references to the falling group and the camera, so the group is built first
  // and must stay in place as long as the spawner is used.
  spawner = std::make_unique<CoinSpawner>(world, pools, *fallingGroup, *gameCamera);
  spawner->SetTapGeometry(world.FindAll(prefix + "Spawner/ClickArea"),
                          world.FindAll(prefix + "Spawner/ClickPlane"), find("Spawner/ExtraClickPlane"),
                          world.FindAll(prefix + "Spawner/Exclude"), clickHeight->position, origin);
  SceneObject* barLeft = find("Bell/barLeft");
  SceneObject* barRight = find("Bell/barRight");
  SceneObject* barEnd = find("Bell/barEnd");
  // The bell launcher is optional: without its three marks the table still builds, and the
  // spawner's launcher stays null.
  if (barLeft && barRight && barEnd) {
    jackpot = std::make_unique<JackpotBehaviour>(world, *barLeft, *barRight, *barEnd);
    spawner->SetJackpot(jackpot.get());
  }
  return true;
}

void TableParts::FixedUpdate(float dt) {
  pusher->FixedUpdate(dt);
  wallLift->FixedUpdate(dt);
}

void TableParts::Update(double now, double dt) {
  spawner->Update(now);
  fallingGroup->Update();
  recycleBin->Update(now);
  wallLift->Update(dt);
}

// If the scene or one of its parts is missing, m_ready stays false, which GameManager checks
// before keeping the object.
JackpotManager::JackpotManager(TableWorld& world, ItemPools& pools) {
  g_jackpot = this;
  const glm::vec3 origin(kOrigin);
  if (!world.LoadScene("Jackpot", origin)) return;
  m_ready = m_parts.Build(world, pools, "JackpotObject/", origin, true);
}

JackpotManager::~JackpotManager() {
  if (g_jackpot == this) g_jackpot = nullptr;
}

JackpotManager* JackpotManager::Instance() {
  return g_jackpot;
}

JackpotMover::JackpotMover(TableWorld& world, SceneObject& body, SceneObject& anchorMark,
                           SceneObject& startMark, SceneObject& endMark, SceneObject* glow)
    : m_world(world),
      m_rigidBody(body.body),
      m_rotation(body.rotation),
      anchor(anchorMark.position),
      start(startMark.position),
      end(endMark.position),
      m_position(anchorMark.position) {
  if (glow) m_glowName = glow->name;
  // Sorts the body's colliders into triggers and solid ones, so that each collider lands in
  // exactly one list.
  for (engine::ColliderId c : body.colliders)
    (std::find(body.triggers.begin(), body.triggers.end(), c) != body.triggers.end() ? triggers : colliders)
        .push_back(c);
  body.onExit = [this](engine::ColliderId, Actor& other) { OnLeave(other); };
  SetDefault();
  auto& notices = Common::GameCore::NoticeCenter::Instance();
  for (ENotice id : {ENotice::JackpotActive, ENotice::JackpotStart})
    notices.Register(id, Common::GameCore::NoticeHandler(
                             this, kNoticeKey, [this](int n, const std::any& p) { OnNotice(n, p); }));
}

JackpotMover::~JackpotMover() {
  auto& notices = Common::GameCore::NoticeCenter::Instance();
  // The owner and key repeat those used at registration, and the callback is left null.
  for (ENotice id : {ENotice::JackpotActive, ENotice::JackpotStart})
    notices.Remove(id, Common::GameCore::NoticeHandler(this, kNoticeKey, nullptr));
}

void JackpotMover::OnNotice(int id, const std::any&) {
  if (id == ENotice::JackpotActive)
    Appear();
  else if (id == ENotice::JackpotStart)
    Disappear();
}

// m_shown follows the colliders, and Save stores it as the catcher's active state.
void JackpotMover::SetCollider(bool enable) {
  m_shown = enable;
  for (engine::ColliderId c : colliders) m_world.Physics().SetColliderEnabled(c, enable);
  for (engine::ColliderId c : triggers) m_world.Physics().SetColliderEnabled(c, enable);
}

// Sets the pose at once, for the jump to the anchor. Gliding goes through MoveKinematic in
// FixedUpdate instead.
void JackpotMover::Place(const glm::vec3& at) {
  m_position = at;
  m_world.Physics().SetPose(m_rigidBody, at, m_rotation);
}

void JackpotMover::SetDefault() {
  m_gliding = m_scaling = false;
  m_scaleX = 0;
  SetCollider(false);
  forward = false;
}

// Grows at the anchor first and starts to glide when full width is reached. Catches already count
// while it grows, since IsHide and freeze are cleared at once.
void JackpotMover::Appear() {
  IsHide = false;
  freeze = false;
  m_gliding = false;
  SetCollider(true);
  Place(anchor);
  ScaleTo(1.0f, [this] { StartGlide(true); });
}

// freeze stops catches during the shrink, while the colliders stay enabled until it is finished.
// IsHide turns true only then.
void JackpotMover::Disappear() {
  m_gliding = false;
  m_scaling = false;
  freeze = true;
  ScaleTo(0.0f, [this] {
    freeze = false;
    IsHide = true;
    SetCollider(false);
  });
}

// Starts from the current width and replaces a pending callback, so showing the catcher in
// mid-shrink also cancels the hiding step. A change from 0.4 to 0 takes the same half second as
// one from 1 to 0.
void JackpotMover::ScaleTo(float to, std::function<void()> done) {
  m_scaling = true;
  m_scaleFrom = m_scaleX;
  m_scaleTo = to;
  m_scaleTime = 0;
  m_scaleDone = std::move(done);
}

// Starts from wherever the catcher is. The time is fixed, so the shorter way from the anchor to a
// mark is covered more slowly than a full crossing.
void JackpotMover::StartGlide(bool towardsEnd) {
  forward = towardsEnd;
  m_gliding = true;
  m_glideFrom = m_position;
  m_glideTo = towardsEnd ? end : start;
  m_glideTime = 0;
}

void JackpotMover::FixedUpdate(float dt) {
  if (m_glowLeft > 0) m_glowLeft -= dt;
  if (m_scaling) {
    m_scaleTime += dt;
    const float t = std::min(m_scaleTime / kScaleTime, 1.0f);
    m_scaleX = m_scaleFrom + (m_scaleTo - m_scaleFrom) * t;
    if (t >= 1.0f) {
      m_scaling = false;
      // The callback is moved out and the member cleared before the call; otherwise a callback
      // that began a new scale would have its own follow-up wiped.
      auto done = std::move(m_scaleDone);
      m_scaleDone = nullptr;
      if (done) done();
    }
  }
  if (m_gliding) {
    m_glideTime += dt;
    // Steps of 0.02 s add up to a glide only within float rounding.
    const float t = m_glideTime >= kGlideTime - 1e-4f ? 1.0f : m_glideTime / kGlideTime;
    m_position = m_glideFrom + (m_glideTo - m_glideFrom) * t;
    m_world.Physics().MoveKinematic(m_rigidBody, m_position, m_rotation);
    // At t = 1 the position is the mark itself, and the next glide goes to the other one, so the
    // catcher swings until it is told to stop.
    if (t >= 1.0f) StartGlide(!forward);
  }
}

// Counts an item when it leaves the trigger, not when it enters. Type 8, series types, items not
// in play and anything during the jackpot stage add nothing; other items add one energy. The full
// mark is checked by JackpotSequence, not here.
void JackpotMover::OnLeave(Actor& other) {
  if (freeze || IsHide || other.tag == SceneTag::TrashWall) return;
  CoinObject* coin = other.AsCoin();
  if (!coin || !coin->InPlay()) return;
  const int type = GameData::Instance().TypeOf(coin->CoinType());
  if (type == 8 || IsSeries(type) || M().IsInJacketScene()) return;
  m_glowLeft = kGlowTime;
  M().SetJackpotEnergy(M().JackpotEnergy() + 1);
  GameServices::Get().PlaySound(23);
}

// Position and width are not stored. Restore starts at full width from m_position, which is the
// anchor after construction.
void JackpotMover::Save() {
  nlohmann::ordered_json state;
  state["active"] = m_shown;
  state["direction"] = forward;
  PlayerPrefsMgr::Instance().SetJackpotTrash(state.dump());
}

void JackpotMover::Restore() {
  const std::string text = PlayerPrefsMgr::Instance().JackpotTrash();
  if (!text.empty()) {
    const nlohmann::json state = nlohmann::json::parse(text, nullptr, false);
    if (!state.is_object())
      engine::LogError("jackpot catcher: stored state is broken; the arming flag decides");
    if (state.is_object() && state.value("active", false)) {
      IsHide = false;
      m_scaleX = 1;
      SetCollider(true);
      StartGlide(state.value("direction", false));
      return;
    }
  }
  // With no stored active catcher the arming flag decides: set, the catcher starts towards the end
  // mark at full width; otherwise it stays hidden.
  if (PlayerPrefsMgr::Instance().JackpotActive() != 0) {
    IsHide = false;
    m_scaleX = 1;
    SetCollider(true);
    StartGlide(true);
  } else {
    SetDefault();
  }
}

JackpotSequence::JackpotSequence(JackpotMover* mover) : m_mover(mover) {
  m_listener = M().RegisterDataUpdate([this](int code) { OnDataUpdate(code); });
}

JackpotSequence::~JackpotSequence() {
  // The listener captures this object, so it must be gone from the model before the object is.
  M().UnRegisterDataUpdate(m_listener);
}

void JackpotSequence::OnDataUpdate(int code) {
  if (code == ENotice::JackpotEnergyChanged) {
    // Starting the jackpot sets the energy back to 0, so an update sent by that change does not
    // start another one while the full mark is above 0.
    if (M().JackpotEnergy() >= M().FULL_ENERGY()) PlayJackpotAnimation(true);
  } else if (code == ENotice::EnterJackpotScene) {
    // A jackpot armed while the stage ran shows its catcher now; a held token arms the next one.
    if (PlayerPrefsMgr::Instance().JackpotActive() != 0 && m_mover && m_mover->IsHide &&
        !M().IsInJacketScene())
      m_mover->Appear();
    if (M().JackpotCoinNum() > 0) GameControl::Instance().CheckJackpotActive();
  }
}

// Times count on m_now, the sum of the frame steps. Open dialogs do not hold these waits, only the
// stage countdown.
void JackpotSequence::After(double seconds, std::function<void()> fn) {
  m_waits.emplace_back(m_now + seconds, std::move(fn));
}

// isPush marks a jackpot earned by energy, which uses up the energy and the arming flag; other
// starts leave both alone.
void JackpotSequence::PlayJackpotAnimation(bool isPush) {
  PlayerPrefsMgr& prefs = PlayerPrefsMgr::Instance();
  if (isPush) {
    M().SetJackpotEnergy(0);
    prefs.SetJackpotEnterTimes(prefs.JackpotEnterTimes() + 1);
    prefs.SetJackpotActive(false);
    GameServices::Get().Notice(ENotice::JackpotStart, 0);
  }
  const int all = prefs.JackpotAllEnterTimes() + 1;
  prefs.SetJackpotAllEnterTimes(all);
  GameServices::Get().Upload("coin_jackpot_enter", std::to_string(all));
  // A jackpot won during the stage lengthens it without a banner. With a stage time of 30 and
  // jackpotTime at 12, the values become 42 and 60.
  if (M().IsInJacketScene()) {
    jackpotTime += M().JackpotCDTime();
    FullJackpotTime += M().JackpotCDTime();
    StartJackpotTimer();
    return;
  }
  IsPushJackpot = isPush;
  jackpotTime = FullJackpotTime = M().JackpotCDTime();
  m_path = "UI/Effect/Text_tips_jackpot";
  GameServices::Get().UpdateTaskProgress(2, ConfVar::jockpot, 1);
  // The waits add up to 0.5 + 1.5 + 1.0 = 3 seconds before the stage is entered, and the countdown
  // begins one second later.
  After(0.5, [this] { ShowBanner(); });
}

void JackpotSequence::ShowBanner() {
  GameServices::Get().ShowJackpotBanner(m_path, IsPushJackpot);
  After(1.5, [this] { ShowDoor(); });
}

void JackpotSequence::ShowDoor() {
  GameServices::Get().ShowJackpotDoor();
  After(1.0, [this] {
    GameControl::Instance().EnterJackpotScene();
    // The closing pass comes through here too. The flag is then no longer set, so no new countdown
    // starts.
    if (M().IsInJacketScene()) After(1.0, [this] { StartJackpotTimer(); });
  });
}

void JackpotSequence::StartJackpotTimer() {
  m_timerRunning = true;
  TimerTick();
}

// Reports first and counts down afterwards. From 3, the ticks report 3, 2, 1 and 0, and one second
// after the 0 Update finds -1 and ends the stage.
void JackpotSequence::TimerTick() {
  GameServices::Get().OnJackpotTime(jackpotTime, FullJackpotTime);
  --jackpotTime;
  m_timerWait = 1.0;
}

void JackpotSequence::Update(double dt) {
  m_now += dt;
  // A dialog the player has to answer (a level-up, a prize box) holds the stage's clock: the stage is
  // played, not waited out behind it.
  if (m_timerRunning && !GameServices::Get().IsAnyDialogOpen()) {
    m_timerWait -= dt;
    // The small tolerance absorbs rounding, so fifty steps of 0.02 s count as a full second rather
    // than needing one more.
    if (m_timerWait <= 1e-9) {
      if (jackpotTime < 0) {
        m_timerRunning = false;
        GameServices::Get().OnJackpotTime(-1, FullJackpotTime);
        m_path = "UI/Effect/Text_tips_jackpot2";
        After(0.5, [this] { ShowBanner(); });
      } else {
        TimerTick();
      }
    }
  }
  // Callbacks may queue further waits.
  for (std::size_t i = 0; i < m_waits.size();) {
    if (m_waits[i].first <= m_now + 1e-9) {
      auto fn = std::move(m_waits[i].second);
      // Erased before the call, because the callback may append to m_waits and move its storage.
      m_waits.erase(m_waits.begin() + static_cast<std::ptrdiff_t>(i));
      fn();
      // The scan starts over since the list may have changed. Waits due in the same frame run in
      // the order they were queued.
      i = 0;
    } else {
      ++i;
    }
  }
}

}  // namespace Game
