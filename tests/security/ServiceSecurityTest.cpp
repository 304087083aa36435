// The stand-in service against a client that does not play by the rules: every request here is refused (or,
// for a file name with a path, made harmless), and after each one no balance, order or stored file changed.
// Real HTTPS on loopback to the real service, started in-process.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sqlite3.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "network/httpclient/HttpHelper.h"
#include "services/ServiceTestKit.h"
#include "tests/security/TlsProbe.h"

namespace {

using json = nlohmann::json;
using Network::HttpClient::HttpHelper;
using Network::HttpClient::WebRequest;
using namespace Services::TestKit;

// Drives a service shared by the whole suite over HTTPS and checks that refused requests leave
// balances, uploads and stored files as they were. A Call goes through Build, which signs and
// encrypts it, and Wire, which sends it and decodes the reply into an Answer; Send joins the two.
// SetUp gives the running test its own alice and bob with known balances. The tests take a
// Snapshot, send bad requests and compare again. Uploads and fetches of stored pictures go to a
// second port with their own key and secret.
long long Now() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// One request of the lottery scheme, built as the game's client builds it unless a field says otherwise.
struct Call {
  // The defaults let a test name only the fields that differ. Designated initialisers must follow
  // the order of declaration, so moving a field here breaks the calls that set it together with a
  // neighbour.
  std::string method = "POST";
  std::string path;
  std::string body;        // clear JSON
  std::string conditions;  // clear JSON of the "conditions" argument
  std::string did = "alice";
  // Added to the client's clock when the request is built, not when the Call is made.
  long long stampShiftMs = 0;
  std::string secret;  // empty: the right one
};

// What a refused request must leave as it was.
struct State {
  // Balances stay text as the service gives them, so "4.50" is compared exactly and no rounding
  // comes in. A player without an account reads as "".
  std::string aliceCash, bobCash;
  long long aliceCoins = 0, bobCoins = 0;
  std::size_t uploads = 0;
  // Paths relative to the service's folder. A file that appears, vanishes or is renamed makes two
  // states differ.
  std::set<std::string> files;
  // Compares member by member, so a field added to State joins every before-and-after check
  // without further work.
  bool operator==(const State&) const = default;
};

// GoogleTest uses this to print both states when a comparison fails. It gives only the number of
// files, so two states that differ in a file name alone can print the same.
std::ostream& operator<<(std::ostream& out, const State& s) {
  return out << "alice " << s.aliceCash << "$ " << s.aliceCoins << "c, bob " << s.bobCash << "$ "
             << s.bobCoins << "c, " << s.uploads << " uploads, " << s.files.size() << " files";
}

// A status of 0 means that no HTTP answer came at all, so a dropped connection cannot pass for a
// refusal. The code stays 0 for any status but 200.
struct Answer {
  int status = 0;
  int code = 0;  // the envelope's service code when the status is 200
  json data;
};

class ServiceSecurity : public ::testing::Test {
 protected:
  // One service is started for all tests of the suite. release() gives up the smart pointer's
  // ownership, so TearDownTestSuite has to delete the object.
  static void SetUpTestSuite() {
    // Every cash draw pays exactly one dollar, so balances are known.
    running = StartService(R"({"cashLotteries":{"22038":[{"amount":"1","weight":1}]}})").release();
  }
  static void TearDownTestSuite() {
    delete running;
    running = nullptr;
  }

  // Runs before each test. Five claimed plays of one draw at a dollar each make 5.00 for both
  // players; Bob then spends 1.00 and is left with 4.00. The closing assertions stop a test whose
  // starting balances are not these.
  void SetUp() override {
    // Alice and Bob hold five dollars each; Bob also has an unclaimed play and one consumed order.
    for (const char* who : {"alice", "bob"}) {
      // The sync has to come first: it registers the player, and a player who never synced is
      // refused.
      Send({.path = "/api/v3/user/sync", .did = who});
      for (int i = 0; i < 5; ++i) Claim(who, Play(who, 1));
    }
    // Two draws that are never claimed here, so they add nothing to Bob's 4.00. The play id is
    // kept for the test in which Alice tries to claim it.
    m_bobPlay = Play("bob", 2);
    ASSERT_EQ(Send({.path = "/api/v3/consume", .body = Order("bob-order-1", "1.00"), .did = "bob"}).code,
              10000);
    ASSERT_EQ(running->service.CashBalance(Did("alice")), "5.00");
    ASSERT_EQ(running->service.CashBalance(Did("bob")), "4.00");
  }
  // Order ids are this test's own, like the players.
  std::string Order(const std::string& id, const std::string& price,
                    const std::string& goods = "4001") const {
    // The service knows order ids across players, so two tests using "a-1" would collide in the
    // shared store. A tag of up to six digits from the test's name keeps them apart, while the
    // same id within one test still gives the same order, as the cases of reused orders need.
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string tag = std::to_string(std::hash<std::string>{}(test) % 1000000);
    return json{{"order_id", id + "-" + tag}, {"price", price},  {"price_type", 1002},
                {"goods_id", goods},          {"goods_type", 4}, {"goods_name", "wall"},
                {"description", ""},          {"extra", ""}}
        .dump();
  }

