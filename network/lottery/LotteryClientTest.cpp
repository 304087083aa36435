// The lottery client against the stand-in service over HTTPS on loopback.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>

#include "engine/core/Log.h"
#include "engine/crypto/Crypto.h"
#include "network/httpclient/HttpHelper.h"
#include "network/lottery/LuckyHttpClient.h"
#include "services/ServiceTestKit.h"

namespace Network::Lottery {
namespace {

using Services::Fault;
using namespace Services::TestKit;

// Keeps the user id in memory and counts the saves, so a test can tell a newly made id from one
// read back. The functions from Store capture this object, so it must stay in place and outlive
// each client that uses it.
struct MemoryStore {
  std::string id;
  int writes = 0;
  UserIdStore Store() {
    return {[this] { return id; },
            [this](const std::string& v) {
              id = v;
              ++writes;
            }};
  }
};

// Sends bare requests with the lottery scheme and records every report.
class ProbeClient : public LotteryHttpClient {
 public:
  ProbeClient(HttpClient::ServerPrefix cfg, UserIdStore store)
      : LotteryHttpClient(std::move(cfg), std::move(store)) {}
  WebRequestPtr Send(const std::string& path, const std::string& method, float timeout = 10,
                     bool retry = false) {
    auto request = WebRequest::Create(path, method);
    // The indicator is asked for on each request, which lets the tests check that it is gone again
    // once the outcome is reported.
    request->SetRetry(retry, true).SetIndicator(true);
    // The time-out is set on the client rather than on the request, so it has to be in place
    // before the request is prepared and sent.
    SetRequestTimeout(timeout);
    PrepareWebRequest(request);
    return request;
  }
  void Prepare(const WebRequestPtr& request) { PrepareWebRequest(request); }
  // Records the bare transport code instead of interpreting the answer. A failure that the player
  // chooses to retry does not arrive here; only the final outcome does.
  void HandleResp(int code, WebRequest& request) override {
    codes.push_back(code);
    // An empty response means the answer has not been decoded yet, so the raw bytes are deciphered
    // here with the client's own key.
    last =
        request.response.empty() ? HttpClient::HttpHelper::DecryptString(request.responseBytes, DesKey) : "";
  }
  std::vector<int> codes;
  std::string last;
};

// A loopback port that nothing listens on.
int ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port was left at zero, so the kernel picks a free one, which getsockname then reads back.
  // Since listen is not called and the socket is closed, a connection to that port is refused.
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

// The one value fills status, delay and code alike, and the mode decides which of them matters.
// Tests pass a count of 1 for a fault that should hit a single request, and leave it at -1 for one
// that should last until it is replaced.
Fault MakeFault(Fault::Mode mode, int value = 0, std::string path = "", int count = -1) {
  Fault f;
  f.mode = mode;
  f.status = value;
  f.delayMs = value;
  f.code = value;
  f.path = std::move(path);
  f.count = count;
  return f;
}

class LotteryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The single prize of 1 is the only possible draw, so winnings are exact: three plays of 22038
    // bring 3.00.
    m_service = &SharedService(R"({"cashLotteries":{"22038":[{"amount":"1","weight":1}]}})");
  }
  LuckyHttpClient& Client() {
    // Made on first use because the constructor already reads the stored id, or makes and saves
    // one. A test that wants a particular id must set m_store.id before its first call to Client.
    if (!m_client) m_client = std::make_unique<LuckyHttpClient>(m_service->LotteryRow(), m_store.Store());
    return *m_client;
  }
  // Creates the account and waits for it.
  void Register() {
    bool done = false;
    Client().GetUserInfo([&](const UserAssetResponse&) { done = true; }, false, false, false);
    ASSERT_TRUE(Pump([&] { return done; }, 5));
  }
  template <class T>
  std::pair<int, std::optional<T>> Wait(std::function<void(Handler<T>)> call) {
    // The code -1 stands for "no answer yet" and is what the caller gets back if five seconds pass
    // without one. The record is copied out because the handler receives only a pointer to it.
    std::pair<int, std::optional<T>> out{-1, std::nullopt};
    call([&](int code, const T* record) {
      out.first = code;
      if (record) out.second = *record;
    });
    Pump([&] { return out.first != -1; }, 5);
    return out;
  }

