/*
 * Answers the promotion and subscription dialogs' questions from the player's state in GameModel,
 * mainly isBuyUser and the subscribe state. Most of the functions only read that state; the two
 * Take calls for the shop and boost promotions also use up an allowance, so they should be called
 * once per dialog actually shown.
 */
#include "game/shop/Promotion.h"

#include "common/gamecore/config/ConfigMgr.h"
#include "game/rules/GameModel.h"
#include "game/shop/ShopModel.h"

namespace Store {

using Game::GameModel;
using Game::SubscribeState;

namespace {

bool NotSubscribed() {
  return GameModel::Instance().GetSubscribeState() != SubscribeState::Subscribed;
}

// The counter goes down only when the answer is true. With a limit of 1 the first call returns
// true and leaves 0, and the next returns false. A subscriber is refused without losing a use.
bool Take(int& limit) {
  if (!NotSubscribed() || limit <= 0) return false;
  --limit;
  return true;
}

}  // namespace

bool SubscribeOffer::TrialForm() {
  const GameModel& model = GameModel::Instance();
  // Only PastSubscribed is excluded here, whereas NeedShowRegisterAd and OnFreeTrial require the
  // state None.
  return model.isBuyUser && model.GetSubscribeState() != SubscribeState::PastSubscribed;
}

std::string SubscribeOffer::ContinueText() {
  auto& config = Common::GameCore::ConfigMgr::Instance();
  if (TrialForm()) return config.GetMessage("btn_continue_des");
  const ShopCfg* week = SubscribeModel::GetFreeToSub();
  // Without a weekly row the message is still formatted, with an empty price.
  const std::string price = week ? ShopModel::Instance().GetPriceText(*week) : std::string();
  return config.GetMessageFormat("btn_continue_des_buy", price);
}

SubscribeOffer::CloseStep SubscribeOffer::OnClose(bool isTry) {
  const GameModel& model = GameModel::Instance();
  // The retention dialog is left for a player with isBuyUser set, not a past subscriber, who came
  // with isTry false.
  if (!model.isBuyUser || model.GetSubscribeState() == SubscribeState::PastSubscribed || isTry)
    return CloseStep::ResolvePromise;
  return CloseStep::OpenRetention;
}

const char* SubscribeOffer::ClickTab() {
  return GameModel::Instance().isBuyUser ? "buy" : "1";
}

bool PromotionRules::TakeShopPromotion() {
  return Take(GameModel::Instance().ShopPromotionLimit);
}

bool PromotionRules::TakeBoostPromotion() {
  return Take(GameModel::Instance().BoostPromotionLimit);
}

std::string PromotionRules::Upload59Open(const std::string& entrance) {
  if (entrance == "shopretain") return "shopretainopen";
  if (entrance == "propretain") return "propretainopen";
  return {};
}

PromotionRules::FreeTrialStep PromotionRules::OnFreeTrial() {
  const GameModel& model = GameModel::Instance();
  if (!model.isBuyUser || model.GetSubscribeState() != SubscribeState::None)
    return FreeTrialStep::OpenOfferScreen;
  return FreeTrialStep::SubscribeDirectly;
}

bool MoreCoinHelper::NeedShowRegisterAd() {
  const GameModel& model = GameModel::Instance();
  return model.isBuyUser && model.GetSubscribeState() == SubscribeState::None;
}

}  // namespace Store
