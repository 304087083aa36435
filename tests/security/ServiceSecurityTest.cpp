// The stand-in service against a client that does not play by the rules: every request here is refused (or,
// for a file name with a path, made harmless), and after each one no balance, order or stored file changed.
// Real HTTPS on loopback to the real service, started in-process.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "network/httpclient/HttpHelper.h"
#include "services/ServiceTestKit.h"

namespace {

using json = nlohmann::json;
using Network::HttpClient::HttpHelper;
using Network::HttpClient::WebRequest;
using namespace Services::TestKit;

long long Now() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// One request of the lottery scheme, built as the game's client builds it unless a field says otherwise.
struct Call {
  std::string method = "POST";
  std::string path;
  std::string body;        // clear JSON
  std::string conditions;  // clear JSON of the "conditions" argument
  std::string did = "alice";
  long long stampShiftMs = 0;
  std::string secret;  // empty: the right one
};

// What a refused request must leave as it was.
struct State {
  std::string aliceCash, bobCash;
  long long aliceCoins = 0, bobCoins = 0;
  std::size_t uploads = 0;
  std::set<std::string> files;
  bool operator==(const State&) const = default;
};

std::ostream& operator<<(std::ostream& out, const State& s) {
  return out << "alice " << s.aliceCash << "$ " << s.aliceCoins << "c, bob " << s.bobCash << "$ "
             << s.bobCoins << "c, " << s.uploads << " uploads, " << s.files.size() << " files";
}

struct Answer {
  int status = 0;
  int code = 0;  // the envelope's service code when the status is 200
  json data;
};

class ServiceSecurity : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Every cash draw pays exactly one dollar, so balances are known.
    running = StartService(R"({"cashLotteries":{"22038":[{"amount":"1","weight":1}]}})").release();
  }
  static void TearDownTestSuite() {
    delete running;
    running = nullptr;
  }

  void SetUp() override {
    // Alice and Bob hold five dollars each; Bob also has an unclaimed play and one consumed order.
    for (const char* who : {"alice", "bob"}) {
      Send({.path = "/api/v3/user/sync", .did = who});
      for (int i = 0; i < 5; ++i) Claim(who, Play(who, 1));
    }
    bobPlay = Play("bob", 2);
    ASSERT_EQ(Send({.path = "/api/v3/consume", .body = Order("bob-order-1", "1.00"), .did = "bob"}).code,
              10000);
    ASSERT_EQ(running->service.CashBalance(Did("alice")), "5.00");
    ASSERT_EQ(running->service.CashBalance(Did("bob")), "4.00");
  }
  // Order ids are this test's own, like the players.
  std::string Order(const std::string& id, const std::string& price,
                    const std::string& goods = "4001") const {
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string tag = std::to_string(std::hash<std::string>{}(test) % 1000000);
    return json{{"order_id", id + "-" + tag}, {"price", price},  {"price_type", 1002},
                {"goods_id", goods},          {"goods_type", 4}, {"goods_name", "wall"},
                {"description", ""},          {"extra", ""}}
        .dump();
  }

  long long Play(const std::string& who, int ids) {
    json cond = {{"lottery_ids", json::array()}};
    for (int i = 0; i < ids; ++i) cond["lottery_ids"].push_back("22038");
    Answer a = Send({.path = "/api/v3/lottery", .conditions = cond.dump(), .did = who});
    EXPECT_EQ(a.code, 10003);
    return a.data.value("play_id", -1LL);
  }
  void Claim(const std::string& who, long long play) {
    EXPECT_EQ(Send({.path = "/api/v3/claim", .conditions = json{{"play_id", play}}.dump(), .did = who}).code,
              10000);
  }

  // Builds the request; `target`, `signature` and `payload` get what goes on the wire.
  void Build(const Call& c, std::string& target, std::string& signature, std::string& payload) {
    const auto& s = *running;
    WebRequest r;
    r.SetUrl(c.path).SetMethod(c.method).SetBody(c.body);
    if (!c.conditions.empty())
      r.SetArgs("conditions", HttpHelper::UrlBase64EncodingWithDES(c.conditions, s.desKey));
    r.SetArgs2("api_key", s.apiKey)
        .SetArgs2("device", HttpHelper::UrlBase64EncodingWithDES(json{{"did", Did(c.did)}}.dump(), s.desKey))
        .SetArgs2("timestamp", std::to_string(Now() + c.stampShiftMs));
    signature = HttpHelper::Signature(r, c.secret.empty() ? s.apiSecret : c.secret, true);
    target = c.path + "?" + (r.args.empty() ? "" : r.args + "&") + r.args2;
    const auto cipher = HttpHelper::EncryptString(c.body, s.desKey);
    payload = c.body.empty() ? std::string() : std::string(cipher.begin(), cipher.end());
  }
  Answer Wire(const std::string& method, const std::string& target, const std::string& signature,
              const std::string& payload) {
    httplib::SSLClient http("127.0.0.1", running->service.Port());
    http.set_ca_cert_path((CertDir() / "ca.pem").c_str());
    http.enable_server_certificate_verification(true);
    httplib::Headers headers = {{"Authorization", signature}};
    auto res =
        method == "GET" ? http.Get(target, headers) : http.Post(target, headers, payload, "application/json");
    Answer a;
    if (!res) return a;
    a.status = res->status;
    if (a.status == 200) {
      const json envelope = json::parse(
          HttpHelper::DecryptString({res->body.begin(), res->body.end()}, running->desKey), nullptr, false);
      a.code = envelope.value("code", 0);
      if (envelope.contains("data")) a.data = envelope["data"];
    }
    return a;
  }
  Answer Send(const Call& c) {
    std::string target, signature, payload;
    Build(c, target, signature, payload);
    return Wire(c.method, target, signature, payload);
  }

  httplib::Result Upload(const std::string& fileName, const std::string& content,
                         const std::string& dir = "feedback") {
    WebRequest r;
    r.SetUrl("/api/v1/upload").SetMethod("POST");
    r.SetArgs("dir", dir).SetArgs("sp", "s3").SetArgs("bucket", "game-feedback");
    r.SetArgs2("api_key", running->uploadKey).SetArgs2("timestamp", std::to_string(Now()));
    httplib::SSLClient http("127.0.0.1", running->service.UploadPort());
    http.set_ca_cert_path((CertDir() / "ca.pem").c_str());
    http.enable_server_certificate_verification(true);
    httplib::MultipartFormDataItems items = {{"file", content, fileName, "image/png"}};
    return http.Post("/api/v1/upload?" + r.args + "&" + r.args2,
                     {{"X-Auth-Token", HttpHelper::Signature(r, running->uploadSecret, false)}}, items);
  }

  // Players of this test: every test has its own pair, so the shared service's history does not leak in.
  std::string Did(const std::string& who) const {
    return who + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  State Snapshot() const {
    State s;
    s.aliceCash = running->service.CashBalance(Did("alice"));
    s.bobCash = running->service.CashBalance(Did("bob"));
    s.aliceCoins = running->service.CoinBalance(Did("alice"));
    s.bobCoins = running->service.CoinBalance(Did("bob"));
    s.uploads = running->service.UploadCount();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(running->dir))
      if (entry.is_regular_file() && entry.path().string().find("service.sqlite") == std::string::npos)
        s.files.insert(std::filesystem::relative(entry.path(), running->dir).string());
    return s;
  }

  static RunningService* running;
  long long bobPlay = 0;
};

