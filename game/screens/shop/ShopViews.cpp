#include "game/screens/shop/ShopViews.h"

#include <cstdio>

#include "common/gamecore/audio/AudioMgr.h"
#include "common/gamecore/config/ConfigMgr.h"
#include "common/gamecore/mvc/Views.h"
#include "common/ui/Flights.h"
#include "common/ui/Widgets.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "game/data/GameCfg.h"
#include "game/platform/Bridge.h"
#include "game/platform/MenuControl.h"
#include "game/platform/PelloraUtils.h"
#include "game/rules/GameControl.h"
#include "game/rules/GameModel.h"
#include "game/rules/GameServices.h"
#include "game/screens/progress/WinningsFlight.h"
#include "game/shop/CashSpend.h"
#include "game/shop/FeedBack.h"
#include "game/shop/Promotion.h"
#include "game/shop/ShopModel.h"
#include "game/store/PlayerPrefsMgr.h"

namespace Game::UI {

using Common::GameCore::ConfigMgr;
using Common::GameCore::MVC::UIButton;
using Common::GameCore::MVC::UIMgr;

namespace {

ShopScreens*& Installed() {
  static ShopScreens* screens = nullptr;
  return screens;
}

// How long a flight to the counter takes until its last icon has landed, in seconds.
constexpr float kFlySeconds = Common::UI::Flights::kTravel + Common::UI::Flights::kSpread;
constexpr int kSwitchSound = 18;

std::string Message(const std::string& key) {
  return ConfigMgr::Instance().GetMessage(key);
}
void SetText(const Common::GameCore::MVC::BaseView& view, std::string_view path, const std::string& text) {
  if (auto* t = view.Find<engine::ui::Text>(nullptr, path, false)) t->SetText(text);
}
void OnClick(const Common::GameCore::MVC::BaseView& view, std::string_view path,
             std::function<void()> action) {
  if (auto* b = view.Find<UIButton>(nullptr, path, false))
    b->OnClick([action = std::move(action)](UIButton&) { action(); });
}
void Toast(const std::string& key) {
  GameServices::Get().ShowToast(key);
}

}  // namespace

ShopScreens& ShopScreens::Get() {
  static ShopScreens fallback;
  return Installed() ? *Installed() : fallback;
}
void ShopScreens::Set(ShopScreens* screens) {
  Installed() = screens;
}
void ShopScreens::OpenSubscribeOffer(bool hasTry, const std::string& entrance) {
  UIMgr::GetView<ArdSubscribeView>()->OpenView(hasTry, entrance);
}
void ShopScreens::RegisterFromBanner(const std::string& place, std::function<void()> done) {
  const auto* week = Store::SubscribeModel::GetFreeToSub();
  if (!week) {
    engine::LogWarning("shop: no weekly subscription to offer from the " + place + " banner");
    return;
  }
  GameControl::Instance().Subscribe(
      week->GpId(),
      [done = std::move(done)] {
        if (done) done();
        UIMgr::GetView<SubRewardDialog>()->Open(std::function<void()>{});
      },
      place);
}

void ExchangeDialog::Init() {
  if (auto* close = Find<UIButton>("Panel/Title/btn_close"))
    close->OnClick([this](UIButton&) { OnCloseClick(); });
  if (auto* free = Find<UIButton>("Panel/Goods/goods6/button"))
    free->OnClick([this](UIButton&) { FreeCash(); });
  if (auto* label = Find<engine::ui::Text>(nullptr, "Panel/Goods/goods6/button/Text", true))
    label->SetText(ConfigMgr::Instance().GetMessage("exchange_free_dollars"));
  auto& config = ConfigMgr::Instance();
  for (int k = 1; k <= kSlots; ++k) {
    const std::string slot = "Panel/Goods/goods" + std::to_string(k);
    engine::GameObject* go = Find(nullptr, slot, true);
    if (!go) continue;
    const auto* row =
        config.GetConfigByTable<Pellora::Data::ExchangeCfg>(Pellora::Data::ExchangeCfg::kTableName, k);
    go->SetActive(row != nullptr);
    if (!row) continue;
    if (const auto* goods = config.GetConfig<Pellora::Data::GoodsCfg>(row->RewardId()))
      if (auto* icon = Find<engine::ui::Image>(go, "icon", true); icon && !goods->Icon().empty())
        icon->SetSprite("UI/Atlas/Goods", goods->Icon());
    if (auto* price = Find<engine::ui::Text>(go, "button/Text", true))
      price->SetText("$" + Common::GameCore::FormatN0(row->Price()));  // a price in cash
    if (auto* button = Find<UIButton>(go, "button", true)) {
      button->SetKey(k);
      button->OnClick([this](UIButton& b) { Buy(b.Key); });
    }
  }
}

void ExchangeDialog::Buy(int key) {
  if (buying) return;
  buying = true;
  Store::CashSpend::Instance().SetMoreCoinHook([this](const std::string& entrance, const std::string& tab) {
    Close();
    GameServices::Get().OpenMoreDollars(entrance, tab);
  });
  const UI::WinningsFlight flight;
  Store::CashSpend::Instance().BuyExchange(key, [this, key, flight](Store::CashSpend::Outcome outcome) {
    buying = false;
    if (outcome != Store::CashSpend::Outcome::Bought) return;
    // Coins or cash bought fly from their slot (a prop is dropped on the table instead).
    flight.Land(Find(nullptr, "Panel/Goods/goods" + std::to_string(key) + "/button", true));
    Close();
    // The player sees what the cash bought before it lands.
    auto& config = ConfigMgr::Instance();
    const auto* row =
        config.GetConfigByTable<Pellora::Data::ExchangeCfg>(Pellora::Data::ExchangeCfg::kTableName, key);
    const auto* goods = row ? config.GetConfig<Pellora::Data::GoodsCfg>(row->RewardId()) : nullptr;
    if (goods) Common::GameCore::MVC::PelloraToast::Open("exchange_bought", config.GetMessage(goods->Name()));
  });
}

void ExchangeDialog::FreeCash() {
  if (isCollectAniming) return;
  const UI::WinningsFlight flight;
  Store::ShopControl::Instance().FreeReward(1, "redeemdollars", [this, flight](bool ok) {
    Pellora::Utils::Upload("tollex_boost_click", "video", ok ? "success" : "failed");
    if (!ok) return;
    flight.Land(Find(nullptr, "Panel/Goods/goods6/button", true));
    // The counter is announced when the cash arrives at it.
    isCollectAniming = true;
    StartRoutine([](ExchangeDialog* self) -> engine::Routine {
      co_await engine::WaitSeconds(kFlySeconds);
      self->isCollectAniming = false;
      GameModel::Instance().NotifyBillCount();
    }(this));
  });
}

void ExchangeDialog::OnCloseClick() {
  if (isCollectAniming) return;
  Close();
  if (Store::PromotionRules::TakeBoostPromotion()) GameServices::Get().OpenPromotion("propretain");
}

// ---- the shop ----

namespace {
using Pellora::Data::ShopCfg;
using Store::ShopItemType;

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
  Store::ShopModel::Instance().LoadPrice(Store::ShopModel::AllRows());
  auto& model = Store::ShopModel::Instance();
  const std::string content = "ScrollView/Viewport/Content/";
  OnClick(*this, "TopBar/BackBtn", [this] { OnBack(); });
  const std::pair<const char*, const char*> texts[] = {{"StartPack/Header", "starter_pack"},
                                                       {"Subscribe/Header", "sub_premium_title"},
                                                       {"Subscribe/Content/TryBtn/Free", "sub_btn_free"},
                                                       {"Subscribe/Content/TryBtn/Daily", "sub_btn_daily"},
                                                       {"Nickels/Header", "shop_title_nickel"},
                                                       {"Bills/Header", "shop_title_bill"},
                                                       {"Frees/Header", "free_coins"},
                                                       {"Frees/Content/Blocks/Item0/Text", "free_coins"},
                                                       {"Frees/Content/Blocks/Item1/Text", "free_dollars"},
                                                       {"Ultimate/Header", "shop_title_vip"},
                                                       {"Ultimate/Content/BuyBtn/Desc", "vip_btn_desc"}};
  for (const auto& [path, key] : texts) SetText(*this, content + path, Message(key));
  if (auto rows = RowsOf(ShopItemType::Intro); !rows.empty()) {
    const ShopCfg* pack = rows.front();
    SetText(*this, content + "StartPack/Content/Icons/Item0/Text",
            Common::GameCore::FormatN0(pack->NickelsNum()));
    SetText(*this, content + "StartPack/Content/Icons/Item1/Text",
            Common::GameCore::FormatN0(pack->BillCount()));
    SetText(*this, content + "StartPack/Content/BuyBtn/Text", model.GetPriceText(*pack));
    SetText(*this, content + "StartPack/Content/DiscountText", model.GetFormerPriceText(*pack));
    auto press = [this, pack] {
      const bool bought = PlayerPrefsMgr::Instance().HasBuyStartPack();
      if (bought || Store::ShopModel::Instance().HasPassTime()) return;
      Shop("starterpack");
      Buy(*pack, [this] {
        if (!Store::ShopModel::Instance().HasPassTime()) RemoveStartPack();
      });
    };
    for (const char* path :
         {"StartPack/Content/BuyBtn", "StartPack/Content/Icons/Item0", "StartPack/Content/Icons/Item1"})
      OnClick(*this, content + path, press);
  }
  OnClick(*this, content + "Subscribe/Content/TryBtn", [this] { OnSubscribeClick(); });
  const std::pair<ShopItemType, const char*> packs[] = {{ShopItemType::Nickels, "Nickels"},
                                                        {ShopItemType::Bill, "Bills"}};
  for (const auto& [type, section] : packs) {
    const auto rows = RowsOf(type);
    for (int i = 0; i < kPacks; ++i) {
      const std::string item = content + section + "/Content/Blocks/Item" + std::to_string(i);
      const bool has = i < static_cast<int>(rows.size());
      if (engine::GameObject* go = Find(nullptr, item, true)) go->SetActive(has);
      if (!has) continue;
      const ShopCfg* row = rows[static_cast<std::size_t>(i)];
      SetText(
          *this, item + "/Title",
          Common::GameCore::FormatN0(type == ShopItemType::Nickels ? row->NickelsNum() : row->BillCount()));
      SetText(*this, item + "/BuyBtn/Text", model.GetPriceText(*row));
      auto press = [this, row, item] {
        Shop(row->Name());
        const UI::WinningsFlight flight;
        Buy(*row, [this, flight, item] { flight.Land(Find(nullptr, item, true)); });
      };
      OnClick(*this, item, press);
      OnClick(*this, item + "/BuyBtn", press);
    }
  }
  for (int key = 0; key < 2; ++key)
    OnClick(*this, content + "Frees/Content/Blocks/Item" + std::to_string(key), [this, key, content] {
      Shop(key == 0 ? "freecoins" : "freedollars");
      const UI::WinningsFlight flight;
      const std::string item = content + "Frees/Content/Blocks/Item" + std::to_string(key);
      Store::ShopControl::Instance().FreeReward(key, key == 0 ? "shopcoins" : "shopdollars",
                                                [this, key, flight, item](bool ok) {
                                                  if (!ok) return;
                                                  if (key == 0)
                                                    GameModel::Instance().NotifyCoinCount();
                                                  else
                                                    GameModel::Instance().NotifyBillCount();
                                                  flight.Land(Find(nullptr, item, true));
                                                });
    });
  if (auto rows = RowsOf(ShopItemType::BigReward); !rows.empty()) {
    const ShopCfg* vip = rows.front();
    SetText(*this, content + "Ultimate/Content/BuyBtn/Text", model.GetPriceText(*vip));
    SetText(*this, content + "Ultimate/Content/DiscountText", model.GetFormerPriceText(*vip));
    SetText(*this, content + "Ultimate/Content/Blocks/Item0/Text",
            ConfigMgr::Instance().GetMessageFormat("vip_daily_desc", std::to_string(vip->NickelsNum()),
                                                   std::to_string(vip->BillCount())));
    auto press = [this, vip] {
      if (!GameModel::Instance().Vip()) {
        Shop("vipbuy");
        Buy(*vip, [this] { RefreshVip(); });
        return;
      }
      const UI::WinningsFlight flight;
      if (Store::ShopControl::Instance().ClaimVipDaily([this, flight](bool) {
            RefreshVip();
            flight.Land(Find(nullptr, "ScrollView/Viewport/Content/Ultimate/Content/BuyBtn", true));
          }))
        Shop("vipclaim");
    };
    OnClick(*this, content + "Ultimate/Content/BuyBtn", press);
    for (int i = 0; i < 3; ++i)
      OnClick(*this, content + "Ultimate/Content/Blocks/Item" + std::to_string(i), press);
  }
  for (const char* restore : {"Ultimate/Content/Bar/RestoreBtn", "Subscribe/Content/Bar/RestoreBtn"})
    if (engine::GameObject* go = Find(nullptr, content + restore, true)) go->SetActive(false);
}

void ShopView::Buy(const ShopCfg& row, std::function<void()> then) {
  Store::ShopControl::Instance().Buy(row, [then = std::move(then)](bool granted) {
    if (granted && then) then();
  });
}

void ShopView::OnShow() {
  listener = GameModel::Instance().RegisterDataUpdate([this](int code) { UpdateData(code); });
  RefreshCounters();
  int seconds = 0;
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

void ShopView::ApplyScroll() {
  // Vertical only: the content is as wide as the viewport.
  if (auto* scroll = Find<engine::ui::ScrollRect>(nullptr, "ScrollView", true))
    scroll->SetNormalizedPosition({scroll->NormalizedPosition().x, scrollRate});
}

void ShopView::StartPackTick(int seconds) {
  if (startTimer) StopRoutine(startTimer);
  startTimer = StartRoutine([](ShopView* self, int left) -> engine::Routine {
    for (; left > 0; --left) {
      char clock[32];
      std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", left / 3600, left / 60 % 60, left % 60);
      SetText(*self, "ScrollView/Viewport/Content/StartPack/Content/Time",
              ConfigMgr::Instance().GetMessageFormat("offer_end_in", std::string(clock)));
      co_await engine::WaitRealSeconds(1);
    }
    self->startTimer = 0;
    self->RemoveStartPack();
  }(this, seconds));
}

void ShopView::RemoveStartPack() {
  if (startTimer) StopRoutine(startTimer);
  startTimer = 0;
  if (engine::GameObject* go = Find(nullptr, "ScrollView/Viewport/Content/StartPack", true))
    go->SetActive(false);
}

void ShopView::RefreshCounters() {
  coins_.Bind(Find<engine::ui::Text>(nullptr, "TopBar/Coin/Text", true));
  bills_.Bind(Find<engine::ui::Text>(nullptr, "TopBar/Bill/Text", true));
  coins_.Set(GameModel::Instance().CoinCount());
  bills_.Set(GameModel::Instance().BillCount());
}

void ShopView::Update() {
  const auto dt = static_cast<float>(engine::Time::DeltaTime());
  coins_.Update(dt);
  bills_.Update(dt);
}

void ShopView::RefreshVip() {
  const std::string at = "ScrollView/Viewport/Content/Ultimate/Content/";
  const bool vip = GameModel::Instance().Vip();
  for (const char* part : {"BuyBtn/Text", "DiscountText", "Slash"})
    if (engine::GameObject* go = Find(nullptr, at + part, true)) go->SetActive(!vip);
  if (engine::GameObject* go = Find(nullptr, at + "BuyBtn/Desc", true)) go->SetActive(vip);
  if (auto* button = Find<UIButton>(nullptr, at + "BuyBtn", true)) {
    if (vip && GameModel::Instance().ShopDailyRewarded())
      button->SetDisabled("", false, true);
    else
      button->SetEnabled();
  }
}

void ShopView::RefreshSub() {
  const std::string at = "ScrollView/Viewport/Content/Subscribe/Content/TryBtn/";
  const bool subscribed = GameModel::Instance().GetSubscribeState() == SubscribeState::Subscribed;
  if (engine::GameObject* go = Find(nullptr, at + "Free", true)) go->SetActive(!subscribed);
  if (engine::GameObject* go = Find(nullptr, at + "Daily", true)) go->SetActive(subscribed);
}

void ShopView::OnSubscribeClick() {
  GameModel& model = GameModel::Instance();
  if (model.GetSubscribeState() == SubscribeState::Subscribed) {
    if (model.SubscribeDailyRewarded()) {
      Toast("sub_btn_daily_toast");
      return;
    }
    if (Store::ShopControl::Instance().FetchSubReward([this](bool) { RefreshSub(); })) Shop("subsclaim");
    return;
  }
  Shop("subs");
  if (!model.isBuyUser || model.GetSubscribeState() == SubscribeState::PastSubscribed) {
    Close();
    ShopScreens::Get().OpenSubscribeOffer(true, "shopopen");
    return;
  }
  if (const auto* week = Store::SubscribeModel::GetFreeToSub())
    GameControl::Instance().Subscribe(
        week->GpId(),
        [this] {
          UIMgr::GetView<SubRewardDialog>()->Open(std::function<void()>{});
          RefreshSub();
        },
        "shop");
}

void ShopView::UpdateData(int code) {
  if (code == ENotice::CoinCount || code == ENotice::BillCount) RefreshCounters();
  if (code == ENotice::BuyVip || code == ENotice::DailyBtnRefresh) RefreshVip();
  if (code == ENotice::SubsDailyRefresh) RefreshSub();
}

void ShopView::MoveToVip() {
  scrollRate = 0;
  ApplyScroll();
}

void ShopView::OnBack() {
  Close();
  const bool promote = Store::PromotionRules::TakeShopPromotion();
  if (promote) GameServices::Get().OpenPromotion("shopretain");
}

void ShopView::OnClose() {
  GameModel::Instance().UnRegisterDataUpdate(listener);
  listener = 0;
  if (startTimer) StopRoutine(startTimer);
  startTimer = 0;
  scrollRate = 1;
  TollexFullView::OnClose();
}

// ---- more coins and the prize box ----

void MoreCoinDialog::Open(CoinType type, const std::string& entranceValue, const std::string& tabValue) {
  coinType = type;
  entrance = entranceValue;
  tab = tabValue;
  ShopDialog::Open();
}

std::string MoreCoinDialog::Place() const {
  return GameModel::Instance().IsInJacketScene() ? "jackpot" : "normal";
}

void MoreCoinDialog::Init() {
  OnClick(*this, "Panel/btn_close", [this] {
    if (isCollectAniming) return;
    Pellora::Utils::Upload(operation, "closer", tab, Place());
    Close();
  });
  OnClick(*this, "Panel/btn_free", [this] {
    if (isCollectAniming) return;
    Pellora::Utils::Upload(operation, "video", tab, Place());
    const bool coins = coinType == CoinType::Coin;
    const UI::WinningsFlight flight;
    Store::ShopControl::Instance().FreeReward(coins ? 0 : 1, coins ? "morecoins" : "moredollars",
                                              [this, coins, flight](bool ok) {
                                                if (!ok) return;
                                                flight.Land(Find(nullptr, "Panel/btn_free", true));
                                                if (coins) {
                                                  GameModel::Instance().NotifyCoinCount();
                                                  Close();
                                                } else {
                                                  Fly(false);
                                                }
                                              });
  });
  OnClick(*this, "Panel/btn_buy", [this] {
    if (isCollectAniming) return;
    const UI::WinningsFlight flight;
    const bool sent = Store::CashSpend::Instance().BuyCoinPack([this, flight](bool ok) {
      if (!ok) return;
      flight.Land(Find(nullptr, "Panel/btn_buy", true));
      Fly(true);
    });
    if (!sent) OpenShop();  // "need_dollars" is shown; the shop sells cash
  });
  OnClick(*this, "Panel/btn_shop", [this] {
    Pellora::Utils::Upload(operation, "shop", tab, Place());
    OpenShop();
  });
  OnClick(*this, "Panel/banner/btn_continue", [this] {
    const std::string place = coinType == CoinType::Coin ? "morecoin" : entrance;
    ShopScreens::Get().RegisterFromBanner(place, [this] { Close(); });
    Pellora::Utils::Upload(operation, "subs", tab, place);
  });
  SetText(*this, "Panel/btn_buy/Text", Message("buy_morecoin_btn"));
  SetText(*this, "Panel/banner/btn_continue/Text", Message("more_btn_continue"));
}

void MoreCoinDialog::OnShow() {
  const bool coins = coinType == CoinType::Coin;
  operation = coins ? "tollex_morecoin_click" : "coin_moredollars_click";
  isCollectAniming = false;
  const bool banner = Store::MoreCoinHelper::NeedShowRegisterAd();
  if (banner) {
    const std::string ids = Store::ShopModel::Instance().GetSubItemId(false);
    Pellora::EngineToPlatform::Upload59(ids.substr(0, ids.find('#')), coins ? "morecoin" : entrance, true);
  }
  if (engine::GameObject* go = Find(nullptr, "Panel/banner", true)) go->SetActive(banner);
  if (engine::GameObject* go = Find(nullptr, "Panel/btn_shop", true)) go->SetActive(!coins);
  if (engine::GameObject* go = Find(nullptr, "Panel/btn_buy", true)) go->SetActive(coins);
  if (engine::GameObject* go = Find(nullptr, "Panel/time", true)) go->SetActive(coins);
  SetText(*this, "Panel/btn_free/Text", Message(coins ? "more_coin_free" : "more_doll_free"));
  SetText(*this, "Panel/btn_shop/Text", Message(coins ? "buy_coin_btn" : "buy_doll_btn"));
  if (auto* title = Find<engine::ui::Image>(nullptr, "Panel/title", true))
    title->SetSprite("UI/Atlas/Lang", coins ? "pic_title_more_coins" : "pic_title_more dollars");
  SetText(*this, "Panel/lb_buy",
          ConfigMgr::Instance().GetMessageFormat("buy_coin_desc",
                                                 std::to_string(GameModel::Instance().BuyCoinCash),
                                                 std::to_string(GameModel::Instance().BuyCoinNum)));
  if (!listener)
    listener = GameModel::Instance().RegisterDataUpdate([this](int code) {
      if (code == ENotice::CoinColdTime) UpdateNextTime(ColdTimeModel::Instance().CoinCdTime());
    });
  UpdateNextTime(ColdTimeModel::Instance().CoinCdTime());
}

void MoreCoinDialog::OnClose() {
  GameModel::Instance().UnRegisterDataUpdate(listener);
  listener = 0;
}

void MoreCoinDialog::UpdateNextTime(int seconds) {
  if (coinType != CoinType::Coin) return;
  const bool below = GameModel::Instance().CoinCount() < GameModel::Instance().FullCoinCount();
  if (engine::GameObject* go = Find(nullptr, "Panel/time", true)) go->SetActive(below);
  char clock[16];
  std::snprintf(clock, sizeof clock, "%02d:%02d", seconds / 60, seconds % 60);
  SetText(*this, "Panel/time/lb_time",
          ConfigMgr::Instance().GetMessageFormat("more_coin_time", std::string(clock)));
}

void MoreCoinDialog::Fly(bool coins) {
  // The dialog stays until the flight lands, then announces the counter and closes.
  isCollectAniming = true;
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
  if (!MenuControl::Instance().IsMenuOpen(MenuId::Shop, false)) return;
  Close();
  GameServices::Get().OpenShopAtVip();
}

void RestartDialog::Init() {
  built = true;
  SetCoinNum(coinNum);
  const std::pair<const char*, const char*> texts[] = {{"Panel/lb_have", "restart_have"},
                                                       {"Panel/lb_away", "restart_away"},
                                                       {"Panel/lb_rule", "restart_rule"},
                                                       {"Panel/btn_free/Text", "restart_coin"}};
  for (const auto& [path, key] : texts) SetText(*this, path, Message(key));
  auto report = [](const char* what) { Pellora::Utils::Upload("coin_regenerate_click", what); };
  OnClick(*this, "Panel/btn_free", [this, report] {
    report("video");
    Store::ShopControl::Instance().FreeReward(0, "backcoins", [this](bool ok) {
      if (!ok) return;
      GameModel::Instance().NotifyCoinCount();
      Close();
    });
  });
  OnClick(*this, "Panel/btn_close", [this, report] {
    report("close");
    Close();
  });
  OnClick(*this, "Panel/btn_help", [] { UIMgr::GetView<RecoverRuleDialog>()->Open(); });
  OnClick(*this, "Panel/banner/btn_continue", [this, report] {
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

void RestartDialog::Open(int coins, std::function<void()> onClosed) {
  onClosed_ = std::move(onClosed);
  ShopDialog::Open();
  SetCoinNum(coins);
}

void RestartDialog::OnClose() {
  if (UIMgr::GetState<RecoverRuleDialog>() == Common::GameCore::MVC::EViewState::Open)
    UIMgr::GetView<RecoverRuleDialog>()->Close();
  if (auto done = std::exchange(onClosed_, {})) done();
}

void RestartDialog::SetCoinNum(int num) {
  coinNum = num;
  if (built) SetText(*this, "Panel/goodsNum", "X" + std::to_string(num));
}

void RecoverRuleDialog::Init() {
  OnClick(*this, "Panel/btn_close", [this] { Close(); });
  const char* keys[] = {"recover_title",         "recover_coin_state",   "recover_coin_name",
                        "recover_coin_rule",     "recover_online_state", "recover_online_rule",
                        "recover_offline_state", "recover_offline_rule"};
  for (const char* key : keys) SetText(*this, std::string("Panel/") + key, Message(key));
}

void RecoverRuleDialog::OnShow() {
  const GameModel& model = GameModel::Instance();
  SetText(*this, "Panel/lb_full", Common::GameCore::FormatN0(model.FullCoinCount()));
  SetText(*this, "Panel/lb_online", std::to_string(model.CoinOnCdTime()) + "s");
  SetText(*this, "Panel/lb_offline", std::to_string(model.CoinOffCdTime()) + "s");
}

void BoxDoubleDialog::Init() {
  SetText(*this, "Panel/btn_double/Text", Message("btn_double"));
  auto ready = [this] { return opened && !paying; };
  OnClick(*this, "Panel/btn_double", [this, ready] {
    if (!ready()) return;
    paying = true;
    GameControl::Instance().WatchVideo(
        [this](bool ok) {
          paying = false;
          if (!ok) return;
          toDouble = true;
          Close();
        },
        "doublechest");
  });
  OnClick(*this, "Panel/btn_buy", [this, ready] {
    if (!ready()) return;
    paying = Store::CashSpend::Instance().DoubleBox([this](bool ok) {
      paying = false;
      if (!ok) return;
      toDouble = true;
      Close();
    });
  });
  OnClick(*this, "Panel/btn_close", [this, ready] {
    if (ready()) Close();
  });
}

void BoxDoubleDialog::OnShow() {
  toDouble = false;
  opened = false;
  paying = false;
  reward = GameModel::Instance().RandomBoxReward(2);
  GameModel::Instance().IsBoxOPen = true;
  if (reward) {
    const auto* goods = ConfigMgr::Instance().GetConfig<Pellora::Data::GoodsCfg>(reward->goodsId);
    if (auto* icon = Find<engine::ui::Image>(nullptr, "Panel/goodsIcon", true);
        icon && goods && !goods->Icon().empty())
      icon->SetSprite("UI/Atlas/Goods", goods->Icon());
    SetText(*this, "Panel/goodsNum", "X" + std::to_string(reward->goodsNum));
    SetText(*this, "Panel/goodsName", goods ? Message(goods->Name()) : std::string());
  }
  // The chest shakes, bursts open in a flash of rays, and the buttons answer once it has.
  engine::ui::Animator* effect = nullptr;
  if (engine::GameObject* box = Find(nullptr, "Panel/box", true)) {
    if (auto* picture = box->GetComponent<engine::ui::Image>()) picture->SetAlpha(0);
    effect = Common::UI::AnimHelper::PlayEffect("ui/UI/Effect/Effect_Box", box->transform(), "Effect_Box");
  }
  StartRoutine([](BoxDoubleDialog* self, engine::ui::Animator* effect) -> engine::Routine {
    co_await engine::WaitSeconds(kOpenSeconds);
    co_await engine::WaitWhile([effect] { return effect && effect->IsInState("Effect_Box"); });
    self->opened = true;
  }(this, effect));
}

void BoxDoubleDialog::OnClose() {
  GameControl::Instance().SpawnBoxReward(reward, toDouble);
  reward.reset();
  GameModel::Instance().IsBoxOPen = false;
}

// ---- the subscription offer ----

void ArdSubscribeView::Open(engine::Promise<> promise, const std::string& entrance, bool hasTry,
                            engine::Promise<> closePromise) {
  m_promise = std::move(promise);
  m_closePromise = std::move(closePromise);
  m_isTry = hasTry;
  m_entrance = entrance;
  TollexFullView::Open();
}

void ArdSubscribeView::Init() {
  Store::ShopModel::Instance().LoadPrice(Store::ShopModel::AllRows());
  for (int i = 1; i <= 5; ++i)
    SetText(*this, "Panel/bg_des/des/item" + std::to_string(i), Message("subscribe_des" + std::to_string(i)));
  SetText(*this, "Panel/bg_des/btn_continue/Text", Message("btn_continue"));
  auto click = [](const char* entrance) {
    Pellora::Utils::Upload("coin_subs_click", entrance, Store::SubscribeOffer::ClickTab());
  };
  OnClick(*this, "Panel/bg_des/btn_continue", [this, click] {
    click("continue");
    const auto* week = Store::SubscribeModel::GetFreeToSub();
    if (!week) return;
    GameControl::Instance().Subscribe(
        week->GpId(),
        [this] {
          engine::Promise<> promise = m_promise;
          m_promise = {};
          Close();
          UIMgr::GetView<SubRewardDialog>()->Open(promise);
        },
        m_entrance);
  });
  OnClick(*this, "Panel/btn_close", [this, click] {
    click("close");
    engine::Promise<> promise = m_promise;
    m_promise = {};
    // Gone before what waits for its answer comes up.
    Close();
    if (Store::SubscribeOffer::OnClose(m_isTry) == Store::SubscribeOffer::CloseStep::ResolvePromise)
      promise.Resolve();
    else
      UIMgr::GetView<SubscribeDelayDialog>()->Open(promise);
  });
  const auto& links = Pellora::Utils::GetLinks();
  auto link = [click](std::string url, const char* entrance) {
    return [url, entrance, click] {
      Pellora::EngineToPlatform::OpenUrl(url);
      click(entrance);
    };
  };
  OnClick(*this, "Panel/line/line3", link(links.termsOfUse, "Term of use"));
  OnClick(*this, "Panel/line/line2", link(links.privacyPolicy, "Privacy Policy"));
  OnClick(*this, "Panel/line/line1",
          link("https://play.google.com/store/account/subscriptions", "Cancel Guide"));
}

void ArdSubscribeView::OnShow() {
  SetText(*this, "Panel/bg_des/btn_continue/condition", Store::SubscribeOffer::ContinueText());
  if (auto* close = Find<engine::ui::Image>(nullptr, "Panel/btn_close", true))
    close->SetSprite("UI/Atlas/Common", "close");
  if (engine::GameObject* hot = Find(nullptr, "Panel/bg_des/btn_continue/bg_hot", true))
    hot->SetActive(Store::SubscribeOffer::ShowValueBadge());
  Pellora::EngineToPlatform::Upload59(Store::ShopModel::Instance().GetSubItemId(true), m_entrance, true);
}

void ArdSubscribeView::OnClose() {
  engine::Promise<> closed = m_closePromise;
  m_closePromise = {};
  closed.Resolve();
  TollexFullView::OnClose();
}

void SubscribeDelayDialog::Open(engine::Promise<> promise) {
  m_promise = std::move(promise);
  ShopDialog::Open();
}

void SubscribeDelayDialog::Init() {
  SetText(*this, "Panel/Text", Message("subscribe_free"));
  SetText(*this, "Panel/btn_free/Text", Message("subscribe_confirm"));
  SetText(*this, "Panel/btn_without/Text", Message("subscribe_without"));
  OnClick(*this, "Panel/btn_free", [this] {
    Pellora::Utils::Upload("coin_subs_retain", "freetrial");
    const auto* week = Store::SubscribeModel::GetFreeToSub();
    if (!week) return;
    GameControl::Instance().Subscribe(
        week->GpId(),
        [this] {
          Close();
          UIMgr::GetView<SubRewardDialog>()->Open(m_promise);
        },
        "retain");
  });
  OnClick(*this, "Panel/btn_without", [this] {
    Pellora::Utils::Upload("coin_subs_retain", "giveup");
    Close();
    m_promise.Resolve();
  });
}

void SubscribeDelayDialog::OnShow() {
  Pellora::EngineToPlatform::Upload59(Store::ShopModel::Instance().GetSubItemId(false), "retain", true);
}

// ---- promotion and subscription reward ----

void PromotionDialog::Open(const std::string& value) {
  entrance = value;
  ShopDialog::Open();
}

void PromotionDialog::Init() {
  const char* keys[] = {"subtext_daily_reward", "subtext_coin", "subtext_unlock", "subtext_noad"};
  for (int i = 0; i < 4; ++i) SetText(*this, "Panel/Text" + std::to_string(i + 1), Message(keys[i]));
  SetText(*this, "Panel/btn_free/Text", Message("sub_free_try"));
  OnClick(*this, "Panel/btn_close", [this] {
    Close();
    Pellora::Utils::Upload("coin_subs_sale", "close");
  });
  OnClick(*this, "Panel/btn_free", [this] {
    Pellora::Utils::Upload("coin_subs_sale", "freetrial");
    if (Store::PromotionRules::OnFreeTrial() == Store::PromotionRules::FreeTrialStep::OpenOfferScreen) {
      Close();
      ShopScreens::Get().OpenSubscribeOffer(true, Store::PromotionRules::Upload59Open(entrance));
      return;
    }
    const auto* week = Store::SubscribeModel::GetFreeToSub();
    if (!week) return;
    GameControl::Instance().Subscribe(
        week->GpId(),
        [this] {
          Close();
          UIMgr::GetView<SubRewardDialog>()->Open(std::function<void()>{});
        },
        entrance);
  });
}

void PromotionDialog::OnShow() {
  Pellora::EngineToPlatform::Upload59(Store::ShopModel::Instance().GetSubItemId(false), entrance, true);
}

void SubRewardDialog::Open(std::function<void()> onClosed) {
  onClosed_ = std::move(onClosed);
  ShopDialog::Open();
}

void SubRewardDialog::Init() {
  for (int i = 1; i <= 4; ++i)
    SetText(*this, "Panel/des" + std::to_string(i), Message("subscribe_reward_des" + std::to_string(i)));
  SetText(*this, "Panel/btn_reward/Text", Message("btn_reward"));
  OnClick(*this, "Panel/Title/btn_close", [this] { Claim(); });
  OnClick(*this, "Panel/btn_reward", [this] { Claim(); });
}

void SubRewardDialog::Claim() {
  if (GameModel::Instance().SubscribeDailyRewarded() ||
      GameModel::Instance().GetSubscribeState() != SubscribeState::Subscribed) {
    Close();
    return;
  }
  // A failed credit keeps the dialog open for another press.
  const UI::WinningsFlight flight;
  Store::ShopControl::Instance().FetchSubReward([this, flight](bool ok) {
    if (!ok) return;
    flight.Land(Find(nullptr, "Panel/btn_reward", true));
    Close();
  });
}

void SubRewardDialog::OnClose() {
  if (auto done = std::exchange(onClosed_, {})) done();
}

// ---- settings, rating, feedback, help, retry ----

void SettingDialog::Init() {
  OnClick(*this, "Panel/Title/btn_close", [this] { Close(); });
  const auto& links = Pellora::Utils::GetLinks();
  auto link = [](const std::string& url, const char* entrance) {
    return [url, entrance] {
      Pellora::EngineToPlatform::OpenUrl(url);
      Pellora::Utils::Upload("tollex_setting_click", entrance);
    };
  };
  OnClick(*this, "Panel/button/btn_term", link(links.termsOfUse, "Term of Service"));
  OnClick(*this, "Panel/button/btn_privacy", link(links.privacyPolicy, "Privacy Policy"));
  OnClick(*this, "Panel/button/btn_contact", link(links.storePage, "Contact Us"));
  OnClick(*this, "Panel/button/btn_feed", [] { UIMgr::GetView<FeedBackDialog>()->Open(); });
  // The first-run help, again whenever the player asks.
  OnClick(*this, "Panel/button/btn_help", [] { UIMgr::GetView<HelpDialog>()->Open(); });
  const std::pair<const char*, const char*> texts[] = {
      {"Panel/button/btn_feed/Text", "setting_feed"}, {"Panel/button/btn_privacy/Text", "setting_privacy"},
      {"Panel/bg/lb_music", "setting_music"},         {"Panel/button/btn_contact/Text", "setting_contact"},
      {"Panel/bg/lb_sound", "setting_sound"},         {"Panel/button/btn_term/Text", "setting_term"},
      {"Panel/bg/lb_vibration", "setting_vibration"}, {"Panel/button/btn_help/Text", "setting_help"}};
  for (const auto& [path, key] : texts) SetText(*this, path, Message(key));
  SetText(*this, "Panel/lb_version",
          ConfigMgr::Instance().GetMessageFormat(
              "setting_version", std::to_string(Pellora::EngineToPlatform::GetVersionCode())));
  auto* audio = Common::GameCore::AudioMgr::Instance();
  using Audio = Common::GameCore::AudioMgr;
  struct Switch {
    const char* path;
    const char* event;
    bool (Audio::*get)();
    void (Audio::*set)(bool);
  };
  for (const Switch& sw :
       {Switch{"Panel/bg/Sound", "sound", &Audio::SoundOn, &Audio::SetSoundOn},
        Switch{"Panel/bg/Music", "music", &Audio::MusicOn, &Audio::SetMusicOn},
        Switch{"Panel/bg/Vibration", "vibration", &Audio::VibrationOn, &Audio::SetVibrationOn}}) {
    auto* toggle = Find<engine::ui::Toggle>(nullptr, sw.path, false);
    if (!toggle) continue;
    isInit = true;
    toggle->SetIsOn(audio ? (audio->*sw.get)() : true, false);
    toggle->onValueChanged = [this, sw](bool on) {
      auto* a = Audio::Instance();
      // The sound switch takes effect before its own click (turning sound off is silent), the others after.
      if (a && sw.set == &Audio::SetSoundOn) (a->*sw.set)(on);
      GameServices::Get().PlaySound(kSwitchSound);
      if (a && sw.set != &Audio::SetSoundOn) (a->*sw.set)(on);
      if (!isInit)
        Pellora::Utils::Upload("tollex_setting_click", std::string(sw.event) + (on ? "on" : "off"));
    };
  }
}

void RateDialog::Open(int scene) {
  m_scene = scene;
  ShopDialog::Open();
}

void RateDialog::Init() {
  for (int k = 1; k <= 5; ++k) {
    if (auto* b = Find<UIButton>(nullptr, "Panel/Stars/Star" + std::to_string(k), false)) {
      b->SetKey(k);
      b->OnClick([this](UIButton& pressed) { Star(pressed.Key); });
    }
  }
  OnClick(*this, "Panel/Title/btn_close", [this] {
    Close();
    Pellora::Utils::Upload("tollex_rate_star", "close", Tab());
  });
  OnClick(*this, "Panel/Submit", [this] {
    if (point > 3) Pellora::EngineToPlatform::OpenUrl(Pellora::Utils::GetLinks().storePage);
    PlayerPrefsMgr::Instance().SetHasRate(true);
    Close();
    Toast("thanks_feedback");
    Pellora::Utils::Upload("tollex_rate_star", std::to_string(point), Tab());
  });
  SetText(*this, "Panel/lb_tip", Message("rate_tip"));
  SetText(*this, "Panel/Submit/Text", Message("submit"));
}

void RateDialog::OnShow() {
  Star(0);
  PlayerPrefsMgr::Instance().SetRateTimes(PlayerPrefsMgr::Instance().RateTimes() + 1);
}

void RateDialog::Star(int k) {
  if (k != 0 && k == point) return;
  for (int i = 1; i <= 5; ++i)
    if (engine::GameObject* star = Find(nullptr, "Panel/Stars/Star" + std::to_string(i) + "/Image", true))
      star->SetActive(i <= k);
  point = k;
}

void FeedBackDialog::Init() {
  OnClick(*this, "Panel/Title/btn_close", [this] { Close(); });
  OnClick(*this, "Panel/btn_submit", [this] { Submit(); });
  OnClick(*this, "Panel/txt_upload", [this] {
    Pellora::EngineToPlatform::GetPathByPhoto([this](const std::string& path) { SetImage(path); });
  });
  if (auto* content = Find<engine::ui::InputField>(nullptr, "Panel/input_content", false))
    content->characterLimit = Store::FeedBackForm::kContentLimit;
  const std::pair<const char*, const char*> texts[] = {{"Panel/btn_submit/Text", "feed_submit"},
                                                       {"Panel/lb_attach", "title_attach"},
                                                       {"Panel/lb_email", "title_email"},
                                                       {"Panel/lb_content", "title_content"}};
  for (const auto& [path, key] : texts) SetText(*this, path, Message(key));
}

void FeedBackDialog::OnShow() {
  srcPath.clear();
  RefreshLabel();
}

void FeedBackDialog::SetImage(const std::string& path) {
  srcPath = path;
  RefreshLabel();
}

void FeedBackDialog::RefreshLabel() {
  SetText(*this, "Panel/txt_upload", Store::FeedBackForm::UploadLabel(srcPath, Message("feed_upload")));
}

void FeedBackDialog::Submit() {
  if (submitting) return;
  auto* email = Find<engine::ui::InputField>(nullptr, "Panel/input_email", false);
  auto* content = Find<engine::ui::InputField>(nullptr, "Panel/input_content", false);
  if (!email || !content) return;
  auto form = std::make_shared<Store::FeedBackForm>();
  form->email = email->GetText();
  form->content = content->GetText();
  form->srcPath = srcPath;
  submitting = true;
  form->Submit([this, form, email, content](Store::FeedBackForm::Result result) {
    submitting = false;
    using R = Store::FeedBackForm::Result;
    if (result == R::EmailError) email->SetText("");
    if (result == R::ImageRefused) SetImage("");
    if (result == R::Sent) {
      email->SetText("");
      content->SetText("");
      SetImage("");
      Close();
    }
  });
}

void HelpDialog::Init() {
  OnClick(*this, "Panel/btn_close", [this] { Close(); });
  SetText(*this, "Panel/Label1", Message("step1_desc"));
  SetText(*this, "Panel/Label2", Message("step2_desc"));
}

void ShopViewServices::OpenSubscribeOffer(engine::Promise<> promise, const std::string& entrance, bool hasTry,
                                          engine::Promise<> closed) {
  OpenWhenNothingInFront(
      "ArdSubscribeView",
      [=] { UIMgr::GetView<ArdSubscribeView>()->Open(promise, entrance, hasTry, closed); }, true);
}

void ShopViewServices::OpenSubRewardDialog(engine::Promise<> promise) {
  OpenWhenNothingInFront(
      "SubRewardDialog", [=] { UIMgr::GetView<SubRewardDialog>()->Open(promise); }, true);
}

// At once when nothing is in front: the first start's help comes before the day's dialogs, which wait.
void ShopViewServices::OpenHelpDialog() {
  OpenWhenNothingInFront("HelpDialog", [] { UIMgr::GetView<HelpDialog>()->Open(); });
}

int RetryDialog::s_shown = 0;

void RetryDialog::Open(std::function<void(bool)> cb, bool force) {
  ++s_shown;
  if (callback) {
    // Both retry (or give up) on the same press; forced when either is.
    callback = [first = std::move(callback), second = std::move(cb)](bool retry) {
      if (first) first(retry);
      if (second) second(retry);
    };
    m_force = m_force || force;
  } else {
    callback = std::move(cb);
    m_force = force;
  }
  if (engine::GameObject* close = Find(nullptr, "Panel/btn_close", true)) close->SetActive(!m_force);
  ShopDialog::Open();
}

void RetryDialog::Init() {
  OnClick(*this, "Panel/btn_retry", [this] {
    bClickRetry = true;
    Close();
  });
  OnClick(*this, "Panel/btn_close", [this] {
    if (m_force) return;
    bClickRetry = false;
    Close();
  });
  SetText(*this, "Panel/lb_message", Message("network_tip"));
  SetText(*this, "Panel/btn_retry/Text", Message("retry"));
}

void RetryDialog::OnShow() {
  bClickRetry = false;
  if (engine::GameObject* close = Find(nullptr, "Panel/btn_close", true)) close->SetActive(!m_force);
  GameServices::Get().PlaySound(kSound);
}

void RetryDialog::AfterClose() {
  ShopDialog::AfterClose();
  if (auto cb = std::exchange(callback, {})) cb(bClickRetry);
}

// ---- the desktop shell's purchase sheet ----

void PurchaseSheetView::Init() {
  OnClick(*this, "Panel/btn_confirm", [this] { Finish(true); });
  OnClick(*this, "Panel/btn_cancel", [this] { Finish(false); });
}

void PurchaseSheetView::Ask(const std::string& title, const std::string& price,
                            std::function<void(bool)> done) {
  if (auto earlier = std::exchange(m_done, {})) earlier(false);
  m_done = std::move(done);
  Open();
  SetText(*this, "Panel/lb_product", title);
  SetText(*this, "Panel/lb_price", price);
}

void PurchaseSheetView::Finish(bool confirmed) {
  auto done = std::exchange(m_done, {});
  if (!done) return;
  Close();
  done(confirmed);
}

}  // namespace Game::UI
