// The exchange dialog headless, clicked by path, against the stand-in cash service over HTTPS on loopback.
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/gamecore/audio/AudioMgr.h"
#include "common/gamecore/mvc/Views.h"
#include "engine/core/Engine.h"
#include "engine/core/Scene.h"
#include "engine/ui/UI.h"
#include "game/cash/LuckyControl.h"
#include "game/rules/GameModel.h"
#include "game/rules/GameServices.h"
#include "game/rules/Prefs.h"
#include "game/screens/shop/ShopViews.h"
#include "game/shop/CashSpend.h"
#include "game/shop/ShopModel.h"
#include "services/ServiceTestKit.h"

namespace Game::UI {
namespace {

using Common::GameCore::MVC::EViewState;
using Common::GameCore::MVC::UIMgr;
using namespace Services::TestKit;

struct Wallet : ICashWallet {
  long long CoinCount() const override { return GameModel::Instance().CoinCount(); }
  int BillCount() const override { return GameModel::Instance().BillCount(); }
  void SetBillCount(int bills) override { GameModel::Instance().SetBillCount(bills); }
};

struct Screens : ShopScreens {
  std::vector<std::string> opened;
  void OpenMoreDollars(const std::string& entrance, const std::string& tab) override {
    opened.push_back("more:" + entrance + "/" + tab);
  }
  void OpenPromotion(const std::string& entrance) override { opened.push_back("promotion:" + entrance); }
};

struct Toasts : GameServices {
  std::vector<std::string> toasts;
  void ShowToast(const std::string& key) override { toasts.push_back(key); }
  void PlayVideo(std::function<void(bool)> done) override { done(true); }
};

constexpr const char* kDialog = "UIMgr/UICanvas/SubDialogCanvas/ExchangeDialog/Panel/";

TEST(ExchangeDialogTest, slots_buy_props_with_cash_and_short_cash_opens_the_more_coins_dialog) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  engine::TestLoop loop;
  engine::ui::UISystem ui{loop.engine(), 720, 1280};
  Prefs::Instance().ResetMemory();
  GameModel::Instance().ResetRunState();
  Toasts services;
  GameServices::Set(&services);
  Screens screens;
  ShopScreens::Set(&screens);
  engine::SceneManager::CreateScene("Test");
  UIMgr::Create();
  Common::GameCore::AudioMgr::Create();
  loop.Frame();

  RunningService& service = SharedService();
  std::string userId;
  Network::Lottery::LuckyHttpClient client(
      service.LotteryRow(), {[&] { return userId; }, [&](const std::string& v) { userId = v; }});
  Wallet wallet;
  LuckyControl cash(client, wallet);
  Store::CashSpend::Instance().SetCash(&cash);
  Store::ShopControl::Instance().SetCash(&cash);
  std::vector<int> dropped;
  Store::CashSpend::Instance().SetDropHook([&](int id) { dropped.push_back(id); });
  bool entered = false;
  client.GetUserInfo([&](const Network::Lottery::UserAssetResponse&) { entered = true; }, false, true, false);
  ASSERT_TRUE(Pump([&] { return entered; }, 10));

  auto* dialog = UIMgr::GetView<ExchangeDialog>();
  ASSERT_NE(dialog, nullptr);
  auto open = [&] {
    dialog->Open();
    loop.RunFor(0.5);
    ASSERT_EQ(UIMgr::GetState<ExchangeDialog>(), EViewState::Open);
  };
  auto text = [&](const std::string& path) {
    engine::GameObject* go = engine::ui::UISystem::FindPath(std::string(kDialog) + path);
    auto* t = go ? go->GetComponent<engine::ui::Text>() : nullptr;
    return t ? t->GetText() : "<missing " + path + ">";
  };
  open();
  EXPECT_EQ(text("Goods/goods3/button/Text"), "5");
  EXPECT_EQ(text("Goods/goods1/button/Text"), "6");

  // Free cash first: 5 through the service (the video always succeeds here).
  bool credited = false;
  const int listener = GameModel::Instance().RegisterDataUpdate([&](int code) {
    if (code == ENotice::BillCount) credited = GameModel::Instance().BillCount() > 0;
  });
  ASSERT_TRUE(ui.ClickPath(std::string(kDialog) + "Goods/goods6/button"));
  ASSERT_TRUE(Pump([&] { return credited; }, 10));
  GameModel::Instance().UnRegisterDataUpdate(listener);
  const int bills = GameModel::Instance().BillCount();
  ASSERT_GE(bills, 1);
  EXPECT_TRUE(dialog->IsCollectAniming());
  ASSERT_TRUE(ui.ClickPath(std::string(kDialog) + "Title/btn_close"));
  loop.Frame();
  EXPECT_EQ(UIMgr::GetState<ExchangeDialog>(), EViewState::Open) << "no closing while the cash flies";
  loop.RunFor(0.6);
  EXPECT_FALSE(dialog->IsCollectAniming());

  // One short of slot 3's price: the more-coins dialog for cash.
  GameModel::Instance().SetBillCount(4);
  ASSERT_TRUE(ui.ClickPath(std::string(kDialog) + "Goods/goods3/button"));
  loop.RunFor(0.5);
  EXPECT_EQ(screens.opened, std::vector<std::string>{"more:boostmoredollars/boost"});
  EXPECT_NE(UIMgr::GetState<ExchangeDialog>(), EViewState::Open);
  EXPECT_TRUE(dropped.empty());

  // Exactly the price: the order goes to the service and the shower drops.
  const std::string before = service.service.CashBalance(userId);
  GameModel::Instance().SetBillCount(5);
  open();
  ASSERT_TRUE(ui.ClickPath(std::string(kDialog) + "Goods/goods3/button"));
  ASSERT_TRUE(Pump([&] { return !dropped.empty(); }, 10)) << "service cash " << before;
  EXPECT_EQ(dropped, std::vector<int>{5001});
  EXPECT_EQ(GameModel::Instance().BillCount(), bills - 5) << "the service's balance after the order";

  // Closing by the button: the promotion once per game entry.
  loop.RunFor(0.5);
  for (int i = 0; i < 2; ++i) {
    open();
    ASSERT_TRUE(ui.ClickPath(std::string(kDialog) + "Title/btn_close"));
    loop.RunFor(0.5);
  }
  EXPECT_EQ(screens.opened.back(), "promotion:propretain");
  EXPECT_EQ(std::count(screens.opened.begin(), screens.opened.end(), "promotion:propretain"), 1);

  Store::CashSpend::Instance().SetCash(nullptr);
  Store::CashSpend::Instance().SetDropHook({});
  Store::CashSpend::Instance().SetMoreCoinHook({});
  Store::ShopControl::Instance().SetCash(nullptr);
  ShopScreens::Set(nullptr);
  GameServices::Set(nullptr);
}

}  // namespace
}  // namespace Game::UI