  // Members are destroyed in reverse order, so the client goes first, while the store its
  // functions point into and the app face still exist. Keep m_client last.
  ScopedAppFace m_face;
  RunningService* m_service = nullptr;
  MemoryStore m_store;
  std::unique_ptr<LuckyHttpClient> m_client;
};

// Code 0 speaks only for HTTP 200: the probe's user has no account, yet the first case still
// counts as a success at this level. Status 304 gives 5 because it is neither 200 nor at least
// 400.
TEST_F(LotteryTest, transport_codes_follow_the_answer) {
  ProbeClient probe(m_service->LotteryRow(), m_store.Store());
  struct Case {
    Fault fault;
    int code;
  };
  const std::vector<Case> cases = {
      {Fault{}, 0},
      {MakeFault(Fault::Mode::Status, 404), 3},
      {MakeFault(Fault::Mode::Status, 500), 3},
      {MakeFault(Fault::Mode::Status, 304), 5},
      {MakeFault(Fault::Mode::Drop), 2},
  };
  for (const auto& c : cases) {
    m_service->service.SetFault(c.fault);
    probe.codes.clear();
    probe.Send("/api/v3/user", "GET");
    ASSERT_TRUE(Pump([&] { return !probe.codes.empty(); }, 5));
    // Runs the loop a little longer so that a second report of the same request would show up in
    // codes.
    PumpFor(0.05);
    EXPECT_EQ(probe.codes, std::vector<int>{c.code}) << "fault mode " << static_cast<int>(c.fault.mode);
    EXPECT_FALSE(m_face.visible);
  }
  // Nobody listening.
  auto row = m_service->LotteryRow();
  row.prefix = "https://127.0.0.1:" + std::to_string(ClosedPort());
  ProbeClient closed(row, m_store.Store());
  closed.Send("/api/v3/user", "GET");
  ASSERT_TRUE(Pump([&] { return !closed.codes.empty(); }, 5));
  EXPECT_EQ(closed.codes, std::vector<int>{2});
}

TEST_F(LotteryTest, time_out_reports_once_and_ignores_the_late_answer) {
  ProbeClient probe(m_service->LotteryRow(), m_store.Store());
  // The answer takes 1.2 s and the time-out is 0.5 s. The cost must therefore be at least about
  // 500 ms, with some slack for timing, and the upper bound of 1100 lies below the delay, which
  // proves that the time-out ended the request and not the answer.
  m_service->service.SetFault(MakeFault(Fault::Mode::Delay, 1200));
  auto request = probe.Send("/api/v3/user", "GET", 0.5f);
  ASSERT_TRUE(Pump([&] { return !probe.codes.empty(); }, 5));
  EXPECT_EQ(probe.codes, std::vector<int>{1});
  EXPECT_GE(request->costTime, 450);
  EXPECT_LT(request->costTime, 1100);
  PumpFor(1.2);  // the answer arrives now and must change nothing
  EXPECT_EQ(probe.codes, std::vector<int>{1});
  EXPECT_EQ(HttpClient::BaseHttpClient::InFlight(), 0u);
}

