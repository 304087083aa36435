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
  spawner = std::make_unique<CoinSpawner>(world, pools, *fallingGroup, *gameCamera);
  spawner->SetTapGeometry(world.FindAll(prefix + "Spawner/ClickArea"),
                          world.FindAll(prefix + "Spawner/ClickPlane"), find("Spawner/ExtraClickPlane"),
                          world.FindAll(prefix + "Spawner/Exclude"), clickHeight->position, origin);
  SceneObject* barLeft = find("Bell/barLeft");
  SceneObject* barRight = find("Bell/barRight");
  SceneObject* barEnd = find("Bell/barEnd");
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

JackpotManager::JackpotManager(TableWorld& world, ItemPools& pools) {
  g_jackpot = this;
  const glm::vec3 origin(kOrigin);
  if (!world.LoadScene("Jackpot", origin)) return;
  ready_ = parts_.Build(world, pools, "JackpotObject/", origin, true);
}

JackpotManager::~JackpotManager() {
  if (g_jackpot == this) g_jackpot = nullptr;
}

JackpotManager* JackpotManager::Instance() {
  return g_jackpot;
}

JackpotMover::JackpotMover(TableWorld& world, SceneObject& body, SceneObject& anchorMark,
                           SceneObject& startMark, SceneObject& endMark, SceneObject* glow)
    : world_(world),
      m_rigidBody(body.body),
      rotation_(body.rotation),
      anchor(anchorMark.position),
      start(startMark.position),
      end(endMark.position),
      position_(anchorMark.position) {
  if (glow) glowName_ = glow->name;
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
  for (ENotice id : {ENotice::JackpotActive, ENotice::JackpotStart})
    notices.Remove(id, Common::GameCore::NoticeHandler(this, kNoticeKey, nullptr));
}

void JackpotMover::OnNotice(int id, const std::any&) {
  if (id == ENotice::JackpotActive)
    Appear();
  else if (id == ENotice::JackpotStart)
    Disappear();
}

void JackpotMover::SetCollider(bool enable) {
  shown_ = enable;
  for (engine::ColliderId c : colliders) world_.Physics().SetColliderEnabled(c, enable);
  for (engine::ColliderId c : triggers) world_.Physics().SetColliderEnabled(c, enable);
}

void JackpotMover::Place(const glm::vec3& at) {
  position_ = at;
  world_.Physics().SetPose(m_rigidBody, at, rotation_);
}

void JackpotMover::SetDefault() {
  gliding_ = scaling_ = false;
  scaleX_ = 0;
  SetCollider(false);
  forward = false;
}

void JackpotMover::Appear() {
  IsHide = false;
  freeze = false;
  gliding_ = false;
  SetCollider(true);
  Place(anchor);
  ScaleTo(1.0f, [this] { StartGlide(true); });
}

void JackpotMover::Disappear() {
  gliding_ = false;
  scaling_ = false;
  freeze = true;
  ScaleTo(0.0f, [this] {
    freeze = false;
    IsHide = true;
    SetCollider(false);
  });
}

void JackpotMover::ScaleTo(float to, std::function<void()> done) {
  scaling_ = true;
  scaleFrom_ = scaleX_;
  scaleTo_ = to;
  scaleTime_ = 0;
  scaleDone_ = std::move(done);
}

void JackpotMover::StartGlide(bool towardsEnd) {
  forward = towardsEnd;
  gliding_ = true;
  glideFrom_ = position_;
  glideTo_ = towardsEnd ? end : start;
  glideTime_ = 0;
}

void JackpotMover::FixedUpdate(float dt) {
  if (glowLeft_ > 0) glowLeft_ -= dt;
  if (scaling_) {
    scaleTime_ += dt;
    const float t = std::min(scaleTime_ / kScaleTime, 1.0f);
    scaleX_ = scaleFrom_ + (scaleTo_ - scaleFrom_) * t;
    if (t >= 1.0f) {
      scaling_ = false;
      auto done = std::move(scaleDone_);
      scaleDone_ = nullptr;
      if (done) done();
    }
  }
  if (gliding_) {
    glideTime_ += dt;
    // Steps of 0.02 s add up to a glide only within float rounding.
    const float t = glideTime_ >= kGlideTime - 1e-4f ? 1.0f : glideTime_ / kGlideTime;
    position_ = glideFrom_ + (glideTo_ - glideFrom_) * t;
    world_.Physics().MoveKinematic(m_rigidBody, position_, rotation_);
    if (t >= 1.0f) StartGlide(!forward);
  }
}

