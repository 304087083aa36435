// The shop against the real desktop shell (its SQLite purchase ledger) and the real stand-in service over
// HTTPS on loopback: prices, purchases and their replay, daily claims, cash spending and feedback.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/gamecore/config/ConfigMgr.h"
#include "common/gamecore/time/TimeMgr.h"
#include "game/cash/LuckyControl.h"
#include "game/platform/Bridge.h"
#include "game/rules/GameModel.h"
#include "game/rules/GameServices.h"
#include "game/rules/GameTimeMgr.h"
#include "game/shop/CashSpend.h"
#include "game/shop/FeedBack.h"
#include "game/shop/Promotion.h"
#include "game/shop/ShopModel.h"
#include "game/store/PlayerPrefsMgr.h"
#include "network/fileupload/FileUploadHttpClient.h"
#include "services/ServiceTestKit.h"
#include "shell/DesktopShell.h"
#include "tests/GameTestKit.h"
#include "tests/TestKit.h"

namespace Store {
namespace {

using namespace Services::TestKit;
using Game::GameModel;
using Game::SubscribeState;

// Gives the cash control its view of the balances. It holds no state and forwards to the GameModel
// singleton, so a balance set from a service answer is what the tests then read through
// model.BillCount().
struct Wallet : Game::ICashWallet {
  long long CoinCount() const override { return GameModel::Instance().CoinCount(); }
  int BillCount() const override { return GameModel::Instance().BillCount(); }
  void SetBillCount(int bills) override { GameModel::Instance().SetBillCount(bills); }
};

// Records toasts and sounds in call order, so a test can compare the whole list or just the last
// one. PlayVideo answers inside the call, so a video reward's next step starts before FreeReward
// returns.
struct Services : game_test::TestServices {
  std::vector<std::string> toasts;
  std::vector<int> sounds;
  void ShowToast(const std::string& key) override { toasts.push_back(key); }
  void PlaySound(int id) override { sounds.push_back(id); }
  bool videoWatched = true;
  void PlayVideo(std::function<void(bool)> done) override { done(videoWatched); }
};

// Counts what reaches the shell, and can stop the game at its acknowledgements: the ack is kept from the
// shell and the journal as it stood then is what the game leaves behind.
struct Tap : engine::INativeHandler {
  // Not owned. GameRun points it at its own shell before making this tap the handler, because Call
  // uses it unchecked.
  shell::DesktopShell* shell = nullptr;
  bool stopAtAck = false;
  std::optional<std::string> journalAtStop;
  std::map<std::string, int> calls;
  std::optional<std::string> Call(const std::string& method,
                                  const std::vector<engine::BridgeArg>& args) override {
    // Counted before the stop test, so an acknowledgement kept from the shell is counted too.
    ++calls[method];
    if (stopAtAck && method == "AcknowledgePurchaseBridge") {
      // The copy has to be taken during this call: the game runs on once it returns and may change
      // the journal. The test writes the copy back afterwards, which undoes those later changes.
      journalAtStop = Game::PlayerPrefsMgr::Instance().ShopPendingPurchases();
      return std::nullopt;
    }
    return shell->Call(method, args);
  }
};

using test_kit::TempDir;

// One run of the game: a fresh bridge and shell over the same data folder, as after a restart. The save
// (preference values) lives on in memory across runs, as the player's store would.
struct GameRun {
  // Settings are taken by value because dataDir is overwritten; the catalogue or purchase outcome
  // a test chose stays. The handler is set last, when the tap has a shell to pass calls to. A run
  // made while another still lives takes over the bridge calls.
  explicit GameRun(const std::filesystem::path& dataDir, shell::ShellSettings s = {}) {
    GameModel::Instance().ResetRunState();
    s.dataDir = dataDir;
    desktop = std::make_unique<shell::DesktopShell>(s, bridge.Entry());
    tap.shell = desktop.get();
    Pellora::EngineToPlatform::SetHandler(&tap);
  }
  // ShopControl is a singleton and outlives the run, so it must let go of the bridge while the
  // bridge still exists. The shell goes next, as it was built on the bridge's entry, and the
  // handler is cleared before the tap it points to is destroyed.
  ~GameRun() {
    ShopControl::Instance().Detach();
    desktop.reset();
    Pellora::EngineToPlatform::SetHandler(nullptr);
  }
  Pellora::PlatformToEngine bridge;
  Tap tap;
  std::unique_ptr<shell::DesktopShell> desktop;
};

// Each test gets a new fixture object, so the user id and the client start afresh, while the
// service process is shared by the tests. Service-wide counters such as RequestCount are therefore
// compared with a value read earlier in the same test, not with a fixed number.
class ShopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Preferences, model and shop are process-wide singletons; without these resets a purchase, a
    // price or a journal entry of one test would show up in the next.
    Game::PlayerPrefsMgr::Instance().ResetMemory();
    GameModel::Instance().ResetRunState();
    ShopModel::Instance().Reset();
    Game::GameServices::Set(&m_services);
    m_service = &SharedService();
    m_client = std::make_unique<Network::Lottery::LuckyHttpClient>(
        m_service->LotteryRow(),
        Network::Lottery::UserIdStore{[this] { return m_userId; },
                                      [this](const std::string& v) { m_userId = v; }});
    m_cash = std::make_unique<Game::LuckyControl>(*m_client, m_wallet);
    ShopControl::Instance().SetCash(m_cash.get());
    CashSpend::Instance().SetCash(m_cash.get());
    // Comes last because it needs the client and the cash control. A fatal failure in here counts
    // as one of SetUp, and then gtest does not run the test body.
    Enter();
  }
  void TearDown() override {
    // The singletons keep a raw pointer to m_cash, and the hooks and the clock may capture locals
    // of a test body that has already ended. All of these are cleared before the fixture's members
    // are destroyed.
    ShopControl::Instance().SetCash(nullptr);
    CashSpend::Instance().SetCash(nullptr);
    CashSpend::Instance().SetDropHook({});
    CashSpend::Instance().SetMoreCoinHook({});
    game_test::RestoreServices();
    Common::GameCore::TimeMgr::Instance().SetDeviceClock({});
  }
  void Enter() {
    bool done = false;
    m_client->GetUserInfo(
        [&](const Network::Lottery::UserAssetResponse& r) {
          m_cash->SyncUserAsset(r.asset, false);
          done = true;
        },
        false, true, false);
    ASSERT_TRUE(Pump([&] { return done; }, 10));
  }
  // Frames (bridge and transport) until cond holds.
  bool Until(GameRun& run, const std::function<bool()>& cond) {
    return Pump(
        [&] {
          // The shell's purchase answers wait in the bridge until this call delivers them. Plain
          // Pump does not make it, so tests use that where just the cash service has to answer.
          run.bridge.ProcessMessages();
          return cond();
        },
        10);
  }
  // The balance on the service's side, as text with two decimals such as "60.00". Checking it
  // beside BillCount shows whether both sides moved, and by the same amount.
  std::string ServiceCash() { return m_service->service.CashBalance(m_userId); }
  // Raises both sides by the same amount: the service through CustomAdd, which leaves the local
  // balance alone when called this way, then the local balance by hand. After Earn(5) from zero
  // they are "5.00" and 5.
  void Earn(int amount) {
    std::optional<bool> ok;
    m_cash->CustomAdd(
        amount, [&](bool v) { ok = v; }, false);
    ASSERT_TRUE(Pump([&] { return ok.has_value(); }, 10));
    ASSERT_TRUE(*ok);
    GameModel::Instance().SetBillCount(GameModel::Instance().BillCount() + amount);
  }
  // Returns a reference, so an unknown product id throws, which gtest reports as a failure of the
  // test, instead of giving back a null to follow.
  static const ShopCfg& Row(const std::string& productId) {
    for (const ShopCfg* row : ShopModel::AllRows())
      if (row->GpId() == productId) return *row;
    throw std::runtime_error("no row " + productId);
  }

