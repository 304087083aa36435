// The cash logic against the stand-in service: batching, claims, balances, consumes and coin mirroring.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <map>

#include "engine/core/GameObject.h"
#include "engine/core/Routine.h"
#include "game/cash/LotteryBatcher.h"
#include "game/cash/LuckyControl.h"
#include "services/ServiceTestKit.h"

namespace Game {
namespace {

using Services::Fault;
using namespace Services::TestKit;
using namespace Network::Lottery;

// Keeps balances in plain fields so that a test can set the coins and read back the bills without
// the player model.
struct FakeWallet : ICashWallet {
  long long coins = 0;
  // Starts at -1, a value no test here expects, so a check for 0 proves that a sync wrote it.
  int bills = -1;
  int billWrites = 0;
  long long CoinCount() const override { return coins; }
  int BillCount() const override { return bills; }
  void SetBillCount(int value) override {
    bills = value;
    ++billWrites;
  }
};

// Plays the part of the saved preferences. The stores capture this object, so it has to outlive
// the client and the batcher that use them; its contents survive a batcher's reset, which is what
// the restart steps rely on.
struct MemoryPrefs {
  std::map<std::string, std::string> values;
  // Reading a key that was not written yet yields an empty string, which the batcher's Load takes
  // as nothing pending.
  CashStore Cash() {
    return {[this] { return values["pending"]; }, [this](const std::string& v) { values["pending"] = v; },
            [this](const std::string& v) { values["pending.damaged"] = v; }};
  }
  UserIdStore User() {
    return {[this] { return values["lottery_service_user_id"]; },
            [this](const std::string& v) { values["lottery_service_user_id"] = v; }};
  }
};

// Puts value into the status, the delay and the code alike, so one argument serves whichever mode
// is chosen: Delay with 300 waits 300 ms, Status with 503 answers 503. Tests pass a count of 1 for
// a fault that strikes once and leave -1 for one that lasts until it is replaced.
Fault MakeFault(Fault::Mode mode, int value, std::string path, int count = -1) {
  Fault f;
  f.mode = mode;
  f.status = f.delayMs = f.code = value;
  f.path = std::move(path);
  f.count = count;
  return f;
}

class CashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The group has a single prize of amount 1, so the draw is certain and the balance counts the
    // ids: three ids give 3.00.
    m_service = &SharedService(R"({"cashLotteries":{"22038":[{"amount":"1","weight":1}]}})");
    m_client = std::make_unique<LuckyHttpClient>(m_service->LotteryRow(), m_prefs.User());
    m_control = std::make_unique<LuckyControl>(*m_client, m_wallet);
    m_batcher = std::make_unique<LotteryBatcher>(*m_control, m_prefs.Cash());
  }
  // Tears down in the reverse order of SetUp, because the batcher holds a reference to the control
  // and the control one to the client.
  void TearDown() override {
    m_batcher.reset();
    m_control.reset();
    m_client.reset();
  }
  std::string UserId() { return m_prefs.values["lottery_service_user_id"]; }
  // Runs the frame loop with the batcher on real time.
  bool Run(const std::function<bool()>& done, double seconds) {
    auto last = std::chrono::steady_clock::now();
    return Pump(
        [&] {
          const auto now = std::chrono::steady_clock::now();
          // The batcher gets the measured time between two pumps, so its period and backoff pass
          // in real seconds. The check lets the loop run while a test has no batcher.
          if (m_batcher) m_batcher->Update(std::chrono::duration<double>(now - last).count());
          last = now;
          return done();
        },
        seconds);
  }
  // Signs the user in and applies the assets of the answer, which brings the wallet from -1 to the
  // service's balance before a test starts.
  void Enter() {
    bool done = false;
    m_client->GetUserInfo(
        [&](const UserAssetResponse& r) {
          m_control->SyncUserAsset(r.asset, false);
          done = true;
        },
        false, true, false);
    // A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_TRUE(Run([&] { return done; }, 5));
  }
  // Credits cash on the service through an add and its claim. CustomAdd does not touch the wallet,
  // so bills keep their old value until a later sync.
  void Earn(double amount) {
    std::optional<bool> ok;
    m_control->CustomAdd(
        amount, [&](bool v) { ok = v; }, false);
    ASSERT_TRUE(Run([&] { return ok.has_value(); }, 5));
    ASSERT_TRUE(*ok);
  }
  // Returns an empty optional when no answer came within 5 s, so a comparison with true or false
  // fails on silence too.
  std::optional<bool> Consume(double price) {
    std::optional<bool> ok;
    m_control->ConsumeToGot(price, 1002, {"wall", 4, "Wall", "", ""}, [&](bool v) { ok = v; });
    Run([&] { return ok.has_value(); }, 5);
    return ok;
  }

