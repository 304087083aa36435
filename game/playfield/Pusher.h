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
  float Z() const { return m_z; }
  bool Forward() const { return forward; }
  float duration = 1;
  float speed = 1;

 private:
  TableWorld& m_world;
  engine::BodyId m_rigidBody;
  glm::vec3 m_start, m_step, m_full;
  glm::quat m_rotation;
  bool forward = true;
  float elapsedTime = 0;
  int m_hardCount = 0;
  bool isStop = false;
  float m_z = 0;
  float m_backFrom = 0;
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
  bool CountingDown() const { return m_counting; }
  glm::vec3 Position() const { return m_position; }

 private:
  void Move(const glm::vec3& to, std::function<void()> done);
  void StartAutoDownIe(float seconds);
  void StoreUpTime(float seconds);
  TableWorld& m_world;
  engine::BodyId m_body;
  glm::vec3 m_start, m_end;
  glm::quat m_rotation;
  bool m_isJackpot;
  bool up = false;
  bool isAniming = false;
  // The running motion, in physics-step time.
  glm::vec3 m_position, m_from, m_to;
  float m_moveTime = -1;
  std::function<void()> m_moveDone;
  // The running countdown.
  bool m_counting = false;
  float m_seconds = 0;
  double m_sinceTick = 0;
};

}  // namespace Game