  Services m_services;
  ScopedAppFace m_appFace;
  Wallet m_wallet;
  RunningService* m_service = nullptr;
  std::string m_userId;
  std::unique_ptr<Network::Lottery::LuckyHttpClient> m_client;
  // Declared after m_client and m_wallet, which it refers to, so it is destroyed before them.
  std::unique_ptr<Game::LuckyControl> m_cash;
  // One folder per test. Successive GameRuns open it again, so the shell's purchase ledger carries
  // over from run to run as after a restart.
  TempDir m_dir;
};

TEST_F(ShopTest, prices_are_the_stores_own_text_and_configured_ones_keep_a_dollar_sign) {
  // Amounts are in millionths of the currency unit: 4990000 is 4.99. Products left out of this
  // list have no store price.
  std::ofstream(m_dir.Path() / "catalogue.json") << R"([
{"productId": "pusher.coins.1200", "type": "inapp", "price_amount_micros": 4990000, "price_currency_code": "EUR"},
{"productId": "pusher.bills.60", "type": "inapp", "price_amount_micros": 12345000, "price_currency_code": "CHF"},
{"productId": "pusher.subscribe.week", "type": "subs", "price_amount_micros": 3490000, "price_currency_code": "USD"}
])";
  shell::ShellSettings s;
  s.catalogueFile = m_dir.Path() / "catalogue.json";
  // The shell must be in place before LoadPrice, whose lookups go through the bridge to it.
  GameRun run(m_dir.Path(), s);
  ShopModel& shop = ShopModel::Instance();
  shop.LoadPrice(ShopModel::AllRows());
  EXPECT_DOUBLE_EQ(shop.GetPrice(Row("pusher.coins.1200")), 4.99);
  EXPECT_EQ(shop.GetPriceText(Row("pusher.coins.1200")), "€4.99");
  // 4.99 plus the row's high_price_add of 2.00, written with the euro sign of the store's price.
  EXPECT_EQ(shop.GetFormerPriceText(Row("pusher.coins.1200")), "€6.99");
  // 12345000 millionths are 12.345, shown rounded to 12.35. This currency has no sign of its own
  // here, so its code follows the amount.
  EXPECT_EQ(shop.GetPriceText(Row("pusher.bills.60")), "12.35 CHF");
  // Not reported by the store: the configured price, in dollars.
  EXPECT_DOUBLE_EQ(shop.GetPrice(Row("pusher.coins.200")), 0.99);
  EXPECT_EQ(shop.GetPriceText(Row("pusher.coins.200")), "$0.99");
  EXPECT_EQ(shop.GetFormerPriceText(Row("pusher.coins.200")), "$1.49");
  // The subscription's price comes from the second lookup.
  EXPECT_DOUBLE_EQ(shop.GetPrice(*SubscribeModel::GetFreeToSub()), 3.49);
  // Two lookups serve the whole table; the GetPrice and GetPriceText calls above read the stored
  // map and ask the shell nothing more.
  EXPECT_EQ(run.tap.calls["GetPriceByProductIdBridge"], 2);
  // The offer's price form shows the store's text.
  GameModel::Instance().isBuyUser = false;
  EXPECT_FALSE(SubscribeOffer::TrialForm());
  EXPECT_NE(SubscribeOffer::ContinueText().find("$3.49"), std::string::npos)
      << SubscribeOffer::ContinueText();
}

