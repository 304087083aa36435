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

#include "common/gamecore/NoticeCenter.h"
#include "game/data/GameCfg.h"
#include "game/rules/CoinInfo.h"
#include "game/rules/DataUpdates.h"
#include "game/rules/GameData.h"

namespace Game {

// Event ids shared by data updates and notices.
using Common::GameCore::ENotice;

enum class SubscribeState { None = 0, Subscribed = 1, PastSubscribed = 2 };

class GameModel {
 public:
  static GameModel& Instance();
  // Back to a fresh process (tests).
  void ResetRunState();

  // Views listen to data updates; the id removes the listener again.
  int RegisterDataUpdate(std::function<void(int)> listener) {
    return m_updates.Register(std::move(listener));
  }
  void UnRegisterDataUpdate(int id) { m_updates.UnRegister(id); }
  void DataUpdate(Common::GameCore::ENotice code) const { m_updates.Send(code); }

  int CoinCount() const;
  // The one writer of the coin balance. Without `announce` the views hear of it later, from
  // `NotifyCoinCount` when a flight to the counter lands.
  void SetCoinCount(int value, bool announce = true);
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
  float FallPercent() const { return m_isInJackpotScene ? 0.5f : 0.0f; }
  Vec3 OriginPos() const { return m_isInJackpotScene ? Vec3{100, 100, 100} : Vec3{0, 0, 0}; }
  int ClickGroup() const { return m_isInJackpotScene ? ConfVar::jackpotSceneGroip : ConfVar::clickGroup; }
  int JackpotCDTime() const;
  int FULL_ENERGY() const;

  bool IsInJacketScene() const { return m_isInJackpotScene; }
  void SetIsInJacketScene(bool value);
  SubscribeState GetSubscribeState() const { return m_subscribeState; }
  void SetSubscribeState(SubscribeState state);
  int CoinCombo() const { return m_coinCombo; }
  void SetCoinCombo(int value);

  bool NickelIn();
  void RegainCoin();
  void RegainCoinByRestart();
  void OpenDailyRewardDialog(std::function<void()> closed = {});
  int getMaxExp();
  void NotifyCoinCount() { DataUpdate(ENotice::CoinCount); }
  void NotifyBillCount() { DataUpdate(ENotice::BillCount); }
  void NotifyWallTimes() { DataUpdate(ENotice::WallTimesChange); }

  // What the lottery rules ask of the player: this model's level and subscription, the collections'
  // bonuses through the services.
  const Pellora::Data::IPlayerFacts& Facts() const { return m_facts; }
  // Lottery rows of a group in table order, and the table's draw rules applied to one with `Facts`.
  std::vector<LotteryRow> GetListByGroup(int group) const;
  int LotteryWeight(const LotteryRow& row) const;
  int LotteryGoodsNum(const LotteryRow& row) const;
  static void RandomList(std::vector<int>& list, int start, int length);
  std::vector<int> GetGoodByCount(int group) const;
  // Uniform draw that avoids repeating the goods id of the previous call; null for an empty group.
  std::optional<LotteryRow> RangeGroup(int group);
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
  struct PlayerFacts final : Pellora::Data::IPlayerFacts {
    int Level() const override;
    bool IsSubscribed() const override;
    int CollectAttribute(int moduleId) const override;
  };
  PlayerFacts m_facts;
  enum class CoinReason { Payout, Spend, Regenerate };
  CoinReason m_coinReason = CoinReason::Payout;
  bool m_isInJackpotScene = false;
  SubscribeState m_subscribeState = SubscribeState::None;
  int MaxExp = 0;
  int m_coinCombo = 0;
  int lastRangeId = -1;
  DataUpdates m_updates;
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
