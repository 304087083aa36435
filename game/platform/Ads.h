// Interstitial ad breaks. The countdown that decides when an ad break is due belongs to the playfield
// manager; the banner switch is the framework's (`BannerMgr`).
#pragma once

#include <functional>

#include "common/gamecore/time/Clocker.h"

namespace Game {

// What the ad-break screen does: it shows its notice for a second, then asks the shell for an interstitial
// and restarts the playfield's ad-break countdown. The window draws the notice through `display` (shown,
// hidden); the drawn view forwards a close of its own here.
class AdBreakScreen {
 public:
  static constexpr const char* kEntrance = "OnLine100s";
  static constexpr int kNoticeSeconds = 1;  // how long the notice shows before the interstitial

  // The timed close runs on `host` in game time; restartCountdown is the playfield's StartAdClocker.
  AdBreakScreen(Common::GameCore::ClockHost* host, std::function<void()> restartCountdown,
                std::function<void(bool shown)> display);
  bool IsOpen() const { return m_open; }
  void Open();
  // By the timer or otherwise: cancels the timed close; a player who is neither VIP nor subscribed gets the
  // interstitial and a new countdown.
  void Close();

 private:
  Common::GameCore::Clocker m_closeTimer;
  std::function<void()> m_restartCountdown;
  std::function<void(bool)> m_display;
  bool m_open = false;
};

}  // namespace Game
