/*
 * Runs the popups that give coins or dollars for a video, cash or a subscription, together with
 * the recovery rules sheet and the prize box. Each dialog wires its buttons and fixed texts in
 * Init, then sets whatever depends on the current state in OnShow. Rewards and purchases are
 * answered through callbacks, and a successful one normally ends by closing its dialog. OnClose
 * settles what the showing left open: a listener, a waiting callback or the box prize. The
 * more-coins dialog serves both currencies, so nearly everything it shows or reports depends on
 * coinType.
 */
#include "game/screens/shop/ShopViews.h"

#include <cstdio>

#include "common/gamecore/config/ConfigMgr.h"
#include "common/gamecore/mvc/Views.h"
#include "engine/core/Engine.h"
#include "game/data/GameCfg.h"
#include "game/platform/Bridge.h"
#include "game/platform/MenuControl.h"
#include "game/platform/PelloraUtils.h"
#include "game/rules/GameControl.h"
#include "game/rules/GameModel.h"
#include "game/rules/GameServices.h"
#include "game/screens/progress/WinningsFlight.h"
#include "game/shop/CashSpend.h"
#include "game/shop/Promotion.h"
#include "game/shop/ShopModel.h"

namespace Game::UI {

using Common::GameCore::ConfigMgr;
using Common::GameCore::MVC::UIButton;
using Common::GameCore::MVC::UIMgr;

// ---- more coins and the prize box ----

void MoreCoinDialog::Open(CoinType type, const std::string& entranceValue, const std::string& tabValue) {
  // The request is stored ahead of the base Open, so OnShow, which picks texts, panels and event
  // names by coinType, works on this request and not the last one.
  coinType = type;
  entrance = entranceValue;
  tab = tabValue;
  ShopDialog::Open();
}

std::string MoreCoinDialog::Place() const {
  return GameModel::Instance().IsInJacketScene() ? "jackpot" : "normal";
}

void MoreCoinDialog::Init() {
  OnClick("Panel/btn_close", [this] {
    // While a flight is running this press is dropped, because Fly's routine will close the dialog
    // itself.
    if (isCollectAniming) return;
    Pellora::Utils::Upload(operation, "closer", tab, Place());
    Close();
  });
  OnClick("Panel/btn_free", [this] {
    if (isCollectAniming) return;
    Pellora::Utils::Upload(operation, "video", tab, Place());
    const bool coins = coinType == CoinType::Coin;
    // Made at the press and copied into the callback, so the same flight is still there to land on
    // the button when the reward arrives.
    const UI::WinningsFlight flight;
    Store::ShopControl::Instance().FreeReward(coins ? 0 : 1, coins ? "morecoins" : "moredollars",
                                              [this, coins, flight](bool ok) {
                                                if (!ok) return;
                                                flight.Land(Find(nullptr, "Panel/btn_free", true));
                                                // Coins are announced and the dialog closes at once.
                                                // Dollars take the longer way through Fly, which
                                                // holds the dialog for kFlySeconds before announcing
                                                // the bill count.
                                                if (coins) {
                                                  GameModel::Instance().NotifyCoinCount();
                                                  Close();
                                                } else {
                                                  Fly(false);
                                                }
                                              });
  });
  OnClick("Panel/btn_buy", [this] {
    if (isCollectAniming) return;
    const UI::WinningsFlight flight;
    const bool sent = Store::CashSpend::Instance().BuyCoinPack([this, flight](bool ok) {
      if (!ok) return;
      flight.Land(Find(nullptr, "Panel/btn_buy", true));
      Fly(true);
    });
    if (!sent) OpenShop();  // "need_dollars" is shown; the shop sells cash
  });
  OnClick("Panel/btn_shop", [this] {
    Pellora::Utils::Upload(operation, "shop", tab, Place());
    OpenShop();
  });
  OnClick("Panel/banner/btn_continue", [this] {
    // Coins report the fixed place "morecoin", dollars the entrance they were opened from. OnShow
    // uses the same choice for the banner's impression.
    const std::string place = coinType == CoinType::Coin ? "morecoin" : entrance;
    ShopScreens::Get().RegisterFromBanner(place, [this] { Close(); });
    Pellora::Utils::Upload(operation, "subs", tab, place);
  });
  SetText("Panel/btn_buy/Text", Message("buy_morecoin_btn"));
  SetText("Panel/banner/btn_continue/Text", Message("more_btn_continue"));
}

void MoreCoinDialog::OnShow() {
  const bool coins = coinType == CoinType::Coin;
  // The handlers wired in Init read this event name at each press, so it has to be set again on
  // every showing, as one dialog serves both currencies.
  operation = coins ? "tollex_morecoin_click" : "coin_moredollars_click";
  isCollectAniming = false;
  const bool banner = Store::MoreCoinHelper::NeedShowRegisterAd();
  if (banner) {
    const std::string ids = Store::ShopModel::Instance().GetSubItemId(false);
    // Keeps the part before the first '#': "a#b" gives "a". With no '#', find returns npos and
    // substr keeps the whole string.
    Pellora::EngineToPlatform::Upload59(ids.substr(0, ids.find('#')), coins ? "morecoin" : entrance, true);
  }
  if (engine::GameObject* go = Find(nullptr, "Panel/banner", true)) go->SetActive(banner);
  if (engine::GameObject* go = Find(nullptr, "Panel/btn_shop", true)) go->SetActive(!coins);
  if (engine::GameObject* go = Find(nullptr, "Panel/btn_buy", true)) go->SetActive(coins);
  if (engine::GameObject* go = Find(nullptr, "Panel/time", true)) go->SetActive(coins);
  SetText("Panel/btn_free/Text", Message(coins ? "more_coin_free" : "more_doll_free"));
  SetText("Panel/btn_shop/Text", Message(coins ? "buy_coin_btn" : "buy_doll_btn"));
  if (auto* title = Find<engine::ui::Image>(nullptr, "Panel/title", true))
    title->SetSprite("UI/Atlas/Lang", coins ? "pic_title_more_coins" : "pic_title_more dollars");
  SetText("Panel/lb_buy", Message(coins ? "buy_coin_desc" : "buy_doll_desc"));
  // A handle of 0 means no listener. The check keeps a repeated OnShow from registering a second
  // one, and OnClose sets the handle back to 0.
  if (!m_listener)
    m_listener = GameModel::Instance().RegisterDataUpdate([this](int code) {
      if (code == ENotice::CoinColdTime) UpdateNextTime(ColdTimeModel::Instance().CoinCdTime());
    });
  // The listener reports later changes only, so the clock is filled once by hand here.
  UpdateNextTime(ColdTimeModel::Instance().CoinCdTime());
}

void MoreCoinDialog::OnClose() {
  GameModel::Instance().UnRegisterDataUpdate(m_listener);
  m_listener = 0;
}

// Writes the time to the next coin as minutes and seconds: 125 gives "02:05". Minutes don't roll
// over into hours, so 3700 gives "61:40".
void MoreCoinDialog::UpdateNextTime(int seconds) {
  if (coinType != CoinType::Coin) return;
  // OnShow turns the clock row on for coins; here it goes off again once the count has reached the
  // full amount, since there is nothing left to wait for.
  const bool below = GameModel::Instance().CoinCount() < GameModel::Instance().FullCoinCount();
  if (engine::GameObject* go = Find(nullptr, "Panel/time", true)) go->SetActive(below);
  char clock[16];
  std::snprintf(clock, sizeof clock, "%02d:%02d", seconds / 60, seconds % 60);
  SetText("Panel/time/lb_time", ConfigMgr::Instance().GetMessageFormat("more_coin_time", std::string(clock)));
}

void MoreCoinDialog::Fly(bool coins) {
  // The dialog stays until the flight lands, then announces the counter and closes.
  isCollectAniming = true;
  // The lambda captures nothing and takes its values as parameters, which are copied into the
  // coroutine. Captures would live in the temporary lambda, which is gone by the time the wait
  // ends.
  StartRoutine([](MoreCoinDialog* self, bool coinFlight) -> engine::Routine {
    co_await engine::WaitSeconds(kFlySeconds);
    self->isCollectAniming = false;
    if (coinFlight)
      GameModel::Instance().NotifyCoinCount();
    else
      GameModel::Instance().NotifyBillCount();
    self->Close();
  }(this, coins));
}

void MoreCoinDialog::OpenShop() {
  // When the shop menu isn't open to the player yet, the dialog stays as it is.
  if (!MenuControl::Instance().IsMenuOpen(MenuId::Shop, false)) return;
  Close();
  GameServices::Get().OpenShopAtVip();
}

void RestartDialog::Init() {
  // From here on SetCoinNum may write the text. A number given before the view was built is only
  // kept in coinNum, so it is written now.
  m_built = true;
  SetCoinNum(coinNum);
  const std::pair<const char*, const char*> texts[] = {{"Panel/lb_have", "restart_have"},
                                                       {"Panel/lb_away", "restart_away"},
                                                       {"Panel/lb_rule", "restart_rule"},
                                                       {"Panel/btn_free/Text", "restart_coin"}};
  for (const auto& [path, key] : texts) SetText(path, Message(key));
  auto report = [](const char* what) { Pellora::Utils::Upload("coin_regenerate_click", what); };
  OnClick("Panel/btn_free", [this, report] {
    report("video");
    Store::ShopControl::Instance().FreeReward(0, "backcoins", [this](bool ok) {
      if (!ok) return;
      GameModel::Instance().NotifyCoinCount();
      // Closing leads to OnClose, which runs the caller's callback, so the caller is told whether
      // the player took the coins or just left.
      Close();
    });
  });
  OnClick("Panel/btn_close", [this, report] {
    report("close");
    Close();
  });
  OnClick("Panel/btn_help", [] { UIMgr::GetView<RecoverRuleDialog>()->Open(); });
  OnClick("Panel/banner/btn_continue", [this, report] {
    report("subs");
    ShopScreens::Get().RegisterFromBanner("coinregenerate", [this] { Close(); });
  });
}

void RestartDialog::OnShow() {
  const bool banner = Store::MoreCoinHelper::NeedShowRegisterAd();
  if (engine::GameObject* go = Find(nullptr, "Panel/banner", true)) go->SetActive(banner);
  if (banner) {
    const std::string ids = Store::ShopModel::Instance().GetSubItemId(false);
    Pellora::EngineToPlatform::Upload59(ids.substr(0, ids.find('#')), "coinregenerate", true);
  }
}

// The number is set after the base Open and reaches the text either way: directly if the view is
// built, or through Init if it isn't. A count of 5 shows as "X5".
void RestartDialog::Open(int coins, std::function<void()> onClosed) {
  m_onClosed = std::move(onClosed);
  ShopDialog::Open();
  SetCoinNum(coins);
}

void RestartDialog::OnClose() {
  // The rules sheet is opened from this dialog, so it must not stay on screen after it.
  if (UIMgr::GetState<RecoverRuleDialog>() == Common::GameCore::MVC::EViewState::Open)
    UIMgr::GetView<RecoverRuleDialog>()->Close();
  // The member is emptied before the call, so the callback runs once per closing and may itself
  // open this dialog with a new callback without losing it.
  if (auto done = std::exchange(m_onClosed, {})) done();
}

void RestartDialog::SetCoinNum(int num) {
  coinNum = num;
  if (m_built) SetText("Panel/goodsNum", "X" + std::to_string(num));
}

void RecoverRuleDialog::Init() {
  OnClick("Panel/btn_close", [this] { Close(); });
  // Each key is both the message key and the name of its text node under Panel, so renaming one
  // means renaming the other.
  const char* keys[] = {"recover_title",         "recover_coin_state",   "recover_coin_name",
                        "recover_coin_rule",     "recover_online_state", "recover_online_rule",
                        "recover_offline_state", "recover_offline_rule"};
  for (const char* key : keys) SetText(std::string("Panel/") + key, Message(key));
}

void RecoverRuleDialog::OnShow() {
  const GameModel& model = GameModel::Instance();
  SetText("Panel/lb_full", Common::GameCore::FormatN0(model.FullCoinCount()));
  SetText("Panel/lb_online", std::to_string(model.CoinOnCdTime()) + "s");
  SetText("Panel/lb_offline", std::to_string(model.CoinOffCdTime()) + "s");
}

void BoxDoubleDialog::Init() {
  SetText("Panel/btn_double/Text", Message("btn_double"));
  SetText("Panel/btn_buy/Text",
          Message("btn_double") + " $" + Common::GameCore::FormatN0(Store::CashSpend::kBoxDoubleCash));
  // Shared gate for the three buttons: the opening animation must be over and no payment pending.
  // It captures this, so it reads the flags as they are at the press.
  auto ready = [this] { return m_opened && !m_paying; };
  OnClick("Panel/btn_double", [this, ready] {
    if (!ready()) return;
    // Set before the call, so that an answer arriving during WatchVideo can still clear it.
    m_paying = true;
    GameControl::Instance().WatchVideo(
        [this](bool ok) {
          m_paying = false;
          if (!ok) return;
          toDouble = true;
          Close();
        },
        "doublechest");
  });
  OnClick("Panel/btn_buy", [this, ready] {
    if (!ready()) return;
    // The return value serves as the pending flag: false means no answer is awaited, and the
    // buttons stay usable.
    m_paying = Store::CashSpend::Instance().DoubleBox([this](bool ok) {
      m_paying = false;
      if (!ok) return;
      toDouble = true;
      Close();
    });
  });
  OnClick("Panel/btn_close", [this, ready] {
    if (ready()) Close();
  });
}

void BoxDoubleDialog::OnShow() {
  // The view is reused, so the last showing's state is cleared. With m_opened false the buttons do
  // nothing until OpenPrizeBox calls back.
  toDouble = false;
  m_opened = false;
  m_paying = false;
  // The prize is drawn now and kept until OnClose, so the box shows the same one that is handed
  // over.
  reward = GameModel::Instance().RandomBoxReward(2);
  GameModel::Instance().IsBoxOPen = true;
  if (reward) ShowBoxPrize(*this, reward->goodsId, reward->goodsNum);
  OpenPrizeBox(*this, kOpenSeconds, [this] { m_opened = true; });
}

void BoxDoubleDialog::OnClose() {
  GameControl::Instance().SpawnBoxReward(reward, toDouble);
  reward.reset();
  GameModel::Instance().IsBoxOPen = false;
}

}  // namespace Game::UI
