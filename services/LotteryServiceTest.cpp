// The stand-in service's own guarantees: it refuses what it must, and stays consistent under load.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>

#include "network/httpclient/HttpHelper.h"
#include "network/lottery/LuckyHttpClient.h"
#include "services/ServiceTestKit.h"

namespace Services {
namespace {

using namespace TestKit;
using Network::HttpClient::HttpHelper;
using Network::HttpClient::WebRequest;

// Checks the service from outside, over real HTTPS, with requests built by hand and with the
// game's own client. The fixture starts a fresh service for each of its tests. Send builds, signs
// and encrypts a request and passes it to Raw, which sends whatever it is given, so a test can
// record a good request and repeat or alter it. Balances and counts are then read straight from
// the service object, not through its routes. The tests outside the fixture compare the credential
// files, run the service as a child process, and restart it on an existing data folder.
class ServiceTest : public ::testing::Test {
 protected:
  // With a single prize in lottery 22038, each draw there wins exactly 1.00, which lets the load
  // test work out balances in advance.
  void SetUp() override {
    m_service = StartService(R"({"cashLotteries":{"22038":[{"amount":"1","weight":1}]}})");
  }

  // A lottery-scheme request signed like the client signs it, sent byte for byte as built.
  httplib::Result Send(const std::string& method, const std::string& path, const std::string& body,
                       long long stamp, const std::string& secret, std::string* target = nullptr,
                       std::string* signature = nullptr) {
    auto request = WebRequest::Create(path, method);
    const std::string device =
        HttpHelper::UrlBase64EncodingWithDES(R"({"did":"load-user"})", m_service->desKey);
    request->SetBody(body).SetArgs2("api_key", m_service->apiKey).SetArgs2("device", device);
    request->SetArgs2("timestamp", std::to_string(stamp));
    // Everything the signature covers, body, query and time stamp, must be set before this call.
    // It is made over the plain body; the encrypted form is what travels.
    std::string sig = HttpHelper::Signature(*request, secret, true);
    std::string t = path + "?" + request->args2;
    // Both pointers work in two directions: a text that is not empty replaces the built value, and
    // an empty one receives what was sent, ready for a later Raw.
    if (target && !target->empty()) t = *target;
    if (signature && !signature->empty()) sig = *signature;
    if (target) *target = t;
    if (signature) *signature = sig;
    return Raw(method, t, HttpHelper::EncryptString(body, m_service->desKey), sig);
  }
  httplib::Result Raw(const std::string& method, const std::string& target,
                      const Network::HttpClient::Bytes& body, const std::string& signature) {
    httplib::SSLClient http("127.0.0.1", m_service->service.Port());
    http.set_ca_cert_path((CertDir() / "ca.pem").c_str());
    http.enable_server_certificate_verification(true);
    httplib::Headers headers = {{"Authorization", signature}};
    // A GET leaves its body out, since the service refuses any body on a method other than POST
    // with 413.
    if (method == "GET") return http.Get(target, headers);
    return http.Post(target, headers, std::string(body.begin(), body.end()), "application/json");
  }
  static long long Now() { return HttpHelper::GetTimeStamp(); }