  // Repeats one table id, a draw for each entry: Ids(2) gives {"lottery_ids":["22038","22038"]}.
  static std::string Ids(int ids) {
    json cond = {{"lottery_ids", json::array()}};
    for (int i = 0; i < ids; ++i) cond["lottery_ids"].push_back("22038");
    return cond.dump();
  }
  // Replaces one field of an otherwise valid body, so that a refusal can only be due to that
  // field.
  static std::string Patched(const std::string& body, const std::string& key, const std::string& value) {
    json j = json::parse(body);
    j[key] = value;
    return j.dump();
  }
  // Draws without claiming; the cash comes only with Claim. A successful draw answers 10003, where
  // claim and consume answer 10000. If the answer's data has no play_id the result is -1.
  long long Play(const std::string& who, int ids) {
    Answer a = Send({.path = "/api/v3/lottery", .conditions = Ids(ids), .did = who});
    EXPECT_EQ(a.code, 10003);
    return a.data.value("play_id", -1LL);
  }
  void Claim(const std::string& who, long long play) {
    EXPECT_EQ(Send({.path = "/api/v3/claim", .conditions = json{{"play_id", play}}.dump(), .did = who}).code,
              10000);
  }

  // Now shifted, held at the ends of the range: the cases near them must not overflow here either.
  static long long Stamp(long long shiftMs) {
    long long stamp = 0;
    // The builtin reports overflow instead of running into undefined behaviour. A shift of
    // LLONG_MAX - Now() was worked out a little earlier, so by this call the clock may be some
    // milliseconds on and the sum too large; it is then held at LLONG_MAX. A shift of LLONG_MIN
    // does not overflow, since the clock is positive.
    if (__builtin_add_overflow(Now(), shiftMs, &stamp)) stamp = shiftMs < 0 ? LLONG_MIN : LLONG_MAX;
    return stamp;
  }

