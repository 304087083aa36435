// The player's account: balances, experience and level, tickets, the jackpot meter, the combo counter,
// coin regeneration and the switch between the main table and the jackpot stage.
//
// Most properties read and write their save key on every access and then announce the change to the
// registered views by its data-update code. Sections: data-update codes, `GameModel`.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "game/rules/CoinInfo.h"
#include "game/rules/GameData.h"

namespace Game {

// Event ids shared by data updates and notices.
namespace ENotice {
constexpr int Level = 1;
constexpr int Exp = 2;
constexpr int CoinCount = 3;
constexpr int BillCount = 4;
constexpr int CoinColdTime = 5;
constexpr int GotCoinCombo = 6;
constexpr int JackpotActive = 7;
constexpr int JackpotStart = 8;
constexpr int JackpotEnergyChanged = 10;
constexpr int CollectItem = 11;
constexpr int BuyVip = 12;
constexpr int DailyBtnRefresh = 14;
constexpr int SubsDailyRefresh = 15;
constexpr int SomeCoinConsumed = 16;
constexpr int TodayTaskUpdate = 17;
constexpr int WheelNumChange = 18;
constexpr int WallCDStart = 19;
constexpr int WallEndAfterDown = 20;
constexpr int WallTimesChange = 21;
constexpr int EnterJackpotScene = 22;
constexpr int RedNumUpdate = 23;
constexpr int SlotNumChange = 24;
constexpr int CardNumChange = 25;
}  // namespace ENotice

enum class SubscribeState { None = 0, Subscribed = 1, PastSubscribed = 2 };

class GameModel {
 public:
  static GameModel& Instance();
  // Back to a fresh process (tests).
  void ResetRunState();

  // Views listen to data updates; the id removes the listener again.
  int RegisterDataUpdate(std::function<void(int)> listener);
  void UnRegisterDataUpdate(int id);
  void DataUpdate(int code);

  int CoinCount() const;
  void SetCoinCount(int value);
  int BillCount() const;
  void SetBillCount(int value);
  int Exp() const;
  void SetExp(int value);
  int Level() const;
  void SetLevel(int value);
  bool Vip() const;
  void SetVip(bool value);
  int LuckyWheelNum() const;
  void SetLuckyWheelNum(int value);
  int LuckySlotNum() const;
  void SetLuckySlotNum(int value);
  int ScratchCardNum() const;
  void SetScratchCardNum(int value);
  int JackpotCoinNum() const;
  void SetJackpotCoinNum(int value);
  int JackpotEnergy() const;
  void SetJackpotEnergy(int value);
  int WallTimes() const;
  void SetWallTimes(int value);
  bool ShopDailyRewarded() const;
  void SetShopDailyRewarded(bool value);
  bool SubscribeDailyRewarded() const;
  void SetSubscribeDailyRewarded(bool value);
  int OpenAdLvCondition() const;
  void SetOpenAdLvCondition(int value);
  int SecondAd() const;
  void SetSecondAd(int value);
  std::int64_t LastCoinsRegainStart() const;
  void SetLastCoinsRegainStart(std::int64_t value);
  int FullCoinCount() const;
  // Regeneration periods in seconds; halved for a subscriber.
  int CoinOnCdTime() const;
  int CoinOffCdTime() const;

  float FallPercentChance() const;  // the stored lucky chance
  void SetFallPercentChance(float value);
  // Base lucky chance of the active table.
  float FallPercent() const { return isInJackpotScene_ ? 0.5f : 0.0f; }
  Vec3 OriginPos() const { return isInJackpotScene_ ? Vec3{100, 100, 100} : Vec3{0, 0, 0}; }
  int ClickGroup() const { return isInJackpotScene_ ? ConfVar::jackpotSceneGroip : ConfVar::clickGroup; }
  int JackpotCDTime() const;
  int FULL_ENERGY() const;

  bool IsInJacketScene() const { return isInJackpotScene_; }
  void SetIsInJacketScene(bool value);
  SubscribeState GetSubscribeState() const { return m_subscribeState; }
  void SetSubscribeState(SubscribeState state);
  int CoinCombo() const { return coinCombo_; }
  void SetCoinCombo(int value);

  bool NickelIn();
  void RegainCoin();
  void RegainCoinByRestart();
  void OpenDailyRewardDialog(std::function<void()> closed = {});
  int getMaxExp();
  void NotifyCoinCount() { DataUpdate(ENotice::CoinCount); }
  void NotifyBillCount() { DataUpdate(ENotice::BillCount); }
  void NotifyWallTimes() { DataUpdate(ENotice::WallTimesChange); }

  // Lottery rows of a group in table order, with their weight as drawn now (level gate, boosts).
  std::vector<LotteryRow> GetListByGroup(int group) const;
  int LotteryWeight(const LotteryRow& row) const;
  int LotteryGoodsNum(const LotteryRow& row) const;
  static void RandomList(std::vector<int>& list, int start, int length);
  std::vector<int> GetGoodByCount(int group) const;
  // Uniform draw that avoids repeating the goods id of the previous call; null for an empty group.
  const LotteryRow* RangeGroup(int group);
  // Weighted draw with the first-box rule; nullopt when the group has nothing drawable.
  std::optional<LotteryRow> RandomBoxReward(int group);
  // One weighted draw from a lottery group: the row's key, nullopt for no reward.
  std::optional<int> DrawLottery(int group) const;
  std::string GetPropKey(int goodsId) const;
  std::string GetProp103(int goodsId) const;

  // Where the coin balance moved in this process: every change is one of these.
  struct CoinLedger {
    long long spent = 0;        // taps
    long long regenerated = 0;  // online and offline regeneration
    long long credited = 0;     // payouts and rewards (negative for coins given away)
  };
  CoinLedger ledger;

  // Run-time state of this process.
  int jackpotGetCoinNum = 0;
  std::int64_t JackpotWallTime = 0;
  float JackpotWallUpTime = 0;
  bool isBuyUser = false;
  bool IsBoxOPen = false;
  int ShopPromotionLimit = 1;
  int BoostPromotionLimit = 1;
  bool openAdCd = false;
  int BuyCoinCash = 4;
  int BuyCoinNum = 20;

 private:
  GameModel();
  enum class CoinReason { Payout, Spend, Regenerate };
  CoinReason coinReason_ = CoinReason::Payout;
  bool isInJackpotScene_ = false;
  SubscribeState m_subscribeState = SubscribeState::None;
  int MaxExp = 0;
  int coinCombo_ = 0;
  int lastRangeId = -1;
  int nextListenerId_ = 1;
  std::map<int, std::function<void(int)>> listeners_;
};

// Seconds until the next regenerated coin, 0 at the cap; the regeneration countdown writes it.
class ColdTimeModel {
 public:
  static ColdTimeModel& Instance();
  int CoinCdTime() const { return m_CoinCdTime; }
  // Announces the change as data update CoinColdTime to the player model's listeners.
  void SetCoinCdTime(int seconds);

 private:
  int m_CoinCdTime = 0;
};

}  // namespace Game