  std::unique_ptr<RunningService> m_service;
};

TEST_F(ServiceTest, refuses_bad_signatures_stale_stamps_and_replays) {
  auto ok = Send("POST", "/api/v3/user/sync", "", Now(), m_service->apiSecret);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(Send("GET", "/api/v3/user", "", Now(), "not-the-secret")->status, 401);
  // Ten minutes is 600000 ms; the stamp is tried that far behind and, on the next line, that far
  // ahead, as both must be refused.
  EXPECT_EQ(Send("GET", "/api/v3/user", "", Now() - 10 * 60 * 1000, m_service->apiSecret)->status, 401);
  EXPECT_EQ(Send("GET", "/api/v3/user", "", Now() + 10 * 60 * 1000, m_service->apiSecret)->status, 401);

  // The same request twice: the copy is refused.
  std::string target, signature;
  const long long stamp = Now();
  // target and signature are still empty here, so Send fills them with the exact request for the
  // replay below.
  EXPECT_EQ(Send("POST", "/api/v3/user/asset", R"({"asset_type":1001,"value":"7"})", stamp,
                 m_service->apiSecret, &target, &signature)
                ->status,
            200);
  EXPECT_EQ(Raw("POST", target,
                HttpHelper::EncryptString(R"({"asset_type":1001,"value":"7"})", m_service->desKey), signature)
                ->status,
            409);
  // A body changed on the way no longer matches the signature (the original went through: 8 coins).
  std::string target2, signature2;
  Send("POST", "/api/v3/user/asset", R"({"asset_type":1001,"value":"8"})", stamp + 1, m_service->apiSecret,
       &target2, &signature2);
  // This signature has been accepted once already, so 401 rather than 409 also shows that the
  // signature is checked before the replay.
  EXPECT_EQ(
      Raw("POST", target2, HttpHelper::EncryptString(R"({"asset_type":1001,"value":"9"})", m_service->desKey),
          signature2)
          ->status,
      401);
  // So does a query changed on the way (here: another device).
  std::string tampered = target2;
  // The 7 skips "device=" itself, so the first four characters of the token change while the query
  // keeps its shape and length.
  tampered.replace(tampered.find("device=") + 7, 4, "AAAA");
  EXPECT_EQ(
      Raw("POST", tampered,
          HttpHelper::EncryptString(R"({"asset_type":1001,"value":"8"})", m_service->desKey), signature2)
          ->status,
      401);
  // A body that is not our ciphertext.
  EXPECT_EQ(Raw("POST", target2, {1, 2, 3}, signature2)->status, 400);
  // The value 8 replaced the earlier 7 instead of adding to it, and the refused 9 left no trace.
  EXPECT_EQ(m_service->service.CoinBalance("load-user"), 8);
}

// Depends on StartService turning testFaults on; otherwise the route would not exist and each POST
// here would get 404.
TEST_F(ServiceTest, admin_faults_need_the_admin_token) {
  httplib::SSLClient http("127.0.0.1", m_service->service.Port());
  http.set_ca_cert_path((CertDir() / "ca.pem").c_str());
  EXPECT_EQ(http.Post("/admin/fault", "status:404", "text/plain")->status, 403);
  EXPECT_EQ(http.Post("/admin/fault", {{"X-Admin-Token", "wrong"}}, "status:404", "text/plain")->status, 403);
  EXPECT_EQ(
      http.Post("/admin/fault", {{"X-Admin-Token", m_service->adminToken}}, "nonsense", "text/plain")->status,
      400);
  // The "#1" limits the fault to one request, which the two GETs below rely on.
  EXPECT_EQ(
      http.Post("/admin/fault", {{"X-Admin-Token", m_service->adminToken}}, "status:418#1", "text/plain")
          ->status,
      200);
  // The request is unsigned, so getting 418 instead of 401 shows that a fault is applied before
  // the signature check.
  EXPECT_EQ(http.Get("/api/v3/user")->status, 418);
  EXPECT_EQ(http.Get("/api/v3/user")->status, 401);  // used up: back to refusing the unsigned request
}

TEST_F(ServiceTest, upload_keeps_its_own_names_and_checks_content) {
  // Sends one signed form to the upload port. The field name can be changed because the service
  // takes the picture only under "file"; the declared type is image/png in every call.
  auto upload = [&](const std::string& fileName, const std::string& content,
                    const std::string& field = "file") {
    auto request = WebRequest::Create("/api/v1/upload", "POST");
    request->SetArgs("dir", "feedback").SetArgs("sp", "s3").SetArgs("bucket", "game-feedback");
    request->SetArgs2("api_key", m_service->uploadKey).SetArgs2("timestamp", std::to_string(Now()));
    httplib::SSLClient http("127.0.0.1", m_service->service.UploadPort());
    http.set_ca_cert_path((CertDir() / "ca.pem").c_str());
    httplib::MultipartFormDataItems items = {{field, content, fileName, "image/png"}};
    return http.Post("/api/v1/upload?" + request->args + "&" + request->args2,
                     {{"X-Auth-Token", HttpHelper::Signature(*request, m_service->uploadSecret, false)}},
                     items);
  };
  const std::string png = PictureBytes("png");
  auto stored = upload("../../etc/evil.png", png);
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->status, 200);
  const std::string url = nlohmann::json::parse(stored->body).at("url");
  EXPECT_EQ(url.find("evil"), std::string::npos);
  // From the upload folder data/uploads, the name "../../etc/evil.png" would lead to etc directly
  // under the service's folder, so that is where a stray file would show.
  EXPECT_FALSE(std::filesystem::exists(m_service->dir / "etc"));
  // The form still declares image/png, so the refusal cannot come from the declared type.
  EXPECT_EQ(upload("a.gif", "GIF89a....")->status, 415);
  EXPECT_EQ(upload("a.png", png, "picture")->status, 400);
  // Only the first upload counts; the two refused ones must leave no row behind.
  EXPECT_EQ(m_service->service.UploadCount(), 1u);
}

// Sum of confirmed credits minus confirmed consumes, per player, must equal the service's balance.
TEST_F(ServiceTest, load_of_fifty_players_keeps_every_balance_exact) {
#if defined(__SANITIZE_ADDRESS__)
  // Sanitizers slow every TLS handshake several times over; the load run belongs to the optimised build.
  GTEST_SKIP() << "load test runs in the optimised build";
#endif
  using namespace Network::Lottery;
  constexpr int kPlayers = 50, kRequests = 2000;
  ScopedAppFace face;
  struct Player {
    std::string id;
    std::unique_ptr<LuckyHttpClient> client;
    long long expectedCents = 0;
    bool busy = false;
  };
  // Sized once and never resized: the clients' id getters and the pending callbacks hold
  // references to its elements.
  std::vector<Player> players(kPlayers);
  int sent = 0, answered = 0;
  // A fixed seed gives the same sequence of calls in each run, though which player makes which
  // call depends on when answers arrive.
  std::mt19937 random(7);
  for (int i = 0; i < kPlayers; ++i) {
    players[i].id = "player-" + std::to_string(i);
    auto& p = players[i];
    p.client = std::make_unique<LuckyHttpClient>(
        m_service->LotteryRow(), UserIdStore{[&p] { return p.id; }, [](const std::string&) {}});
  }
  auto done = [&](Player& p) {
    p.busy = false;
    ++answered;
  };
  // Starts one piece of work for an idle player. The player stays busy until the last callback of
  // the chain calls done, so each has one chain under way while the players overlap with one
  // another.
  auto next = [&](Player& p) {
    p.busy = true;
    const int kind = static_cast<int>(random() % 5);
    // The first two kinds also send a claim, which is counted here in advance.
    sent += kind <= 1 ? 2 : 1;
    switch (kind) {
      case 0:  // a cash lottery and its claim
        // Two draws at 1.00 each make the 200 cents, booked only once the claim is confirmed; a
        // play alone credits nothing.
        p.client->StartLotteryById({22038, 22038}, [&](int code, const ActivityResult* r) {
          if (code != kPlayMade) return done(p);
          p.client->LotteryClaim(r->play_id, [&](int c, const UserAssetResponse*) {
            if (c == kSuccess) p.expectedCents += 200;
            done(p);
          });
        });
        break;
      case 1:  // an activity credit and its claim
        p.client->CustomAdd(
            24001, 1.25,
            [&](int code, const CustomAddActivityResult* r) {
              if (code != kPlayMade) return done(p);
              p.client->LotteryClaim(r->play_id, [&](int c, const UserAssetResponse*) {
                if (c == kSuccess) p.expectedCents += 125;
                done(p);
              });
            },
            false);
        break;
      case 2: {  // a consume that may or may not be covered
        // Gives 0.50 to 3.00 in steps of 0.50, values a double holds exactly. A refused consume
        // leaves the expected balance as it was.
        const double price = 0.5 * (1 + random() % 6);
        p.client->ConsumeToGot(price, 1002, {"g", 1, "", "", ""},
                               [&, price](int code, const ConsumeOrderResponse*) {
                                 if (code == kSuccess) p.expectedCents -= std::llround(price * 100);
                                 done(p);
                               });
        break;
      }
      case 3:
        // Asset 1001 is coins, so this call and the plain read below put load on the service
        // without touching the expected cash.
        p.client->UpdateUserAsset(1001, random() % 1000,
                                  [&](int, const UpdateUserAssetValueResult*) { done(p); });
        break;
      default:
        p.client->GetUserInfo([&](const UserAssetResponse&) { done(p); }, false, false, false);
        break;
    }
  };
  // Register everyone first.
  int registered = 0;
  // Lottery, claim and consume need an existing account, so no load starts until all the players
  // are synced.
  for (auto& p : players)
    p.client->UserSync([&](const UserAssetResponse&) { ++registered; }, false, false, false);
  ASSERT_TRUE(Pump([&] { return registered == kPlayers; }, 120));
  sent = 0;
  // Each poll gives idle players new work until kRequests is reached, then only waits for the
  // rest. It ends with no player busy, so no late answer can change a balance while it is
  // compared.
  ASSERT_TRUE(Pump(
      [&] {
        for (auto& p : players)
          if (!p.busy && sent < kRequests) next(p);
        for (auto& p : players)
          if (p.busy) return false;
        return sent >= kRequests;
      },
      240));
  // The total may pass the target by one: at 1999 a play with its claim still starts and makes it
  // 2001.
  EXPECT_GE(sent, kRequests);
  for (auto& p : players) {
    char expected[32];
    // Writes cents in the service's own text form, so 1205 becomes "12.05"; the two-digit padding
    // keeps the zero.
    std::snprintf(expected, sizeof expected, "%lld.%02lld", p.expectedCents / 100, p.expectedCents % 100);
    EXPECT_EQ(m_service->service.CashBalance(p.id), expected) << p.id;
    EXPECT_GE(p.expectedCents, 0);
  }
}

// The game's shipped server table and the service's development settings hold the same credentials.
TEST(ServiceSettings, match_the_shipped_server_table) {
  std::ifstream tableFile(SourceDir() / "assets" / "data" / "ServerPrefixCfg.json");
  std::ifstream settingsFile(SourceDir() / "services" / "dev-settings.json");
  const auto table = nlohmann::json::parse(tableFile);
  const auto settings = nlohmann::json::parse(settingsFile);
  int checked = 0;
  for (const auto& row : table) {
    // Key 3 is the row compared with the lottery settings and key 7 the one compared with the
    // upload settings. The expected prefixes use the default ports of ServiceOptions.
    if (row.at("key") == 3) {
      EXPECT_EQ(row.at("apiKey"), settings["lottery"]["apiKey"]);
      EXPECT_EQ(row.at("apiSecret"), settings["lottery"]["apiSecret"]);
      EXPECT_EQ(row.at("desKey"), settings["lottery"]["desKey"]);
      EXPECT_EQ(row.at("prefix"), "https://127.0.0.1:18443");
      ++checked;
    } else if (row.at("key") == 7) {
      EXPECT_EQ(row.at("apiKey"), settings["upload"]["apiKey"]);
      EXPECT_EQ(row.at("apiSecret"), settings["upload"]["apiSecret"]);
      EXPECT_EQ(row.at("prefix"), "https://127.0.0.1:18444");
      ++checked;
    }
  }
  // Without this count, a table lacking one of the rows would pass with nothing compared.
  EXPECT_EQ(checked, 2);
}

TEST(ServiceProcess, runs_from_its_command_line_and_stops_on_sigterm) {
  // Built next to this test.
  const auto binary = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "lottery-service";
  test_kit::TempDir dir("pusher-child");
  EXPECT_EQ(test_kit::RunProgram({binary.string(), "--help"}, dir.Path()).status, 0);
  // A --port without its value must end in an error, not start a service on some default.
  EXPECT_NE(test_kit::RunProgram({binary.string(), "--port"}, dir.Path()).status, 0);

  const auto data = dir.Path() / "data";
  // Port 0 keeps the child clear of any service already running on the usual ports.
  test_kit::ServiceProgram child(binary, CertDir(),
                                 {"--port", "0", "--upload-port", "0", "--data-dir", data.string(), "--fault",
                                  "status:404@/api/v3/user"},
                                 dir.Path());
  // Must come before child.Port(): with port 0 the number is known only once the child listens.
  ASSERT_TRUE(child.Listening(30)) << child.Process().Out();
  httplib::SSLClient http("127.0.0.1", child.Port());
  http.set_ca_cert_path((CertDir() / "ca.pem").c_str());
  http.enable_server_certificate_verification(true);
  // An unsigned request would normally get 401, so the 404 expected below can be told from an
  // ordinary refusal.
  auto answer = http.Get("/api/v3/user");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 404);  // the fault given on the command line
  const test_kit::Outcome end = child.Stop();
  EXPECT_EQ(end.status, 0) << end.out;
}

}  // namespace
}  // namespace Services