void JackpotMover::OnLeave(Actor& other) {
  if (freeze || IsHide || other.tag == SceneTag::TrashWall) return;
  CoinObject* coin = other.AsCoin();
  if (!coin || !coin->InPlay()) return;
  const int type = GameData::Instance().TypeOf(coin->CoinType());
  if (type == 8 || IsSeries(type) || M().IsInJacketScene()) return;
  glowLeft_ = kGlowTime;
  M().SetJackpotEnergy(M().JackpotEnergy() + 1);
  GameServices::Get().PlaySound(23);
}

void JackpotMover::Save() {
  nlohmann::ordered_json state;
  state["active"] = shown_;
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
      scaleX_ = 1;
      SetCollider(true);
      StartGlide(state.value("direction", false));
      return;
    }
  }
  if (PlayerPrefsMgr::Instance().JackpotActive() != 0) {
    IsHide = false;
    scaleX_ = 1;
    SetCollider(true);
    StartGlide(true);
  } else {
    SetDefault();
  }
}

JackpotSequence::JackpotSequence(JackpotMover* mover) : mover_(mover) {
  listener_ = M().RegisterDataUpdate([this](int code) { OnDataUpdate(code); });
}

JackpotSequence::~JackpotSequence() {
  M().UnRegisterDataUpdate(listener_);
}

void JackpotSequence::OnDataUpdate(int code) {
  if (code == ENotice::JackpotEnergyChanged) {
    if (M().JackpotEnergy() >= M().FULL_ENERGY()) PlayJackpotAnimation(true);
  } else if (code == ENotice::EnterJackpotScene) {
    // A jackpot armed while the stage ran shows its catcher now; a held token arms the next one.
    if (PlayerPrefsMgr::Instance().JackpotActive() != 0 && mover_ && mover_->IsHide && !M().IsInJacketScene())
      mover_->Appear();
    if (M().JackpotCoinNum() > 0) GameControl::Instance().CheckJackpotActive();
  }
}

void JackpotSequence::After(double seconds, std::function<void()> fn) {
  waits_.emplace_back(now_ + seconds, std::move(fn));
}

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
    if (M().IsInJacketScene()) After(1.0, [this] { StartJackpotTimer(); });
  });
}

void JackpotSequence::StartJackpotTimer() {
  timerRunning_ = true;
  TimerTick();
}

void JackpotSequence::TimerTick() {
  GameServices::Get().OnJackpotTime(jackpotTime, FullJackpotTime);
  --jackpotTime;
  timerWait_ = 1.0;
}

void JackpotSequence::Update(double dt) {
  now_ += dt;
  // A dialog the player has to answer (a level-up, a prize box) holds the stage's clock: the stage is
  // played, not waited out behind it.
  if (timerRunning_ && !GameServices::Get().IsAnyDialogOpen()) {
    timerWait_ -= dt;
    if (timerWait_ <= 1e-9) {
      if (jackpotTime < 0) {
        timerRunning_ = false;
        GameServices::Get().OnJackpotTime(-1, FullJackpotTime);
        m_path = "UI/Effect/Text_tips_jackpot2";
        After(0.5, [this] { ShowBanner(); });
      } else {
        TimerTick();
      }
    }
  }
  // Callbacks may queue further waits.
  for (std::size_t i = 0; i < waits_.size();) {
    if (waits_[i].first <= now_ + 1e-9) {
      auto fn = std::move(waits_[i].second);
      waits_.erase(waits_.begin() + static_cast<std::ptrdiff_t>(i));
      fn();
      i = 0;
    } else {
      ++i;
    }
  }
}

}  // namespace Game