RunningService* ServiceSecurity::running = nullptr;

// A refusal: the HTTP status (401, 409, 413, ...) or, when the status is 200, the service code.
void ExpectRefused(const Answer& a, int status, int code, const char* what) {
  EXPECT_EQ(a.status, status) << what;
  if (status == 200) {
    EXPECT_EQ(a.code, code) << what;
  }
}

TEST_F(ServiceSecurity, forged_stale_and_replayed_requests_change_nothing) {
  const State before = Snapshot();
  const std::string spend = Order("a-1", "0.50");
  struct Case {
    const char* what;
    Call call;
    int status;
  };
  const Case cases[] = {
      {"wrong signature", {.path = "/api/v3/consume", .body = spend, .secret = "not-the-secret"}, 401},
      {"time stamp 301 s old", {.path = "/api/v3/consume", .body = spend, .stampShiftMs = -301000}, 401},
      {"time stamp 301 s ahead", {.path = "/api/v3/consume", .body = spend, .stampShiftMs = 301000}, 401},
      {"day-old time stamp",
       {.path = "/api/v3/user/asset",
        .body = R"({"asset_type":1001,"value":"9"})",
        .stampShiftMs = -86400000},
       401},
  };
  for (const Case& c : cases) {
    ExpectRefused(Send(c.call), c.status, 0, c.what);
    EXPECT_EQ(Snapshot(), before) << c.what;
  }

  // A request that went through once is refused the second time, byte for byte the same.
  std::string target, signature, payload;
  Build({.path = "/api/v3/consume", .body = spend}, target, signature, payload);
  ASSERT_EQ(Wire("POST", target, signature, payload).code, 10000);
  const State spent = Snapshot();
  EXPECT_EQ(spent.aliceCash, "4.50");
  ExpectRefused(Wire("POST", target, signature, payload), 409, 0, "replayed consume");
  EXPECT_EQ(Snapshot(), spent);
  const long long play = Play("alice", 1);
  Build({.path = "/api/v3/claim", .conditions = json{{"play_id", play}}.dump()}, target, signature, payload);
  ASSERT_EQ(Wire("POST", target, signature, payload).code, 10000);
  const State claimed = Snapshot();
  EXPECT_EQ(claimed.aliceCash, "5.50");
  ExpectRefused(Wire("POST", target, signature, payload), 409, 0, "replayed claim");
  EXPECT_EQ(Snapshot(), claimed);
  // The same signature with a body changed on the way.
  Build({.path = "/api/v3/consume", .body = Order("a-2", "0.50")}, target, signature, payload);
  const auto other = HttpHelper::EncryptString(Order("a-2", "5.00"), running->desKey);
  ExpectRefused(Wire("POST", target, signature, std::string(other.begin(), other.end())), 401, 0,
                "body changed after signing");
  EXPECT_EQ(Snapshot(), claimed);
}

