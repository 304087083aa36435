#include "game/screens/shop/ShopViews.h"

#include "common/gamecore/config/ConfigMgr.h"
#include "common/gamecore/mvc/Views.h"
#include "engine/core/Log.h"
#include "game/data/GameCfg.h"
#include "game/platform/PelloraUtils.h"
#include "game/rules/GameModel.h"
#include "game/shop/CashSpend.h"
#include "game/shop/Promotion.h"
#include "game/shop/ShopModel.h"

namespace Game::UI {

using Common::GameCore::ConfigMgr;
using Common::GameCore::MVC::UIButton;

namespace {

ShopScreens*& Installed() {
  static ShopScreens* screens = nullptr;
  return screens;
}

// How long the cash flight to the counter takes, in seconds.
constexpr float kFlySeconds = 0.5f;

}  // namespace

ShopScreens& ShopScreens::Get() {
  static ShopScreens fallback;
  return Installed() ? *Installed() : fallback;
}
void ShopScreens::Set(ShopScreens* screens) {
  Installed() = screens;
}
void ShopScreens::OpenMoreDollars(const std::string& entrance, const std::string&) {
  engine::LogWarning("shop: no more-coins dialog to open for " + entrance);
}
void ShopScreens::OpenPromotion(const std::string& entrance) {
  engine::LogWarning("shop: no promotion dialog to open for " + entrance);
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
      price->SetText(std::to_string(row->Price()));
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
    ShopScreens::Get().OpenMoreDollars(entrance, tab);
  });
  Store::CashSpend::Instance().BuyExchange(key, [this](Store::CashSpend::Outcome outcome) {
    buying = false;
    if (outcome == Store::CashSpend::Outcome::Bought) Close();
  });
}

void ExchangeDialog::FreeCash() {
  if (isCollectAniming) return;
  Store::ShopControl::Instance().FreeReward(1, "redeemdollars", [this](bool ok) {
    Pellora::Utils::Upload("tollex_boost_click", "video", ok ? "success" : "failed");
    if (!ok) return;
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
  if (Store::PromotionRules::TakeBoostPromotion()) ShopScreens::Get().OpenPromotion("propretain");
}

}  // namespace Game::UI