  // Builds the request; `target`, `signature` and `payload` get what goes on the wire.
  void Build(const Call& c, std::string& target, std::string& signature, std::string& payload) {
    // Sends nothing. Keeping the three strings lets a test put the same bytes on the wire twice,
    // or pair a signature with another payload.
    const auto& s = *running;
    WebRequest r;
    r.SetUrl(c.path).SetMethod(c.method).SetBody(c.body);
    // The argument is left out altogether when there are no conditions, which leaves r.args empty
    // for the target below.
    if (!c.conditions.empty())
      r.SetArgs("conditions", HttpHelper::UrlBase64EncodingWithDES(c.conditions, s.desKey));
    r.SetArgs2("api_key", s.apiKey)
        .SetArgs2("device", HttpHelper::UrlBase64EncodingWithDES(json{{"did", Did(c.did)}}.dump(), s.desKey))
        .SetArgs2("timestamp", std::to_string(Stamp(c.stampShiftMs)));
    // The signature is made from the clear body; encryption comes after it. The service must
    // therefore decrypt before it can check the body against the signature.
    signature = HttpHelper::Signature(r, c.secret.empty() ? s.apiSecret : c.secret, true);
    // The "&" is added only when there are first arguments, so a request without conditions does
    // not start its query with a stray separator.
    target = c.path + "?" + (r.args.empty() ? "" : r.args + "&") + r.args2;
    const auto cipher = HttpHelper::EncryptString(c.body, s.desKey);
    // An empty body goes out as no bytes at all, not as the cipher text of an empty string.
    payload = c.body.empty() ? std::string() : std::string(cipher.begin(), cipher.end());
  }
  Answer Wire(const std::string& method, const std::string& target, const std::string& signature,
              const std::string& payload) {
    // A new client, and so a new connection, for every request: nothing carries over from one case
    // to the next. The server's certificate is checked against the test's own CA.
    httplib::SSLClient http("127.0.0.1", running->service.Port());
    http.set_ca_cert_path((CertDir() / "ca.pem").c_str());
    http.enable_server_certificate_verification(true);
    httplib::Headers headers = {{"Authorization", signature}};
    // Anything but GET is sent as POST, and the payload is dropped for GET.
    auto res =
        method == "GET" ? http.Get(target, headers) : http.Post(target, headers, payload, "application/json");
    Answer a;
    if (!res) return a;
    a.status = res->status;
    // Only a 200 carries the encrypted envelope that is read here. Other statuses are the whole
    // verdict, and their bodies are left alone; a test that needs them uses Raw.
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
    // The upload port has a scheme of its own: other key and secret, the signature in
    // X-Auth-Token, and a multipart body that is not encrypted. The file's bytes are never put
    // into the request that is signed.
    WebRequest r;
    r.SetUrl("/api/v1/upload").SetMethod("POST");
    r.SetArgs("dir", dir).SetArgs("sp", "s3").SetArgs("bucket", "game-feedback");
    r.SetArgs2("api_key", running->uploadKey).SetArgs2("timestamp", std::to_string(Now()));
    httplib::SSLClient http("127.0.0.1", running->service.UploadPort());
    http.set_ca_cert_path((CertDir() / "ca.pem").c_str());
    http.enable_server_certificate_verification(true);
    // The part is always declared image/png, even when a case sends a GIF, JPEG or BMP. The
    // declared type thus tells the service nothing about what the bytes are.
    httplib::MultipartFormDataItems items = {{"file", content, fileName, "image/png"}};
    return http.Post("/api/v1/upload?" + r.args + "&" + r.args2,
                     {{"X-Auth-Token", HttpHelper::Signature(r, running->uploadSecret, false)}}, items);
  }

  // A stored file, signed the way the uploader signs (or not at all).
  httplib::Result Fetch(const std::string& path, bool sign) {
    // With `sign` false the key and time stamp are still sent and only the header is missing, so a
    // 401 is due to the missing signature alone.
    WebRequest r;
    r.SetUrl(path).SetMethod("GET");
    r.SetArgs2("api_key", running->uploadKey).SetArgs2("timestamp", std::to_string(Now()));
    httplib::SSLClient http("127.0.0.1", running->service.UploadPort());
    http.set_ca_cert_path((CertDir() / "ca.pem").c_str());
    http.enable_server_certificate_verification(true);
    httplib::Headers headers;
    if (sign) headers.emplace("X-Auth-Token", HttpHelper::Signature(r, running->uploadSecret, false));
    return http.Get(path + "?" + r.args2, headers);
  }
  // The whole answer of a lottery request.
  httplib::Result Raw(const Call& c) {
    // Goes the same way as Send but keeps headers and undecoded body, which Answer drops.
    std::string target, signature, payload;
    Build(c, target, signature, payload);
    httplib::SSLClient http("127.0.0.1", running->service.Port());
    http.set_ca_cert_path((CertDir() / "ca.pem").c_str());
    http.enable_server_certificate_verification(true);
    httplib::Headers headers = {{"Authorization", signature}};
    return c.method == "GET" ? http.Get(target, headers)
                             : http.Post(target, headers, payload, "application/json");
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
    // Uploads and files belong to the whole service, not to the players of one test, so earlier
    // tests count in them. Compare them only with a snapshot from the same test, never with a
    // fixed number.
    s.uploads = running->service.UploadCount();
    // The database file is left out, and so are companions that carry its name, such as a journal:
    // they may come and go in normal work without anything having been stored.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(running->dir))
      if (entry.is_regular_file() && entry.path().string().find("service.sqlite") == std::string::npos)
        s.files.insert(std::filesystem::relative(entry.path(), running->dir).string());
    return s;
  }

