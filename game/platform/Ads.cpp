/*
 * Runs one ad break from the timed notice to the interstitial, with m_open making repeated opens
 * and closes harmless.
 */
#include "game/platform/Ads.h"

#include "common/gamecore/appface/AppFace.h"
#include "game/platform/Bridge.h"
#include "game/rules/GameModel.h"

namespace Game {

AdBreakScreen::AdBreakScreen(Common::GameCore::ClockHost* host, std::function<void()> restartCountdown,
                             std::function<void(bool)> display)
    : m_closeTimer(host), m_restartCountdown(std::move(restartCountdown)), m_display(std::move(display)) {}

void AdBreakScreen::Open() {
  if (m_open) return;
  m_open = true;
  m_closeTimer.StartClocker(
      [this](int left) {
        if (left <= 0) Close();
      },
      kNoticeSeconds, false);
  if (m_display) m_display(true);
}

void AdBreakScreen::Close() {
  if (!m_open) return;
  // Cleared before the display callback runs, so a Close made from inside it returns at once and
  // the ad is requested only once per break.
  m_open = false;
  m_closeTimer.StopClocker();
  if (m_display) m_display(false);
  auto& model = GameModel::Instance();
  if (model.Vip() || model.GetSubscribeState() == SubscribeState::Subscribed) return;
  Pellora::EngineToPlatform::PlayFullAd(model.Level(), kEntrance);
  if (m_restartCountdown) m_restartCountdown();
}

}  // namespace Game