  ScopedAppFace m_face;
  RunningService* m_service = nullptr;
  MemoryPrefs m_prefs;
  FakeWallet m_wallet;
  std::unique_ptr<LuckyHttpClient> m_client;
  std::unique_ptr<LuckyControl> m_control;
  std::unique_ptr<LotteryBatcher> m_batcher;
};

TEST_F(CashTest, three_cash_items_make_one_start_and_one_claim_and_the_balance_follows) {
  Enter();
  EXPECT_EQ(m_service->service.CashBalance(UserId()), "0.00");
  EXPECT_EQ(m_wallet.bills, 0);
  // Taken after Enter, so that the sign-in requests stay out of the count.
  const auto before = m_service->service.RequestCount();
  // All three ids are queued before the next Update, so one Flush takes them together.
  for (int i = 0; i < 3; ++i) m_batcher->CacheTheGroup(m_batcher->CashGroup());
  EXPECT_EQ(m_batcher->Waiting(), (std::vector<int>{22038, 22038, 22038}));
  ASSERT_TRUE(Run([&] { return m_batcher->Idle() && m_wallet.bills == 3; }, 5));
  EXPECT_EQ(m_service->service.RequestCount() - before, 2);  // one start, one claim
  EXPECT_EQ(m_service->service.CashBalance(UserId()), "3.00");

  // Spending exactly the balance passes; one unit more is refused and changes nothing.
  EXPECT_EQ(Consume(3), true);
  EXPECT_EQ(m_wallet.bills, 0);
  // A refused order brings no sync, so the wallet stays at the 0 that the accepted one left.
  EXPECT_EQ(Consume(1), false);
  EXPECT_EQ(m_service->service.CashBalance(UserId()), "0.00");
  EXPECT_EQ(m_wallet.bills, 0);
}

TEST_F(CashTest, cash_won_while_the_services_books_are_held_elsewhere_waits_and_is_credited_once_after) {
  Enter();
  // Another program holds the service's books: every request is answered 503 until it lets go.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((m_service->dir / "data" / "service.sqlite").c_str(), &other), SQLITE_OK);
  // An exclusive transaction on a second connection locks the database file until the ROLLBACK
  // below.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  m_batcher->CacheTheGroup(22038);
  m_batcher->CacheTheGroup(22038);
  // A condition that never holds turns Run into a plain wait of 3 s with the batcher still
  // working.
  Run([] { return false; }, 3);
  EXPECT_FALSE(m_batcher->Idle()) << "the cash was given up while the service was busy";
  EXPECT_EQ(m_wallet.bills, 0);
  EXPECT_NE(m_prefs.values["pending"].find("22038"), std::string::npos) << "the waiting cash is kept";
  ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  // The failed starts have raised the backoff (1 s, then 2 s, then 4 s), so the next try may come
  // seconds after the lock is gone; the limit leaves room for that.
  ASSERT_TRUE(Run([&] { return m_batcher->Idle() && m_wallet.bills == 2; }, 15)) << m_wallet.bills;
  EXPECT_EQ(m_service->service.CashBalance(UserId()), "2.00");
}

TEST_F(CashTest, the_batch_routine_sends_on_the_engine_loop) {
  Enter();
  // An empty component is enough, as it is needed just to host the routine.
  struct RoutineHost : engine::Component {};
  auto& object = engine::GameObject::Create("CashHost");
  auto& host = object.AddComponent<RoutineHost>();
  host.StartRoutine(m_batcher->BatchGroupSync());
  m_batcher->CacheTheGroup(22038);
  m_batcher->CacheTheGroup(22038);
  // Pump without driving the batcher by hand: only the routine can send.
  ASSERT_TRUE(Pump([&] { return m_batcher->Idle() && m_wallet.bills == 2; }, 5));
  EXPECT_EQ(m_service->service.CashBalance(UserId()), "2.00");
  object.SetActive(false);  // stops the routine now, before the batcher goes
  engine::GameObject::Destroy(object);
}