  // Owned by the suite: valid from SetUpTestSuite to TearDownTestSuite. What a test changes in the
  // service itself, such as its clock, has to be put back for the next one.
  static RunningService* running;
  long long m_bobPlay = 0;
};

RunningService* ServiceSecurity::running = nullptr;

// A refusal: the HTTP status (401, 409, 413, ...) or, when the status is 200, the service code.
void ExpectRefused(const Answer& a, int status, int code, const char* what) {
  EXPECT_EQ(a.status, status) << what;
  // The code is compared only at status 200; callers that expect another status pass 0 for it. The
  // checks do not abort, so the remaining cases of a table still run after a failure.
  if (status == 200) {
    EXPECT_EQ(a.code, code) << what;
  }
}

TEST_F(ServiceSecurity, forged_stale_and_replayed_requests_change_nothing) {
  const State before = Snapshot();
  // The forged consumes below all carry this one order, and afterwards the same order goes through
  // when properly signed. A refused request has therefore not used up its id.
  const std::string spend = Order("a-1", "0.50");
  struct Case {
    const char* what;
    Call call;
    int status;
  };
  // The shifts are in milliseconds: 301000 is 301 s and 86400000 is 24 hours. A stamp ahead of the
  // clock gets slightly closer to it while the request travels, one behind it slightly further
  // away.
  const Case cases[] = {
      {"wrong signature", {.path = "/api/v3/consume", .body = spend, .secret = "not-the-secret"}, 401},
      {"time stamp 301 s old", {.path = "/api/v3/consume", .body = spend, .stampShiftMs = -301000}, 401},
      {"time stamp 301 s ahead", {.path = "/api/v3/consume", .body = spend, .stampShiftMs = 301000}, 401},
      {"day-old time stamp",
       {.path = "/api/v3/user/asset",
        .body = R"({"asset_type":1001,"value":"9"})",
        .stampShiftMs = -86400000},
       401},
      // Far enough that the distance to now does not fit in 64 bits.
      {"time stamp INT64_MIN + now",
       {.path = "/api/v3/consume", .body = spend, .stampShiftMs = LLONG_MIN},
       401},
      {"time stamp INT64_MAX",
       {.path = "/api/v3/consume", .body = spend, .stampShiftMs = LLONG_MAX - Now()},
       401},
  };
  for (const Case& c : cases) {
    ExpectRefused(Send(c.call), c.status, 0, c.what);
    EXPECT_EQ(Snapshot(), before) << c.what;
  }

  // A request that went through once is refused the second time, byte for byte the same.
  std::string target, signature, payload;
  // Built once and sent twice, so stamp and signature are equal too. That is what earns the 409:
  // the same order signed afresh is answered 10000, as the next test shows.
  Build({.path = "/api/v3/consume", .body = spend}, target, signature, payload);
  ASSERT_EQ(Wire("POST", target, signature, payload).code, 10000);
  const State spent = Snapshot();
  EXPECT_EQ(spent.aliceCash, "4.50");
  ExpectRefused(Wire("POST", target, signature, payload), 409, 0, "replayed consume");
  EXPECT_EQ(Snapshot(), spent);
  // The claim needs a play that is still open. It pays one dollar, so 4.50 becomes 5.50 once, and
  // the replay must not make it 6.50.
  const long long play = Play("alice", 1);
  Build({.path = "/api/v3/claim", .conditions = json{{"play_id", play}}.dump()}, target, signature, payload);
  ASSERT_EQ(Wire("POST", target, signature, payload).code, 10000);
  const State claimed = Snapshot();
  EXPECT_EQ(claimed.aliceCash, "5.50");
  ExpectRefused(Wire("POST", target, signature, payload), 409, 0, "replayed claim");
  EXPECT_EQ(Snapshot(), claimed);
  // The same signature with a body changed on the way.
  Build({.path = "/api/v3/consume", .body = Order("a-2", "0.50")}, target, signature, payload);
  // Encrypted with the right key and priced within the 5.50 Alice holds, so neither decryption nor
  // the balance would stop it. Only the signature, made for a price of 0.50, does not fit.
  const auto other = HttpHelper::EncryptString(Order("a-2", "5.00"), running->desKey);
  ExpectRefused(Wire("POST", target, signature, std::string(other.begin(), other.end())), 401, 0,
                "body changed after signing");
  EXPECT_EQ(Snapshot(), claimed);
}

TEST_F(ServiceSecurity, other_accounts_bad_amounts_and_reused_orders_change_nothing) {
  // This order has to succeed before the snapshot: the cases that reuse "a-1" need an id that is
  // already taken, at 0.50 for goods 4001.
  ASSERT_EQ(Send({.path = "/api/v3/consume", .body = Order("a-1", "0.50")}).code, 10000);
  const State before = Snapshot();
  ASSERT_EQ(before.aliceCash, "4.50");
  std::string manyIds = R"({"lottery_ids":[)";
  // The comma goes before every id but the first, which keeps the list valid JSON.
  for (int i = 0; i < 201; ++i) manyIds += std::string(i ? "," : "") + "\"22038\"";
  manyIds += "]}";
  struct Case {
    const char* what;
    Call call;
    int code;
  };
  // Many cases share the id "a-3", which works because none of them is accepted. Bad fields answer
  // 10017, while a well-formed price that is merely too high answers 10016. Alice has drawn only
  // five times by now, so 101 more would stay below 200 a minute: it is the size of the single
  // request that is refused.
  const Case cases[] = {
      {"claim of another player's play",
       {.path = "/api/v3/claim", .conditions = json{{"play_id", m_bobPlay}}.dump()},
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
      {"101 draws at once, more than a batch of the game",
       {.path = "/api/v3/lottery", .conditions = Ids(101)},
       10014},
      {"draw from an unknown table",
       {.path = "/api/v3/lottery", .conditions = R"({"lottery_ids":["1"]})"},
       10004},
      {"draw id with a space",
       {.path = "/api/v3/lottery", .conditions = R"({"lottery_ids":[" 22038"]})"},
       10004},
      {"draw id with a sign",
       {.path = "/api/v3/lottery", .conditions = R"({"lottery_ids":["+22038"]})"},
       10004},
      {"draw id with a leading zero",
       {.path = "/api/v3/lottery", .conditions = R"({"lottery_ids":["022038"]})"},
       10004},
      {"draw id as a number", {.path = "/api/v3/lottery", .conditions = R"({"lottery_ids":[22038]})"}, 10004},
      {"price type 1002.9",
       {.path = "/api/v3/consume",
        .body = R"({"order_id":"a-3","price":"0.50","price_type":1002.9,"goods_id":"4001"})"},
       10017},
      {"price type as text",
       {.path = "/api/v3/consume",
        .body = R"({"order_id":"a-3","price":"0.50","price_type":"1002","goods_id":"4001"})"},
       10017},
      {"goods type as text",
       {.path = "/api/v3/consume",
        .body = R"({"order_id":"a-3","price":"0.50","price_type":1002,"goods_id":"4001","goods_type":"4"})"},
       10017},
      {"goods id as a number",
       {.path = "/api/v3/consume",
        .body = R"({"order_id":"a-3","price":"0.50","price_type":1002,"goods_id":4001})"},
       10017},
      {"goods name of 129 characters",
       {.path = "/api/v3/consume",
        .body = Patched(Order("a-3", "0.50"), "goods_name", std::string(129, 'n'))},
       10017},
      {"description of 513 characters",
       {.path = "/api/v3/consume",
        .body = Patched(Order("a-3", "0.50"), "description", std::string(513, 'd'))},
       10017},
      {"extra of 1025 characters",
       {.path = "/api/v3/consume", .body = Patched(Order("a-3", "0.50"), "extra", std::string(1025, 'e'))},
       10017},
      {"body that is not JSON", {.path = "/api/v3/consume", .body = "{\"order_id\":"}, 10017},
      {"coin balance over what play reaches",
       {.path = "/api/v3/user/asset", .body = R"({"asset_type":1001,"value":"999999999999999"})"},
       10023},
      {"asset type as text",
       {.path = "/api/v3/user/asset", .body = R"({"asset_type":"1001","value":"5"})"},
       10023},
      {"coin balance as a number",
       {.path = "/api/v3/user/asset", .body = R"({"asset_type":1001,"value":5})"},
       10023},
      {"activity id as text",
       {.path = "/api/v3/activity/custom/add", .body = R"({"activity_id":"24001","add_count":1})"},
       10025},
      {"credit of a thousandth of a dollar",
       {.path = "/api/v3/activity/custom/add", .body = R"({"activity_id":24001,"add_count":0.001})"},
       10025},
      {"unregistered player",
       {.path = "/api/v3/consume", .body = Order("m-1", "0.50"), .did = "mallory"},
       10006},
  };
  for (const Case& c : cases) {
    // These refusals arrive as HTTP 200 with the reason in the envelope. One case expects 10000:
    // repeating the identical order succeeds, and the unchanged snapshot shows that it is not
    // charged again.
    ExpectRefused(Send(c.call), 200, c.code, c.what);
    EXPECT_EQ(Snapshot(), before) << c.what;
  }
  // Snapshot reads only Alice's and Bob's accounts, so Mallory's needs a check of its own.
  EXPECT_EQ(running->service.CashBalance(Did("mallory")), "");  // no account was made on the way
}

TEST_F(ServiceSecurity, oversized_bodies_and_bad_uploads_change_nothing) {
  const State before = Snapshot();
  // The filler alone is 71680 bytes, above the limit of 65536. An "extra" this long would also
  // fail the field check with 10017, so the 413 shows that the size is judged first.
  Call big{.path = "/api/v3/consume",
           .body = json{{"order_id", "a-9"},
                        {"price", "0.50"},
                        {"price_type", 1002},
                        {"goods_id", "4001"},
                        {"extra", std::string(70 * 1024, 'x')}}
                       .dump()};
  ExpectRefused(Send(big), 413, 0, "70 KiB body");
  EXPECT_EQ(Snapshot(), before);

  // A complete, valid picture. The two folder cases send it whole, so that only the folder can be
  // at fault; others cut it short, keep just its 8 signature bytes or pad it beyond the limit.
  const std::string png = PictureBytes("png", 16, 16);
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
      {"BM and no picture", "a.bmp", "BM<html><script>alert(1)</script></html>", "feedback", 415},
      {"PNG signature and no picture", "a.png", png.substr(0, 8) + "pixels", "feedback", 415},
      {"PNG cut in half", "a.png", png.substr(0, png.size() / 2), "feedback", 415},
      {"JPEG signature and no picture", "a.jpg", "\xFF\xD8\xFF\xE0 not really", "feedback", 415},
      {"PNG over 3 MiB", "a.png", png + std::string(3 * 1024 * 1024, 'p'), "feedback", 413},
      {"folder with a path", "a.png", png, "../../outside", 400},
      {"absolute folder", "a.png", png, "/tmp", 400},
  };
  for (const Case& c : cases) {
    auto res = Upload(c.name, c.content, c.dir);
    // An empty result must end the test here, since the next line reads through it.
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
    // Looks at the direct entries only and does not go down into folders, which may belong to
    // other programs.
    for (const auto& entry : std::filesystem::directory_iterator(outside))
      n += entry.path().filename().string().find("evil") != std::string::npos;
    return n;
  };
  // Counted before the uploads and compared afterwards, so a file of such a name left by someone
  // else does not fail the test.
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
  // The same picture four times counts as four uploads: equal content is not merged into one.
  EXPECT_EQ(after.uploads, before.uploads + 4);
  for (const auto& file : after.files)
    if (!before.files.count(file)) {
      // Snapshot's paths are relative to the service's folder, so this prefix pins each new file
      // to the upload folder.
      EXPECT_TRUE(file.starts_with("data/uploads/")) << file;
    }
  // Checked by its full path because the service's folder need not lie in /tmp. The file must not
  // exist before the test runs either.
  EXPECT_FALSE(std::filesystem::exists("/tmp/evil.png"));
}

// Each picture type is kept under the extension of what it decodes as, whatever the sender called it.
TEST_F(ServiceSecurity, pictures_are_stored_as_the_type_they_decode_as) {
  // `type` serves twice: as the kind of picture to make and as the extension expected at the end
  // of the URL. The names contradict it or have no extension.
  const struct {
    const char* type;
    const char* name;
  } cases[] = {{"png", "shot.html"}, {"jpg", "shot.png"}, {"bmp", "shot"}};
  for (const auto& c : cases) {
    auto res = Upload(c.name, PictureBytes(c.type));
    ASSERT_TRUE(res) << c.type;
    ASSERT_EQ(res->status, 200) << c.type;
    const std::string url = json::parse(res->body).at("url");
    EXPECT_TRUE(url.ends_with(std::string(".") + c.type)) << url;
  }
}

// A stored picture is handed out only to a signed request, only as the type it was stored as, and never for
// the browser to guess.
TEST_F(ServiceSecurity, stored_pictures_are_served_signed_and_as_their_type_only) {
  const std::string png = PictureBytes("png", 8, 8);
  auto stored = Upload("a.png", png);
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->status, 200);
  const std::string url = json::parse(stored->body).at("url");
  // Cuts scheme, host and port off the URL. "/uploads/" is 9 characters long, so the 32 after it
  // are the stored name without its extension.
  const std::string path = url.substr(url.find("/uploads/"));
  const std::string name = path.substr(9, 32);
  struct Case {
    const char* what;
    std::string path;
    bool sign;
    int status;
  };
  // The requests for wrong paths are signed, because an unsigned one would stop at 401 and say
  // nothing about the path. The 32 letters 'a' have the form of a stored name, so that 404 is
  // about a missing file and not a malformed name.
  const Case cases[] = {
      {"unsigned", path, false, 401},
      {"with a NUL and another extension", path + "%00.html", true, 404},
      {"as another type", "/uploads/" + name + ".jpg", true, 404},
      {"a name that is not stored", "/uploads/" + std::string(32, 'a') + ".png", true, 404},
      {"outside the folder", "/uploads/../data/service.sqlite", true, 404},
      {"signed", path, true, 200},
  };
  for (const Case& c : cases) {
    auto res = Fetch(c.path, c.sign);
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, c.status) << c.what;
    // Asked of refusals as well, so the header has to be on every answer and not only on the
    // picture.
    EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff") << c.what;
    if (c.status == 200) {
      EXPECT_EQ(res->get_header_value("Content-Type"), "image/png");
      EXPECT_EQ(res->body, png);
    } else {
      // A missing Content-Type reads as "" and passes too; what must not happen is a refusal
      // labelled as an image.
      EXPECT_EQ(res->get_header_value("Content-Type").find("image"), std::string::npos) << c.what;
    }
  }
}

