// The rules the progress screens run: claiming and buying tasks, the task chest, signing in, upgrading a
// collection, and what happens when those screens close.
//
// Sections: `ProgressScreens` (what the rules ask of the screens), `TaskControl`, `CollectControl`.
// The screens install themselves; without them every call answers as it does with no player watching:
// toasts go to the game services, dialogs that only show something close at once, the chest pays at once.
#pragma once

#include <functional>
#include <string>

namespace Pellora::Data {
class LotteryGroupCfg;
}

namespace Game {

class LuckyControl;

class ProgressScreens {
 public:
  virtual ~ProgressScreens() = default;
  static ProgressScreens& Get();
  // Null restores the headless screens.
  static void Set(ProgressScreens* screens);

  virtual void ShowToast(const std::string& key);
  // The more-coins dialog in bill mode.
  virtual void OpenMoreBillDialog(const std::string& /*entrance*/, const std::string& /*tab*/) {}
  // The reward display of a claimed task.
  virtual void ShowReward(int /*goodsId*/, int /*count*/) {}
  // The box dialog on a lottery group; it calls `credit` with the row it drew (headless: at once).
  virtual void OpenBoxDialog(int group, std::function<void(const Pellora::Data::LotteryGroupCfg&)> credit);
  // Coins or bills flying from a sign-in box to their balance; `done` when they have landed.
  virtual void FlyReward(int /*day*/, int /*goodsId*/, int /*count*/, std::function<void()> done) { done(); }
  virtual void PlayStarEffect(int /*moduleId*/, int /*level*/) {}
  virtual void OpenCollectReward(int /*moduleId*/) {}
  // Closes the collection screen and opens the shop at its VIP item.
  virtual void OpenShopVip() {}
  virtual void OpenPromotion(const std::string& /*entrance*/) {}
};

class TaskControl {
 public:
  static TaskControl& Instance();

  // The cash service that spends and adds bills (default: the game's).
  void SetCash(LuckyControl* cash) { cash_ = cash; }

  // Claim button of a finished task. False when there is nothing to claim.
  bool ClaimTask(int taskId);
  // Bill button of an unfinished task; `done(true)` once the task shows as finished.
  void BuyTask(int taskId, std::function<void(bool)> done = {});
  bool IsBuying() const { return buying_; }
  // The chest: opens when all tasks are finished and it is still closed.
  bool OpenBox();
  // Day box `day` (1 ... 7) pressed; `done(true)` once the reward has landed. A bill day is recorded as
  // claimed only once the cash service took it, so a failed credit leaves the day open.
  void SignIn(int day, std::function<void(bool)> done = {});
  // The daily reward dialog's claim button.
  void SignInNextDay(std::function<void(bool)> done = {});
  // While a reward is on its way the screen cannot be closed.
  bool IsSigning() const { return signing_; }

  // The task screen or the daily reward dialog closed: goods won fall onto the table, the badge follows.
  void OnTaskScreenClosed();
  void OnDailyRewardClosed();

 private:
  LuckyControl& Cash();
  LuckyControl* cash_ = nullptr;
  bool buying_ = false;
  bool signing_ = false;
};

class CollectControl {
 public:
  enum class Outcome { Upgraded, SentToShop, ShowedReward };

  static CollectControl& Instance();

  // Upgrade button of module `moduleId`.
  Outcome Upgrade(int moduleId);
  // The collection screen closed (by its close button when `byCloseButton`).
  void OnCollectScreenClosed(bool byCloseButton);
  bool RetentionDue() const { return retentionDue_; }
  // The module's name for analytics (the message's first column, not localised).
  static std::string ModuleName(int moduleId);

 private:
  bool retentionDue_ = false;
};

}  // namespace Game
