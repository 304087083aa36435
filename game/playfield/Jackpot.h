// The jackpot stage: the parts of a table found by name, the jackpot table and its registry, the catcher
// that glides over the main table and charges the meter, and the sequence that takes a full meter through
// banner and door to a timed visit of the jackpot table and back.
//
// Sections: `TableParts`, `JackpotManager`, `JackpotMover` with its saved `JackpotTrashState`,
// `JackpotSequence`.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/playfield/CoinSpawner.h"
#include "game/playfield/Pusher.h"

namespace Game {

// One table's components, found by name under a prefix ("" for the main table, "JackpotObject/" for the
// jackpot table): camera, surfaces, heap anchor, spawner with its falling group and bell launcher, pusher,
// walls, drop zones.
struct TableParts {
  Camera* gameCamera = nullptr;
  std::vector<SceneObject*> playGround;
  SceneObject* startHeapAnchor = nullptr;
  std::unique_ptr<FallingCoinGroup> fallingGroup;
  std::unique_ptr<CoinSpawner> spawner;
  std::unique_ptr<WallLift> wallLift;
  std::unique_ptr<Pusher> pusher;
  std::unique_ptr<RecycleBin> recycleBin;
  std::unique_ptr<JackpotBehaviour> jackpot;
  // False (logged) when a part is missing. `origin` is where the table stands.
  bool Build(TableWorld& world, ItemPools& pools, const std::string& prefix, const glm::vec3& origin,
             bool isJackpot);
  // Physics-step and frame work of the table's moving parts.
  void FixedUpdate(float dt);
  void Update(double now, double dt);
};

// The jackpot table: the scene "Jackpot" (root "JackpotObject") placed at (100, 100, 100) in the same world
// as the main table, hidden until the stage starts.
class JackpotManager {
 public:
  static constexpr float kOrigin = 100.0f;
  JackpotManager(TableWorld& world, ItemPools& pools);
  ~JackpotManager();
  static JackpotManager* Instance();
  bool Ready() const { return m_ready; }
  TableParts& Parts() { return m_parts; }
  // The root object shown during the stage; its moving parts run only then.
  bool Shown() const { return m_shown; }
  void SetActive(bool shown) { m_shown = shown; }

 private:
  TableParts m_parts;
  bool m_ready = false;
  bool m_shown = false;
};

// The catcher on the main table. Shown when a jackpot is armed (notice JackpotActive), it glides between
// its two marks; every coin that drops through it adds one unit of jackpot energy. It vanishes when the
// meter is full (notice JackpotStart).
class JackpotMover {
 public:
  JackpotMover(TableWorld& world, SceneObject& body, SceneObject& anchor, SceneObject& start,
               SceneObject& end, SceneObject* glow);
  ~JackpotMover();
  void Appear();
  void Disappear();
  void SetDefault();
  // Saved state ("_jackpot_trash_state"): {"active": shown, "direction": gliding towards `end`}.
  void Save();
  void Restore();
  void FixedUpdate(float dt);

  bool IsHide = true;
  bool Shown() const { return m_shown; }
  bool Forward() const { return forward; }
  bool Frozen() const { return freeze; }
  bool Gliding() const { return m_gliding; }
  float ScaleX() const { return m_scaleX; }
  glm::vec3 Position() const { return m_position; }
  bool GlowShown() const { return m_glowLeft > 0; }
  const std::string& Glow() const { return m_glowName; }

 private:
  void SetCollider(bool enable);
  void Place(const glm::vec3& at);
  void StartGlide(bool towardsEnd);
  void ScaleTo(float to, std::function<void()> done);
  void OnNotice(int id, const std::any& payload);
  void OnLeave(Actor& other);

  TableWorld& m_world;
  engine::BodyId m_rigidBody;
  glm::quat m_rotation;
  glm::vec3 anchor, start, end;
  std::vector<engine::ColliderId> colliders;  // solid
  std::vector<engine::ColliderId> triggers;
  std::string m_glowName;
  bool forward = false;
  bool freeze = false;
  bool m_shown = false;
  glm::vec3 m_position{0.0f};
  float m_scaleX = 0;
  // The running glide and scale motions, in physics-step time.
  bool m_gliding = false;
  glm::vec3 m_glideFrom{0.0f}, m_glideTo{0.0f};
  float m_glideTime = 0;
  bool m_scaling = false;
  float m_scaleFrom = 0, m_scaleTo = 0, m_scaleTime = 0;
  std::function<void()> m_scaleDone;
  float m_glowLeft = 0;  // in seconds
};

// The main screen's jackpot sequence, run in frame time: a full meter pushes a jackpot, the banner and the
// door play (through the screen hooks of `GameServices`), the door switches the stage on, the stage timer
// counts down, and banner and door again switch it off. The screen only draws what the hooks tell it.
class JackpotSequence {
 public:
  // `mover` is brought back when a jackpot is armed again after a stage switch.
  explicit JackpotSequence(JackpotMover* mover);
  ~JackpotSequence();
  // Start a stage, or extend the running one by the stage time. `isPush`: started by a full meter.
  void PlayJackpotAnimation(bool isPush);
  void Update(double dt);

  bool IsPushJackpot = true;
  std::string m_path = "UI/Effect/Text_tips_jackpot";
  int JackpotTime() const { return jackpotTime; }
  int FullTime() const { return FullJackpotTime; }
  bool TimerRunning() const { return m_timerRunning; }
  // Banner or door still to come or playing.
  bool Busy() const { return !m_waits.empty(); }

 private:
  void After(double seconds, std::function<void()> fn);
  void ShowBanner();
  void ShowDoor();
  void StartJackpotTimer();
  void TimerTick();
  void OnDataUpdate(int code);

  JackpotMover* m_mover;
  int m_listener = 0;
  int jackpotTime = 0;
  int FullJackpotTime = 0;
  bool m_timerRunning = false;
  double m_timerWait = 0;
  double m_now = 0;
  std::vector<std::pair<double, std::function<void()>>> m_waits;
};

}  // namespace Game