TEST_F(LotteryTest, retry_reports_once_with_the_final_outcome) {
  ProbeClient probe(m_service->LotteryRow(), m_store.Store());
  // Retried: the first failure is not reported, the retried request's success is.
  m_service->service.SetFault(MakeFault(Fault::Mode::Status, 500, "", 1));
  // One queued answer serves one dialog. The fault has a count of 1, so the second attempt gets
  // through and its code 0 is the only one reported.
  m_face.retryAnswers = {true};
  probe.Send("/api/v3/user", "GET", 10, true);
  ASSERT_TRUE(Pump([&] { return !probe.codes.empty(); }, 5));
  PumpFor(0.05);
  EXPECT_EQ(probe.codes, std::vector<int>{0});
  EXPECT_EQ(m_face.retryDialogs, 1);
  EXPECT_TRUE(m_face.lastCancelable);
  EXPECT_FALSE(m_face.visible);

  // Given up: the failure is reported once and the indicator goes away.
  probe.codes.clear();
  // The queued answer was used up above, so this dialog is not accepted. The fault would spare a
  // second attempt, so code 3 also shows that none was made.
  m_service->service.SetFault(MakeFault(Fault::Mode::Status, 404, "", 1));
  probe.Send("/api/v3/user", "GET", 10, true);
  ASSERT_TRUE(Pump([&] { return !probe.codes.empty(); }, 5));
  EXPECT_EQ(probe.codes, std::vector<int>{3});
  EXPECT_EQ(m_face.retryDialogs, 2);
  EXPECT_FALSE(m_face.visible);
}

TEST_F(LotteryTest, requests_carry_auth_after_their_own_arguments) {
  ProbeClient probe(m_service->LotteryRow(), m_store.Store());
  auto request = WebRequest::Create("/api/v3/lottery", "POST");
  probe.SetConditions(*request, R"({"lottery_ids":["22038"]})");
  probe.SetRequestTimeout(10);
  // The address and headers are complete when Prepare returns, so they can be checked before the
  // loop has run at all.
  probe.Prepare(request);
  // The request's own argument comes first and the authentication after it, in fixed order. The
  // conditions must use the base64url alphabet, and the 13 digits are a time stamp in
  // milliseconds.
  const std::regex shape(
      R"(https://127\.0\.0\.1:\d+/api/v3/lottery\?conditions=[-_A-Za-z0-9]+&api_key=[^&]+&device=[-_A-Za-z0-9]+&timestamp=\d{13})");
  EXPECT_TRUE(std::regex_match(request->request.url, shape)) << request->request.url;
  bool signedHeader = false;
  for (const auto& [name, value] : request->request.headers)
    signedHeader |= name == "Authorization" && !value.empty();
  EXPECT_TRUE(signedHeader);
  ASSERT_TRUE(Pump([&] { return !probe.codes.empty(); }, 5));
  EXPECT_EQ(probe.codes,
            std::vector<int>{0});  // the service accepted the signature (answering 10006: no account)
  EXPECT_NE(probe.last.find("10006"), std::string::npos);
}

