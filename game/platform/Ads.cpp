#include "game/platform/Ads.h"

#include "common/gamecore/appface/AppFace.h"
#include "game/platform/Bridge.h"
#include "game/rules/GameModel.h"

namespace Game {

AdBreakScreen::AdBreakScreen(Common::GameCore::ClockHost* host, std::function<void()> restartCountdown,
                             std::function<void(bool)> display)
    : closeTimer_(host), restartCountdown_(std::move(restartCountdown)), display_(std::move(display)) {}

void AdBreakScreen::Open() {
  if (open_) return;
  open_ = true;
  closeTimer_.StartClocker(
      [this](int left) {
        if (left <= 0) Close();
      },
      kNoticeSeconds, false);
  if (display_) display_(true);
}

void AdBreakScreen::Close() {
  if (!open_) return;
  open_ = false;
  closeTimer_.StopClocker();
  if (display_) display_(false);
  auto& model = GameModel::Instance();
  if (model.Vip() || model.GetSubscribeState() == SubscribeState::Subscribed) return;
  Pellora::EngineToPlatform::PlayFullAd(model.Level(), kEntrance);
  if (restartCountdown_) restartCountdown_();
}

}  // namespace Game
