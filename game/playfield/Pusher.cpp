/*
 * Moves two kinematic bodies in fixed physics steps: one strokes endlessly along z unless stopped,
 * the other eases between a lowered and a raised mark. The wall runs on two clocks. FixedUpdate
 * carries its motion and fires a completion callback, which flips the state and, after a rise with
 * autoDown set, starts the countdown; Update ticks that countdown and finally calls GoDown. Each
 * tick stores the seconds left, which the countdown query reads and Restore uses to raise an
 * ordinary wall again.
 */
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
  // The slope is zero at both ends, so a stroke starts and stops gently: t = 0.25 gives 0.156, t =
  // 0.5 gives 0.5.
  t = t * t * (3.0f - 2.0f * t);
  return from + (to - from) * t;
}
// The tweening default: fast out, gentle landing.
float OutQuad(float t) {
  return 1.0f - (1.0f - t) * (1.0f - t);
}
}  // namespace

Pusher::Pusher(TableWorld& world, SceneObject& body, SceneObject& start, SceneObject& step, SceneObject& full)
    : m_world(world),
      m_rigidBody(body.body),
      m_start(start.position),
      m_step(step.position),
      m_full(full.position),
      m_rotation(body.rotation) {
  duration = static_cast<float>(body.Setting("duration", 1.0));
  speed = static_cast<float>(body.Setting("speed", 1.0));
  m_z = m_start.z;
  m_world.Physics().SetPose(m_rigidBody, m_start, m_rotation);
}

void Pusher::FixedUpdate(float dt) {
  if (isStop) return;
  elapsedTime += dt * speed;
  // Steps of 0.02 s add up to a stroke only within float rounding.
  const float f = elapsedTime >= duration - 1e-4f ? 1.0f : elapsedTime / duration;
  if (forward) {
    // A positive count lengthens one stroke only, since it is zeroed at the front: 3 reaches as
    // far as 1. A count set during the return waits for the next forward stroke.
    const float target = m_hardCount > 0 ? m_full.z : m_step.z;
    m_z = SmoothStep(m_start.z, target, f);
    if (f >= 1.0f) {
      forward = false;
      elapsedTime = 0;
      m_hardCount = 0;
      m_backFrom = target;  // the return starts where this stroke ended, so a full stroke does not jump
    }
  } else {
    m_z = SmoothStep(m_backFrom, m_start.z, f);
    if (f >= 1.0f) {
      forward = true;
      elapsedTime = 0;
    }
  }
  m_world.Physics().MoveKinematic(m_rigidBody, {m_start.x, m_start.y, m_z}, m_rotation);
}

WallLift::WallLift(TableWorld& world, SceneObject& body, SceneObject& start, SceneObject& end, bool isJackpot)
    : m_world(world),
      m_body(body.body),
      m_start(start.position),
      m_end(end.position),
      m_rotation(body.rotation),
      m_isJackpot(isJackpot),
      m_position(start.position) {
  autoDown = body.Setting("autoDown", 1.0) != 0;
  duration = static_cast<float>(body.Setting("duration", 2.0));
  m_world.Physics().SetPose(m_body, m_start, m_rotation);
  if (!m_isJackpot) IsInWallLoop = PlayerPrefsMgr::Instance().IsInWallLoop() == 1;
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
    // The stored value is time left, not time elapsed: with a period of 10 and 4 stored, 6 have
    // passed.
    passed = period - upTime;
    return true;
  }
  passed = 0;
  return false;
}

void WallLift::StoreUpTime(float seconds) {
  if (m_isJackpot)
    GameModel::Instance().JackpotWallUpTime = seconds;
  else
    PlayerPrefsMgr::Instance().SetWallUpTime(seconds);
}

void WallLift::Move(const glm::vec3& to, std::function<void()> done) {
  m_from = m_position;
  m_to = to;
  m_moveTime = 0;
  m_moveDone = std::move(done);
}

void WallLift::FixedUpdate(float dt) {
  // A negative move time means no motion is running.
  if (m_moveTime < 0) return;
  m_moveTime += dt;
  const float t = duration > 0 ? std::min(m_moveTime / duration, 1.0f) : 1.0f;
  m_position = m_from + (m_to - m_from) * OutQuad(t);
  m_world.Physics().MoveKinematic(m_body, m_position, m_rotation);
  if (t >= 1.0f) {
    m_moveTime = -1;
    // Emptied before the call, so a callback that starts another Move keeps the new callback it
    // sets.
    auto done = std::move(m_moveDone);
    m_moveDone = nullptr;
    if (done) done();
  }
}

void WallLift::GoUp() {
  if (up || isAniming) return;
  IsInWallLoop = true;
  isAniming = true;
  GameServices::Get().PlaySound(9);
  // The wall counts as up, and its time is stored, only once the rise has finished.
  Move(m_end, [this] {
    isAniming = false;
    up = true;
    const float t = GetWallDuration();
    GameServices::Get().Notice(ENotice::WallCDStart, t);
    StoreUpTime(t);
    if (autoDown) StartAutoDownIe(t);
  });
}

void WallLift::StartAutoDownIe(float seconds) {
  m_counting = true;
  m_seconds = seconds;
  m_sinceTick = 0;
}

void WallLift::Update(double dt) {
  if (!m_counting) return;
  m_sinceTick += dt;
  // A long frame catches up on several ticks. Each stores before subtracting, so a start of 10
  // stores 10 down to 0 and the wall drops on the eleventh tick; that last 0 ends the countdown
  // query.
  while (m_counting && m_sinceTick >= 1.0) {
    m_sinceTick -= 1.0;
    StoreUpTime(m_seconds);
    m_seconds -= 1;
    if (m_seconds < 0) {
      m_counting = false;
      GoDown();
    }
  }
}

void WallLift::GoDown() {
  if (!up || isAniming) return;
  isAniming = true;
  GameServices::Get().PlaySound(9);
  Move(m_start, [this] {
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
    // Placed at the top at once, without sound or motion, and the countdown resumes from the
    // stored seconds.
    m_position = m_end;
    m_world.Physics().SetPose(m_body, m_end, m_rotation);
    up = true;
    IsInWallLoop = true;
    GameServices::Get().Notice(ENotice::WallCDStart, upTime);
    StartAutoDownIe(upTime);
  } else {
    IsInWallLoop = false;
  }
}

void WallLift::StopByExitJackpot(bool isJackpot) {
  m_counting = false;
  m_moveTime = -1;
  // The pending callback is dropped unrun; otherwise a cut-off rise could still mark the wall as
  // up.
  m_moveDone = nullptr;
  m_position = m_start;
  m_world.Physics().SetPose(m_body, m_start, m_rotation);
  isAniming = false;
  up = false;
  IsInWallLoop = false;
  GameModel::Instance().JackpotWallTime = 0;
  // The countdown query reads this one; left standing, a finished stage would still show a wall countdown.
  GameModel::Instance().JackpotWallUpTime = 0;
  GameServices::Get().Notice(ENotice::WallEndAfterDown, 0);
  // Must come last, because Restore may raise the wall again from its saved time and the resets
  // above would undo that.
  if (!GameModel::Instance().IsInJacketScene() && !isJackpot) Restore();
}

}  // namespace Game