namespace Services {
namespace {

// The books live in the service's data folder: a second start on it, on other ports, knows the player and
// the cash they won, as every `play` that starts the service beside the same player's data does.
TEST(ServiceRestart, a_second_start_on_the_same_folder_keeps_the_cash_won) {
  using namespace Network::Lottery;
  auto first = TestKit::StartService(R"({"cashLotteries":{"22038":[{"amount":"1","weight":1}]}})");
  TestKit::ScopedAppFace face;
  const std::string id = "restart-player";
  UserIdStore store{[&] { return id; }, [](const std::string&) {}};
  {
    // This client lives only in the inner block, so it is gone before its service is stopped.
    LuckyHttpClient client(first->LotteryRow(), store);
    bool synced = false, claimed = false;
    // The sync comes first because the lottery route needs an existing account.
    client.UserSync([&](const UserAssetResponse&) { synced = true; }, false, false, false);
    ASSERT_TRUE(TestKit::Pump([&] { return synced; }, 20));
    client.StartLotteryById({22038, 22038, 22038}, [&](int code, const ActivityResult* r) {
      // A failed ASSERT leaves only this callback; claimed then stays false and the Pump below
      // reports the failure.
      ASSERT_EQ(code, kPlayMade);
      client.LotteryClaim(r->play_id, [&](int c, const UserAssetResponse*) { claimed = c == kSuccess; });
    });
    ASSERT_TRUE(TestKit::Pump([&] { return claimed; }, 20));
  }
  // Three draws at 1.00 each.
  ASSERT_EQ(first->service.CashBalance(id), "3.00");
  // Stops the first service so that its database is closed before the second opens it. The object
  // itself stays alive, since its folder, settings file and server row are used below.
  first->service.Stop();

  ServiceOptions options;
  options.port = 0;
  options.uploadPort = -1;
  options.dataDir = first->dir / "data";
  options.cert = TestKit::CertDir() / "server.pem";
  options.key = TestKit::CertDir() / "server.key";
  options.settings = first->settings;
  options.keepAliveSeconds = 1;
  options.workers = 16;
  LotteryService second;
  std::string error;
  ASSERT_TRUE(second.Start(options, &error)) << error;
  auto row = first->LotteryRow();
  // The second service has a port of its own, so the row copied from the first must point to it.
  row.prefix = row.test = "https://127.0.0.1:" + std::to_string(second.Port());
  LuckyHttpClient client(row, store);
  std::string cash;
  // The "?" stands for a missing cash asset: it ends the wait below at once, and the comparison
  // then fails with a visible value instead of a timeout.
  client.GetUserInfo(
      [&](const UserAssetResponse& r) { cash = r.asset.count("1002") ? r.asset.at("1002") : "?"; }, false,
      false, false);
  ASSERT_TRUE(TestKit::Pump([&] { return !cash.empty(); }, 20));
  EXPECT_EQ(cash, "3.00");
  second.Stop();
}

}  // namespace
}  // namespace Services