TEST_F(CashTest, cash_survives_failed_starts_failed_claims_and_a_restart) {
  Enter();
  // The start fails at about 0.5 s and is due again 1 s later; the dropped claim adds a wait of at
  // least 1 s more. Both fit in the 8 s allowed below.
  m_service->service.SetFault(MakeFault(Fault::Mode::Status, 503, "/api/v3/lottery", 1));
  m_service->service.AddFault(MakeFault(Fault::Mode::Drop, 0, "/api/v3/claim", 1));
  m_batcher->CacheTheGroup(22038);
  m_batcher->CacheTheGroup(22038);
  // A failed start keeps the ids; the retried start's claim is dropped once and claimed again.
  ASSERT_TRUE(Run([&] { return m_batcher->Idle(); }, 8));
  EXPECT_EQ(m_service->service.CashBalance(UserId()), "2.00");
  EXPECT_EQ(m_wallet.bills, 2);

  // Killed with ids waiting: the next run sends them.
  m_batcher->CacheTheGroup(22038);
  // Stands for a kill: the batcher saves nothing on destruction, so the next one finds just what
  // CacheTheGroup had already written.
  m_batcher.reset();
  EXPECT_NE(m_prefs.values["pending"].find("22038"), std::string::npos);
  m_batcher = std::make_unique<LotteryBatcher>(*m_control, m_prefs.Cash());
  EXPECT_EQ(m_batcher->Waiting().size(), 1u);
  ASSERT_TRUE(Run([&] { return m_batcher->Idle(); }, 5));
  EXPECT_EQ(m_service->service.CashBalance(UserId()), "3.00");

  // Killed with a play unclaimed (its claim lost in transport): the next run claims it, once.
  m_service->service.SetFault(MakeFault(Fault::Mode::Status, 500, "/api/v3/claim"));
  m_batcher->CacheTheGroup(22038);
  ASSERT_TRUE(Run([&] { return m_batcher->UnclaimedPlays() == 1 && m_batcher->Waiting().empty(); }, 5));
  // Gives the claim sent on the start's answer time to come back with its 500 before the batcher
  // goes.
  Run([] { return false; }, 0.3);
  m_batcher.reset();
  m_service->service.SetFault(Fault{});
  m_batcher = std::make_unique<LotteryBatcher>(*m_control, m_prefs.Cash());
  EXPECT_EQ(m_batcher->UnclaimedPlays(), 1u);
  // A new batcher starts with its clock and due times at 0, so the old backoff is not carried over
  // and the claim goes out at the first Flush.
  ASSERT_TRUE(Run([&] { return m_batcher->Idle(); }, 5));
  EXPECT_EQ(m_service->service.CashBalance(UserId()), "4.00");
  // The total of the three rounds: 2 + 1 + 1. A play claimed twice would show here.
  EXPECT_EQ(m_wallet.bills, 4);
}

TEST_F(CashTest, asset_map_sets_the_local_balance) {
  struct Case {
    AssetMap asset;
    int expected;
  };
  // The rows share one wallet and their order matters. Unreadable text keeps the balance of the
  // row before: "abc" leaves the 0 set by the row without "1002", while "12.5x" and the empty text
  // leave the 7.
  const std::vector<Case> cases = {
      {{{"1002", "12.9"}}, 12}, {{{"1001", "5"}}, 0},     {{{"1002", "abc"}}, 0},
      {{{"1002", "7"}}, 7},     {{{"1002", "12.5x"}}, 7}, {{{"1002", ""}}, 7},
  };
  for (const auto& c : cases) {
    m_control->SyncUserAsset(c.asset, false);
    EXPECT_EQ(m_wallet.bills, c.expected) << (c.asset.count("1002") ? c.asset.at("1002") : "(none)");
  }
}

