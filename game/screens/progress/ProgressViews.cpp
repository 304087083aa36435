/*
 * Turns the state of the progress rules into screens and the player's taps back into calls on
 * those rules. A tap goes to `TaskControl` or `CollectControl`, which change the models, and the
 * screen then redraws itself from a look structure computed afresh. The two full views also listen
 * to the models while they are open, from OnShow to OnClose. Some dialogs carry a callback from
 * Open to OnClose, so closing is the step that pays or moves the flow on. Screens that come up by
 * themselves go through OpenWhenNothingInFront, which polls once a frame until the way is clear.
 */
#include "game/screens/progress/ProgressViews.h"

#include <nlohmann/json.hpp>

#include "common/gamecore/NoticeCenter.h"
#include "common/gamecore/config/ConfigMgr.h"
#include "common/gamecore/mvc/Views.h"
#include "common/ui/Widgets.h"
#include "engine/core/Engine.h"
#include "engine/core/Scene.h"
#include "engine/core/Tween.h"
#include "game/platform/MenuControl.h"
#include "game/playfield/GameManager.h"
#include "game/playfield/Jackpot.h"
#include "game/rules/GameModel.h"
#include "game/rules/GameServices.h"
#include "game/rules/GoodsManager.h"
#include "game/rules/progress/CollectManager.h"
#include "game/rules/progress/ProgressControl.h"
#include "game/rules/progress/ProgressLooks.h"
#include "game/rules/progress/TaskModel.h"
#include "game/screens/progress/WinningsFlight.h"
#include "game/store/PlayerPrefsMgr.h"