// Every body is limited before it is kept, whether its length is given or it comes in chunks.
TEST_F(ServiceSecurity, chunked_and_announced_bodies_are_limited) {
  const State before = Snapshot();
  // Chunked bodies of a given size (small enough that the client sends them whole before it reads).
  auto chunked = [&](const std::string& method, const std::string& path, std::size_t bytes) {
    httplib::SSLClient http("127.0.0.1", running->service.Port());
    http.set_ca_cert_path((CertDir() / "ca.pem").c_str());
    http.enable_server_certificate_verification(true);
    // The client calls this again and again until done(). `sent` lives inside the lambda, hence
    // `mutable`. 96 KiB go out as six chunks of 16 KiB; 1024 bytes as a single chunk, since min()
    // takes what is left.
    auto provider = [bytes, sent = std::size_t{0}](std::size_t, httplib::DataSink& sink) mutable {
      const std::string chunk(std::min<std::size_t>(16 * 1024, bytes - sent), 'x');
      if (!chunk.empty()) sink.write(chunk.data(), chunk.size());
      sent += chunk.size();
      if (sent >= bytes) sink.done();
      return true;
    };
    // These overloads take a provider without a length, which is what makes the client send the
    // body chunked.
    return method == "POST" ? http.Post(path.c_str(), provider, "application/json")
                            : http.Put(path.c_str(), provider, "application/json");
  };
  struct Case {
    const char* what;
    const char* method;
    const char* path;
    std::size_t bytes;
    int status;
  };
  const Case cases[] = {
      {"chunked lottery body over 64 KiB", "POST", "/api/v3/consume", 96 * 1024, 413},
      {"chunked body to a route that takes none", "PUT", "/api/v3/consume", 1024, 413},
      {"chunked body to an unknown route", "POST", "/nowhere", 1024, 404},
      {"chunked admin body over its limit", "POST", "/admin/fault", 4096, 413},
  };
  for (const Case& c : cases) {
    auto res = chunked(c.method, c.path, c.bytes);
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, c.status) << c.what;
    EXPECT_EQ(Snapshot(), before) << c.what;
  }
  // A length beyond the limit is refused before a byte of the body arrives.
  security_test::TlsProbe probe(running->service.Port(), (CertDir() / "ca.pem").string());
  ASSERT_TRUE(probe.Ok());
  // Announces 512 MiB, 536870912 bytes, and sends the head alone. A service that waited for the
  // body would not answer, and Exchange would give back "" once its wait runs out.
  const std::string res = probe.Exchange(
      "POST /api/v3/consume HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(512LL << 20) +
      "\r\n\r\n");
  EXPECT_TRUE(res.starts_with("HTTP/1.1 413")) << res;
}

