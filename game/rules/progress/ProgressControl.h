// The rules the progress screens run: claiming and buying tasks, the task chest, signing in, upgrading a
// collection, and what happens when those screens close.
//
// Sections: `DrawTaskBox`, `TaskControl`, `CollectControl`. What they ask of the screens goes through the
// game services.
#pragma once

#include <functional>
#include <string>

namespace Pellora::Data {
class LotteryGroupCfg;
}

namespace Game {

class LuckyControl;

// The task chest's draw from lottery group `group`; null when the group has no row.
const Pellora::Data::LotteryGroupCfg* DrawTaskBox(int group);

class TaskControl {
 public:
  static TaskControl& Instance();

  // The cash service that spends and adds bills (default: the game's).
  void SetCash(LuckyControl* cash) { m_cash = cash; }

  // Claim button of a finished task. False when there is nothing to claim.
  bool ClaimTask(int taskId);
  // Bill button of an unfinished task; `done(true)` once the task shows as finished.
  void BuyTask(int taskId, std::function<void(bool)> done = {});
  bool IsBuying() const { return m_buying; }
  // The chest: opens when all tasks are finished and it is still closed.
  bool OpenBox();
  // Day box `day` (1 ... 7) pressed; `done(true)` once the reward has landed. A bill day is recorded as
  // claimed only once the cash service took it, so a failed credit leaves the day open.
  void SignIn(int day, std::function<void(bool)> done = {});
  // The daily reward dialog's claim button.
  void SignInNextDay(std::function<void(bool)> done = {});
  // While a reward is on its way the screen cannot be closed.
  bool IsSigning() const { return m_signing; }

  // The task screen or the daily reward dialog closed: goods won fall onto the table, the badge follows.
  void OnTaskScreenClosed();
  void OnDailyRewardClosed();

 private:
  LuckyControl& Cash();
  LuckyControl* m_cash = nullptr;
  bool m_buying = false;
  bool m_signing = false;
};

class CollectControl {
 public:
  enum class Outcome { Upgraded, SentToShop, ShowedReward };

  static CollectControl& Instance();

  // Upgrade button of module `moduleId`.
  Outcome Upgrade(int moduleId);
  // The collection screen closed (by its close button when `byCloseButton`).
  void OnCollectScreenClosed(bool byCloseButton);
  bool RetentionDue() const { return m_retentionDue; }
  // The module's name for analytics (the message's first column, not localised).
  static std::string ModuleName(int moduleId);

 private:
  bool m_retentionDue = false;
};

}  // namespace Game
