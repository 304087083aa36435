#include "game/playfield/Pusher.h"

#include <algorithm>

#include "game/data/GameCfg.h"
#include "game/rules/GameModel.h"
#include "game/rules/GameServices.h"
#include "game/store/PlayerPrefsMgr.h"

namespace Game {

namespace {
float SmoothStep(float from, float to, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  t = t * t * (3.0f - 2.0f * t);
  return from + (to - from) * t;
}
// The tweening default: fast out, gentle landing.
float OutQuad(float t) {
  return 1.0f - (1.0f - t) * (1.0f - t);
}
}  // namespace

Pusher::Pusher(TableWorld& world, SceneObject& body, SceneObject& start, SceneObject& step, SceneObject& full)
    : world_(world),
      m_rigidBody(body.body),
      start_(start.position),
      step_(step.position),
      full_(full.position),
      rotation_(body.rotation) {
  duration = static_cast<float>(body.Setting("duration", 1.0));
  speed = static_cast<float>(body.Setting("speed", 1.0));
  z_ = start_.z;
  world_.Physics().SetPose(m_rigidBody, start_, rotation_);
}

void Pusher::FixedUpdate(float dt) {
  if (isStop) return;
  elapsedTime += dt * speed;
  // Steps of 0.02 s add up to a stroke only within float rounding.
  const float f = elapsedTime >= duration - 1e-4f ? 1.0f : elapsedTime / duration;
  if (forward) {
    const float target = m_hardCount > 0 ? full_.z : step_.z;
    z_ = SmoothStep(start_.z, target, f);
    if (f >= 1.0f) {
      forward = false;
      elapsedTime = 0;
      m_hardCount = 0;
      backFrom_ = target;  // the return starts where this stroke ended, so a full stroke does not jump
    }
  } else {
    z_ = SmoothStep(backFrom_, start_.z, f);
    if (f >= 1.0f) {
      forward = true;
      elapsedTime = 0;
    }
  }
  world_.Physics().MoveKinematic(m_rigidBody, {start_.x, start_.y, z_}, rotation_);
}

WallLift::WallLift(TableWorld& world, SceneObject& body, SceneObject& start, SceneObject& end, bool isJackpot)
    : world_(world),
      m_body(body.body),
      start_(start.position),
      end_(end.position),
      rotation_(body.rotation),
      isJackpot_(isJackpot),
      position_(start.position) {
  autoDown = body.Setting("autoDown", 1.0) != 0;
  duration = static_cast<float>(body.Setting("duration", 2.0));
  world_.Physics().SetPose(m_body, start_, rotation_);
  if (!isJackpot_) IsInWallLoop = PlayerPrefsMgr::Instance().IsInWallLoop() == 1;
}

float WallLift::GetWallDuration() {
  const int wallModule = Pellora::Data::GoodsCfg::GoodTypeToModuleId(13);
  return 10.0f + static_cast<float>(GameServices::Get().GetAttrByCollectMid(wallModule));
}

bool WallLift::IsInWallCd(float& period, float& passed) {
  period = GetWallDuration();
  const float upTime = GameModel::Instance().IsInJacketScene() ? GameModel::Instance().JackpotWallUpTime
                                                               : PlayerPrefsMgr::Instance().WallUpTime();
  if (upTime > 0) {
    passed = period - upTime;
    return true;
  }
  passed = 0;
  return false;
}

void WallLift::StoreUpTime(float seconds) {
  if (isJackpot_)
    GameModel::Instance().JackpotWallUpTime = seconds;
  else
    PlayerPrefsMgr::Instance().SetWallUpTime(seconds);
}

void WallLift::Move(const glm::vec3& to, std::function<void()> done) {
  from_ = position_;
  to_ = to;
  moveTime_ = 0;
  moveDone_ = std::move(done);
}

void WallLift::FixedUpdate(float dt) {
  if (moveTime_ < 0) return;
  moveTime_ += dt;
  const float t = duration > 0 ? std::min(moveTime_ / duration, 1.0f) : 1.0f;
  position_ = from_ + (to_ - from_) * OutQuad(t);
  world_.Physics().MoveKinematic(m_body, position_, rotation_);
  if (t >= 1.0f) {
    moveTime_ = -1;
    auto done = std::move(moveDone_);
    moveDone_ = nullptr;
    if (done) done();
  }
}

void WallLift::GoUp() {
  if (up || isAniming) return;
  IsInWallLoop = true;
  isAniming = true;
  GameServices::Get().PlaySound(9);
  Move(end_, [this] {
    isAniming = false;
    up = true;
    const float t = GetWallDuration();
    GameServices::Get().Notice(ENotice::WallCDStart, t);
    StoreUpTime(t);
    if (autoDown) StartAutoDownIe(t);
  });
}

void WallLift::StartAutoDownIe(float seconds) {
  counting_ = true;
  seconds_ = seconds;
  sinceTick_ = 0;
}

void WallLift::Update(double dt) {
  if (!counting_) return;
  sinceTick_ += dt;
  while (counting_ && sinceTick_ >= 1.0) {
    sinceTick_ -= 1.0;
    StoreUpTime(seconds_);
    seconds_ -= 1;
    if (seconds_ < 0) {
      counting_ = false;
      GoDown();
    }
  }
}

void WallLift::GoDown() {
  if (!up || isAniming) return;
  isAniming = true;
  GameServices::Get().PlaySound(9);
  Move(start_, [this] {
    isAniming = false;
    up = false;
    IsInWallLoop = false;
    GameServices::Get().Notice(ENotice::WallEndAfterDown, 0);
  });
}

void WallLift::Restore() {
  if (GameModel::Instance().IsInJacketScene()) return;
  const float upTime = PlayerPrefsMgr::Instance().WallUpTime();
  if (upTime > 0) {
    position_ = end_;
    world_.Physics().SetPose(m_body, end_, rotation_);
    up = true;
    IsInWallLoop = true;
    GameServices::Get().Notice(ENotice::WallCDStart, upTime);
    StartAutoDownIe(upTime);
  } else {
    IsInWallLoop = false;
  }
}

void WallLift::StopByExitJackpot(bool isJackpot) {
  counting_ = false;
  moveTime_ = -1;
  moveDone_ = nullptr;
  position_ = start_;
  world_.Physics().SetPose(m_body, start_, rotation_);
  isAniming = false;
  up = false;
  IsInWallLoop = false;
  GameModel::Instance().JackpotWallTime = 0;
  // The countdown query reads this one; left standing, a finished stage would still show a wall countdown.
  GameModel::Instance().JackpotWallUpTime = 0;
  GameServices::Get().Notice(ENotice::WallEndAfterDown, 0);
  if (!GameModel::Instance().IsInJacketScene() && !isJackpot) Restore();
}

}  // namespace Game