// The cap on draws: what a table can drop for one player in a minute, and not one more.
TEST_F(ServiceSecurity, the_201st_cash_draw_of_a_minute_is_refused) {
  // Carol takes no part in SetUp, so her count starts at zero. Alice and Bob have already drawn,
  // which would spoil the exact sum of 100 + 100 + 1.
  Send({.path = "/api/v3/user/sync", .did = "carol"});
  EXPECT_EQ(Send({.path = "/api/v3/lottery", .conditions = Ids(100), .did = "carol"}).code, 10003);
  EXPECT_EQ(Send({.path = "/api/v3/lottery", .conditions = Ids(100), .did = "carol"}).code, 10003);
  ExpectRefused(Send({.path = "/api/v3/lottery", .conditions = Ids(1), .did = "carol"}), 200, 10014,
                "the 201st draw");
  // Another player is not held back, and a minute later carol draws again.
  EXPECT_EQ(Send({.path = "/api/v3/lottery", .conditions = Ids(1), .did = "bob"}).code, 10003);
  // 61 s puts the first draws outside the minute without waiting for it. The request's stamp is
  // shifted by the same amount to agree with the service's moved clock.
  running->service.SetClockOffset(61000);
  EXPECT_EQ(
      Send({.path = "/api/v3/lottery", .conditions = Ids(1), .did = "carol", .stampShiftMs = 61000}).code,
      10003);
  // The service is shared, so a clock left ahead would upset later tests. The check above does not
  // abort, so this line is reached even when the draw is refused.
  running->service.SetClockOffset(0);
}

