// Turns what leaves the table into winnings and keeps the progression moving: payout by goods type,
// experience and level-up, level and treasure-box rewards, the jackpot stage switch, rewarded videos,
// subscriptions, rating prompts, and the game-entry and game-quit steps.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "engine/core/Promise.h"
#include "game/rules/CoinInfo.h"
#include "game/rules/GameData.h"

namespace Game {

class GameControl {
 public:
  static GameControl& Instance();

  void CollectCoin(const CoinInfo& info);
  void CheckAccumulateCoin();
  void RequestCash();
  void OpenBoxView(const CoinInfo& info);
  void CheckJackpotActive();
  void TryOpenLevelUpView(int exp);
  int FindMaxLvByExp(int exp) const;
  void UploadLevel(int level);
  void SpawnLevelReward(int level);
  void SpawnBoxReward(const std::optional<LotteryRow>& row, bool doubled);
  void EnterJackpotScene();
  void ShowRateDialog();
  void WatchVideo(std::function<void(bool)> callback, const std::string& entrance);
  void Subscribe(const std::string& itemId, std::function<void()> callback, const std::string& entrance);
  // The subscription offer with the caller's promise; the returned promise resolves when it closes.
  engine::Promise<> OpenSubscribeViewWithPromise(engine::Promise<> promise, const std::string& entrance,
                                                 bool hasTry);
  // The subscriber's daily reward while today's is still to claim; otherwise the promise resolves at once.
  void TryOpenSubReward(engine::Promise<> promise);
  void OnGameEnter();
  void OnGameQuit();

  // Items paid out in this process, by goods type (the bot reports them).
  const std::map<int, long long>& WonByType() const { return m_wonByType; }
  void ResetCounters() { m_wonByType.clear(); }
  // Levels whose reward waits for their dialog (a quit while it showed); the next game entry pays them.
  static std::vector<int> PendingLevelRewards();

 private:
  void PayPendingLevelRewards();
  std::map<int, long long> m_wonByType;
};

}  // namespace Game
