// The lucky wheel: two rings over one set of slots, an outcome drawn by weight before they move, the two
// rings stopping together on the drawn icon and number, collect or double by video, and won goods queued
// for the table.
//
// Sections: `SpinReward`, `TurnSate` (one ring's motion), `LuckyWheelModel` (tables, draw, drop queue),
// `LuckyWheelControl` (the screen's rules: spin, collect, double, back).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Promise.h"
#include "game/data/GameCfg.h"
#include "game/minigames/MiniGames.h"

namespace Game {

enum class SpinReward { None = 0, Coin = 1, Box = 2, Wheel = 3, Bonus = 4, Cash = 5 };
// Analytics tab of a kind: "coin", "box", "spincoin", "coinbonus", "dollar"; "none" outside 1–5.
std::string SpinRewardTab(int kind);

// One ring: accelerate, cruise, decelerate, integrated exactly piece by piece. Degrees and seconds.
class TurnSate {
 public:
  void Start(float maxVec, float a, float middleTime);
  // Advances one frame; true on the frame the ring stops.
  bool Update(float dt);
  float GetAngle() const { return static_cast<float>(innerAngle); }

  float maxVec = 0;        // cruise speed, degrees per second
  float a = 0;             // acceleration and deceleration, degrees per second squared
  float m_middleTime = 0;  // time to spend at cruise speed, seconds
  double innerAngle = 0;   // turned so far in this spin, degrees
  double innerSpeed = 0;   // degrees per second
  double duration = 0;     // time spent at cruise speed so far, seconds
};

class LuckyWheelModel {
 public:
  static LuckyWheelModel& Instance();
  // Reads both tables whole from the configuration manager (done once when the model is made).
  void ReadConfig();

  const std::vector<Pellora::Data::WheelCfg>& WheelInfo() const { return m_wheelCfg; }
  const std::vector<Pellora::Data::WheelRewardCfg>& RewardInfo() const { return m_wheelRewardCfg; }
  // The drawn outcome row; null when the table is empty.
  const Pellora::Data::WheelRewardCfg* GetReward() const;
  // (inner slot, outer slot) for an outcome; -1 for a member no slot matches.
  std::pair<int, int> GetRewardIndex(const Pellora::Data::WheelRewardCfg& reward) const;
  // A uniformly chosen index whose element equals `value`; -1 when there is none.
  static int GetArrIndex(const std::vector<int>& arr, int value);

  void AddDropReward(int goodsId, int count) { drops.AddDropReward(goodsId, count); }
  void ClearDropReward() { drops.ClearDropReward(); }
  std::vector<int> GetDropList() const { return drops.GetDropList(); }
  DropQueue drops{{SaveKey::WheelDropList, &PlayerPrefsMgr::WheelDropList, &PlayerPrefsMgr::SetWheelDropList,
                   &PlayerPrefsMgr::DeleteWheelDropList},
                  "wheel"};

 private:
  LuckyWheelModel();
  std::vector<Pellora::Data::WheelCfg> m_wheelCfg;
  std::vector<Pellora::Data::WheelRewardCfg> m_wheelRewardCfg;
};

class LuckyWheelControl {
 public:
  static constexpr float kMasterVec = 540;        // degrees per second
  static constexpr float kMasterStartTime = 1.5;  // seconds to reach cruise speed, and to stop from it
  static constexpr float kSwitchTime = 0.67f;     // seconds the button block takes to switch back

  static LuckyWheelControl& Instance();
  // Back to a new screen object (tests).
  void Reset();

  // Shows the screen; the promise resolves when it closes.
  engine::Promise<> OpenWithPromise();
  void OnShow();
  void OnSpinClick();
  void OnVideoPlayClick(bool notEnough);
  void OnCollectClick();
  void OnDoubleClick();
  void OnBackClick();
  // Per frame while shown: the ring motion and the fixed waits.
  void Update(float dt);

  bool IsShown() const { return m_shown; }
  // Ring rotations about z, degrees (the inner ring turns clockwise, the outer counter-clockwise).
  float MasterRotation() const { return m_masterRotation; }
  float SlaveRotation() const { return m_slaveRotation; }
  float AnglePerItem() const;
  // The collect panel: the amount shown (outer slot's count × multiplier).
  int ShownAmount() const;
  int ShownKind() const;

  // Told whenever the screen's rules are shown (the screen opens itself then).
  std::function<void()> onOpened;
  // The animation triggers the screen fires by name: "route" and "win" on the wheel's and the cover's
  // lights, "ToCollect", "ToSpin" and "Reset" on the button block.
  enum class Animated { Lights, Buttons };
  std::function<void(Animated target, const char* trigger)> onTrigger;
  // The result highlight on the won slot: on while a result is shown.
  bool ScopeShown() const { return m_scopeShown; }

  bool isTurning = false;
  int masterIndex = 0, slaveIndex = 0;
  std::pair<int, int> m_reward{-1, -1};
  int rewardMultiply = 1;
  int multiplyTimes = 0;
  bool hasUnCollect = false;
  bool isCollectAniming = false;
  bool isBtnSwitching = false;
  TurnSate masterTurn, slaveTurn;

 private:
  LuckyWheelControl() = default;
  // The outcome and its slots, or nullopt (logged) when the tables do not match.
  std::optional<std::pair<int, int>> DrawSpin();
  void StartTurning(int masterTo, int slaveTo);
  void OnTurnFinish();
  void CollectReward(std::function<void()> done);
  void FinishCollect();
  bool CheckDoubleReward();
  void Close();
  void Fire(Animated target, const char* trigger) const {
    if (onTrigger) onTrigger(target, trigger);
  }
  void UpdateScope(bool display) { m_scopeShown = display; }

  bool m_shown = false;
  bool m_scopeShown = false;
  float m_masterRotation = 0, m_slaveRotation = 0;
  float masterAngle = 0, slaveAngle = 0;  // z at the start of the spin
  engine::Promise<> m_openPromise;
  Timeline m_timeline;
};

// The menu's action for the wheel: shows it and, once it closes, closes the rewards hub and drops the
// won goods on the table.
void OpenLuckyWheel();

}  // namespace Game
