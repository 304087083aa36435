// The shop's screens and dialogs over the play, one source file each group: ShopViews.cpp `ShopScreens`
// (the subscription screens these open) and `ExchangeDialog` (table props bought with cash, and free cash
// for a video); ShopView.cpp the full-screen shop and the desktop shell's purchase sheet; MoreCoinViews.cpp
// more coins, welcome back, the regeneration rule and the prize box; SubscribeViews.cpp the subscription
// offer, `PromotionDialog` and `SubRewardDialog`; SettingViews.cpp the small dialogs of settings, rating,
// feedback, help and network retry.
#pragma once

#include "common/ui/Flights.h"

#include <functional>
#include <optional>
#include <string>

#include "common/gamecore/config/ConfigMgr.h"
#include "common/gamecore/mvc/UIMgr.h"
#include "engine/core/Promise.h"
#include "game/data/GameCfg.h"
#include "game/rules/GameData.h"
#include "game/screens/progress/ProgressViews.h"

namespace Game::UI {

using Common::GameCore::MVC::EViewType;

// A dialog's panel keeps its own size on every layer (views of the Middle layer fit their first child to
// the safe area).
class ShopDialog : public Common::GameCore::MVC::Dialog {
 public:
  // How long a flight to the counter takes until its last icon has landed, in seconds.
  static constexpr float kFlySeconds = Common::UI::Flights::kTravel + Common::UI::Flights::kSpread;
  explicit ShopDialog(Common::GameCore::MVC::ViewInfo info) : Dialog(KeepSize(std::move(info))) {}

 private:
  static Common::GameCore::MVC::ViewInfo KeepSize(Common::GameCore::MVC::ViewInfo info) {
    info.fitSafeArea = false;
    return info;
  }
};

// The subscription screens the shop's views open (the more-dollars dialog, the promotion and the shop at
// its VIP item go through the rules' services). The default opens ours; tests record instead.
class ShopScreens {
 public:
  virtual ~ShopScreens() = default;
  static ShopScreens& Get();
  // Null restores the default.
  static void Set(ShopScreens* screens);
  // The subscription offer screen, without promises.
  virtual void OpenSubscribeOffer(bool hasTry, const std::string& entrance);
  // The subscription offered from a dialog's banner (place: analytics); done when it has ended.
  virtual void RegisterFromBanner(const std::string& place, std::function<void()> done);
};

// The weekly pass on its free trial (place: analytics); `subscribed` runs once the store has granted it.
void SubscribeFreeTrial(const std::string& place, std::function<void()> subscribed);

class ExchangeDialog : public ShopDialog {
 public:
  static constexpr int kSlots = 5;
  ExchangeDialog() : ShopDialog({.path = "UI/ExchangeDialog", .type = EViewType::SubDialog}) {}
  void Init() override;
  // The close button: ignored while cash flies in.
  void OnCloseClick();
  bool IsCollectAniming() const { return isCollectAniming; }

 private:
  void Buy(int key);
  void FreeCash();
  bool isCollectAniming = false;
  bool m_buying = false;
};

using Common::GameCore::MVC::TollexFullView;

// The full-screen shop: starter pack, subscription, coin packs, cash packs, free rewards and the VIP pack in
// one scroll view.
class ShopView : public TollexFullView {
 public:
  static constexpr int kPacks = 3;  // coin and cash packs shown
  ShopView() : TollexFullView({.path = "shop/ShopView", .type = EViewType::Middle, .needUpdate = true}) {}
  void Init() override;
  void OnShow() override;
  void OnClose() override;
  void UpdateData(int code) override;
  void Update() override;
  // The next showing starts at the bottom (the VIP pack).
  void MoveToVip();
  float ScrollRate() const { return scrollRate; }
  // The back button: close, then the promotion once per game entry for a non-subscriber.
  void OnBack() override;