TEST_F(CashTest, coin_changes_during_an_upload_collapse_into_one_follow_up) {
  Enter();
  // The delay keeps the first upload in flight while the loop below runs.
  m_service->service.SetFault(MakeFault(Fault::Mode::Delay, 300, "/api/v3/user/asset"));
  const auto before = m_service->service.RequestCount();
  m_wallet.coins = 1;
  m_control->UploadCoinToServer();
  // Values 2 to 11 make ten calls, and each finds an upload running and is merely counted.
  for (int i = 2; i <= 11; ++i) {
    m_wallet.coins = i;
    m_control->UploadCoinToServer();
  }
  EXPECT_EQ(m_control->countInUpload, 10);
  // The follow-up sets the flag again inside the same callback that cleared it, so this wait
  // cannot end between the two uploads.
  ASSERT_TRUE(Run([&] { return !m_control->uploading; }, 5));
  // The first request carried 1; the second read the wallet when it was sent and carried 11.
  EXPECT_EQ(m_service->service.RequestCount() - before, 2);
  EXPECT_EQ(m_service->service.CoinBalance(UserId()), 11);
}

TEST_F(CashTest, custom_add_reports_once_with_the_final_outcome) {
  Enter();
  // The first attempt fails, the player retries; the callback hears only the success.
  m_service->service.SetFault(MakeFault(Fault::Mode::Status, 500, "/api/v3/activity/custom/add", 1));
  // The answer given when the client asks whether to retry.
  m_face.retryAnswers = {true};
  std::vector<bool> results;
  m_control->CustomAdd(
      4, [&](bool ok) { results.push_back(ok); }, true);
  ASSERT_TRUE(Run([&] { return !results.empty(); }, 5));
  // Waits on after the first result, so that a second call of the callback would be caught.
  Run([] { return false; }, 0.2);
  EXPECT_EQ(results, std::vector<bool>{true});
  EXPECT_EQ(m_service->service.CashBalance(UserId()), "4.00");
  EXPECT_FALSE(m_face.visible);

  // Only a claim code of success counts.
  m_service->service.SetFault(MakeFault(Fault::Mode::Code, 10010, "/api/v3/claim", 1));
  results.clear();
  m_control->CustomAdd(
      1, [&](bool ok) { results.push_back(ok); }, false);
  ASSERT_TRUE(Run([&] { return !results.empty(); }, 5));
  EXPECT_EQ(results, std::vector<bool>{false});
}

TEST_F(CashTest, consume_retried_by_the_player_is_charged_once) {
  Enter();
  Earn(5);
  // Shorter than the 700 ms delay, so the client gives up on an order that the service may still
  // carry out. Set after Earn, which keeps the normal timeout.
  m_client->SetRequestTimeout(0.4f);
  m_service->service.SetFault(MakeFault(Fault::Mode::Delay, 700, "/api/v3/consume", 1));
  m_face.retryAnswers = {true};
  std::vector<bool> results;
  m_control->ConsumeToGot(2, 1002, {"x", 1, "", "", ""}, [&](bool ok) { results.push_back(ok); });
  ASSERT_TRUE(Run([&] { return !results.empty(); }, 5));
  // Outlasts the delay, so the late first order has had its chance to charge before the balance is
  // read.
  Run([] { return false; }, 0.8);
  EXPECT_EQ(results, std::vector<bool>{true});
  // One charge gives 5 - 2 = 3; a second would leave 1.00.
  EXPECT_EQ(m_service->service.CashBalance(UserId()), "3.00");
  EXPECT_EQ(m_wallet.bills, 3);
}

TEST_F(CashTest, feedback_is_delivered_only_on_success) {
  Enter();
  std::optional<bool> ok;
  m_control->FeedBack("me@example.com", "coins stuck at the wall", "", [&](bool v) { ok = v; });
  ASSERT_TRUE(Run([&] { return ok.has_value(); }, 5));
  EXPECT_TRUE(*ok);
  m_service->service.SetFault(MakeFault(Fault::Mode::Code, 10026, "/api/v3/feedback"));
  // Cleared so that the wait below cannot end on the first answer.
  ok.reset();
  m_control->FeedBack("me@example.com", "again", "", [&](bool v) { ok = v; });
  ASSERT_TRUE(Run([&] { return ok.has_value(); }, 5));
  EXPECT_FALSE(*ok);
}

}  // namespace
}  // namespace Game
