// Interstitial ad breaks and the banner switch.
//
// Sections: `BannerMgr`, the ad-break screen seam, `AdBreakControl` (the countdown the playfield manager
// runs, and what the ad-break screen does when it shows and closes).
#pragma once

#include "common/gamecore/time/Clocker.h"

namespace Common::GameCore::Banner {

class BannerMgr {
 public:
  static BannerMgr& Instance();
  // Only a change of state reaches the platform.
  void ShowBanner(bool bShow);
  bool m_bShow = false;
};

}  // namespace Common::GameCore::Banner

namespace Game {

// The ad-break screen as the countdown sees it. The real screen calls the control's `OnViewShown` and
// `OnViewClosed`; without one a headless stand-in does.
class IAdBreakView {
 public:
  virtual ~IAdBreakView() = default;
  virtual bool IsOpen() const = 0;
  virtual void Open() = 0;
  virtual void Close() = 0;
};

class AdBreakControl {
 public:
  static constexpr const char* kEntrance = "OnLine100s";
  static constexpr int kNoticeSeconds = 1;  // how long the notice shows before the interstitial

  // The countdowns run on `host` in game time.
  explicit AdBreakControl(Common::GameCore::ClockHost* host);
  ~AdBreakControl();
  AdBreakControl(const AdBreakControl&) = delete;
  AdBreakControl& operator=(const AdBreakControl&) = delete;
  // Null restores the headless stand-in.
  void SetView(IAdBreakView* view);
  IAdBreakView& View() { return *view_; }

  // Playfield manager: (re)start the countdown; at a screen's close, open the ad break when it is due.
  void StartAdClocker();
  void TryOpenAdView();
  void OnClocking(int time);
  bool IsClocking() const { return clocker_.IsClocking(); }

  // The ad-break screen: shown (a timed close starts) and closed (for any reason).
  void OnViewShown();
  void OnViewClosed();

 private:
  class HeadlessView;
  static bool NoAds();
  Common::GameCore::Clocker clocker_;
  Common::GameCore::Clocker closeTimer_;
  IAdBreakView* view_;
  HeadlessView* headless_;
};

}  // namespace Game
