// The two moving parts of a table: the pusher that sweeps along z in timed strokes, and the side walls
// that rise for a limited time so nothing falls off the sides.
#pragma once

#include <functional>

#include "game/playfield/Table.h"

namespace Game {

class Pusher {
 public:
  // Reads its body and the `start`, `step`, `full` marks ("<name>/start" …) and `duration`, `speed`.
  Pusher(TableWorld& world, SceneObject& body, SceneObject& start, SceneObject& step, SceneObject& full);
  void FixedUpdate(float dt);
  void SetPushHard(int count) { m_hardCount = count; }
  void SetPushState(bool stop) { isStop = stop; }
  bool IsStop() const { return isStop; }
  float Z() const { return z_; }
  bool Forward() const { return forward; }
  float duration = 1;
  float speed = 1;

 private:
  TableWorld& world_;
  engine::BodyId m_rigidBody;
  glm::vec3 start_, step_, full_;
  glm::quat rotation_;
  bool forward = true;
  float elapsedTime = 0;
  int m_hardCount = 0;
  bool isStop = false;
  float z_ = 0;
  float backFrom_ = 0;
};

class WallLift {
 public:
  // `isJackpot` marks the jackpot table's walls, whose up time lives in the player model.
  WallLift(TableWorld& world, SceneObject& body, SceneObject& start, SceneObject& end, bool isJackpot);
  void GoUp();
  void GoDown();
  void Restore();
  void StopByExitJackpot(bool isJackpot);
  void FixedUpdate(float dt);
  // Once a frame: the countdown runs in game time, one tick a second.
  void Update(double dt);
  static bool IsInWallCd(float& period, float& passed);
  static float GetWallDuration();

  bool IsInWallLoop = false;
  bool autoDown = true;
  float duration = 2;
  bool Up() const { return up; }
  bool IsAniming() const { return isAniming; }
  bool CountingDown() const { return counting_; }
  glm::vec3 Position() const { return position_; }

 private:
  void Move(const glm::vec3& to, std::function<void()> done);
  void StartAutoDownIe(float seconds);
  void StoreUpTime(float seconds);
  TableWorld& world_;
  engine::BodyId m_body;
  glm::vec3 start_, end_;
  glm::quat rotation_;
  bool isJackpot_;
  bool up = false;
  bool isAniming = false;
  // The running motion, in physics-step time.
  glm::vec3 position_, from_, to_;
  float moveTime_ = -1;
  std::function<void()> moveDone_;
  // The running countdown.
  bool counting_ = false;
  float seconds_ = 0;
  double sinceTick_ = 0;
};

}  // namespace Game
