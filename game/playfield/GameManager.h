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
  bool Shown() const { return m_shown; }
  float Alpha() const { return color.a; }
  glm::vec4 color{1, 1, 1, 1};
  float duration = 1;
  double dropTime = 0;

 private:
  bool m_shown = false;
  double m_fadeTime = 0;
  std::function<double()> m_now;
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
  bool Ready() const { return m_ready; }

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
  double GameTime() const { return m_world.GameTime(); }
  // The background of the main screen reports a click at a screen point.
  void OnBackgroundClick(glm::vec2 screenPoint) { m_entry.OnClick(screenPoint); }

  // The active table: the jackpot table's parts during the jackpot stage, the main table's otherwise.
  Camera& GameCamera() { return *Active().gameCamera; }
  std::vector<SceneObject*>& PlayGround() { return Active().playGround; }
  CoinSpawner& Spawner() { return *Active().spawner; }
  WallLift& GetWallLift() { return *Active().wallLift; }
  SceneObject& StartHeapAnchor() { return *Active().startHeapAnchor; }
  Pusher& GetPusher() { return *Active().pusher; }
  RecycleBin& GetRecycleBin() { return *Active().recycleBin; }
  TableParts& MainTable() { return m_main; }
  // Null when the jackpot scene is missing.
  JackpotManager* Jackpot() { return JackpotScene.get(); }
  JackpotMover* JackpotTrash() { return jackpotTrash.get(); }
  JackpotSequence& JackpotSeq() { return *m_jackpotSequence; }
  TapHereTutorial& TapHint() { return tapHere; }
  TableWorld& World() { return m_world; }
  ItemPools& Pools() { return m_pools; }
  Common::GameCore::ClockHost& Clocks() { return m_clocks; }
  // Items of the main table (the jackpot table's are never counted or saved), and of the jackpot table.
  int ItemsOnTable() const;
  int ItemsOnJackpotTable() const;

  // IPlayfield
  void SpawnGroup(const std::vector<int>& ids) override { Spawner().SpawnGroup(ids); }
  void SpawnShower() override { Spawner().SpawnShower(); }
  void SpawnShakeCoin() override { Spawner().SpawnShakeCoin(); }
  bool StartAccumulate() const override;
  void Accumulate() override { GetRecycleBin().Accumulate(); }
  void RunAccumulate() override { GetRecycleBin().RunAccumulate(m_world.GameTime()); }
  void OnJackpotStage(bool active) override;

 private:
  // The writes of Save, without their batch.
  void SaveAll();
  void Frame(double dt);
  TableParts& Active();
  const TableParts& Active() const;
  bool m_ready = false;
  TableWorld m_world;
  ItemPools m_pools;
  // The jackpot table comes first, as its scene loads before the main one.
  std::unique_ptr<JackpotManager> JackpotScene;
  TableParts m_main;
  Camera* CoinCamera = nullptr;
  Camera* BGCamera = nullptr;
  std::unique_ptr<JackpotMover> jackpotTrash;
  std::unique_ptr<JackpotSequence> m_jackpotSequence;
  TapHereTutorial tapHere;
  Common::GameCore::ClockHost m_clocks;
  std::unique_ptr<Common::GameCore::Clocker> ad_clocker;
  std::unique_ptr<Common::GameCore::Clocker> m_regenClock;
  UISpawnEntry m_entry;
  double m_realTime = 0;
  void StartRegenClock();
};

}  // namespace Game