TEST_F(ServiceSecurity, credits_are_capped_per_minute) {
  const std::string credit = R"({"activity_id":24001,"add_count":0.01})";
  // Thirty credits of 0.01 make 0.30, far from the daily cap, which answers with the same code
  // 10024. The refusal that follows is thus about the number of credits.
  for (int i = 0; i < 30; ++i)
    ASSERT_EQ(Send({.path = "/api/v3/activity/custom/add", .body = credit}).code, 10003) << i;
  ExpectRefused(Send({.path = "/api/v3/activity/custom/add", .body = credit}), 200, 10024, "the 31st credit");
}

// A store held by another program: every request is answered 503 with a time to come back, the answer and
// its headers say nothing of the store, and the service is itself again once the lock goes.
TEST_F(ServiceSecurity, a_busy_store_is_answered_503_without_its_error_text) {
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((running->dir / "data" / "service.sqlite").c_str(), &other), SQLITE_OK);
  // EXCLUSIVE takes the lock at once, not at the first write, so the service finds the store held
  // from the first request on.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  // One request that reads and one that spends, so both kinds of access meet the lock.
  for (const Call& c : {Call{.method = "GET", .path = "/api/v3/user"},
                        Call{.path = "/api/v3/consume", .body = Order("a-1", "0.50")}}) {
    auto res = Raw(c);
    ASSERT_TRUE(res) << c.path;
    EXPECT_EQ(res->status, 503) << c.path;
    EXPECT_EQ(res->get_header_value("Retry-After"), "1") << c.path;
    EXPECT_FALSE(res->has_header("EXCEPTION_WHAT")) << c.path;
    // Body and headers are joined into one text, so that a single search covers every place where
    // an error message could show. The search is case-sensitive, hence both "sql" and "SQL".
    std::string all = res->body;
    for (const auto& [name, value] : res->headers) all += name + ": " + value + "\n";
    for (const char* word : {"sql", "SQL", "lock", "database"})
      EXPECT_EQ(all.find(word), std::string::npos) << c.path << ": " << all;
  }
  // The lock has to go before the last request, which shows that the service recovers without a
  // restart.
  ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  EXPECT_EQ(Send({.method = "GET", .path = "/api/v3/user"}).code, 10000);
}

}  // namespace
