/*
 * Runs the full-screen shop and the small sheet that asks the player to confirm a purchase. Init
 * fills each section from the shop's rows and wires the buttons, whose handlers read the player's
 * state at the press, so they need no rewiring later. OnShow registers for data notices, which
 * UpdateData turns into refreshes of the counters, the VIP section or the subscription button.
 * Purchases go through Buy, which continues only when the goods were granted. OnClose undoes the
 * showing: the listener, the starter pack countdown and the scroll position.
 */
#include "game/screens/shop/ShopViews.h"

#include <cstdio>

#include "common/gamecore/config/ConfigMgr.h"
#include "common/gamecore/mvc/Views.h"
#include "engine/core/Engine.h"
#include "game/data/GameCfg.h"
#include "game/platform/PelloraUtils.h"
#include "game/rules/GameControl.h"
#include "game/rules/GameModel.h"
#include "game/rules/GameServices.h"
#include "game/screens/progress/WinningsFlight.h"
#include "game/shop/Promotion.h"
#include "game/shop/ShopModel.h"
#include "game/store/PlayerPrefsMgr.h"

namespace Game::UI {

using Common::GameCore::ConfigMgr;
using Common::GameCore::MVC::UIButton;
using Common::GameCore::MVC::UIMgr;

// ---- the shop ----

namespace {
using Pellora::Data::ShopCfg;
using Store::ShopItemType;

// Returns the rows of one type in table order. They are pointers into the shop's own table, and
// the press handlers keep them, so the rows must outlive the view.
std::vector<const ShopCfg*> RowsOf(ShopItemType type) {
  std::vector<const ShopCfg*> out;
  for (const ShopCfg* row : Store::ShopModel::AllRows())
    if (row->ItemType() == static_cast<int>(type)) out.push_back(row);
  return out;
}
void Shop(const std::string& entrance) {
  Pellora::Utils::Upload("tollex_shop_click", entrance);
}
}  // namespace

void ShopView::Init() {
  // Goes ahead of the price texts below, which are written once, in Init, and not on later
  // showings.
  Store::ShopModel::Instance().LoadPrice(Store::ShopModel::AllRows());
  auto& model = Store::ShopModel::Instance();
  const std::string content = "ScrollView/Viewport/Content/";
  OnClick("TopBar/BackBtn", [this] { OnBack(); });
  const std::pair<const char*, const char*> texts[] = {{"StartPack/Header", "starter_pack"},
                                                       {"Subscribe/Header", "sub_premium_title"},
                                                       {"Subscribe/Content/TryBtn/Free", "sub_btn_free"},
                                                       {"Subscribe/Content/TryBtn/Daily", "sub_btn_daily"},
                                                       {"Nickels/Header", "shop_title_nickel"},
                                                       {"Bills/Header", "shop_title_bill"},
                                                       {"Frees/Header", "shop_title_free"},
                                                       {"Frees/Content/Blocks/Item0/Text", "free_coins"},
                                                       {"Frees/Content/Blocks/Item1/Text", "free_dollars"},
                                                       {"Ultimate/Header", "shop_title_vip"},
                                                       {"Ultimate/Content/BuyBtn/Desc", "vip_btn_desc"}};
  for (const auto& [path, key] : texts) SetText(content + path, Message(key));
  // With no row of this type the section gets no texts and no handlers. Where there are several,
  // the first one is the pack on sale.
  if (auto rows = RowsOf(ShopItemType::Intro); !rows.empty()) {
    const ShopCfg* pack = rows.front();
    SetText(content + "StartPack/Content/Icons/Item0/Text", Common::GameCore::FormatN0(pack->NickelsNum()));
    SetText(content + "StartPack/Content/Icons/Item1/Text", Common::GameCore::FormatN0(pack->BillCount()));
    SetText(content + "StartPack/Content/BuyBtn/Text", model.GetPriceText(*pack));
    SetText(content + "StartPack/Content/DiscountText", model.GetFormerPriceText(*pack));
    // One handler serves the buy button and both icons.
    auto press = [this, pack] {
      const bool bought = PlayerPrefsMgr::Instance().HasBuyStartPack();
      // The state is checked at the press, because the pack may have been bought or have run out
      // since the section was drawn.
      if (bought || Store::ShopModel::Instance().HasPassTime()) return;
      Shop("starterpack");
      Buy(*pack, [this] {
        // After the time is up, removing the section is left to the countdown, which does it when
        // it reaches zero.
        if (!Store::ShopModel::Instance().HasPassTime()) RemoveStartPack();
      });
    };
    for (const char* path :
         {"StartPack/Content/BuyBtn", "StartPack/Content/Icons/Item0", "StartPack/Content/Icons/Item1"})
      OnClick(content + path, press);
  }
  OnClick(content + "Subscribe/Content/TryBtn", [this] { OnSubscribeClick(); });
  const std::pair<ShopItemType, const char*> packs[] = {{ShopItemType::Nickels, "Nickels"},
                                                        {ShopItemType::Bill, "Bills"}};
  for (const auto& [type, section] : packs) {
    const auto rows = RowsOf(type);
    // Fills a fixed number of slots and hides the spare ones. If kPacks were 6 and the table had 4
    // rows, Item0 to Item3 would be filled and Item4 and Item5 hidden; rows beyond kPacks are not
    // shown.
    for (int i = 0; i < kPacks; ++i) {
      const std::string item = content + section + "/Content/Blocks/Item" + std::to_string(i);
      const bool has = i < static_cast<int>(rows.size());
      if (engine::GameObject* go = Find(nullptr, item, true)) go->SetActive(has);
      if (!has) continue;
      const ShopCfg* row = rows[static_cast<std::size_t>(i)];
      SetText(item + "/Title", Common::GameCore::FormatN0(type == ShopItemType::Nickels ? row->NickelsNum()
                                                                                        : row->BillCount()));
      SetText(item + "/BuyBtn/Text", model.GetPriceText(*row));
      // The row pointer and the item path are copied, since both locals end with this pass of the
      // loop. The whole card and its button react alike.
      auto press = [this, row, item] {
        Shop(row->Name());
        const UI::WinningsFlight flight;
        // Buy calls this only on a granted purchase, so a cancelled one doesn't set off the
        // flight.
        Buy(*row, [this, flight, item] { flight.Land(Find(nullptr, item, true)); });
      };
      OnClick(item, press);
      OnClick(item + "/BuyBtn", press);
    }
  }
  // Item0 gives coins and Item1 dollars, and the same number is passed to FreeReward as the kind
  // of reward.
  for (int key = 0; key < 2; ++key)
    OnClick(content + "Frees/Content/Blocks/Item" + std::to_string(key), [this, key, content] {
      Shop(key == 0 ? "freecoins" : "freedollars");
      const UI::WinningsFlight flight;
      const std::string item = content + "Frees/Content/Blocks/Item" + std::to_string(key);
      Store::ShopControl::Instance().FreeReward(key, key == 0 ? "shopcoins" : "shopdollars",
                                                [this, key, flight, item](bool ok) {
                                                  if (!ok) return;
                                                  // The counter notice depends on the key, as each
                                                  // currency has its own.
                                                  if (key == 0)
                                                    GameModel::Instance().NotifyCoinCount();
                                                  else
                                                    GameModel::Instance().NotifyBillCount();
                                                  flight.Land(Find(nullptr, item, true));
                                                });
    });
  if (auto rows = RowsOf(ShopItemType::BigReward); !rows.empty()) {
    const ShopCfg* vip = rows.front();
    SetText(content + "Ultimate/Content/BuyBtn/Text", model.GetPriceText(*vip));
    SetText(content + "Ultimate/Content/DiscountText", model.GetFormerPriceText(*vip));
    SetText(content + "Ultimate/Content/Blocks/Item0/Text",
            ConfigMgr::Instance().GetMessageFormat("vip_daily_desc", std::to_string(vip->NickelsNum()),
                                                   std::to_string(vip->BillCount())));
    // One button does two jobs: it buys VIP for a player without it, and claims the daily reward
    // for one who has it. Vip is read at the press, so the switch works right after the purchase.
    auto press = [this, vip] {
      if (!GameModel::Instance().Vip()) {
        Shop("vipbuy");
        Buy(*vip, [this] { RefreshVip(); });
        return;
      }
      const UI::WinningsFlight flight;
      // The claim is reported only when it was really started; the section is refreshed whatever
      // the result.
      if (Store::ShopControl::Instance().ClaimVipDaily([this, flight](bool) {
            RefreshVip();
            flight.Land(Find(nullptr, "ScrollView/Viewport/Content/Ultimate/Content/BuyBtn", true));
          }))
        Shop("vipclaim");
    };
    OnClick(content + "Ultimate/Content/BuyBtn", press);
    for (int i = 0; i < 3; ++i) OnClick(content + "Ultimate/Content/Blocks/Item" + std::to_string(i), press);
  }
  // Both restore buttons are hidden here and get no handler.
  for (const char* restore : {"Ultimate/Content/Bar/RestoreBtn", "Subscribe/Content/Bar/RestoreBtn"})
    if (engine::GameObject* go = Find(nullptr, content + restore, true)) go->SetActive(false);
}

// Runs then only if the goods were granted. It is moved into the callback because the answer may
// come after this call has returned, and an empty then is allowed.
void ShopView::Buy(const ShopCfg& row, std::function<void()> then) {
  Store::ShopControl::Instance().Buy(row, [then = std::move(then)](bool granted) {
    if (granted && then) then();
  });
}

void ShopView::OnShow() {
  // The handle is kept for OnClose, which has to unregister it; otherwise notices would go on
  // reaching a closed view.
  m_listener = GameModel::Instance().RegisterDataUpdate([this](int code) { UpdateData(code); });
  RefreshCounters();
  int seconds = 0;
  // CheckStartPack says whether the pack is on offer and fills in the seconds left, which start
  // the countdown.
  if (Store::ShopModel::Instance().CheckStartPack(seconds)) {
    if (engine::GameObject* go = Find(nullptr, "ScrollView/Viewport/Content/StartPack", true))
      go->SetActive(true);
    StartPackTick(seconds);
  } else if (engine::GameObject* go = Find(nullptr, "ScrollView/Viewport/Content/StartPack", true)) {
    go->SetActive(false);
  }
  RefreshVip();
  RefreshSub();
  ApplyScroll();
  // A first showing lays the view out during this frame: the place is set again once it has.
  WaitForFrame([this] { ApplyScroll(); });
}

// Applies scrollRate: 1 after a normal closing, 0 after MoveToVip. The horizontal position is
// written back as it was.
void ShopView::ApplyScroll() {
  // Vertical only: the content is as wide as the viewport.
  if (auto* scroll = Find<engine::ui::ScrollRect>(nullptr, "ScrollView", true))
    scroll->SetNormalizedPosition({scroll->NormalizedPosition().x, scrollRate});
}

void ShopView::StartPackTick(int seconds) {
  // Only one countdown may run, or two would write to the same text.
  if (startTimer) StopRoutine(startTimer);
  startTimer = StartRoutine([](ShopView* self, int left) -> engine::Routine {
    // Shows hours, minutes and seconds: 3725 gives "01:02:05". Hours are not wrapped into days, so
    // 90000 gives "25:00:00". With 0 seconds the loop is skipped and the section is removed
    // straight away.
    for (; left > 0; --left) {
      char clock[32];
      std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", left / 3600, left / 60 % 60, left % 60);
      self->SetText("ScrollView/Viewport/Content/StartPack/Content/Time",
                    ConfigMgr::Instance().GetMessageFormat("offer_end_in", std::string(clock)));
      co_await engine::WaitRealSeconds(1);
    }
    // Cleared first, because RemoveStartPack stops the routine named by startTimer, and that would
    // be the one running this line.
    self->startTimer = 0;
    self->RemoveStartPack();
  }(this, seconds));
}

// Also reached after a purchase, when the countdown is still running and has to be stopped with
// the section.
void ShopView::RemoveStartPack() {
  if (startTimer) StopRoutine(startTimer);
  startTimer = 0;
  if (engine::GameObject* go = Find(nullptr, "ScrollView/Viewport/Content/StartPack", true))
    go->SetActive(false);
}

// Binds the labels and hands over the current counts. The counters then move on in Update, frame
// by frame.
void ShopView::RefreshCounters() {
  m_coins.Bind(Find<engine::ui::Text>(nullptr, "TopBar/Coin/Text", true));
  m_bills.Bind(Find<engine::ui::Text>(nullptr, "TopBar/Bill/Text", true));
  m_coins.Set(GameModel::Instance().CoinCount());
  m_bills.Set(GameModel::Instance().BillCount());
}

void ShopView::Update() {
  const auto dt = static_cast<float>(engine::Time::DeltaTime());
  m_coins.Update(dt);
  m_bills.Update(dt);
}

// Without VIP the price, the former price and its slash are shown; with VIP the claim text takes
// their place.
void ShopView::RefreshVip() {
  const std::string at = "ScrollView/Viewport/Content/Ultimate/Content/";
  const bool vip = GameModel::Instance().Vip();
  for (const char* part : {"BuyBtn/Text", "DiscountText", "Slash"})
    if (engine::GameObject* go = Find(nullptr, at + part, true)) go->SetActive(!vip);
  if (engine::GameObject* go = Find(nullptr, at + "BuyBtn/Desc", true)) go->SetActive(vip);
  if (auto* button = Find<UIButton>(nullptr, at + "BuyBtn", true)) {
    // The button is blocked only for a VIP who has already claimed today. A player without VIP
    // keeps it enabled, as it is also the buy button.
    if (vip && GameModel::Instance().ShopDailyRewarded())
      button->SetDisabled("", false, true);
    else
      button->SetEnabled();
  }
}

// A subscriber sees the daily claim text, anyone else the free trial text. A lapsed subscription
// counts as not subscribed.
void ShopView::RefreshSub() {
  const std::string at = "ScrollView/Viewport/Content/Subscribe/Content/TryBtn/";
  const bool subscribed = GameModel::Instance().GetSubscribeState() == SubscribeState::Subscribed;
  if (engine::GameObject* go = Find(nullptr, at + "Free", true)) go->SetActive(!subscribed);
  if (engine::GameObject* go = Find(nullptr, at + "Daily", true)) go->SetActive(subscribed);
}

void ShopView::OnSubscribeClick() {
  GameModel& model = GameModel::Instance();
  if (model.GetSubscribeState() == SubscribeState::Subscribed) {
    // Already claimed today: a toast answers the press and nothing is requested.
    if (model.SubscribeDailyRewarded()) {
      GameServices::Get().ShowToast("sub_btn_daily_toast");
      return;
    }
    if (Store::ShopControl::Instance().FetchSubReward([this](bool) { RefreshSub(); })) Shop("subsclaim");
    return;
  }
  Shop("subs");
  // These players get the full offer instead of a direct purchase, and the shop closes first to
  // make room for it. Everyone else goes on to subscribe from here.
  if (!model.isBuyUser || model.GetSubscribeState() == SubscribeState::PastSubscribed) {
    Close();
    ShopScreens::Get().OpenSubscribeOffer(true, "shopopen");
    return;
  }
  // Without such a plan the press ends here.
  if (const auto* week = Store::SubscribeModel::GetFreeToSub())
    GameControl::Instance().Subscribe(
        week->GpId(),
        [this] {
          // The typed empty function picks the callback form of Open over the one taking a
          // promise, and means nothing follows the dialog.
          UIMgr::GetView<SubRewardDialog>()->Open(std::function<void()>{});
          RefreshSub();
        },
        "shop");
}

// Maps each notice to the part it affects; other codes are ignored. Either currency refreshes both
// counters.
void ShopView::UpdateData(int code) {
  if (code == ENotice::CoinCount || code == ENotice::BillCount) RefreshCounters();
  if (code == ENotice::BuyVip || code == ENotice::DailyBtnRefresh) RefreshVip();
  if (code == ENotice::SubsDailyRefresh) RefreshSub();
}

// The VIP section is reached at position 0. The value is kept, so if the view is shown afterwards,
// OnShow applies it again until OnClose puts it back to 1.
void ShopView::MoveToVip() {
  scrollRate = 0;
  ApplyScroll();
}

void ShopView::OnBack() {
  Close();
  // Asked for only when leaving by the back button; the closing in OnSubscribeClick, which leads
  // to its own offer, skips it.
  const bool promote = Store::PromotionRules::TakeShopPromotion();
  if (promote) GameServices::Get().OpenPromotion("shopretain");
}

void ShopView::OnClose() {
  GameModel::Instance().UnRegisterDataUpdate(m_listener);
  m_listener = 0;
  if (startTimer) StopRoutine(startTimer);
  startTimer = 0;
  // Undoes MoveToVip, so the next plain opening starts from the usual place.
  scrollRate = 1;
  TollexFullView::OnClose();
}

// ---- the desktop shell's purchase sheet ----

void PurchaseSheetView::Init() {
  OnClick("Panel/btn_confirm", [this] { Finish(true); });
  OnClick("Panel/btn_cancel", [this] { Finish(false); });
}

void PurchaseSheetView::Ask(const std::string& title, const std::string& price,
                            std::function<void(bool)> done) {
  // The sheet holds one question at a time. An earlier one still unanswered is declined, so its
  // caller isn't left waiting for a result.
  if (auto earlier = std::exchange(m_done, {})) earlier(false);
  m_done = std::move(done);
  Open();
  SetText("Panel/lb_product", title);
  SetText("Panel/lb_price", price);
}

void PurchaseSheetView::Finish(bool confirmed) {
  // Taking the callback out first makes the answer final: a second press finds it empty and
  // returns.
  auto done = std::exchange(m_done, {});
  if (!done) return;
  // Closed before answering, so a callback that asks for another purchase at once doesn't have its
  // new sheet closed by this one.
  Close();
  done(confirmed);
}

}  // namespace Game::UI
