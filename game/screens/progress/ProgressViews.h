// The progress screens: the task screen, the daily reward dialog, the collection screen and its reward
// dialog, and the level-up dialog. What they show comes from `ProgressLooks`; what their buttons do from
// `TaskControl` and `CollectControl`.
#pragma once

#include <functional>
#include <string>

#include "common/gamecore/mvc/UIMgr.h"
#include "game/rules/progress/ProgressServices.h"

namespace Game::UI {

using Common::GameCore::MVC::Dialog;
using Common::GameCore::MVC::EViewType;
using Common::GameCore::MVC::TollexFullView;

class DailyTaskView : public TollexFullView {
 public:
  DailyTaskView() : TollexFullView({.path = "UI/DailyTaskView", .type = EViewType::Middle}) {}
  void Init() override;
  void OnShow() override;
  void OnClose() override;
  void UpdateData(int code) override;
  // Redraws everything from the models, as when just shown.
  void Refresh();

 private:
  void Tick(int generation);
  int m_listener = 0;
  int m_generation = 0;
};

class DailyRewardDialog : public Dialog {
 public:
  DailyRewardDialog() : Dialog({.path = "UI/DailyRewardDialog", .type = EViewType::Middle}) {}
  using Dialog::Open;
  void Open(std::function<void()> onClosed);
  void Init() override;
  void OnShow() override;
  void OnClose() override;
  void Refresh();

 private:
  std::function<void()> m_onClosed;
};

class CollectDialog : public TollexFullView {
 public:
  CollectDialog() : TollexFullView({.path = "UI/CollectDialog", .type = EViewType::Main}) {}
  void Init() override;
  void OnShow() override;
  void OnClose() override;
  void UpdateData(int code) override;
  void Refresh();
  // The star effect over the new star of an upgraded module; it fades by itself.
  void PlayStarEffect(int moduleId, int level);
  int StarEffects() const { return m_starEffects; }

 private:
  int m_collectListener = 0;
  int m_playerListener = 0;
  int m_starEffects = 0;
};

// The task chest's prize: drawn from its lottery group when shown, credited to the daily tasks when closed.
// The claim button closes it once the box has opened.
class BoxOpenDialog : public Dialog {
 public:
  // How long the box takes to open ("Effect_Box"), in seconds; the claim button waits for it.
  static constexpr float kOpenSeconds = 1.0f;
  BoxOpenDialog() : Dialog({.path = "UI/BoxOpenDialog", .type = EViewType::Middle, .order = 20}) {}
  using Dialog::Open;
  void Open(int group, std::function<void(const Pellora::Data::LotteryGroupCfg&)> credit);
  void Init() override;
  void OnShow() override;
  void OnClose() override;

 private:
  int m_group = 0;
  bool m_opened = false;
  const Pellora::Data::LotteryGroupCfg* m_reward = nullptr;
  std::function<void(const Pellora::Data::LotteryGroupCfg&)> m_credit;
};

class CollectRewardDialog : public Dialog {
 public:
  CollectRewardDialog() : Dialog({.path = "UI/CollectRewardDialog", .type = EViewType::SubDialog}) {}
  using Dialog::Open;
  void Open(int moduleId);
  void Init() override;
  void OnShow() override;

 private:
  int m_moduleId = 100;
};

class LeveUpDialog : public Dialog {
 public:
  LeveUpDialog() : Dialog({.path = "UI/LeveUpDialog", .type = EViewType::Dialog}) {}
  using Dialog::Open;
  // Opened again while showing, the earlier level's close step runs first, so no level goes unpaid; the new
  // level then holds off taps for a moment, so a tap meant for the old number does not close it unread.
  void Open(int level, std::function<void()> onClosed);
  void Init() override;
  void OnShow() override;
  void OnClose() override;
  static int TimesShown() { return s_shown; }

 private:
  static int s_shown;
  int m_level = 1;
  double m_shownAt = 0;
  double m_changedAt = -1e9;
  std::function<void()> m_onClosed;
};

// A prize box dialog's parts under "Panel": the prize's icon, count and name; then the chest ("Panel/box")
// bursts open, and `opened` runs once it has, after `seconds` at the least.
void ShowBoxPrize(const Common::GameCore::MVC::BaseView& view, int goodsId, int count);
void OpenPrizeBox(Common::GameCore::MVC::BaseView& view, float seconds, std::function<void()> opened);

// The task and collection menu entries open their screens; the progress rules reach these screens.
void RegisterProgressMenus();

// Opens a screen that must never cover one the player has to answer (the sign-in, a level-up, an offer):
// `open` runs once no full screen, dialog or ad other than the view named `self` is in front, at once when
// none is. `settle` waits a frame first, for a caller that opens more screens right after this call. Two
// waiting openings never open together: the first to open is in front of the other.
void OpenWhenNothingInFront(const std::string& self, std::function<void()> open, bool settle = false);

// The rules' level-up flow opens the level-up dialog; while one of the full screens (tasks, shop,
// collections, lucky wheel) is in front it opens once they are closed.
class ProgressViewServices : public ProgressServices {
 public:
  void OpenLevelUpDialog(int level, std::function<void()> onClose) override;
};

// The progress models as one JSON object, for drivers of real input to compare with what the screens
// show: level and experience, today's tasks, the collections with the pieces their next level needs.
std::string ProgressSnapshot();

}  // namespace Game::UI
