/*
 * Runs the subscription offer from first showing to reward: a full-screen offer, a second-chance
 * dialog for players who close it, a promotion dialog, and the dialog that claims the daily
 * reward. The caller's promise travels with the player. The offer either resolves it on close or
 * hands it to the retain dialog, and a successful subscription passes it on to the reward dialog.
 * Purchases go through GameControl with the place they came from, and their success callbacks
 * close the current view before opening the next. Rules about which step follows live in
 * SubscribeOffer and PromotionRules, not here.
 */
#include "game/screens/shop/ShopViews.h"

#include "common/gamecore/config/ConfigMgr.h"
#include "common/gamecore/mvc/Views.h"
#include "engine/core/Log.h"
#include "game/platform/Bridge.h"
#include "game/platform/PelloraUtils.h"
#include "game/rules/GameControl.h"
#include "game/rules/GameModel.h"
#include "game/screens/progress/WinningsFlight.h"
#include "game/shop/Promotion.h"
#include "game/shop/ShopModel.h"

namespace Game::UI {

// The callback is only handed to the purchase. With no weekly subscription to offer, it is dropped
// after a warning, so the calling dialog stays open with its promise still pending.
void SubscribeFreeTrial(const std::string& place, std::function<void()> subscribed) {
  const auto* week = Store::SubscribeModel::GetFreeToSub();
  if (!week) {
    engine::LogWarning("shop: no weekly subscription to offer at " + place);
    return;
  }
  GameControl::Instance().Subscribe(week->GpId(), std::move(subscribed), place);
}

using Common::GameCore::ConfigMgr;
using Common::GameCore::MVC::UIButton;
using Common::GameCore::MVC::UIMgr;

// ---- the subscription offer ----

void ArdSubscribeView::Open(engine::Promise<> promise, const std::string& entrance, bool hasTry,
                            engine::Promise<> closePromise) {
  // Stored before the base Open, because OnShow reports m_entrance and the button handlers use the
  // promise and the try flag.
  m_promise = std::move(promise);
  m_closePromise = std::move(closePromise);
  m_isTry = hasTry;
  m_entrance = entrance;
  TollexFullView::Open();
}

void ArdSubscribeView::Init() {
  Store::ShopModel::Instance().LoadPrice(Store::ShopModel::AllRows());
  for (int i = 1; i <= 5; ++i)
    SetText("Panel/bg_des/des/item" + std::to_string(i), Message("subscribe_des" + std::to_string(i)));
  SetText("Panel/bg_des/btn_continue/Text", Message("btn_continue"));
  auto click = [](const char* entrance) {
    Pellora::Utils::Upload("coin_subs_click", entrance, Store::SubscribeOffer::ClickTab());
  };
  // The click is reported even when there is no weekly subscription and the press then does
  // nothing.
  OnClick("Panel/bg_des/btn_continue", [this, click] {
    click("continue");
    const auto* week = Store::SubscribeModel::GetFreeToSub();
    if (!week) return;
    GameControl::Instance().Subscribe(
        week->GpId(),
        [this] {
          // The promise is moved out of the view before closing, so the member is empty once the
          // reward dialog has taken over the pending answer.
          engine::Promise<> promise = m_promise;
          m_promise = {};
          Close();
          UIMgr::GetView<SubRewardDialog>()->Open(promise);
        },
        m_entrance);
  });
  OnClick("Panel/btn_close", [this, click] {
    click("close");
    engine::Promise<> promise = m_promise;
    m_promise = {};
    // Gone before what waits for its answer comes up.
    Close();
    // m_isTry feeds this choice: either the caller gets its answer now, or the retain dialog
    // inherits the promise and answers later.
    if (Store::SubscribeOffer::OnClose(m_isTry) == Store::SubscribeOffer::CloseStep::ResolvePromise)
      promise.Resolve();
    else
      UIMgr::GetView<SubscribeDelayDialog>()->Open(promise);
  });
  const auto& links = Pellora::Utils::GetLinks();
  // The URL is captured by value, so the handlers keep the address read during Init.
  auto link = [click](std::string url, const char* entrance) {
    return [url, entrance, click] {
      Pellora::EngineToPlatform::OpenUrl(url);
      click(entrance);
    };
  };
  OnClick("Panel/line/line3", link(links.termsOfUse, "Term of use"));
  OnClick("Panel/line/line2", link(links.privacyPolicy, "Privacy Policy"));
  OnClick("Panel/line/line1", link("https://play.google.com/store/account/subscriptions", "Cancel Guide"));
}

void ArdSubscribeView::OnShow() {
  // The button text and the value badge come from the offer's rules, so they are set on show,
  // apart from the fixed texts in Init.
  SetText("Panel/bg_des/btn_continue/condition", Store::SubscribeOffer::ContinueText());
  if (auto* close = Find<engine::ui::Image>(nullptr, "Panel/btn_close", true))
    close->SetSprite("UI/Atlas/Common", "close");
  if (engine::GameObject* hot = Find(nullptr, "Panel/bg_des/btn_continue/bg_hot", true))
    hot->SetActive(Store::SubscribeOffer::ShowValueBadge());
  Pellora::EngineToPlatform::Upload59(Store::ShopModel::Instance().GetSubItemId(true), m_entrance, true);
}

void ArdSubscribeView::OnClose() {
  // Cleared before resolving, so a reopening triggered by the answer can store a new close promise
  // without losing it. This promise reports the closing itself, whichever button led to it;
  // m_promise carries the outcome.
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
  SetText("Panel/Text", Message("subscribe_confirm"));
  SetText("Panel/btn_free/Text", Message("subscribe_free"));
  SetText("Panel/btn_without/Text", Message("subscribe_without"));
  OnClick("Panel/btn_free", [this] {
    Pellora::Utils::Upload("coin_subs_retain", "freetrial");
    SubscribeFreeTrial("retain", [this] {
      Close();
      UIMgr::GetView<SubRewardDialog>()->Open(m_promise);
    });
  });
  // Giving up still resolves the promise, after closing, so the waiting flow continues without a
  // subscription.
  OnClick("Panel/btn_without", [this] {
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
  // Labels count from 1 and keys from 0: i = 0 puts subtext_daily_reward into Panel/Text1.
  for (int i = 0; i < 4; ++i) SetText("Panel/Text" + std::to_string(i + 1), Message(keys[i]));
  SetText("Panel/btn_free/Text", Message("sub_free_try"));
  OnClick("Panel/btn_close", [this] {
    Close();
    Pellora::Utils::Upload("coin_subs_sale", "close");
  });
  OnClick("Panel/btn_free", [this] {
    Pellora::Utils::Upload("coin_subs_sale", "freetrial");
    // Either the full offer replaces this dialog, or the purchase starts from here and the dialog
    // stays up until it succeeds.
    if (Store::PromotionRules::OnFreeTrial() == Store::PromotionRules::FreeTrialStep::OpenOfferScreen) {
      Close();
      ShopScreens::Get().OpenSubscribeOffer(true, Store::PromotionRules::Upload59Open(entrance));
      return;
    }
    SubscribeFreeTrial(entrance, [this] {
      Close();
      // Nothing waits on the promotion, so the reward dialog gets an empty callback, which its
      // OnClose skips.
      UIMgr::GetView<SubRewardDialog>()->Open(std::function<void()>{});
    });
  });
}

void PromotionDialog::OnShow() {
  Pellora::EngineToPlatform::Upload59(Store::ShopModel::Instance().GetSubItemId(false), entrance, true);
}

void SubRewardDialog::Open(std::function<void()> onClosed) {
  m_onClosed = std::move(onClosed);
  ShopDialog::Open();
}

void SubRewardDialog::Init() {
  for (int i = 1; i <= 4; ++i)
    SetText("Panel/des" + std::to_string(i), Message("subscribe_reward_des" + std::to_string(i)));
  SetText("Panel/btn_reward/Text", Message("btn_reward"));
  OnClick("Panel/Title/btn_close", [this] { Claim(); });
  OnClick("Panel/btn_reward", [this] { Claim(); });
}

// Both buttons land here. If today's reward is already taken or the player isn't subscribed, the
// dialog just closes without asking for a credit.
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
  // The exchange empties the member before the call, so the callback runs once per Open and may
  // itself reopen the dialog with a new one.
  if (auto done = std::exchange(m_onClosed, {})) done();
}

}  // namespace Game::UI