TEST_F(ShopTest, starter_pack_is_offered_for_48_hours_from_the_first_visit_and_never_after_purchase) {
  using Common::GameCore::TimeUtil::FromCivil;
  auto now = FromCivil(2026, 3, 1, 12);
  // The clock reads the local variable by reference, so adding to it moves the game's time without
  // waiting.
  Common::GameCore::TimeMgr::Instance().SetDeviceClock([&] { return now; });
  ShopModel& shop = ShopModel::Instance();
  int seconds = 0;
  // Before the first visit no window has begun, so none can have passed. The next call starts it
  // and reports the full 172800 seconds.
  EXPECT_FALSE(shop.HasPassTime());
  EXPECT_TRUE(shop.CheckStartPack(seconds));
  EXPECT_EQ(seconds, 48 * 3600);
  EXPECT_NE(shop.GetShopItemId().find("pusher.starterpack"), std::string::npos);
  // The clock counts milliseconds. After 172799 of the 172800 seconds one second is left and the
  // pack is still on offer.
  now += (48 * 3600 - 1) * 1000LL;
  EXPECT_TRUE(shop.CheckStartPack(seconds));
  EXPECT_EQ(seconds, 1);
  // Exactly 48 hours after the start. The end does not belong to the window: with zero seconds
  // left the offer is closed.
  now += 1000;
  EXPECT_FALSE(shop.CheckStartPack(seconds));
  EXPECT_TRUE(shop.HasPassTime());
  EXPECT_EQ(shop.GetShopItemId().find("pusher.starterpack"), std::string::npos);
  EXPECT_EQ(shop.GetSubItemId(false), "pusher.subscribe.week");

  // Clearing the preferences allows a new window at the same clock time. When the offer is refused
  // after the grant below, the reason is thus the purchase and not the time.
  Game::PlayerPrefsMgr::Instance().ResetMemory();
  EXPECT_TRUE(shop.CheckStartPack(seconds));
  shop.AddGoodReward(Row("pusher.starterpack"));
  EXPECT_FALSE(shop.CheckStartPack(seconds));
}

