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
  bool Ready() const { return ready_; }
  TableParts& Parts() { return parts_; }
  // The root object shown during the stage; its moving parts run only then.
  bool Shown() const { return shown_; }
  void SetActive(bool shown) { shown_ = shown; }

 private:
  TableParts parts_;
  bool ready_ = false;
  bool shown_ = false;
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
  bool Shown() const { return shown_; }
  bool Forward() const { return forward; }
  bool Frozen() const { return freeze; }
  bool Gliding() const { return gliding_; }
  float ScaleX() const { return scaleX_; }
  glm::vec3 Position() const { return position_; }
  bool GlowShown() const { return glowLeft_ > 0; }
  const std::string& Glow() const { return glowName_; }

 private:
  void SetCollider(bool enable);
  void Place(const glm::vec3& at);
  void StartGlide(bool towardsEnd);
  void ScaleTo(float to, std::function<void()> done);
  void OnNotice(int id, const std::any& payload);
  void OnLeave(Actor& other);

  TableWorld& world_;
  engine::BodyId m_rigidBody;
  glm::quat rotation_;
  glm::vec3 anchor, start, end;
  std::vector<engine::ColliderId> colliders;  // solid
  std::vector<engine::ColliderId> triggers;
  std::string glowName_;
  bool forward = false;
  bool freeze = false;
  bool shown_ = false;
  glm::vec3 position_{0.0f};
  float scaleX_ = 0;
  // The running glide and scale motions, in physics-step time.
  bool gliding_ = false;
  glm::vec3 glideFrom_{0.0f}, glideTo_{0.0f};
  float glideTime_ = 0;
  bool scaling_ = false;
  float scaleFrom_ = 0, scaleTo_ = 0, scaleTime_ = 0;
  std::function<void()> scaleDone_;
  float glowLeft_ = 0;  // in seconds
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
  bool TimerRunning() const { return timerRunning_; }
  // Banner or door still to come or playing.
  bool Busy() const { return !waits_.empty(); }

 private:
  void After(double seconds, std::function<void()> fn);
  void ShowBanner();
  void ShowDoor();
  void StartJackpotTimer();
  void TimerTick();
  void OnDataUpdate(int code);

  JackpotMover* mover_;
  int listener_ = 0;
  int jackpotTime = 0;
  int FullJackpotTime = 0;
  bool timerRunning_ = false;
  double timerWait_ = 0;
  double now_ = 0;
  std::vector<std::pair<double, std::function<void()>>> waits_;
};

}  // namespace Game