TEST_F(LotteryTest, first_start_makes_the_user_id_and_registers) {
  std::string log;
  // Installed before the client is made, so that the lines logged while the id is being created
  // are searched as well.
  engine::SetLogSink([&](engine::LogLevel, std::string_view text) { log += std::string(text) + "\n"; });
  auto& c = Client();
  EXPECT_TRUE(c.bNewUser);
  EXPECT_EQ(m_store.writes, 1);
  // The id is the device name followed by a random UUID: the 4 marks its version, and one of 8, 9,
  // a or b its variant.
  EXPECT_TRUE(std::regex_match(
      m_store.id,
      std::regex("test-device-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << m_store.id;
  EXPECT_NE(c.lotteryUserInfo.find("\"did\":\"" + m_store.id + "\""), std::string::npos);
  std::optional<UserAssetResponse> got;
  c.GetUserInfo([&](const UserAssetResponse& r) { got = r; }, false, false, false);
  ASSERT_TRUE(Pump([&] { return got.has_value(); }, 5));
  EXPECT_EQ(got->asset.at("1002"), "0.00");
  EXPECT_EQ(m_service->service.CashBalance(m_store.id), "0.00");  // made by the sync
  EXPECT_FALSE(c.bNewUser);
  EXPECT_GT(c.ServerTime(), 0);

  // A second client for the same stored id asks the plain way and finds the account.
  LuckyHttpClient again(m_service->LotteryRow(), m_store.Store());
  EXPECT_FALSE(again.bNewUser);
  EXPECT_EQ(m_store.writes, 1);
  got.reset();
  again.GetUserInfo([&](const UserAssetResponse& r) { got = r; }, false, false, false);
  ASSERT_TRUE(Pump([&] { return got.has_value(); }, 5));
  // The sink refers to the local log string, so it is taken out before that string goes away.
  engine::SetLogSink({});
  EXPECT_EQ(log.find(m_store.id), std::string::npos) << "the user id must never be logged";
}

TEST_F(LotteryTest, user_info_and_sync_hand_over_once) {
  // A fresh GUID makes sure the service has not met this id before, while the client, finding an
  // id in the store, does not treat the user as new.
  m_store.id = "known-elsewhere-" + engine::crypto::NewGuid();
  int calls = 0;
  // Stored id unknown to the service: GET says 10006, the sync makes the account.
  Client().GetUserInfo([&](const UserAssetResponse&) { ++calls; }, false, false, false);
  ASSERT_TRUE(Pump([&] { return calls == 1; }, 5));
  EXPECT_EQ(m_service->service.CashBalance(m_store.id), "0.00");

  // Sync for an existing account: 10009, then one GET.
  calls = 0;
  Client().UserSync([&](const UserAssetResponse&) { ++calls; }, false, false, false);
  ASSERT_TRUE(Pump([&] { return calls == 1; }, 5));

  // A service that disagrees both ways is asked once each way, not in a loop.
  m_service->service.SetFault(MakeFault(Fault::Mode::Code, 10006, "/api/v3/user"));
  m_service->service.AddFault(MakeFault(Fault::Mode::Code, 10009, "/api/v3/user/sync"));
  const auto before = m_service->service.RequestCount();
  calls = 0;
  Client().GetUserInfo([&](const UserAssetResponse&) { ++calls; }, false, false, false);
  // No handler call is expected, so there is nothing to wait for and the loop runs for a fixed
  // time instead.
  PumpFor(0.5);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(m_service->service.RequestCount() - before, 2);
}

TEST_F(LotteryTest, lottery_plays_are_claimed_once) {
  Register();
  // The same id three times means three plays under one play_id, not one play: the claim below
  // pays 3 times 1, that is 3.00.
  auto start = Wait<ActivityResult>([&](auto h) { Client().StartLotteryById({22038, 22038, 22038}, h); });
  ASSERT_EQ(start.first, kPlayMade);
  ASSERT_TRUE(start.second);
  const long long play = start.second->play_id;
  auto claim = Wait<UserAssetResponse>([&](auto h) { Client().LotteryClaim(play, h); });
  EXPECT_EQ(claim.first, kSuccess);
  EXPECT_EQ(claim.second->asset.at("1002"), "3.00");
  claim = Wait<UserAssetResponse>([&](auto h) { Client().LotteryClaim(play, h); });
  EXPECT_EQ(claim.first, kAlreadyClaimed);
  EXPECT_EQ(m_service->service.CashBalance(m_store.id), "3.00");

  auto refused = Wait<ActivityResult>([&](auto h) { Client().StartLotteryById({777}, h); });
  EXPECT_EQ(refused.first, kLotteryRefused);
  // An unexpected code is reported as such, so the caller can send the ids again.
  m_service->service.SetFault(MakeFault(Fault::Mode::Code, 10000));
  EXPECT_EQ(Wait<ActivityResult>([&](auto h) { Client().StartLotteryById({22038}, h); }).first, LogicError);
  m_service->service.SetFault(MakeFault(Fault::Mode::Status, 500));
  EXPECT_EQ(Wait<ActivityResult>([&](auto h) { Client().StartLotteryById({22038}, h); }).first, netError);
}

TEST_F(LotteryTest, custom_add_codes_and_daily_cap) {
  Register();
  auto add = Wait<CustomAddActivityResult>([&](auto h) { Client().CustomAdd(24001, 2.5, h, false); });
  ASSERT_EQ(add.first, kPlayMade);
  EXPECT_GT(add.second->play_id, 0);
  EXPECT_DOUBLE_EQ(add.second->added_count, 2.5);
  // With 2.5 already added today, another 6000 goes over the daily cap and is refused.
  auto over = Wait<CustomAddActivityResult>([&](auto h) { Client().CustomAdd(24001, 6000, h, false); });
  EXPECT_EQ(over.first, kActivityLimit);
  m_service->service.SetFault(MakeFault(Fault::Mode::Code, 10000));
  auto odd = Wait<CustomAddActivityResult>([&](auto h) { Client().CustomAdd(24001, 1, h, false); });
  EXPECT_EQ(odd.first, LogicError);
  m_service->service.SetFault(MakeFault(Fault::Mode::Status, 404));
  auto lost = Wait<CustomAddActivityResult>([&](auto h) { Client().CustomAdd(24001, 1, h, false); });
  EXPECT_EQ(lost.first, netError);
}

TEST_F(LotteryTest, consume_is_refused_when_short_and_charged_once_per_order) {
  Register();
  auto add = Wait<CustomAddActivityResult>([&](auto h) { Client().CustomAdd(24001, 10, h, false); });
  ASSERT_EQ(add.first, kPlayMade);
  // Adding only creates a play; the amount reaches the balance when that play is claimed.
  ASSERT_EQ(Wait<UserAssetResponse>([&](auto h) { Client().LotteryClaim(add.second->play_id, h); }).first,
            kSuccess);

  const GoodsInfo goods{"wall", 4, "Wall", "a wall prop", ""};
  // One hundredth more than the balance of 10.00, to test the exact limit; the refusal must leave
  // the balance untouched.
  auto more = Wait<ConsumeOrderResponse>([&](auto h) { Client().ConsumeToGot(10.01, 1002, goods, h); });
  EXPECT_EQ(more.first, kBalanceShort);
  EXPECT_EQ(m_service->service.CashBalance(m_store.id), "10.00");
  auto exact =
      Wait<ConsumeOrderResponse>([&](auto h) { Client().ConsumeToGot(10, 1002, goods, h, "order-1"); });
  EXPECT_EQ(exact.first, kSuccess);
  EXPECT_EQ(exact.second->asset.at("1002"), "0.00");
  // The balance is 0.00 by now, so a new charge of 10 would be refused as short. Success shows
  // that the service recognised order-1 and did not charge again.
  auto repeat =
      Wait<ConsumeOrderResponse>([&](auto h) { Client().ConsumeToGot(10, 1002, goods, h, "order-1"); });
  EXPECT_EQ(repeat.first, kSuccess);
  EXPECT_EQ(m_service->service.CashBalance(m_store.id), "0.00");
  auto broken = Wait<ConsumeOrderResponse>([&](auto h) { Client().ConsumeToGot(-1, 1002, goods, h); });
  EXPECT_EQ(broken.first, kBadPrice);
}

TEST_F(LotteryTest, consume_retried_after_a_lost_answer_is_charged_once) {
  Register();
  auto add = Wait<CustomAddActivityResult>([&](auto h) { Client().CustomAdd(24001, 5, h, false); });
  ASSERT_EQ(Wait<UserAssetResponse>([&](auto h) { Client().LotteryClaim(add.second->play_id, h); }).first,
            kSuccess);
  // Lowered only after the account is set up, and shorter than the 0.7 s delay below, so that the
  // client gives up on an order the service still carries out.
  Client().SetRequestTimeout(0.4f);
  // The first attempt is carried out but answered too late; the player retries.
  m_service->service.SetFault(MakeFault(Fault::Mode::Delay, 700, "/api/v3/consume", 1));
  m_face.retryAnswers = {true};
  std::vector<int> codes;
  // Leaves out the order number, so the retried copy has to repeat whatever the first attempt
  // carried. One charge takes 5 to 2.00; a second one of 3 would find too little left.
  Client().ConsumeToGot(3, 1002, {"x", 1, "", "", ""}, [&](int code, const ConsumeOrderResponse* r) {
    codes.push_back(code);
    if (r) {
      EXPECT_EQ(r->asset.at("1002"), "2.00");
    }
  });
  ASSERT_TRUE(Pump([&] { return !codes.empty(); }, 5));
  // Long enough for the late first answer to arrive, which must not add a second code.
  PumpFor(0.8);
  EXPECT_EQ(codes, std::vector<int>{kSuccess});
  EXPECT_EQ(m_service->service.CashBalance(m_store.id), "2.00");
}

TEST_F(LotteryTest, feedback_succeeds_only_on_the_service_success_code) {
  Register();
  std::vector<int> codes;
  // This handler receives a code without a record, so Wait does not fit. Clearing codes first
  // ensures that each check sees the outcome of its own call.
  auto send = [&] {
    codes.clear();
    Client().FeedBack("a@b.cd", "the wall is stuck", "https://x/y.png",
                      [&](int code) { codes.push_back(code); });
    Pump([&] { return !codes.empty(); }, 5);
  };
  send();
  EXPECT_EQ(codes, std::vector<int>{kSuccess});
  // FeedBack hands an unexpected service code through unchanged, unlike StartLotteryById, which
  // reports LogicError for one.
  m_service->service.SetFault(MakeFault(Fault::Mode::Code, 10026));
  send();
  EXPECT_EQ(codes, std::vector<int>{10026});
  m_service->service.SetFault(MakeFault(Fault::Mode::BadCipher));
  send();
  EXPECT_EQ(codes, std::vector<int>{LogicError});
  m_service->service.SetFault(MakeFault(Fault::Mode::Drop));
  send();
  EXPECT_EQ(codes, std::vector<int>{netError});
}

TEST_F(LotteryTest, bad_ciphertext_is_a_failure_not_a_crash) {
  Register();
  m_service->service.SetFault(MakeFault(Fault::Mode::BadCipher));
  auto claim = Wait<UserAssetResponse>([&](auto h) { Client().LotteryClaim(1, h); });
  EXPECT_EQ(claim.first, LogicError);
  bool called = false;
  // This handler takes a record and no code, so with the retry dialog not asked for, a failure
  // shows only as the handler not being called.
  Client().GetUserInfo([&](const UserAssetResponse&) { called = true; }, false, false, false);
  PumpFor(0.3);
  EXPECT_FALSE(called);
}

// The start-up waits on the player's assets: an answer it cannot use (an unknown code, a body that does not
// decipher) is reported like a lost connection, with the retry dialog, and a retry that succeeds reaches
// the handler.
TEST_F(LotteryTest, an_unusable_user_info_answer_offers_the_retry_dialog_and_a_retry_reaches_the_handler) {
  // The account must exist first; otherwise the retried GET would be answered with 10006 and lead
  // on to a sync.
  Register();
  const std::pair<const char*, Fault> cases[] = {
      {"unexpected code", MakeFault(Fault::Mode::Code, 19999, "/api/v3/user", 1)},
      {"undecodable body", MakeFault(Fault::Mode::BadCipher, 0, "/api/v3/user", 1)},
  };
  for (const auto& [what, fault] : cases) {
    SCOPED_TRACE(what);
    // The app face counts dialogs over both cases, so each case compares with the count at its own
    // start.
    const int dialogsBefore = m_face.retryDialogs;
    m_service->service.SetFault(fault);
    m_face.retryAnswers = {true};
    int calls = 0;
    // The second flag is true here, unlike in the other tests, and asks for the retry dialog on
    // failure. Each fault has a count of 1, so the accepted retry succeeds and the handler runs
    // once.
    Client().GetUserInfo([&](const UserAssetResponse&) { ++calls; }, false, true, false);
    ASSERT_TRUE(Pump([&] { return calls > 0; }, 5)) << "the start-up would wait for ever";
    PumpFor(0.05);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(m_face.retryDialogs, dialogsBefore + 1);
    EXPECT_FALSE(m_face.lastCancelable) << "the start-up's dialog is forced";
  }
}

}  // namespace
}  // namespace Network::Lottery