TEST_F(ShopTest, purchases_through_the_shell_are_confirmed_granted_and_counted) {
  GameRun run(m_dir.Path());
  GameModel& model = GameModel::Instance();
  const int coins = model.CoinCount();
  const long long requests = m_service->service.RequestCount();
  std::optional<bool> granted;
  ShopControl::Instance().Buy(Row("pusher.coins.1200"), [&](bool ok) { granted = ok; });
  ASSERT_TRUE(Until(run, [&] { return granted.has_value(); }));
  EXPECT_TRUE(*granted);
  EXPECT_EQ(model.CoinCount(), coins + 1200);
  EXPECT_EQ(m_service->service.RequestCount(), requests) << "a coin pack never contacts the cash service";
  // Comparing the whole list shows that the sound was played once and that nothing else sounded.
  EXPECT_EQ(m_services.sounds, std::vector<int>{ShopControl::kBuySound});
  EXPECT_EQ(run.tap.calls["AcknowledgePurchaseBridge"], 1);

  // Cash: credited by the service first; its answer sets the local balance.
  granted.reset();
  ShopControl::Instance().Buy(Row("pusher.bills.60"), [&](bool ok) { granted = ok; });
  ASSERT_TRUE(Until(run, [&] { return granted.has_value(); }));
  EXPECT_TRUE(*granted);
  EXPECT_EQ(ServiceCash(), "60.00");
  EXPECT_EQ(model.BillCount(), 60);

  // The VIP pack: the daily reward and VIP; the daily claim then works once a day.
  granted.reset();
  ShopControl::Instance().Buy(Row("pusher.vip"), [&](bool ok) { granted = ok; });
  ASSERT_TRUE(Until(run, [&] { return granted.has_value(); }));
  EXPECT_TRUE(model.Vip());
  EXPECT_TRUE(model.ShopDailyRewarded());
  // The pack's daily reward adds 10 to the 60 bought before. It also uses up today's claim, which
  // is why the claim right after it is refused.
  EXPECT_EQ(model.BillCount(), 70);
  EXPECT_FALSE(ShopControl::Instance().ClaimVipDaily([](bool) {}));
  // Runs the change of day, which opens the daily claim again. VIP itself stays, or the next claim
  // would be refused.
  Game::GameTimeMgr::ZeroTask(1, false);
  std::optional<bool> claimed;
  // The return value says just that a claim was sent; whether it was granted comes later through
  // the callback. Until then a second claim must be turned away, or both could be credited.
  EXPECT_TRUE(ShopControl::Instance().ClaimVipDaily([&](bool ok) { claimed = ok; }));
  EXPECT_FALSE(ShopControl::Instance().ClaimVipDaily([](bool) {})) << "one claim in flight";
  ASSERT_TRUE(Pump([&] { return claimed.has_value(); }, 10));
  EXPECT_TRUE(*claimed);
  EXPECT_EQ(model.BillCount(), 80);
  EXPECT_EQ(ServiceCash(), "80.00");
  EXPECT_FALSE(ShopControl::Instance().ClaimVipDaily([](bool) {}));

  // Declined by the store: the toast and nothing else.
  shell::ShellSettings failing;
  failing.purchase.outcome = shell::ShellSettings::Outcome::Fail;
  GameRun declined(m_dir.Path(), failing);
  granted.reset();
  const int before = model.CoinCount();
  ShopControl::Instance().Buy(Row("pusher.coins.200"), [&](bool ok) { granted = ok; });
  ASSERT_TRUE(Until(declined, [&] { return granted.has_value(); }));
  EXPECT_FALSE(*granted);
  EXPECT_EQ(model.CoinCount(), before);
  EXPECT_EQ(m_services.toasts.back(), "purchase_failed");
  EXPECT_EQ(ShopControl::Instance().PendingCount(), 0);

  // The store's sheet: cancelled, nothing is charged; confirmed, the purchase is charged and granted.
  GameRun sheet(m_dir.Path());
  std::vector<std::string> shown;
  std::function<void(bool)> decide;
  // The sheet gets a callback for the player's decision. Keeping it lets the test decide after Buy
  // has returned.
  sheet.desktop->SetPurchaseSheet([&](const std::string& title, const std::string& price, auto done) {
    shown.push_back(title + " " + price);
    decide = std::move(done);
  });
  // Cancel comes first, so the expected balance stays at before and rises by 200 in the second
  // round.
  for (const bool confirm : {false, true}) {
    granted.reset();
    ShopControl::Instance().Buy(Row("pusher.coins.200"), [&](bool ok) { granted = ok; });
    ASSERT_TRUE(decide);
    // Empties decide before calling it, so the check above in the next round passes only if Buy
    // has shown a new sheet.
    std::exchange(decide, {})(confirm);
    ASSERT_TRUE(Until(sheet, [&] { return granted.has_value(); }));
    EXPECT_EQ(*granted, confirm);
    EXPECT_EQ(model.CoinCount(), before + (confirm ? 200 : 0));
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"200 coins $0.99", "200 coins $0.99"}));
  GameRun next(m_dir.Path());
  std::vector<std::string> replayed;
  // Listens on the bridge directly, without ShopControl, so it sees what the shell itself reports
  // over the same ledger. EnterGame is what makes the shell report.
  next.bridge.AddPlayResetListener([&](const std::string& ids) { replayed.push_back(ids); });
  Pellora::EngineToPlatform::EnterGame();
  next.bridge.ProcessMessages();
  EXPECT_TRUE(replayed.empty()) << "granted and acknowledged; the cancelled one was never charged";
}

