/*
 * Carries out the button presses of the progress screens: it checks the models, changes them, asks
 * the screens to show the result and then refreshes the badge. Bill purchases and bill rewards go
 * through a cash service that answers by callback, so two flags hold off a second press until the
 * first has ended. Collection upgrades finish within the call. A refused upgrade may also leave a
 * mark that decides whether a promotion opens when the collection screen closes.
 */
#include "game/rules/progress/ProgressControl.h"

#include "common/gamecore/NoticeCenter.h"
#include "common/gamecore/config/ConfigMgr.h"
#include "common/tablerandom/RandomMgr.h"
#include "game/cash/LuckyControl.h"
#include "game/data/GameCfg.h"
#include "game/platform/MenuControl.h"
#include "game/platform/PelloraUtils.h"
#include "game/rules/GameModel.h"
#include "game/rules/GameServices.h"
#include "game/rules/GoodsManager.h"
#include "game/rules/progress/CollectManager.h"
#include "game/rules/progress/TaskModel.h"
#include "game/store/PlayerPrefsMgr.h"

namespace Game {

using Common::GameCore::ConfigMgr;
using Pellora::Data::ConfVar;
using Pellora::Data::LotteryGroupCfg;

namespace {
GameServices& Screens() {
  return GameServices::Get();
}
constexpr int kCollectUpgradeSound = 26;
}  // namespace

// The draw returns only a key, which RewardRow turns back into the config row. An empty result
// from the draw becomes null.
const LotteryGroupCfg* DrawTaskBox(int group) {
  std::vector<Common::TableRandom::RandomRow> rows;
  for (const LotteryGroupCfg* row : ConfigMgr::Instance().GetAllConfig<LotteryGroupCfg>())
    rows.push_back(Common::TableRandom::ToRandomRow(*row));
  const auto key = Common::TableRandom::RandomMgr::Instance().Range(rows, group);
  return key ? TaskModel::RewardRow(*key) : nullptr;
}

TaskControl& TaskControl::Instance() {
  static TaskControl instance;
  return instance;
}

// Looked up at each use, so a service set with SetCash serves the next request. It is held as a
// plain pointer and must outlive its use here; null brings back the default.
LuckyControl& TaskControl::Cash() {
  return m_cash ? *m_cash : LuckyControl::Instance();
}

bool TaskControl::ClaimTask(int taskId) {
  TaskModel& model = TaskModel::Instance();
  const TaskData* task = nullptr;
  for (const TaskData& t : model.GetTodayTask())
    if (t.TaskId == taskId) task = &t;
  if (!task || !task->Finish || task->Get) return false;
  if (const LotteryGroupCfg* reward = TaskModel::RewardRow(task->Reward)) {
    Screens().ShowReward(reward->GoodsId(), reward->GoodsNum());
    model.AddGoodsByBox(*reward);
  }
  // Both flags are set here, finished and claimed, whereas BuyTask sets only the first and leaves
  // the reward to be collected by this method.
  model.UpdateTaskState(taskId, true, true);
  Pellora::Utils::Upload("coin_reward_claim", "taskdone");
  model.RefreshBadge();
  return true;
}

// An empty callback is replaced by one that does nothing, so the paths below can call it
// unchecked. Refusals call it before the method returns; an accepted order calls it from the cash
// service's answer.
void TaskControl::BuyTask(int taskId, std::function<void(bool)> done) {
  if (!done) done = [](bool) {};
  TaskModel& model = TaskModel::Instance();
  TaskData task;
  bool found = false;
  for (const TaskData& t : model.GetTodayTask())
    if (t.TaskId == taskId) task = t, found = true;
  const auto* row = TaskModel::TaskRow(taskId);
  // A second press while the order is on its way must not pay twice.
  if (!found || !row || task.Finish || m_buying) return done(false);
  // Worked out before the order and captured by value, so the click and finish events carry the
  // same name even if the task list changes in between.
  const std::string rewardName = TaskModel::RewardName(task);
  Pellora::Utils::Upload("task_dollar_click", rewardName, std::to_string(taskId));
  const int price = row->Cash();
  if (GameModel::Instance().BillCount() < price) {
    Screens().ShowToast("need_dollars");
    Screens().OpenMoreDollars("taskmoredollars", "task");
    return done(false);
  }
  // Set after the last early return, which would otherwise leave it on, and before the request,
  // whose callback may run at once and clear it.
  m_buying = true;
  const Network::Lottery::GoodsInfo goods{row->GoodsId(), row->GoodsType(), row->Describe(), "", ""};
  Cash().ConsumeToGot(price, std::stoi(ConfVar::currency_bill), goods,
                      [this, taskId, rewardName, done](bool ok) {
                        // Cleared before anything else, so that `done` may already start the next
                        // purchase.
                        m_buying = false;
                        if (!ok) {
                          Screens().ShowToast("redeem_failed");
                          return done(false);
                        }
                        TaskModel& m = TaskModel::Instance();
                        m.UpdateTaskState(taskId, true, false);
                        Pellora::Utils::Upload("task_dollar_finish", rewardName, std::to_string(taskId));
                        m.RefreshBadge();
                        done(true);
                      });
}

bool TaskControl::OpenBox() {
  TaskModel& model = TaskModel::Instance();
  const bool all = model.IsBoxCanOpen();
  // TaskBoxState is true while the chest is still closed, which is why opening it stores false.
  const bool closed = model.TaskBoxState();
  if (all && closed) {
    // Stored before the screen opens, so a second press finds the chest opened and draws nothing.
    // The goods are added later, when the screen passes the drawn row to the callback.
    model.SetTaskBoxState(false);
    Screens().OpenTaskBox(ConfVar::taskBoxGroup,
                          [](const LotteryGroupCfg& row) { TaskModel::Instance().AddGoodsByBox(row); });
    Pellora::Utils::Upload("coin_reward_claim", "alldone");
    model.RefreshBadge();
    return true;
  }
  // A chest opened earlier gets the success toast and a closed one with open tasks the fail toast.
  // With the chest opened but tasks unfinished, nothing is shown.
  if (all)
    Screens().ShowToast("box_reward_success");
  else if (closed)
    Screens().ShowToast("box_reward_fail");
  return false;
}

void TaskControl::SignIn(int day, std::function<void(bool)> done) {
  if (!done) done = [](bool) {};
  if (m_signing) return done(false);
  TaskModel& model = TaskModel::Instance();
  PlayerPrefsMgr& prefs = PlayerPrefsMgr::Instance();
  const int claimed = prefs.LastSignInIndex();
  // Days are taken strictly in order. With 3 days claimed only day 4 passes; pressing day 5 shows
  // the fail toast and day 2 the success toast. Day 4 also gets the fail toast while CheckSignIn
  // says no.
  if (!model.CheckSignIn() || day != claimed + 1) {
    Screens().ShowToast(day > claimed ? "sign_reward_fail" : "sign_reward_success");
    return done(false);
  }
  // A day without a table entry ends here without a toast, before the signing flag is set.
  const auto it = model.SignReward().find(day);
  if (it == model.SignReward().end()) return done(false);
  const SignRewardItem reward = it->second;
  // Taken at the press and not in the callback, so an answer that arrives after midnight still
  // records the day of the press.
  const int today = TaskModel::DateNumber(Common::GameCore::TimeMgr::Instance().NowTime());
  // Shared by both reward kinds. The day and index are stored first, because the notice and the
  // badge that follow should find the new state.
  const auto record = [day, today] {
    PlayerPrefsMgr& p = PlayerPrefsMgr::Instance();
    p.SetLastSignInDay(today);
    p.SetLastSignInIndex(day);
    Pellora::Utils::Upload("coin_reward_claim", "dailysign" + std::to_string(day));
    TaskModel::Instance().DataUpdate(ENotice::TodayTaskUpdate);
    TaskModel::Instance().RefreshBadge();
  };
  // Stays on until the reward animation reports back, or until the cash service refuses.
  m_signing = true;
  if (reward.goodsId == ConfVar::defaultBill) {
    Cash().CustomAdd(
        reward.count,
        [this, day, reward, record, done](bool ok) {
          if (!ok) {
            m_signing = false;
            Screens().ShowToast("redeem_failed");
            return done(false);
          }
          record();
          // The bill count grows only when the animation ends, although the day is already
          // recorded by then.
          Screens().FlyReward(day, reward.goodsId, reward.count, [this, reward, done] {
            GameModel& m = GameModel::Instance();
            m.SetBillCount(m.BillCount() + reward.count);
            m_signing = false;
            done(true);
          });
        },
        true);
    return;
  }
  // Anything that is not the bill goods id is paid as coins, whatever its own id. No service is
  // asked, so the day and the coins are set at once and the animation only releases the flag.
  record();
  GameModel& m = GameModel::Instance();
  m.SetCoinCount(m.CoinCount() + reward.count);
  Screens().FlyReward(day, reward.goodsId, reward.count, [this, done] {
    m_signing = false;
    done(true);
  });
}

void TaskControl::SignInNextDay(std::function<void(bool)> done) {
  if (!TaskModel::Instance().CheckSignIn()) {
    Screens().ShowToast("sign_reward_success");
    if (done) done(false);
    return;
  }
  // With 3 days claimed this asks for day 4, so the dialog need not know which day is due.
  SignIn(PlayerPrefsMgr::Instance().LastSignInIndex() + 1, std::move(done));
}

void TaskControl::OnTaskScreenClosed() {
  TaskModel::Instance().IssueBoxReward();
  TaskModel::Instance().RefreshBadge();
}

void TaskControl::OnDailyRewardClosed() {
  TaskModel::Instance().RefreshBadge();
}

CollectControl& CollectControl::Instance() {
  static CollectControl instance;
  return instance;
}

// Module 700 uses the key collect_layer7. An unknown key gives an empty name.
std::string CollectControl::ModuleName(int moduleId) {
  const auto* message = ConfigMgr::Instance().GetMessageCfg("collect_layer" + std::to_string(moduleId / 100));
  return message ? message->Message() : std::string();
}

CollectControl::Outcome CollectControl::Upgrade(int moduleId) {
  CollectManager& collections = CollectManager::Instance();
  GameModel& player = GameModel::Instance();
  const bool subscribed = player.GetSubscribeState() == SubscribeState::Subscribed;
  const CollectInfo* info = collections.GetCollectInfoByMid(moduleId);
  const auto* row = collections.CurrentRow(moduleId);
  const std::string name = ModuleName(moduleId);
  // The subscription stands in for the player's level, but not for the pieces or the level cap.
  if (info && row && collections.IsCanUpgrade(row->Condition()) &&
      (player.Level() >= row->OpenLv() || subscribed) && info->Level < CollectManager::kMaxLevel) {
    Outcome outcome = Outcome::SentToShop;
    if (info->Level < CollectManager::kFreeLevels || player.Vip() || subscribed) {
      // `info` points into the live map, so its level changes with SetCollectInfo; the new level
      // is worked out first. `row` still belongs to the old level, whose pieces are the price.
      const int level = info->Level + 1;
      GoodsManager& bag = GoodsManager::Instance();
      for (const auto& item : row->Condition()) bag.RemoveGoodsByBagList(item.goodsId, item.count);
      Screens().PlayStarEffect(moduleId, level);
      GameServices::Get().PlaySound(kCollectUpgradeSound);
      Pellora::Utils::Upload("tollex_collect_star", std::to_string(level), name);
      collections.SetCollectInfo(moduleId, level);
      // The pieces spent and the level they bought are written together.
      collections.SaveCollectInfos2Prefs();
      bag.SaveBagInfos2Prefs();
      outcome = Outcome::Upgraded;
    } else if (MenuControl::Instance().IsMenuOpen(MenuId::Shop, false)) {
      Screens().OpenShopAtVip();
    }
    Pellora::Utils::Upload("tollex_collect_click", "upgrade", name);
    return outcome;
  }
  // Marks the promotion as due if at least one module needs a higher player level, not only the
  // one pressed. The subscription is left to the check at closing.
  for (const auto& [mid, module] : collections.GetAllCollectInfo())
    if (const auto* current = collections.CurrentRow(mid); current && player.Level() < current->OpenLv())
      m_retentionDue = true;
  Screens().OpenCollectReward(moduleId);
  Pellora::Utils::Upload("tollex_collect_click", "reward", name);
  return Outcome::ShowedReward;
}

void CollectControl::OnCollectScreenClosed(bool byCloseButton) {
  CollectManager::Instance().RefreshBadge();
  const bool subscribed = GameModel::Instance().GetSubscribeState() == SubscribeState::Subscribed;
  // Any other way of closing keeps the mark for a later visit. The close button uses it up, even
  // for a subscriber who is shown nothing.
  if (byCloseButton && m_retentionDue && !subscribed) Screens().OpenPromotion("collectionretain");
  if (byCloseButton) m_retentionDue = false;
}

}  // namespace Game