 private:
  void Buy(const Pellora::Data::ShopCfg& row, std::function<void()> then = {});
  void ApplyScroll();
  void RefreshCounters();
  void RefreshVip();
  void RefreshSub();
  void StartPackTick(int seconds);
  void RemoveStartPack();
  void OnSubscribeClick();
  float scrollRate = 1;
  int m_listener = 0;
  engine::RoutineId startTimer = 0;
  Common::UI::RollingCounter m_coins{&Common::GameCore::FormatN0},
      m_bills{&Common::GameCore::FormatN0};  // count up while winnings fly in
};

// Out of coins or out of cash: a video, the coin pack for cash, the shop.
class MoreCoinDialog : public ShopDialog {
 public:
  enum class CoinType { Coin = 0, Doll = 1 };
  MoreCoinDialog() : ShopDialog({.path = "shop/MoreCoinDialog", .type = EViewType::Middle, .order = 20}) {}
  using ShopDialog::Open;
  void Open(CoinType type, const std::string& entrance, const std::string& tab);
  void Init() override;
  // While shown, the countdown follows the playfield's regeneration clock.
  void OnShow() override;
  void OnClose() override;
  // The regeneration countdown (coins only), in seconds.
  void UpdateNextTime(int seconds);
  bool IsCollectAniming() const { return isCollectAniming; }

 private:
  int m_listener = 0;
  std::string Place() const;
  void Fly(bool coins);
  void OpenShop();
  CoinType coinType = CoinType::Coin;
  std::string entrance, operation, tab;
  bool isCollectAniming = false;
};

// Welcome back: the coins regenerated while the player was away.
class RestartDialog : public ShopDialog {
 public:
  RestartDialog() : ShopDialog({.path = "shop/RestartDialog", .type = EViewType::Middle, .order = 20}) {}
  void Init() override;
  void OnShow() override;
  void OnClose() override;
  // Written at once when built, else remembered for when it is.
  void SetCoinNum(int num);
  using ShopDialog::Open;
  // Opens with the coins regained; onClosed runs once it has closed.
  void Open(int coins, std::function<void()> onClosed);

 private:
  int coinNum = 1;
  bool m_built = false;
  std::function<void()> m_onClosed;
};

// How coins regenerate, online and offline.
class RecoverRuleDialog : public ShopDialog {
 public:
  RecoverRuleDialog()
      : ShopDialog({.path = "shop/RecoverRuleDialog", .type = EViewType::Middle, .order = 30}) {}
  void Init() override;
  void OnShow() override;
};

// A prize box won on the table: shown after it opens, doubled by a video or for cash, dropped when closed.
class BoxDoubleDialog : public ShopDialog {
 public:
  // How long the box takes to open, in seconds; the buttons wait for it.
  static constexpr float kOpenSeconds = 1.0f;
  BoxDoubleDialog() : ShopDialog({.path = "shop/BoxDoubleDialog", .type = EViewType::SubDialog}) {}
  void Init() override;
  void OnShow() override;
  void OnClose() override;
  bool Opened() const { return m_opened; }

 private:
  bool toDouble = false;
  bool m_opened = false;
  bool m_paying = false;
  std::optional<LotteryRow> reward;
};

// The subscription offer: the weekly pass in its trial or price form.
class ArdSubscribeView : public TollexFullView {
 public:
  ArdSubscribeView()
      : TollexFullView({.path = "shop/ArdSubscribeView", .type = EViewType::Middle, .order = 10}) {}
  using TollexFullView::Open;
  // promise: resolved when the player leaves without subscribing (or handed to the reward dialog);
  // closePromise: whenever the screen closes.
  void Open(engine::Promise<> promise, const std::string& entrance, bool hasTry,
            engine::Promise<> closePromise);
  void OpenView(bool hasTry, const std::string& entrance) { Open({}, entrance, hasTry, {}); }
  void Init() override;
  void OnShow() override;
  void OnClose() override;

 private:
  engine::Promise<> m_promise, m_closePromise;
  bool m_isTry = false;
  std::string m_entrance;
};

// Shown when the offer is declined by a buyer who never subscribed: one more chance at the free trial.
class SubscribeDelayDialog : public ShopDialog {
 public:
  SubscribeDelayDialog()
      : ShopDialog({.path = "shop/SubscribeDelayDialog", .type = EViewType::Middle, .order = 20}) {}
  using ShopDialog::Open;
  void Open(engine::Promise<> promise);
  void Init() override;
  void OnShow() override;

