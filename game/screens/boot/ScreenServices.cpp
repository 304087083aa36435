#include "game/screens/boot/ScreenServices.h"

#include "common/gamecore/audio/AudioMgr.h"
#include "common/gamecore/mvc/Views.h"
#include "game/app/GameSession.h"
#include "game/cash/LotteryBatcher.h"
#include "game/cash/LuckyControl.h"
#include "game/minigames/MiniGameWindow.h"
#include "game/minigames/RewardDialogs.h"
#include "game/platform/Ads.h"
#include "game/platform/Bridge.h"
#include "game/playfield/GameManager.h"
#include "game/screens/boot/WindowedGame.h"
#include "game/screens/main/GameView.h"
#include "game/screens/progress/ProgressViews.h"
#include "game/screens/shop/ShopViews.h"

namespace Game {

using Common::GameCore::MVC::UIMgr;

namespace {

// The rules' services with the screens in place: the shipped game's composition.
class ScreenServices final : public Game::UI::ShopViewServices {
 public:
  void CacheTheGroup(int groupId) override { LotteryBatcher::Instance().CacheTheGroup(groupId); }
  void UploadCoinBalance(int) override { LuckyControl::Instance().UploadCoinToServer(); }
  bool OfficialServer() override { return true; }
  void OpenMainScreens() override {
    ShopViewServices::OpenMainScreens();
    if (auto* loading = UIMgr::GetView<UI::LoadingView>()) loading->Close();
    if (auto* home = UIMgr::GetView<UI::MainView>()) home->Open();
    if (auto* game = UIMgr::GetView<UI::GameView>()) game->Open();
    if (!m_batching && UIMgr::Instance()) {
      m_batching = true;
      UIMgr::Instance()->StartRoutine(LotteryBatcher::Instance().BatchGroupSync());
    }
  }
  void PlayCollectAnimation(const CoinInfo& info, const std::string& kind) override {
    auto* view = UIMgr::GetView<UI::GameView>();
    if (!view) return;
    if (kind == "Wall")
      view->PlayWallAnimation(info, nullptr);
    else if (kind == "Collect")
      view->PlayRewardAnimation(info, nullptr);
    else
      view->PlayCoinAnimation(info, kind, nullptr);
  }
  void ShowJackpotBanner(const std::string& path, bool isPush) override {
    if (auto* view = UIMgr::GetView<UI::GameView>()) view->ShowJackpotBanner(path, isPush);
  }
  void ShowJackpotDoor() override {
    if (auto* view = UIMgr::GetView<UI::GameView>()) view->ShowJackpotDoor();
  }
  void OnJackpotTime(int left, int full) override {
    if (auto* view = UIMgr::GetView<UI::GameView>()) view->OnJackpotTime(left, full);
  }
  void OpenDailyChain(std::function<void()> closed) override {
    engine::Promise<> done;
    if (closed) done.Then(std::move(closed));
    UI::OpenDailyChain(done);
  }
  // A prize box, the rewards hub and the rate prompt share the sub-dialog layer, where a new view replaces
  // the one showing: a prize box the player has not answered counts as much as a level-up.
  bool IsAnyDialogOpen() override {
    using Common::GameCore::MVC::EViewType;
    auto* ui = UIMgr::Instance();
    return ui && (ui->GetLast(EViewType::Dialog) != nullptr || ui->GetLast(EViewType::SubDialog) != nullptr);
  }

  // The shop's dialogs over the play.
  void OpenMoreCoinDialog() override {
    UIMgr::GetView<UI::MoreCoinDialog>()->Open(UI::MoreCoinDialog::CoinType::Coin, "", "");
  }
  void OpenMoreDollars(const std::string& entrance, const std::string& tab) override {
    UIMgr::GetView<UI::MoreCoinDialog>()->Open(UI::MoreCoinDialog::CoinType::Doll, entrance, tab);
  }
  bool IsBoxDialogOpen() override {
    return UIMgr::GetState<UI::BoxDoubleDialog>() == Common::GameCore::MVC::EViewState::Open;
  }
  // The dialog draws the prize itself and drops it when it closes.
  void OpenBoxDialog(const CoinInfo&, std::function<void()>) override {
    UIMgr::GetView<UI::BoxDoubleDialog>()->Open();
  }
  void OpenRestartDialog(int coins, std::function<void()> onClose) override {
    UIMgr::GetView<UI::RestartDialog>()->Open(coins, std::move(onClose));
  }
  // The prompt asks for the player's calm: it waits out a jackpot stage and anything that came in front
  // meanwhile, and a second call while one waits or shows adds nothing.
  void OpenRateDialog(bool second) override {
    UI::OpenWhenNothingInFront("RateDialog", [second] {
      if (UIMgr::GetState<UI::RateDialog>() != Common::GameCore::MVC::EViewState::Open)
        UIMgr::GetView<UI::RateDialog>()->Open(second ? 1 : 0);
    });
  }
  void OpenShopAtVip() override {
    if (auto* collect = UIMgr::GetView<UI::CollectDialog>()) collect->Close();
    auto* shop = UIMgr::GetView<UI::ShopView>();
    shop->MoveToVip();
    shop->Open();
  }
  void OpenPromotion(const std::string& entrance) override {
    UIMgr::GetView<UI::PromotionDialog>()->Open(entrance);
  }

  // The progress screens.
  void ShowReward(int goodsId, int count) override {
    RewardShowDialog::Instance().Open(goodsId, count, std::nullopt, true);
  }
  void OpenTaskBox(int group, std::function<void(const Pellora::Data::LotteryGroupCfg&)> credit) override {
    UIMgr::GetView<UI::BoxOpenDialog>()->Open(group, std::move(credit));
  }
  // The sign-in flights land at once until the task screen flies them.
  void FlyReward(int, int, int, std::function<void()> done) override { done(); }
  void PlayStarEffect(int moduleId, int level) override {
    if (auto* collect = UIMgr::GetView<UI::CollectDialog>()) collect->PlayStarEffect(moduleId, level);
  }
  void OpenCollectReward(int moduleId) override { UIMgr::GetView<UI::CollectRewardDialog>()->Open(moduleId); }

 private:
  bool m_batching = false;
};

}  // namespace

std::unique_ptr<Pellora::PlatformServices> MakeScreenServices() {
  return std::make_unique<ScreenServices>();
}

void ShowAdBreakNotice(GameSession& session, bool shown) {
  auto* notice = UIMgr::GetView<UI::ADBreakView>();
  if (!notice) return;
  notice->closed = [&session] { session.AdBreak().Close(); };
  if (shown) {
    Report("ad_break");
    notice->Open();
  } else {
    notice->Close();
  }
}

void InstallScreenHandlers(GameSession& session) {
  // The Vibration switch is the audio manager's; what it lets through reaches the bridge.
  if (auto* audio = Common::GameCore::AudioMgr::Instance())
    audio->vibrator = [](int milliseconds) { Pellora::EngineToPlatform::Vibrate(milliseconds); };
  UIMgr* ui = UIMgr::Instance();
  if (!ui) return;
  ui->CloseHandler = [&session](Common::GameCore::MVC::IView*) {
    if (session.Entered()) session.Table().TryOpenAdView();
  };
}

}  // namespace Game
