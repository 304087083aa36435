// The owner of the pusher table while the game runs: game entry, the table's save and restore on pause and
// quit, the first-start heap, the bounce of all resting coins, the camera shake, the ad-break countdown,
// the tap hint, the switch to the jackpot table and back, and the fixed-step loop that drives both tables.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/gamecore/time/Clocker.h"
#include "game/playfield/Jackpot.h"
#include "game/rules/GameServices.h"

namespace Game {

class TapHereTutorial {
 public:
  void OnGameEnter(bool hasCoin, double now);
  void DropCoin(double now);
  void DropCoin();
  void Display(bool show);
  void Update(double now, double dt);
  bool Shown() const { return shown_; }
  float Alpha() const { return color.a; }
  glm::vec4 color{1, 1, 1, 1};
  float duration = 1;
  double dropTime = 0;

 private:
  bool shown_ = false;
  double fadeTime_ = 0;
  std::function<double()> now_;
  friend class GameManager;
};

class GameManager : public IPlayfield {
 public:
  static constexpr int SHAKE_GRADE = 11;
  // Builds the jackpot table (assets/scenes/Jackpot.json, when there is one) and the main table from
  // assets/scenes/<scene>.json; check Ready() before use.
  GameManager(const std::string& assetsDir, const std::string& scene = "Main");
  ~GameManager() override;
  static GameManager* Instance();
  bool Ready() const { return ready_; }

  void OnGameEnter();
  void Save();
  // Reads the table snapshot back (part of the game entry; the bench times it alone).
  void Restore();
  // Pause and quit: the table is written, then the quit step of the rules, in one batch.
  void OnPause();
  void SpawnStartHeap(const std::string& path);
  void SpawnSingle(int key);
  void ClearAllJackpotCoin();
  void Shake();
  void BounceWithStrength(int strengthFactor, glm::vec3 landing);
  std::vector<CoinObject*> GetPlaygroundItems();
  void SetPushHard();
  void SetCameraActive(bool active);
  void StartAdClocker();
  void OnClocking(int time);
  void TryOpenAdView() override;

  // One fixed step of physics with its frame work (the headless loop runs one frame a step).
  void Advance();
  double GameTime() const { return world_.GameTime(); }
  // The background of the main screen reports a click at a screen point.
  void OnBackgroundClick(glm::vec2 screenPoint) { entry_.OnClick(screenPoint); }

  // The active table: the jackpot table's parts during the jackpot stage, the main table's otherwise.
  Camera& GameCamera() { return *Active().gameCamera; }
  std::vector<SceneObject*>& PlayGround() { return Active().playGround; }
  CoinSpawner& Spawner() { return *Active().spawner; }
  WallLift& GetWallLift() { return *Active().wallLift; }
  SceneObject& StartHeapAnchor() { return *Active().startHeapAnchor; }
  Pusher& GetPusher() { return *Active().pusher; }
  RecycleBin& GetRecycleBin() { return *Active().recycleBin; }
  TableParts& MainTable() { return main_; }
  // Null when the jackpot scene is missing.
  JackpotManager* Jackpot() { return JackpotScene.get(); }
  JackpotMover* JackpotTrash() { return jackpotTrash.get(); }
  JackpotSequence& JackpotSeq() { return *jackpotSequence_; }
  TapHereTutorial& TapHint() { return tapHere; }
  TableWorld& World() { return world_; }
  ItemPools& Pools() { return pools_; }
  Common::GameCore::ClockHost& Clocks() { return clocks_; }
  // Items of the main table (the jackpot table's are never counted or saved), and of the jackpot table.
  int ItemsOnTable() const;
  int ItemsOnJackpotTable() const;

  // IPlayfield
  void SpawnGroup(const std::vector<int>& ids) override { Spawner().SpawnGroup(ids); }
  void SpawnShower() override { Spawner().SpawnShower(); }
  void SpawnShakeCoin() override { Spawner().SpawnShakeCoin(); }
  bool StartAccumulate() const override;
  void Accumulate() override { GetRecycleBin().Accumulate(); }
  void RunAccumulate() override { GetRecycleBin().RunAccumulate(world_.GameTime()); }
  void OnJackpotStage(bool active) override;

 private:
  // The writes of Save, without their batch.
  void SaveAll();
  void Frame(double dt);
  TableParts& Active();
  const TableParts& Active() const;
  bool ready_ = false;
  TableWorld world_;
  ItemPools pools_;
  // The jackpot table comes first, as its scene loads before the main one.
  std::unique_ptr<JackpotManager> JackpotScene;
  TableParts main_;
  Camera* CoinCamera = nullptr;
  Camera* BGCamera = nullptr;
  std::unique_ptr<JackpotMover> jackpotTrash;
  std::unique_ptr<JackpotSequence> jackpotSequence_;
  TapHereTutorial tapHere;
  Common::GameCore::ClockHost clocks_;
  std::unique_ptr<Common::GameCore::Clocker> ad_clocker;
  std::unique_ptr<Common::GameCore::Clocker> regenClock_;
  UISpawnEntry entry_;
  double realTime_ = 0;
  void StartRegenClock();
};

}  // namespace Game