TEST_F(ShopTest, a_purchase_interrupted_after_the_shell_confirms_is_granted_once_at_the_next_start) {
  GameModel& model = GameModel::Instance();
  {
    // Paid; the game stops before the frame that delivers the answer.
    GameRun run(m_dir.Path());
    // Nothing delivers the bridge's messages in this block, so the answer is lost with the run and
    // the game's journal never learns of the purchase. The shell's ledger is the one record of the
    // payment.
    ShopControl::Instance().Buy(Row("pusher.bills.10"), [](bool) { FAIL() << "stopped before delivery"; });
  }
  {
    // Paid and journaled; the cash service is down, so it is neither granted nor acknowledged.
    GameRun run(m_dir.Path());
    std::optional<bool> granted;
    m_service->service.SetFault([] {
      ::Services::Fault f;
      f.mode = ::Services::Fault::Mode::Status;
      f.status = 503;
      // The fault is limited to the credit request; requests to other paths are answered as usual.
      f.path = "/api/v3/activity/custom/add";
      return f;
    }());
    ShopControl::Instance().Buy(Row("pusher.bills.60"), [&](bool ok) { granted = ok; });
    ASSERT_TRUE(Until(run, [&] { return granted.has_value(); }));
    EXPECT_FALSE(*granted) << "the cash service was down";
    m_service->service.SetFault({});
    EXPECT_EQ(run.tap.calls["AcknowledgePurchaseBridge"], 0) << "not granted: not acknowledged";
    // Granted, and the game stops just before it acknowledges.
    run.tap.stopAtAck = true;
    ShopControl::Instance().Buy(Row("pusher.coins.200"), [](bool) {});
    ASSERT_TRUE(Until(run, [&] { return run.tap.journalAtStop.has_value(); }));
    // Restores the journal as it stood at the acknowledgement, so the coin pack is left granted
    // but not acknowledged, beside the 60 cash entry that was never granted.
    Game::PlayerPrefsMgr::Instance().SetShopPendingPurchases(*run.tap.journalAtStop);
  }
  const int coins = model.CoinCount();
  EXPECT_EQ(model.BillCount(), 0);
  // The first start owes 10 from the shell's replay and 60 from the journal, together 70. The
  // second start finds nothing to do and must leave the balances as they are.
  for (int start = 0; start < 2; ++start) {
    GameRun run(m_dir.Path());
    std::optional<bool> restored;
    // Called before EnterGame, because the shell reports its purchases on entering and the
    // listener must already be there.
    ShopControl::Instance().RestorePurchases([&](bool ok) { restored = ok; });
    Pellora::EngineToPlatform::EnterGame();
    ASSERT_TRUE(
        Until(run, [&] { return ShopControl::Instance().PendingCount() == 0 && model.BillCount() == 70; }))
        << "start " << start << ": bills " << model.BillCount();
    // On the second start the condition above holds at once, so this extra time lets a wrong
    // second credit arrive before the balances are checked.
    PumpFor(0.2);
    run.bridge.ProcessMessages();
    EXPECT_EQ(model.BillCount(), 70) << "start " << start;
    EXPECT_EQ(ServiceCash(), "70.00") << "start " << start;
    EXPECT_EQ(model.CoinCount(), coins) << "the replayed coin pack was granted before: start " << start;
  }
}