TEST_F(ServiceSecurity, other_accounts_bad_amounts_and_reused_orders_change_nothing) {
  ASSERT_EQ(Send({.path = "/api/v3/consume", .body = Order("a-1", "0.50")}).code, 10000);
  const State before = Snapshot();
  ASSERT_EQ(before.aliceCash, "4.50");
  std::string manyIds = R"({"lottery_ids":[)";
  for (int i = 0; i < 201; ++i) manyIds += std::string(i ? "," : "") + "\"22038\"";
  manyIds += "]}";
  struct Case {
    const char* what;
    Call call;
    int code;
  };
  const Case cases[] = {
      {"claim of another player's play",
       {.path = "/api/v3/claim", .conditions = json{{"play_id", bobPlay}}.dump()},
       10011},
      {"another player's order id", {.path = "/api/v3/consume", .body = Order("bob-order-1", "1.00")}, 10019},
      {"negative price", {.path = "/api/v3/consume", .body = Order("a-3", "-1.00")}, 10017},
      {"zero price", {.path = "/api/v3/consume", .body = Order("a-3", "0")}, 10017},
      {"price with three decimals", {.path = "/api/v3/consume", .body = Order("a-3", "0.001")}, 10017},
      {"price as a number",
       {.path = "/api/v3/consume",
        .body = R"({"order_id":"a-3","price":0.5,"price_type":1002,"goods_id":"4001"})"},
       10017},
      {"price beyond the balance",
       {.path = "/api/v3/consume", .body = Order("a-3", "9999999999999.99")},
       10016},
      {"price of 17 digits", {.path = "/api/v3/consume", .body = Order("a-3", "99999999999999.99")}, 10017},
      {"price in coins",
       {.path = "/api/v3/consume",
        .body = R"({"order_id":"a-3","price":"0.50","price_type":1001,"goods_id":"4001"})"},
       10017},
      {"order id with a path", {.path = "/api/v3/consume", .body = Order("../a-3", "0.50")}, 10017},
      {"reused order id, other price", {.path = "/api/v3/consume", .body = Order("a-1", "1.00")}, 10019},
      {"reused order id, other goods",
       {.path = "/api/v3/consume", .body = Order("a-1", "0.50", "5001")},
       10019},
      {"reused order id, same order", {.path = "/api/v3/consume", .body = Order("a-1", "0.50")}, 10000},
      {"negative coin balance",
       {.path = "/api/v3/user/asset", .body = R"({"asset_type":1001,"value":"-5"})"},
       10023},
      {"16-digit coin balance",
       {.path = "/api/v3/user/asset", .body = R"({"asset_type":1001,"value":"1234567890123456"})"},
       10023},
      {"cash balance set directly",
       {.path = "/api/v3/user/asset", .body = R"({"asset_type":1002,"value":"500"})"},
       10023},
      {"negative activity credit",
       {.path = "/api/v3/activity/custom/add", .body = R"({"activity_id":24001,"add_count":-5})"},
       10025},
      {"huge activity credit",
       {.path = "/api/v3/activity/custom/add", .body = R"({"activity_id":24001,"add_count":1e12})"},
       10025},
      {"credit over the daily cap",
       {.path = "/api/v3/activity/custom/add", .body = R"({"activity_id":24001,"add_count":5000.01})"},
       10024},
      {"credit to an unknown activity",
       {.path = "/api/v3/activity/custom/add", .body = R"({"activity_id":1,"add_count":1})"},
       10025},
      {"201 draws at once", {.path = "/api/v3/lottery", .conditions = manyIds}, 10014},
      {"draw from an unknown table",
       {.path = "/api/v3/lottery", .conditions = R"({"lottery_ids":["1"]})"},
       10004},
      {"unregistered player",
       {.path = "/api/v3/consume", .body = Order("m-1", "0.50"), .did = "mallory"},
       10006},
  };
  for (const Case& c : cases) {
    ExpectRefused(Send(c.call), 200, c.code, c.what);
    EXPECT_EQ(Snapshot(), before) << c.what;
  }
  EXPECT_EQ(running->service.CashBalance(Did("mallory")), "");  // no account was made on the way
}