namespace Game::UI {

using Common::GameCore::ConfigMgr;
using Common::GameCore::MVC::BaseView;
using Common::GameCore::MVC::UIButton;
using Common::GameCore::MVC::UIMgr;

namespace {
// The id passed to PlaySound each time the level-up dialog is shown.
constexpr int kLevelUpSound = 20;

// An empty sprite name leaves the image as it was. A null `from` goes with a path that starts at
// "Panel".
void SetIcon(const BaseView& view, engine::GameObject* from, std::string_view path, const std::string& atlas,
             const std::string& sprite) {
  auto* image = view.Find<engine::ui::Image>(from, path, true);
  if (image && !sprite.empty()) image->SetSprite("UI/Atlas/" + atlas, sprite);
}

// The seven day boxes under "Days", shared by the task screen and the daily reward dialog.
void ShowDays(const BaseView& view, engine::GameObject* days) {
  // The box is found by the day number in the look, not by its position in the list, and a day
  // without a box in the layout is skipped.
  for (const SignBoxLook& d : ProgressLooks::SignBoxes()) {
    engine::GameObject* box = view.Find(days, "Day" + std::to_string(d.day), false);
    if (!box) continue;
    view.SetText(box, "lb_day", BaseView::Message("daily_name") + " " + std::to_string(d.day));
    view.SetText(box, "lb_count", "X" + std::to_string(d.count));
    // Goods 2001 gets the bill sprite and any other id the coin one, so a third kind of prize
    // needs its own case here.
    SetIcon(view, box, "icon", "Goods", d.goodsId == 2001 ? "bill" : "coin");
    view.SetShown(box, "claimed", d.claimed);
    view.SetShown(box, "next", d.next);
  }
}

}  // namespace

// Wires the buttons once. The handlers keep a row index or a day number and ask the rules at the
// time of the tap.
void DailyTaskView::Init() {
  // A tap during a sign-in is dropped, not kept for later, so the player has to tap again.
  OnClick("Panel/btn_close", [this] {
    // Coins or bills still flying in.
    if (!TaskControl::Instance().IsSigning()) Close();
  });
  for (int i = 0; i < 3; ++i) {
    const std::string row = "Panel/Tasks/Task" + std::to_string(i);
    OnClick(row + "/btn_bill", [this, i] {
      // The list is read again at the tap, because the daily reset can replace the tasks while the
      // screen stays open. A row index past its end does nothing.
      const auto& tasks = TaskModel::Instance().GetTodayTask();
      if (i < static_cast<int>(tasks.size()))
        TaskControl::Instance().BuyTask(tasks[i].TaskId, [this](bool) { Refresh(); });
    });
    // Claiming redraws straight away, while buying redraws from its callback, whatever result that
    // reports.
    OnClick(row + "/btn_claim", [this, i] {
      const auto& tasks = TaskModel::Instance().GetTodayTask();
      if (i < static_cast<int>(tasks.size())) TaskControl::Instance().ClaimTask(tasks[i].TaskId);
      Refresh();
    });
  }
  OnClick("Panel/Chest/btn_chest", [this] {
    TaskControl::Instance().OpenBox();
    Refresh();
  });
  // Days count from 1, unlike the task rows. No check is made here whether day `k` can be claimed;
  // that is left to SignIn.
  for (int k = 1; k <= TaskModel::kSignDays; ++k)
    OnClick("Panel/Days/Day" + std::to_string(k),
            [this, k] { TaskControl::Instance().SignIn(k, [this](bool) { Refresh(); }); });
  SetText("Panel/Chest/lb_title", Message("task_tips"));
  SetText("Panel/lb_sign", Message("sign_tips"));
}

// A handle of 0 means that no listener is registered, so being shown twice without a close in
// between does not register a second one.
void DailyTaskView::OnShow() {
  if (!m_listener)
    m_listener = TaskModel::Instance().RegisterDataUpdate([this](int code) { UpdateData(code); });
  Refresh();
  // Each showing gets its own number. The first one raises it from 0 to 1 and its tick carries 1;
  // closing makes it 2, so a tick still pending returns without scheduling another. Without this,
  // closing and reopening within a second would leave two countdowns running side by side.
  const int generation = ++m_generation;
  WaitForRealSeconds(1, [this, generation] { Tick(generation); });
}

// One step of the countdown: it redraws and schedules the next step with the same number, so the
// chain runs until OnClose or a new OnShow raises m_generation.
void DailyTaskView::Tick(int generation) {
  // A countdown of an earlier showing stops.
  if (generation != m_generation) return;
  Refresh();
  WaitForRealSeconds(1, [this, generation] { Tick(generation); });
}

// Changes announced by other codes still appear, because the countdown redraws the whole screen
// about once a second.
void DailyTaskView::UpdateData(int code) {
  if (code == ENotice::TodayTaskUpdate) Refresh();
}

// Takes one look for the current time and draws everything from it, so the rows, the chest and the
// countdown agree with each other.
void DailyTaskView::Refresh() {
  const TaskScreenLook look = ProgressLooks::TaskScreen(Common::GameCore::TimeMgr::Instance().NowTime());
  for (int i = 0; i < 3; ++i) {
    engine::GameObject* row = Find(nullptr, "Panel/Tasks/Task" + std::to_string(i), false);
    if (!row) continue;
    // The layout has three fixed rows. With two tasks, rows 0 and 1 are filled and row 2 is
    // hidden.
    const bool has = i < static_cast<int>(look.rows.size());
    row->SetActive(has);
    if (!has) continue;
    const TaskRowLook& r = look.rows[static_cast<std::size_t>(i)];
    SetText(row, "lb_text", r.text);
    SetText(row, "lb_progress", r.progress);
    if (auto* slider = Find<engine::ui::Slider>(row, "slider", false)) slider->SetValue(r.fill, false);
    SetIcon(*this, row, "icon", "Goods", r.rewardIcon);
    SetText(row, "btn_bill/lb_price", std::to_string(r.price));
    SetText(row, "btn_claim/lb_claim", Message("task_btn_clam"));
    // The three marks compare the same value, so at most one of them shows in a row.
    SetShown(row, "btn_bill", r.button == TaskRowLook::Button::Bill);
    SetShown(row, "btn_claim", r.button == TaskRowLook::Button::Claim);
    SetShown(row, "done", r.button == TaskRowLook::Button::Done);
  }
  // Marks light from the left: with two finished tasks, mark0 and mark1 show and mark2 does not.
  for (int i = 0; i < 3; ++i) SetShown("Panel/Chest/mark" + std::to_string(i), i < look.finishedMarks);
  SetShown("Panel/Chest/btn_chest/light", look.chestLight);
  SetShown("Panel/Chest/btn_chest/open", look.chestOpened);
  if (auto* animator = Find<engine::ui::Animator>(nullptr, "Panel/Chest/btn_chest", true))
    animator->SetBool("finish", look.chestFinish);
  ShowDays(*this, Find(nullptr, "Panel/Days", false));
  SetText("Panel/lb_countdown", look.countdown);
}

// Raising the number ends the countdown, and zeroing the handle lets the next OnShow register
// again. The rules hear of the closing here, which matters for a claimed coin shower that waits
// until the screen is gone.
void DailyTaskView::OnClose() {
  ++m_generation;
  if (m_listener) TaskModel::Instance().UnRegisterDataUpdate(m_listener);
  m_listener = 0;
  TaskControl::Instance().OnTaskScreenClosed();
  TollexFullView::OnClose();
}

// The callback is stored before the dialog opens. The plain Open() brought in from Dialog sets
// none, and OnClose then has nothing to run.
void DailyRewardDialog::Open(std::function<void()> onClosed) {
  m_onClosed = std::move(onClosed);
  Dialog::Open();
}

void DailyRewardDialog::Init() {
  // The day's prize flies from its tile to the counters as the dialog goes.
  const auto closeWhenLanded = [this](const WinningsFlight& flight, int day) {
    // The flight object is made at the tap, before the sign-in runs, and copied into this
    // callback. A failed sign-in leaves the dialog open. Land comes before Close because it is
    // handed a tile of this dialog.
    return [this, flight, day](bool ok) {
      if (!ok) return;
      flight.Land(Find(nullptr, "Panel/Days/Day" + std::to_string(day), false));
      Close();
    };
  };
  OnClick("Panel/btn_claim", [closeWhenLanded] {
    // The index is read before the sign-in raises it. With day 1 claimed it gives 1 + 1 = 2, the
    // tile being claimed now.
    TaskControl::Instance().SignInNextDay(
        closeWhenLanded(WinningsFlight(), PlayerPrefsMgr::Instance().LastSignInIndex() + 1));
  });
  for (int k = 1; k <= TaskModel::kSignDays; ++k)
    OnClick("Panel/Days/Day" + std::to_string(k), [k, closeWhenLanded] {
      TaskControl::Instance().SignIn(k, closeWhenLanded(WinningsFlight(), k));
    });
  SetText("Panel/btn_claim/lb_claim", Message("daily_reward_claim"));
  SetText("Panel/lb_tip", Message("daily_reward_tips"));
}

void DailyRewardDialog::OnShow() {
  Refresh();
}

void DailyRewardDialog::Refresh() {
  ShowDays(*this, Find(nullptr, "Panel/Days", false));
}

// The callback is moved to a local first, so it runs once for an opening. A moved-from
// std::function has an unspecified value, hence the explicit null afterwards.
void DailyRewardDialog::OnClose() {
  TaskControl::Instance().OnDailyRewardClosed();
  if (auto done = std::move(m_onClosed)) done();
  m_onClosed = nullptr;
}

void CollectDialog::Init() {
  OnClick("Panel/btn_close", [this] {
    // Reported by the button and not by OnClose, so a close by another way does not make this
    // call.
    CollectControl::Instance().OnCollectScreenClosed(true);
    Close();
  });
  engine::GameObject* content = Find(nullptr, "Panel/Content", false);
  auto item =
      Common::GameCore::ResMgr::Instance().LoadUI(std::string(UIMgr::kTemplateRoot) + "UI/CollectItem");
  // Without the content node or the row template no rows are made, but the close button above is
  // already wired.
  if (!content || !item) return;
  // Ten rows, for modules 100 to 1000. Row i sits at 510 - 113 * i, so the first is at 510 and the
  // last at 510 - 1017 = -507. The name "Item" plus the module id is how Refresh and
  // PlayStarEffect find a row again.
  for (int m = 100, i = 0; m <= 1000; m += 100, ++i) {
    engine::GameObject* row = item.Instantiate(&content->transform());
    if (!row) continue;
    row->SetName("Item" + std::to_string(m));
    engine::ui::GetRect(*row).SetAnchoredPosition({0, 510 - 113 * i});
    OnClick(row, "btn_upgrade", [this, m] {
      CollectControl::Instance().Upgrade(m);
      Refresh();
    });
  }
}

void CollectDialog::OnShow() {
  // One handler serves both models, so a notice counts whichever of them sends it.
  const auto listen = [this](int code) { UpdateData(code); };
  if (!m_collectListener) m_collectListener = CollectManager::Instance().RegisterDataUpdate(listen);
  if (!m_playerListener) m_playerListener = GameModel::Instance().RegisterDataUpdate(listen);
  Refresh();
}

void CollectDialog::UpdateData(int code) {
  if (code == ENotice::CollectItem || code == ENotice::BuyVip || code == ENotice::CollectUpgrade) Refresh();
}

// Fills rows that already exist and are used again at each redraw, so every part is either set or
// hidden, and nothing stays from the state before.
void CollectDialog::Refresh() {
  for (const CollectRowLook& r : ProgressLooks::CollectScreen()) {
    engine::GameObject* row = Find(nullptr, "Panel/Content/Item" + std::to_string(r.moduleId), false);
    if (!row) continue;
    SetText(row, "lb_name", r.name + r.subtitle);
    for (int i = 0; i < 10; ++i) SetShown(row, "Stars/star" + std::to_string(i), i < r.stars);
    // A module with one piece shows piece0 and hides piece1 and piece2; their icon and text are
    // then left alone.
    for (int i = 0; i < 3; ++i) {
      const std::string piece = "Pieces/piece" + std::to_string(i);
      const bool has = i < static_cast<int>(r.pieces.size());
      SetShown(row, piece, has);
      if (!has) continue;
      SetIcon(*this, row, piece + "/icon", "Goods", r.pieces[static_cast<std::size_t>(i)].icon);
      SetText(row, piece + "/lb_num", r.pieces[static_cast<std::size_t>(i)].text);
    }
    // The empty text clears the line for a module that is not at its highest level.
    SetText(row, "lb_state", r.maxed ? r.maxText : "");
    SetShown(row, "lock", r.locked);
    SetText(row, "btn_upgrade/lb_button", r.buttonText);
    SetIcon(*this, row, "btn_upgrade", "Common", r.buttonSprite);
  }
}

// Levels count from 1 and stars from 0: level 4 plays over star3. The clamp keeps the index in
// range, so level 0 gives star0 and level 12 gives star9.
void CollectDialog::PlayStarEffect(int moduleId, int level) {
  engine::GameObject* star = Find(nullptr,
                                  "Panel/Content/Item" + std::to_string(moduleId) + "/Stars/star" +
                                      std::to_string(std::clamp(level, 1, 10) - 1),
                                  false);
  if (!star) return;
  engine::GameObject* effect =
      engine::Templates::Instantiate("ui/UI/Effect/Effect_Reward_star", &star->transform());
  if (!effect) return;
  // Counted only once the effect really exists, so a missing star or template leaves the number as
  // it was.
  ++m_starEffects;
  // The effect goes in as a parameter and not as a capture. A coroutine copies its parameters into
  // its own frame, while captures would live in the lambda object, which is gone after this
  // statement.
  StartRoutine([](engine::GameObject* shine) -> engine::Routine {
    co_await engine::WaitSeconds(0.6f);
    engine::Object::Destroy(*shine);
  }(effect));
}

void CollectDialog::OnClose() {
  if (m_collectListener) CollectManager::Instance().UnRegisterDataUpdate(m_collectListener);
  if (m_playerListener) GameModel::Instance().UnRegisterDataUpdate(m_playerListener);
  m_collectListener = m_playerListener = 0;
  CollectManager::Instance().RefreshBadge();
  TollexFullView::OnClose();
}

// The module is stored before the dialog opens, because OnShow reads it.
void CollectRewardDialog::Open(int moduleId) {
  m_moduleId = moduleId;
  Dialog::Open();
}

void CollectRewardDialog::Init() {
  OnClick("Panel/btn_close", [this] { Close(); });
}

void CollectRewardDialog::OnShow() {
  const CollectRewardLook look = ProgressLooks::CollectReward(m_moduleId);
  SetText("Panel/lb_name", look.name);
  SetText("Panel/lb_tip", look.tip);
  SetIcon(*this, nullptr, "Panel/icon", "Goods", look.pieceIcon);
}

int LeveUpDialog::s_shown = 0;

// The earlier close step is taken out first and the new one stored after Dialog::Open. In between
// m_onClosed is empty, so an OnClose in that time could neither run the earlier step twice nor use
// up the new one. The earlier step runs last, when the dialog already holds the new level.
void LeveUpDialog::Open(int level, std::function<void()> onClosed) {
  auto earlier = std::move(m_onClosed);
  m_onClosed = nullptr;
  // Has to come before m_level is overwritten, as it compares the two. The time is set only when a
  // showing dialog changes its number; a fresh opening leaves it alone, so the continue button
  // answers at once.
  if (UIMgr::GetState<LeveUpDialog>() == Common::GameCore::MVC::EViewState::Open && level != m_level)
    m_changedAt = engine::Time::RealTime();
  m_level = level;
  // Counts openings with a level, a change of level in a showing dialog included.
  ++s_shown;
  Dialog::Open();
  m_onClosed = std::move(onClosed);
  if (earlier) earlier();
}

void LeveUpDialog::Init() {
  OnClick("Panel/btn_continue", [this] {
    // The start value of -1e9 makes this hold until a level first changes on screen.
    if (engine::Time::RealTime() - m_changedAt >= 0.4) Close();
  });
  // Elsewhere on the panel only after the first second, so a tap meant for the table does not close it.
  OnClick("Panel", [this] {
    if (engine::Time::RealTime() - m_shownAt >= 1.0) Close();
  });
  SetText("Panel/btn_continue/lb_continue", Message("lvUp_cointinue"));
}

void LeveUpDialog::OnShow() {
  m_shownAt = engine::Time::RealTime();
  const LevelUpLook look = ProgressLooks::LevelUp(m_level);
  SetText("Panel/lb_level", ConfigMgr::Instance().GetMessageFormat("lvUp_title", std::to_string(look.level)));
  SetShown("Panel/Grid", look.gridVisible);
  // Eight slots at most. A look with three items fills item0 to item2 and hides the other five.
  for (int i = 0; i < 8; ++i) {
    const std::string item = "Panel/Grid/item" + std::to_string(i);
    const bool has = i < static_cast<int>(look.grid.size());
    SetShown(item, has);
    if (!has) continue;
    const LevelUpLook::Item& g = look.grid[static_cast<std::size_t>(i)];
    SetIcon(*this, nullptr, item + "/icon", g.atlas, g.icon);
    SetText(item + "/lb_count", g.count);
    SetText(item + "/lb_name", g.name);
  }
  GameServices::Get().PlaySound(kLevelUpSound);
}

// Runs the close step of the level on show, whichever tap closed the dialog.
void LeveUpDialog::OnClose() {
  if (auto done = std::move(m_onClosed)) done();
  m_onClosed = nullptr;
}

namespace {
// Tells whether the player is busy with something that a screen coming up by itself must not
// cover. Views of types outside the list below do not count.
bool SomethingInFront(const std::string& self) {
  using Common::GameCore::MVC::EViewType;
  UIMgr* ui = UIMgr::Instance();
  if (!ui) return false;
  // The jackpot stage is short and timed: what comes up by itself waits until it is over, its opening
  // banner and door and its closing ones included.
  if (GameModel::Instance().IsInJacketScene()) return true;
  if (GameManager* manager = GameManager::Instance(); manager && manager->JackpotSeq().Busy()) return true;
  for (const auto& [name, view] : ui->AllViewDict()) {
    const EViewType type = view->ViewType();
    const bool inFront = type == EViewType::Main || type == EViewType::SubDialog ||
                         type == EViewType::Middle || type == EViewType::Dialog ||
                         type == EViewType::Transition;
    // The view named `self` is left out so that a second level-up can take over the dialog of the
    // first instead of waiting for it to close.
    if (inFront && name != self && UIMgr::GetState(name) == Common::GameCore::MVC::EViewState::Open)
      return true;
  }
  return false;
}
}  // namespace

// With no UI manager `open` runs at once, even when `settle` is set, since there is nothing to run
// the waiting routine on.
void OpenWhenNothingInFront(const std::string& self, std::function<void()> open, bool settle) {
  UIMgr* ui = UIMgr::Instance();
  if (!ui || (!settle && !SomethingInFront(self))) return open();
  // `self` is a reference to the caller's string, which may be gone while the routine waits, so
  // the routine takes its own copies of everything.
  ui->StartRoutine([](std::string self, std::function<void()> then, bool settle) -> engine::Routine {
    if (settle) co_await engine::EndOfFrame();
    while (SomethingInFront(self)) co_await engine::EndOfFrame();
    // There is no wait between the last check and this call, so the screen opens in the very state
    // the check saw. A second waiting routine checks after that and finds this screen in front.
    then();
  }(self, std::move(open), settle));
}

void ProgressViewServices::OpenLevelUpDialog(int level, std::function<void()> onClose) {
  // The name given here must be the dialog's own view name, or a showing level-up would hold back
  // the next one.
  OpenWhenNothingInFront("LeveUpDialog", [level, onClose = std::move(onClose)] {
    UIMgr::GetView<LeveUpDialog>()->Open(level, onClose);
  });
}

// The ordered JSON type keeps the keys in the order they are written here. Where a table has no
// row for an id, the field stays and holds 0.
std::string ProgressSnapshot() {
  nlohmann::ordered_json j;
  GameModel& player = GameModel::Instance();
  j["level"] = player.Level();
  j["exp"] = player.Exp();
  j["coins"] = player.CoinCount();
  j["bills"] = player.BillCount();
  j["sign_in"] = {{"claimed", PlayerPrefsMgr::Instance().LastSignInIndex()},
                  {"open", TaskModel::Instance().CheckSignIn()}};
  j["tasks"] = nlohmann::ordered_json::array();
  for (const TaskData& task : TaskModel::Instance().GetTodayTask()) {
    const auto* row = TaskModel::TaskRow(task.TaskId);
    const auto* reward = TaskModel::RewardRow(task.Reward);
    j["tasks"].push_back({{"id", task.TaskId},
                          {"text", TaskModel::TaskText(task.TaskId)},
                          {"progress", task.Progress},
                          {"target", row ? row->Condition() : 0},
                          {"finish", task.Finish},
                          {"get", task.Get},
                          {"reward", reward ? reward->GoodsId() : 0}});
  }
  j["collections"] = nlohmann::ordered_json::array();
  CollectManager& collections = CollectManager::Instance();
  for (const auto& [moduleId, info] : collections.GetAllCollectInfo()) {
    nlohmann::ordered_json pieces = nlohmann::ordered_json::array();
    const auto* row = collections.CurrentRow(moduleId);
    // A module without a current row gets an empty list of pieces, and an opening level of 0
    // below.
    if (row)
      for (const auto& need : row->Condition())
        pieces.push_back({{"goods", need.goodsId},
                          {"held", GoodsManager::Instance().GetGoodsNumByGoodsId(need.goodsId)},
                          {"need", need.count}});
    j["collections"].push_back({{"module", moduleId},
                                {"level", info.Level},
                                {"open_level", row ? row->OpenLv() : 0},
                                {"pieces", pieces}});
  }
  j["upgradable"] = collections.GetUpgradeNum();
  j["task_badge"] = TaskModel::Instance().GetTaskRedNum();
  return j.dump();
}

// The views are fetched when an entry is chosen, not at registration.
void RegisterProgressMenus() {
  MenuControl::Instance().RegisterMenuFunc(MenuId::Tasks, [] { UIMgr::GetView<DailyTaskView>()->Open(); });
  MenuControl::Instance().RegisterMenuFunc(MenuId::Collections,
                                           [] { UIMgr::GetView<CollectDialog>()->Open(); });
}

void BoxOpenDialog::Open(int group, std::function<void(const Pellora::Data::LotteryGroupCfg&)> credit) {
  m_group = group;
  m_credit = std::move(credit);
  Dialog::Open();
}

void BoxOpenDialog::Init() {
  SetText("Panel/btn_claim/Text", Message("box_btn_clam"));
  OnClick("Panel/btn_claim", [this] {
    if (m_opened) Close();
  });
}

// Draws the prize anew for each showing and keeps it until OnClose. The prize is filled in before
// the box starts to open, as that step shrinks its parts. When nothing is drawn the box still
// opens, so the claim button can close the dialog.
void BoxOpenDialog::OnShow() {
  m_opened = false;
  m_reward = DrawTaskBox(m_group);
  if (m_reward)
    ShowBoxPrize(*this, GoodsManager::Instance().GetIdWithVirtual(m_reward->GoodsId()), m_reward->GoodsNum());
  OpenPrizeBox(*this, kOpenSeconds, [this] { m_opened = true; });
}

// For an id without a goods row the icon stays as it was, the name is emptied and the count is
// still shown.
void ShowBoxPrize(const BaseView& view, int goodsId, int count) {
  const auto* goods = ConfigMgr::Instance().GetConfig<Pellora::Data::GoodsCfg>(goodsId);
  if (auto* icon = view.Find<engine::ui::Image>(nullptr, "Panel/goodsIcon", false);
      icon && goods && !goods->Icon().empty())
    icon->SetSprite("UI/Atlas/Goods", goods->Icon());
  view.SetText("Panel/goodsNum", "X" + std::to_string(count));
  view.SetText("Panel/goodsName", goods ? BaseView::Message(goods->Name()) : std::string());
}

void OpenPrizeBox(BaseView& view, float seconds, std::function<void()> opened) {
  // The chest shakes, bursts open in a flash of rays, the prize pops out of it, and the buttons answer
  // once it has.
  engine::ui::Animator* effect = nullptr;
  if (engine::GameObject* box = view.Find(nullptr, "Panel/box", false)) {
    // The still picture is made transparent, not deactivated, because the effect is played on the
    // same transform.
    if (auto* picture = box->GetComponent<engine::ui::Image>()) picture->SetAlpha(0);
    effect = Common::UI::AnimHelper::PlayEffect("ui/UI/Effect/Effect_Box", box->transform(), "Effect_Box");
  }
  std::vector<engine::Transform*> prize;
  for (const char* part : {"Panel/goodsIcon", "Panel/goodsNum", "Panel/goodsName"})
    if (engine::GameObject* shown = view.Find(nullptr, part, false)) {
      // The parts stay active at zero size until the routine scales them up.
      shown->transform().SetLocalScale(glm::vec3(0.0f));
      prize.push_back(&shown->transform());
    }
  view.StartRoutine([](float seconds, engine::ui::Animator* effect, std::vector<engine::Transform*> prize,
                       std::function<void()> opened) -> engine::Routine {
    co_await engine::WaitSeconds(seconds);
    // `seconds` is the least wait; a longer animation extends it until the animator leaves the
    // state. With no effect the condition is false at once and the fixed wait alone counts.
    co_await engine::WaitWhile([effect] { return effect && effect->IsInState("Effect_Box"); });
    for (engine::Transform* part : prize)
      engine::tween::Scale(*part, glm::vec3(1.0f), 0.35f).SetEase(engine::Ease::OutBack);
    // Runs in the same step that starts the 0.35 second pop, not at its end.
    opened();
  }(seconds, effect, std::move(prize), std::move(opened)));
}

// The prize is credited on closing, and only if one was drawn. Clearing both members means that a
// second close without a new opening credits nothing.
void BoxOpenDialog::OnClose() {
  if (m_reward && m_credit) m_credit(*m_reward);
  m_reward = nullptr;
  m_credit = nullptr;
}

}  // namespace Game::UI
