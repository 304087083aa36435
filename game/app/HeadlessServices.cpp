#include "game/app/HeadlessServices.h"

#include "game/cash/LotteryBatcher.h"
#include "game/rules/progress/ProgressControl.h"
#include "game/rules/progress/ProgressServices.h"

namespace Game {

namespace {

class HeadlessServices final : public ProgressServices {
 public:
  void CacheTheGroup(int groupId) override { LotteryBatcher::Instance().CacheTheGroup(groupId); }
  void UploadCoinBalance(int) override {}
  bool OfficialServer() override { return false; }
  void OpenMoreCoinDialog() override {}
  void OpenMoreDollars(const std::string&, const std::string&) override {}
  void OpenLevelUpDialog(int, std::function<void()> onClose) override { onClose(); }
  bool IsBoxDialogOpen() override { return false; }
  void OpenBoxDialog(const CoinInfo&, std::function<void()> payDefault) override { payDefault(); }
  void OpenRestartDialog(int, std::function<void()> onClose) override { onClose(); }
  void OpenDailyChain(std::function<void()> closed) override {
    if (closed) closed();
  }
  void PlayCollectAnimation(const CoinInfo&, const std::string&) override {}
  bool IsAnyDialogOpen() override { return false; }
  void OpenRateDialog(bool) override {}
  void ShowReward(int, int) override {}
  void OpenTaskBox(int group, std::function<void(const Pellora::Data::LotteryGroupCfg&)> credit) override {
    if (const auto* row = DrawTaskBox(group)) credit(*row);
  }
  void FlyReward(int, int, int, std::function<void()> done) override { done(); }
  void PlayStarEffect(int, int) override {}
  void OpenCollectReward(int) override {}
  void OpenShopAtVip() override {}
  void OpenPromotion(const std::string&) override {}
  void OpenSubscribeOffer(engine::Promise<> promise, const std::string&, bool,
                          engine::Promise<> closed) override {
    promise.Resolve();
    closed.Resolve();
  }
  void OpenSubRewardDialog(engine::Promise<> promise) override { promise.Resolve(); }
  void OpenHelpDialog() override {}
  void ShowJackpotBanner(const std::string&, bool) override {}
  void ShowJackpotDoor() override {}
  void OnJackpotTime(int, int) override {}
};

}  // namespace

std::unique_ptr<Pellora::PlatformServices> MakeHeadlessServices() {
  return std::make_unique<HeadlessServices>();
}

}  // namespace Game
