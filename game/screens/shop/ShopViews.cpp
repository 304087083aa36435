/*
 * Routes the shop's subscription screens through one replaceable object and runs the dialog that
 * sells table props for cash. ExchangeDialog fills its slots from the config tables in Init; each
 * slot's button carries its row key into Buy, which hands the order to CashSpend and acts on the
 * outcome in a callback. FreeCash works the same way through ShopControl. Two flags guard the
 * waits: m_buying holds off a second order, and isCollectAniming keeps the dialog open while cash
 * flies in.
 */
#include "game/screens/shop/ShopViews.h"

#include "common/gamecore/config/ConfigMgr.h"
#include "common/gamecore/mvc/Views.h"
#include "engine/core/Engine.h"
#include "game/data/GameCfg.h"
#include "game/platform/PelloraUtils.h"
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

namespace {

// Returns a reference to the pointer, so Get reads and Set writes the same slot. The pointer does
// not own its object: whoever installs one must call Set(nullptr) before destroying it.
ShopScreens*& Installed() {
  static ShopScreens* screens = nullptr;
  return screens;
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
  SubscribeFreeTrial(place, [done = std::move(done)] {
    if (done) done();
    UIMgr::GetView<SubRewardDialog>()->Open(std::function<void()>{});
  });
}

void ExchangeDialog::Init() {
  OnClick("Panel/Title/btn_close", [this] { OnCloseClick(); });
  OnClick("Panel/Goods/goods6/button", [this] { FreeCash(); });
  if (auto* label = Find<engine::ui::Text>(nullptr, "Panel/Goods/goods6/button/Text", true))
    label->SetText(Message("exchange_free_dollars"));
  auto& config = ConfigMgr::Instance();
  // Slot k shows the row with key k, so 1 to 5 map straight to goods1 to goods5. goods6 is the
  // free cash and stays outside the loop.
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
  if (m_buying) return;
  m_buying = true;
  // Set again for each order because it captures this dialog; it closes the dialog before the
  // more-dollars dialog opens.
  Store::CashSpend::Instance().SetMoreCoinHook([this](const std::string& entrance, const std::string& tab) {
    Close();
    GameServices::Get().OpenMoreDollars(entrance, tab);
  });
  const UI::WinningsFlight flight;
  Store::CashSpend::Instance().BuyExchange(key, [this, key, flight](Store::CashSpend::Outcome outcome) {
    // Cleared before the outcome is looked at, so a refused or failed order can be tried again.
    m_buying = false;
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
    // The lambda captures nothing and takes the dialog as a parameter: the coroutine keeps its
    // parameters across co_await, while captures would die with the temporary lambda.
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

}  // namespace Game::UI
