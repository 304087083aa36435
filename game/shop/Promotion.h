// What the subscription offer shows and where its buttons lead (`SubscribeOffer`), when the promotion
// dialog is pushed (`PromotionRules`) and whether coin-shortage dialogs make room for the subscription
// banner (`MoreCoinHelper`). The dialogs draw these answers; the rules live here so they run headless.
#pragma once

#include <string>

namespace Store {

class SubscribeOffer {
 public:
  // The trial form: a buyer who has never subscribed. Otherwise the price form.
  static bool TrialForm();
  // The continue button's condition text: "btn_continue_des", or "btn_continue_des_buy" with the weekly
  // row's store price.
  static std::string ContinueText();
  static const char* CloseSprite() { return TrialForm() ? "close_icon_dark" : "close_icon_light"; }
  static bool ShowValueBadge() { return !TrialForm(); }

  enum class CloseStep { ResolvePromise, OpenRetention };
  // Leaving the offer without subscribing: straight back, or the retention dialog first.
  static CloseStep OnClose(bool isTry);
  // The analytics tab of "coin_subs_click".
  static const char* ClickTab();
};

class PromotionRules {
 public:
  // Leaving the shop ("shopretain") or the exchange dialog ("propretain"): true (and one use of the
  // allowance taken) when the promotion dialog opens now. Never for a subscriber.
  static bool TakeShopPromotion();
  static bool TakeBoostPromotion();
  // The offer screen's entrance for a promotion entrance ("shopretain" → "shopretainopen", …).
  static std::string Upload59Open(const std::string& entrance);

  enum class FreeTrialStep { OpenOfferScreen, SubscribeDirectly };
  // The promotion's free-trial button: a buyer who never subscribed subscribes at once; everyone else goes
  // to the offer screen (the price form for a past subscriber).
  static FreeTrialStep OnFreeTrial();
};

class MoreCoinHelper {
 public:
  // A buyer who has never subscribed sees the subscription banner in the coin-shortage dialogs.
  static bool NeedShowRegisterAd();
};

}  // namespace Store