TEST_F(ServiceSecurity, oversized_bodies_and_bad_uploads_change_nothing) {
  const State before = Snapshot();
  Call big{.path = "/api/v3/consume",
           .body = json{{"order_id", "a-9"},
                        {"price", "0.50"},
                        {"price_type", 1002},
                        {"goods_id", "4001"},
                        {"extra", std::string(70 * 1024, 'x')}}
                       .dump()};
  ExpectRefused(Send(big), 413, 0, "70 KiB body");
  EXPECT_EQ(Snapshot(), before);

  const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + "pixels";
  struct Case {
    const char* what;
    std::string name, content, dir;
    int status;
  };
  const Case cases[] = {
      {"GIF", "a.gif", "GIF89a....", "feedback", 415},
      {"text named .png", "a.png", "just text", "feedback", 415},
      {"script", "a.png", "#!/bin/sh\nrm -rf /\n", "feedback", 415},
      {"empty file", "a.png", "", "feedback", 415},
      {"PNG over 3 MiB", "a.png", png + std::string(3 * 1024 * 1024, 'p'), "feedback", 413},
      {"folder with a path", "a.png", png, "../../outside", 400},
      {"absolute folder", "a.png", png, "/tmp", 400},
  };
  for (const Case& c : cases) {
    auto res = Upload(c.name, c.content, c.dir);
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, c.status) << c.what;
    EXPECT_EQ(Snapshot(), before) << c.what;
  }

  // A file name with a path is not used at all: the file is stored under a name of the service's own, inside
  // its upload folder, and nothing appears anywhere else.
  // (Other programs share the folder above the service's, so only names from these requests are looked for.)
  const auto outside = running->dir.parent_path();
  const auto evilOutside = [&] {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(outside))
      n += entry.path().filename().string().find("evil") != std::string::npos;
    return n;
  };
  const int evilBefore = evilOutside();
  for (const std::string name :
       {"../../evil.png", "/tmp/evil.png", "..\\..\\evil.png", "evil.png;rm -rf ~"}) {
    auto res = Upload(name, png);
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << name;
    const std::string url = json::parse(res->body).at("url");
    EXPECT_EQ(url.find("evil"), std::string::npos) << url;
  }
  EXPECT_EQ(evilOutside(), evilBefore);
  const State after = Snapshot();
  EXPECT_EQ(after.uploads, before.uploads + 4);
  for (const auto& file : after.files)
    if (!before.files.count(file)) {
      EXPECT_TRUE(file.starts_with("data/uploads/")) << file;
    }
  EXPECT_FALSE(std::filesystem::exists("/tmp/evil.png"));
}

}  // namespace
