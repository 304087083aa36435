#include "game/platform/Ads.h"

#include <exception>

#include "engine/core/Log.h"
#include "game/platform/AppFaceMgr.h"
#include "game/platform/Bridge.h"
#include "game/rules/GameModel.h"

namespace Common::GameCore::Banner {

BannerMgr& BannerMgr::Instance() {
  static BannerMgr instance;
  return instance;
}

void BannerMgr::ShowBanner(bool bShow) {
  if (bShow == m_bShow) return;
  m_bShow = bShow;
  Common::AppFace::Instance().ShowBanner(bShow);
}

}  // namespace Common::GameCore::Banner

namespace Game {

class AdBreakControl::HeadlessView : public IAdBreakView {
 public:
  explicit HeadlessView(AdBreakControl& control) : control_(control) {}
  bool IsOpen() const override { return open_; }
  void Open() override {
    if (open_) return;
    open_ = true;
    control_.OnViewShown();
  }
  void Close() override {
    if (!open_) return;
    open_ = false;
    control_.OnViewClosed();
  }

 private:
  AdBreakControl& control_;
  bool open_ = false;
};

AdBreakControl::AdBreakControl(Common::GameCore::ClockHost* host)
    : clocker_(host), closeTimer_(host), headless_(new HeadlessView(*this)) {
  view_ = headless_;
}

AdBreakControl::~AdBreakControl() {
  delete headless_;
}

void AdBreakControl::SetView(IAdBreakView* view) {
  view_ = view ? view : headless_;
}

bool AdBreakControl::NoAds() {
  auto& model = GameModel::Instance();
  return model.Vip() || model.GetSubscribeState() == SubscribeState::Subscribed;
}

void AdBreakControl::StartAdClocker() {
  auto& model = GameModel::Instance();
  model.openAdCd = false;
  if (NoAds()) {
    clocker_.StopClocker();
    return;
  }
  if (clocker_.IsClocking()) return;
  clocker_.StartClocker([this](int time) { OnClocking(time); }, model.SecondAd(), true);
  if (view_->IsOpen()) view_->Close();
}

void AdBreakControl::OnClocking(int time) {
  if (time <= 0 && !view_->IsOpen()) GameModel::Instance().openAdCd = true;
}

void AdBreakControl::TryOpenAdView() {
  auto& model = GameModel::Instance();
  try {
    if (NoAds()) {
      if (view_->IsOpen()) view_->Close();
      clocker_.StopClocker();
      model.openAdCd = false;
      return;
    }
    if (!model.openAdCd || model.Level() < model.OpenAdLvCondition()) return;
    if (!view_->IsOpen()) view_->Open();
    model.openAdCd = false;
  } catch (const std::exception& e) {
    engine::LogWarning(std::string("ad break skipped: ") + e.what());
  }
}

void AdBreakControl::OnViewShown() {
  closeTimer_.StartClocker(
      [this](int left) {
        if (left <= 0 && view_->IsOpen()) view_->Close();
      },
      kNoticeSeconds, false);
}

void AdBreakControl::OnViewClosed() {
  closeTimer_.StopClocker();
  if (NoAds()) return;
  Pellora::EngineToPlatform::PlayFullAd(GameModel::Instance().Level(), kEntrance);
  StartAdClocker();
}

}  // namespace Game