TEST_F(ShopTest, a_replayed_claim_is_credited_once) {
  // The service made and claimed the play, and the run stopped before granting: the next start claims the
  // same play again, which the service answers with the balance it already holds.
  GameRun run(m_dir.Path());
  // Play 0 means that no play has been made for this entry yet, so the grant makes one. The entry
  // is already acknowledged, so no replay by the shell is needed to finish it.
  Game::PlayerPrefsMgr::Instance().SetShopPendingPurchases(
      R"([{"token":"t1","product":"pusher.bills.10","play":0,"acked":true}])");
  std::optional<bool> done;
  ShopControl::Instance().GrantPending([&](bool ok) { done = ok; });
  ASSERT_TRUE(Pump([&] { return done.has_value(); }, 10));
  EXPECT_EQ(ServiceCash(), "10.00");
  // The same entry once more, as if its removal had been lost.
  sqlite3* db = nullptr;
  // The journal entry that held the play is gone after the grant, so the play's id is read from
  // the service's own database. The newest claim is the one just made, found by its highest id.
  ASSERT_EQ(sqlite3_open((m_service->dir / "data" / "service.sqlite").c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT MAX(play_id) FROM claims", -1, &st, nullptr);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  const long long play = sqlite3_column_int64(st, 0);
  // The statement must be finalized first: sqlite3_close refuses to close a connection that still
  // has one open.
  sqlite3_finalize(st);
  sqlite3_close(db);
  Game::PlayerPrefsMgr::Instance().SetShopPendingPurchases(
      R"([{"token":"t1","product":"pusher.bills.10","play":)" + std::to_string(play) + R"(,"acked":true}])");
  // With the local balance at 0, the 10 expected below can come only from the service's answer. A
  // second credit would show as "20.00" on the service.
  GameModel::Instance().SetBillCount(0);
  done.reset();
  ShopControl::Instance().GrantPending([&](bool ok) { done = ok; });
  ASSERT_TRUE(Pump([&] { return done.has_value(); }, 10));
  EXPECT_TRUE(*done);
  EXPECT_EQ(ServiceCash(), "10.00");
  EXPECT_EQ(GameModel::Instance().BillCount(), 10) << "the service's balance, not one more credit";
}

TEST_F(ShopTest, a_stop_inside_a_grant_is_told_apart_by_the_coin_balance) {
  // The entry as a run leaves it when stopped inside its grant: the balance before is kept; the coins
  // moved or not.
  for (const bool moved : {true, false}) {
    {
      // Charged by the shell; this run never sees the answer.
      GameRun paid(m_dir.Path());
      // Goes to the bridge past ShopControl, so the ledger holds a paid purchase and the journal
      // has no entry until the test writes one.
      Pellora::EngineToPlatform::Pay("pusher.coins.200", nullptr);
    }
    GameRun run(m_dir.Path());
    int replays = 0;
    run.bridge.AddPlayResetListener([&](const std::string&) { ++replays; });
    // The balance is compared with the entry's coins_before of 500. At 700 the coins have moved
    // and the grant is only completed; at 500 they have not and the 200 are added. Both ways end
    // at 700.
    GameModel::Instance().SetCoinCount(500 + (moved ? 200 : 0));
    Game::PlayerPrefsMgr::Instance().SetShopPendingPurchases(
        R"([{"token":"t1","product":"pusher.coins.200","play":0,"acked":false,"coins_before":500}])");
    std::optional<bool> done;
    ShopControl::Instance().RestorePurchases([&](bool ok) { done = ok; });
    // No pumping is needed: a coin pack does not involve the cash service, so the answer comes
    // within the call.
    ASSERT_TRUE(done.has_value());
    EXPECT_TRUE(*done);
    EXPECT_EQ(GameModel::Instance().CoinCount(), 700) << (moved ? "moved" : "not moved");
    // The shell's replay of it (never acknowledged) is dropped.
    Pellora::EngineToPlatform::EnterGame();
    run.bridge.ProcessMessages();
    // Proves that the shell did replay the purchase; without that, the unchanged balance below
    // would say nothing about dropped replays.
    EXPECT_EQ(replays, 1);
    EXPECT_EQ(GameModel::Instance().CoinCount(), 700);
    EXPECT_EQ(ShopControl::Instance().PendingCount(), 0);
  }
}

TEST_F(ShopTest, a_subscriber_gets_the_daily_reward_once_a_day_and_no_promotion) {
  GameModel& model = GameModel::Instance();
  EXPECT_FALSE(ShopControl::Instance().FetchSubReward([](bool) {})) << "not subscribed";
  model.isBuyUser = true;
  EXPECT_TRUE(MoreCoinHelper::NeedShowRegisterAd());
  EXPECT_EQ(PromotionRules::OnFreeTrial(), PromotionRules::FreeTrialStep::SubscribeDirectly);
  EXPECT_EQ(SubscribeOffer::OnClose(false), SubscribeOffer::CloseStep::OpenRetention);
  EXPECT_EQ(SubscribeOffer::OnClose(true), SubscribeOffer::CloseStep::ResolvePromise);

  model.SetSubscribeState(SubscribeState::Subscribed);
  EXPECT_FALSE(PromotionRules::TakeShopPromotion());
  EXPECT_FALSE(PromotionRules::TakeBoostPromotion());
  EXPECT_FALSE(MoreCoinHelper::NeedShowRegisterAd());
  const int coins = model.CoinCount();
  // GetFreeToSub gives null when the table has no such row, so this test relies on the
  // configuration having one.
  const ShopCfg& week = *SubscribeModel::GetFreeToSub();
  for (int day = 0; day < 2; ++day) {
    std::optional<bool> ok;
    EXPECT_TRUE(ShopControl::Instance().FetchSubReward([&](bool v) { ok = v; }));
    ASSERT_TRUE(Pump([&] { return ok.has_value(); }, 10));
    EXPECT_TRUE(*ok);
    // The second claim of a day is refused even though the first has finished: the day's mark
    // blocks it, not the claim in flight. ZeroTask then clears that mark for the next round.
    EXPECT_FALSE(ShopControl::Instance().FetchSubReward([](bool) {})) << "claimed today";
    Game::GameTimeMgr::ZeroTask(1, false);
  }
  EXPECT_EQ(model.CoinCount(), coins + 2 * week.NickelsNum());
  EXPECT_EQ(model.BillCount(), 2 * week.BillCount());

  // A past subscriber: the promotion once per game entry, and its button leads to the offer screen.
  model.SetSubscribeState(SubscribeState::PastSubscribed);
  EXPECT_FALSE(SubscribeOffer::TrialForm());
  EXPECT_EQ(PromotionRules::OnFreeTrial(), PromotionRules::FreeTrialStep::OpenOfferScreen);
  // Asking uses the promotion up: the first call gives true, and the next one in the same game
  // entry gives false.
  EXPECT_TRUE(PromotionRules::TakeShopPromotion());
  EXPECT_FALSE(PromotionRules::TakeShopPromotion());
  EXPECT_EQ(PromotionRules::Upload59Open("shopretain"), "shopretainopen");
}

TEST_F(ShopTest, free_rewards_pay_for_a_watched_video_and_cash_only_once_the_service_credited_it) {
  GameModel& model = GameModel::Instance();
  const auto* global = Common::GameCore::ConfigMgr::Instance().GetConfig<Pellora::Data::GlobalCfg>(1);
  ASSERT_NE(global, nullptr);
  const int coins = model.CoinCount();
  std::vector<bool> results;
  auto claim = [&](int key) {
    // Read before the call, because the video is answered at once and the result may be added
    // before FreeReward returns. Waiting for one more result also keeps the claims from
    // overlapping.
    const std::size_t n = results.size();
    ShopControl::Instance().FreeReward(key, key ? "shopdollars" : "shopcoins",
                                       [&](bool ok) { results.push_back(ok); });
    EXPECT_TRUE(Pump([&] { return results.size() > n; }, 10));
  };
  claim(0);
  claim(1);
  EXPECT_EQ(model.CoinCount(), coins + global->VideoCoin());
  EXPECT_EQ(model.BillCount(), global->VideoBill());
  EXPECT_EQ(ServiceCash(), std::to_string(global->VideoBill()) + ".00");
  // An unwatched video ends both kinds with false, and neither balance moves from its earlier
  // value.
  m_services.videoWatched = false;
  claim(0);
  claim(1);
  EXPECT_EQ(results, (std::vector<bool>{true, true, false, false}));
  EXPECT_EQ(model.CoinCount(), coins + global->VideoCoin());
  EXPECT_EQ(model.BillCount(), global->VideoBill());
}

TEST_F(ShopTest, exchange_orders_spend_cash_through_the_service_and_drop_the_prop) {
  GameRun run(m_dir.Path());
  std::vector<int> dropped;
  std::vector<std::string> moreCoins;
  CashSpend::Instance().SetDropHook([&](int id) { dropped.push_back(id); });
  CashSpend::Instance().SetMoreCoinHook(
      [&](const std::string& e, const std::string& t) { moreCoins.push_back(e + "/" + t); });
  auto buy = [&](int key) {
    std::optional<CashSpend::Outcome> outcome;
    CashSpend::Instance().BuyExchange(key, [&](CashSpend::Outcome o) { outcome = o; });
    EXPECT_TRUE(Pump([&] { return outcome.has_value(); }, 10));
    // Without an answer this yields NoOffer, an outcome none of the checks below expects, so a
    // timeout fails them.
    return outcome.value_or(CashSpend::Outcome::NoOffer);
  };
  Earn(5);  // slot 3: the coin shower at 5
  // 5 is less than the price of 6, so the order stops at the local balance and the player is led
  // to the offer for more instead.
  EXPECT_EQ(buy(1), CashSpend::Outcome::NeedCash) << "the wall costs 6";
  EXPECT_EQ(moreCoins, std::vector<std::string>{"boostmoredollars/boost"});
  EXPECT_TRUE(dropped.empty());
  EXPECT_EQ(buy(3), CashSpend::Outcome::Bought);
  EXPECT_EQ(dropped, std::vector<int>{5001});
  EXPECT_EQ(GameModel::Instance().BillCount(), 0);
  EXPECT_EQ(ServiceCash(), "0.00");

  // Refused by the service (its balance is lower than the local one): nothing drops, the balance stays.
  GameModel::Instance().SetBillCount(5);
  EXPECT_EQ(buy(3), CashSpend::Outcome::Refused);
  EXPECT_EQ(dropped.size(), 1u);
  EXPECT_EQ(GameModel::Instance().BillCount(), 5);
  EXPECT_EQ(ServiceCash(), "0.00");
  EXPECT_EQ(m_services.toasts.back(), "redeem_failed");

  // Box doubling: the answer sets the balance, it is not lowered a second time.
  Earn(4);
  std::optional<bool> doubled;
  EXPECT_TRUE(CashSpend::Instance().DoubleBox([&](bool ok) { doubled = ok; }));
  ASSERT_TRUE(Pump([&] { return doubled.has_value(); }, 10));
  EXPECT_TRUE(*doubled);
  EXPECT_EQ(GameModel::Instance().BillCount(), 0);
  EXPECT_EQ(ServiceCash(), "0.00");
  EXPECT_FALSE(CashSpend::Instance().DoubleBox([](bool) {}));
  EXPECT_EQ(m_services.toasts.back(), "need_dollars");
}

TEST_F(ShopTest, feedback_uploads_its_image_and_refuses_oversized_or_false_images) {
  Network::FileUpload::FileUploadHttpClient upload(m_service->UploadRow());
  // Pads or cuts the given first bytes to the wanted size, so a file can begin like a picture and
  // have any length.
  auto write = [&](const std::string& name, std::string head, std::size_t size) {
    head.resize(size, 'x');
    std::ofstream(m_dir.Path() / name, std::ios::binary) << head;
    return (m_dir.Path() / name).string();
  };
  auto submit = [&](FeedBackForm& form) {
    std::optional<FeedBackForm::Result> result;
    form.Submit([&](FeedBackForm::Result r) { result = r; });
    EXPECT_TRUE(Pump([&] { return result.has_value(); }, 10));
    return result.value_or(FeedBackForm::Result::ServerError);
  };
  FeedBackForm form(m_cash.get(), &upload);
  form.email = "first.last@example.info";
  form.content = "The pusher stopped moving.";
  // The first file begins with a JPEG's bytes but has 4194304 of them, so its size is the reason
  // for refusal. The second is small and named like a picture, but holds text.
  const std::pair<std::string, const char*> refused[] = {
      {write("big.jpg", "\xFF\xD8\xFF", 4u << 20), "size_failed"},
      {write("notes.jpg", "plain text here", 64), "image_error"}};
  for (const auto& [bad, toast] : refused) {
    form.srcPath = bad;
    const auto uploads = m_service->service.UploadCount();
    m_services.toasts.clear();
    EXPECT_EQ(submit(form), FeedBackForm::Result::ImageRefused) << bad;
    EXPECT_EQ(m_services.toasts, std::vector<std::string>{toast}) << "the player is not told why";
    EXPECT_EQ(m_service->service.UploadCount(), uploads);
    // A refused image is the one thing taken out of the form, so the player can pick another
    // without typing the rest again.
    EXPECT_TRUE(form.srcPath.empty());
    EXPECT_EQ(form.email, "first.last@example.info") << "the form is kept";
    EXPECT_EQ(form.content, "The pusher stopped moving.");
  }
  // An upload the player gives up on ends the submission with the failure toast; the form is kept and
  // can be sent again.
  form.srcPath = write("shot.jpg", ::Services::TestKit::PictureBytes("jpg"), 2048);
  ::Services::Fault fault;
  fault.mode = ::Services::Fault::Mode::Status;
  fault.status = 500;
  // The fault is used up by one upload, so the second submission goes through without the test
  // removing it.
  fault.count = 1;
  fault.path = "/api/v1/upload";
  m_service->service.SetFault(fault);
  m_services.toasts.clear();
  EXPECT_EQ(submit(form), FeedBackForm::Result::ServerError);
  EXPECT_EQ(m_services.toasts, std::vector<std::string>{"server_error"});
  // Unlike a refused image, one whose upload failed stays chosen, and the same form can be sent
  // again unchanged.
  EXPECT_EQ(form.srcPath, (m_dir.Path() / "shot.jpg").string());
  EXPECT_EQ(form.email, "first.last@example.info");
  const auto uploads = m_service->service.UploadCount();
  EXPECT_EQ(submit(form), FeedBackForm::Result::Sent);
  EXPECT_EQ(m_service->service.UploadCount(), uploads + 1);
  EXPECT_NE(form.url.find("/uploads/"), std::string::npos) << form.url;
  EXPECT_TRUE(form.email.empty() && form.content.empty() && form.srcPath.empty());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((m_service->dir / "data" / "service.sqlite").c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT email, image FROM feedback ORDER BY id DESC LIMIT 1", -1, &st, nullptr);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  // Text returned by SQLite stays valid only until the statement is stepped again or finalized, so
  // it is compared before the finalize below.
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "first.last@example.info");
  // An empty address is replaced by "x", so a feedback row with an empty image cannot match it.
  EXPECT_EQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)), form.url.empty() ? "x" : form.url);
  sqlite3_finalize(st);
  sqlite3_close(db);
  // The stored file is there, byte for byte.
  const std::string name = form.url.substr(form.url.rfind('/') + 1);
  bool found = false;
  // The whole service folder is searched, so the test does not depend on where uploads are kept. A
  // file counts when it has the address's last part as its name and the 2048 bytes written above.
  for (const auto& f : std::filesystem::recursive_directory_iterator(m_service->dir))
    if (f.path().filename() == name) found = std::filesystem::file_size(f.path()) == 2048;
  EXPECT_TRUE(found) << name;
}