 private:
  engine::Promise<> m_promise;
};

class PromotionDialog : public ShopDialog {
 public:
  PromotionDialog() : ShopDialog({.path = "shop/PromotionDialog", .type = EViewType::Middle, .order = 20}) {}
  using ShopDialog::Open;
  void Open(const std::string& entrance);
  void Init() override;
  void OnShow() override;
  const std::string& Entrance() const { return entrance; }

 private:
  std::string entrance;
};

// The subscriber's daily reward; both buttons claim it (once a day) and close.
class SubRewardDialog : public ShopDialog {
 public:
  SubRewardDialog() : ShopDialog({.path = "shop/SubRewardDialog", .type = EViewType::Middle}) {}
  using ShopDialog::Open;
  void Open(std::function<void()> onClosed);
  void Open(engine::Promise<> promise) {
    Open([promise]() mutable { promise.Resolve(); });
  }
  void Init() override;
  void OnClose() override;

 private:
  void Claim();
  std::function<void()> m_onClosed;
};

class SettingDialog : public ShopDialog {
 public:
  SettingDialog() : ShopDialog({.path = "shop/SettingDialog", .type = EViewType::SubDialog}) {}
  void Init() override;
  void OnShow() override { isInit = false; }

 private:
  bool isInit = true;
};

class RateDialog : public ShopDialog {
 public:
  RateDialog() : ShopDialog({.path = "shop/RateDialog", .type = EViewType::SubDialog}) {}
  using ShopDialog::Open;
  void Open(int scene);
  void Init() override;
  void OnShow() override;
  int Point() const { return point; }

 private:
  void Star(int k);
  const char* Tab() const { return m_scene == 0 ? "1" : "2"; }
  int point = 0;
  int m_scene = 0;
};

class FeedBackDialog : public ShopDialog {
 public:
  FeedBackDialog() : ShopDialog({.path = "shop/FeedBackDialog", .type = EViewType::SubDialog}) {}
  void Init() override;
  void OnShow() override;
  // The picked image (the picker's answer).
  void SetImage(const std::string& path);
  const std::string& SrcPath() const { return srcPath; }

 private:
  void RefreshLabel();
  void Submit();
  std::string srcPath;
  bool m_submitting = false;
};

class HelpDialog : public ShopDialog {
 public:
  HelpDialog() : ShopDialog({.path = "shop/HelpDialog", .type = EViewType::Dialog}) {}
  void Init() override;
};

// The rules' services with game entry's screens: the subscription offer, the subscriber's daily reward and
// the help dialog. The offer and the reward wait until nothing the player has to answer is in front, so
// neither covers a level-up; the help, which follows them, opens at once, and the day's dialogs wait behind.
class ShopViewServices : public ProgressViewServices {
 public:
  void OpenSubscribeOffer(engine::Promise<> promise, const std::string& entrance, bool hasTry,
                          engine::Promise<> closed) override;
  void OpenSubRewardDialog(engine::Promise<> promise) override;
  void OpenHelpDialog() override;
};

// The network layer's retry dialog: "Retry" reports true and the close button (absent on a forced one)
// false, once the dialog has closed. A request failing while it is open joins it.
class RetryDialog : public ShopDialog {
 public:
  static constexpr int kSound = 27;
  RetryDialog() : ShopDialog({.path = "shop/RetryDialog", .type = EViewType::Other, .order = 20}) {}
  using ShopDialog::Open;
  void Open(std::function<void(bool)> cb, bool force);
  void Init() override;
  void OnShow() override;
  void OnBack() override {}
  void AfterClose() override;
  // Requests that opened (or joined) it in this run.
  static int TimesShown() { return s_shown; }

 private:
  bool bClickRetry = false;
  bool m_force = false;
  std::function<void(bool)> callback;
  static int s_shown;
};

// The desktop shell's purchase sheet (on the phone the store shows its own): the product and its price,
// confirm or cancel. The back key cancels.
class PurchaseSheetView : public Common::GameCore::MVC::BaseView {
 public:
  PurchaseSheetView() : BaseView({.path = "shop/PurchaseSheetView", .type = EViewType::Transition}) {}
  void Init() override;
  void OnBack() override { Finish(false); }
  // A second purchase while one is asked is cancelled.
  void Ask(const std::string& title, const std::string& price, std::function<void(bool confirmed)> done);

 private:
  void Finish(bool confirmed);
  std::function<void(bool)> m_done;
};

}  // namespace Game::UI