TEST_F(ShopTest, feedback_checks_and_the_attachment_label) {
  struct Case {
    const char* email;
    bool ok;
  };
  // The refused addresses each break one rule: a last domain part of one letter, no dot in the
  // domain, a dot at either edge of the name, a space, a second at sign, or nothing at all.
  for (const Case& c : std::initializer_list<Case>{{"ann@example.com", true},
                                                   {"ann@example.co.uk", true},
                                                   {"first.last@example.com", true},
                                                   {"ann@example.info", true},
                                                   {"ann@example.c", false},
                                                   {"ann@example", false},
                                                   {"ann.@example.com", false},
                                                   {".ann@example.com", false},
                                                   {"an n@example.com", false},
                                                   {"ann@@example.com", false},
                                                   {"", false}})
    EXPECT_EQ(FeedBackForm::IsValidEmail(c.email), c.ok) << c.email;
  // The limit lies between these two: nine characters are too few, ten are enough.
  EXPECT_FALSE(FeedBackForm::IsValidContent("123456789"));
  EXPECT_TRUE(FeedBackForm::IsValidContent("1234567890"));
  FeedBackForm form(m_cash.get());
  form.email = "ann@example.c";
  form.content = "long enough content";
  std::optional<FeedBackForm::Result> r;
  form.Submit([&](FeedBackForm::Result v) { r = v; });
  // Checked without pumping, since a form that fails its checks is answered within Submit. The
  // content is long enough, so the address is the cause, and it is cleared for a new entry.
  EXPECT_EQ(r, FeedBackForm::Result::EmailError);
  EXPECT_TRUE(form.email.empty());
  EXPECT_EQ(m_services.toasts.back(), "email_error");

  EXPECT_EQ(FeedBackForm::UploadLabel("", "Upload"), "Upload");
  // The name has 25 characters with its extension, too long for the label: the first 17 are kept
  // and three dots follow.
  EXPECT_EQ(FeedBackForm::UploadLabel("/p/abcdefghijklmnopqrstu.jpg", "Upload"),
            "<a href=1>abcdefghijklmnopq...</a>");
  // Angle brackets in a file name are replaced by similar-looking quotation marks, so the name
  // cannot act as markup in the label. Each mark takes three bytes but counts as one character: 1
  // + 15 + 1 gives the 17 that are kept. The literal is split because the c after the escape would
  // be read as another hex digit.
  EXPECT_EQ(FeedBackForm::UploadLabel("/p/<color=#FF0000FF>x.png", "Upload"),
            "<a href=1>\xE2\x80\xB9"
            "color=#FF0000FF\xE2\x80\xBA...</a>");
  EXPECT_EQ(FeedBackForm::UploadLabel("/p/a<b>c.png", "U"),
            "<a href=1>a\xE2\x80\xB9"
            "b\xE2\x80\xBA"
            "c.png</a>");
}

}  // namespace
}  // namespace Store
