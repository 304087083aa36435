#include "tests/fuzz/FuzzTargets.h"

#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "BuildSettings.h"
#include "common/gamecore/config/ConfigMgr.h"
#include "common/gamecore/prefs/CommonPrefsMgr.h"
#include "engine/core/Log.h"
#include "engine/store/KeyValueStore.h"
#include "game/app/HeadlessServices.h"
#include "game/data/GameCfg.h"
#include "game/platform/ABTest.h"
#include "game/platform/Bridge.h"
#include "game/platform/PlatformServices.h"
#include "game/playfield/GameManager.h"
#include "game/rules/GameData.h"
#include "game/store/PlayerPrefsMgr.h"
#include "network/httpclient/HttpHelper.h"
#include "network/lottery/LuckyHttpClient.h"
#include "services/LotteryService.h"
#include "services/ServiceTestKit.h"

namespace Fuzz {
namespace {

std::string Text(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// A broken invariant is a finding just like a crash.
void Require(bool condition) {
  if (!condition) std::abort();
}

// The game's log would be most of the run time; a finding is reported by the sanitizers, not the log. The
// rules reached by the inputs run on the headless game's own services, as the bot's game does.
void Prepare() {
  static const bool once = (engine::SetLogEnabled(std::getenv("PUSHER_FUZZ_LOG") != nullptr), true);
  (void)once;
  static const std::unique_ptr<Pellora::PlatformServices> services = Game::MakeHeadlessServices();
  Game::GameServices::Set(services.get());
}

std::string SourceDir() {
  const char* root = std::getenv("PUSHER_SOURCE_DIR");
  return root ? root : ".";
}

// A scratch folder of this process, on tmpfs when there is one (the store commits every write).
std::filesystem::path ScratchDir(const std::string& what) {
  std::filesystem::path base =
      std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
  std::random_device random;
  auto dir = base / ("pusher-fuzz-" + what + "-" + std::to_string(random()));
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace

// ---- data tables ----

int ConfigTable(const std::uint8_t* data, std::size_t size) {
  Prepare();
  using namespace Common::GameCore;
  using namespace Pellora::Data;
  const std::string key = BuildSettings::kTableKey;
  const std::string input = Text(data, size);

  // Scrambling is its own inverse on everything it produces.
  const std::string once = TextDecrypt(input, key);
  Require(TextDecrypt(TextDecrypt(once, key), key) == once);

  // Clear JSON is scrambled as the shipped files are, so the row parser meets real rows; anything else is
  // taken as a scrambled file.
  const bool clear = !input.empty() && (input[0] == '[' || input[0] == '{');
  const std::string file = clear ? TextDecrypt(input, key) : input;
  ConfigMgr mgr([&file](const std::string& path) -> std::optional<std::string> {
    if (!path.starts_with("Data/")) return std::nullopt;
    return file;
  });
  mgr.GetAllConfig<GlobalCfg>();
  mgr.GetAllConfig<GoodsCfg>();
  mgr.GetAllConfig<LotteryGroupCfg>();
  mgr.GetAllConfig<LevelUpCfg>();
  mgr.GetAllConfig<CollectCfg>();
  mgr.GetAllConfig<TaskGroupCfg>();
  mgr.GetAllConfig<FunctionCfg>();
  mgr.GetAllConfig<ShopCfg>();
  mgr.GetAllConfig<SlotRewardCfg>();
  mgr.GetAllConfig<WheelCfg>();
  mgr.GetAllConfig<WheelRewardCfg>();
  mgr.GetAllConfig<ExchangeCfg>();
  mgr.GetAllConfig<Config::ServerPrefixCfg>();
  mgr.GetAllConfig<Config::AudioCfg>();
  mgr.GetConfig<GoodsCfg>(1001);
  mgr.GetMessage("wait_moment");
  mgr.GetMessageFormat("level_up", 3, "x");
  const std::string args[] = {"a", "b"};
  FormatMessage(input, args);
  return 0;
}

// The rules' tables as the game loads them: the input, scrambled as the shipped files are, is each of the
// four tables through the configuration manager and the rules' copy; then the shipped tables come back.
int GameTables(const std::uint8_t* data, std::size_t size) {
  Prepare();
  using Common::GameCore::ConfigMgr;
  const std::string input = Text(data, size);
  std::map<std::string, std::string> tables;
  for (const char* name : {"GoodsCfg", "LotteryGroupCfg", "LevelUpCfg", "GlobalCfg"}) tables[name] = input;
  ConfigMgr::Instance().SetTextLoader(ConfigMgr::InMemoryLoader(std::move(tables)));
  Game::GameData::Instance().LoadFromConfig();
  ConfigMgr::Instance().SetTextLoader(ConfigMgr::DefaultTextLoader());
  Require(Game::GameData::Instance().LoadFromConfig());
  return 0;
}

// ---- preference store ----

namespace {
struct PrefsRig {
  std::filesystem::path dir = ScratchDir("prefs");
  Common::GameCore::CommonPrefsMgr prefs;
  std::unique_ptr<engine::KeyValueStore> raw;
  PrefsRig() {
    Require(prefs.Open(dir));
    raw = engine::KeyValueStore::Open(dir / std::string(Common::GameCore::CommonPrefsMgr::kFileName));
    Require(raw != nullptr);
    std::atexit([] { std::filesystem::remove_all(Rig().dir); });
  }
  static PrefsRig& Rig() {
    static PrefsRig* rig = new PrefsRig();  // outlives every other static of the run
    return *rig;
  }
};
}  // namespace

int PrefsValue(const std::uint8_t* data, std::size_t size) {
  Prepare();
  PrefsRig& rig = PrefsRig::Rig();
  auto& prefs = rig.prefs;
  const std::string input = Text(data, size);

  // Whatever deciphers enciphers back to itself.
  if (auto clear = prefs.Decipher(input)) Require(prefs.Decipher(prefs.Encipher(*clear)) == clear);

  // "=text" stores text enciphered as the game does; anything else lands in the store as it is (a save
  // edited or damaged outside the game).
  const std::string stored = input.starts_with("=") ? prefs.Encipher(input.substr(1)) : input;
  constexpr std::string_view kKey = "_fuzz_value";
  Require(rig.raw->Set(Common::GameCore::CommonPrefsMgr::StoredKey(kKey), stored));
  prefs.GetString(kKey, "default");
  prefs.GetInt(kKey, 7);
  prefs.GetLong(kKey, 7);
  prefs.GetFloat(kKey, 7);
  prefs.GetDouble(kKey, 7);
  prefs.GetBool(kKey, true);
  prefs.HasKey(kKey);
  prefs.DeleteKey(kKey);
  return 0;
}

// ---- the table: snapshot, spawn queue, prize plan ----

namespace {
struct TableRig {
  std::unique_ptr<Game::GameManager> manager;
  TableRig() {
    using namespace Game;
    PlayerPrefsMgr::Instance().ResetMemory();
    Common::GameCore::ConfigMgr::Instance().SetTextLoader(Common::GameCore::ConfigMgr::DefaultTextLoader());
    Require(GameData::Instance().LoadFromConfig());
    PlayerPrefsMgr::Instance().SetFirstEnterGame(false);
    manager = std::make_unique<GameManager>(SourceDir() + "/assets");
    Require(manager->Ready());
    manager->OnGameEnter();
  }
  static TableRig& Rig() {
    static TableRig* rig = new TableRig();
    return *rig;
  }
  // Back to an empty table between inputs.
  void Clear() {
    using namespace Game;
    const std::vector<CoinObject*> coins(CoinObject::AllCoins().begin(), CoinObject::AllCoins().end());
    for (CoinObject* coin : coins) Rubbish::TryReturn(*coin);
    CoinObject::CoinList().clear();
    CoinObject::CoinsInJackpot().clear();
    manager->Spawner().Queue().Clear();
    PlayerPrefsMgr::Instance().ResetMemory();
    PlayerPrefsMgr::Instance().SetFirstEnterGame(false);
  }
};
}  // namespace

int TableSnapshot(const std::uint8_t* data, std::size_t size) {
  Prepare();
  using namespace Game;
  TableRig& rig = TableRig::Rig();
  PlayerPrefsMgr::Instance().SetLastCoinInfo(Text(data, size));
  rig.manager->Restore();
  for (int i = 0; i < 5; ++i) rig.manager->Advance();
  rig.manager->Save();  // what was restored must write back
  rig.Clear();
  return 0;
}

int SpawnQueue(const std::uint8_t* data, std::size_t size) {
  Prepare();
  using namespace Game;
  TableRig& rig = TableRig::Rig();
  // First line: the prize-plan state; the rest: the spawn queue.
  const std::string input = Text(data, size);
  const std::size_t newline = input.find('\n');
  const std::string plan = input.substr(0, newline);
  const std::string queue = newline == std::string::npos ? std::string() : input.substr(newline + 1);
  for (int dropCount : {1, 21, 51, 101, 200}) {
    PlayerPrefsMgr::Instance().SetClickSpawnInfo(plan);
    PlanClick().GetIdToUserClick(dropCount);
  }
  PlayerPrefsMgr::Instance().SetLastSpawning(queue);
  rig.manager->Spawner().Restore();
  for (int i = 0; i < 60 && !rig.manager->Spawner().Queue().Items().empty(); ++i) rig.manager->Advance();
  rig.manager->Spawner().Save();
  rig.Clear();
  return 0;
}

// ---- the bridge ----

namespace {
// The shell's side: native calls answer with the texts the input queued ("?text"), or throw ("?!").
class ScriptedShell : public engine::INativeHandler {
 public:
  std::vector<std::string> results;
  std::optional<std::string> Call(const std::string&, const std::vector<engine::BridgeArg>&) override {
    if (results.empty()) return std::nullopt;
    std::string next = results.front();
    results.erase(results.begin());
    if (next == "!") throw std::runtime_error("native call failed");
    return next;
  }
};
}  // namespace

int BridgeMessages(const std::uint8_t* data, std::size_t size) {
  Prepare();
  using namespace Pellora;
  ScriptedShell shell;
  EngineToPlatform::SetHandler(&shell);
  EngineToPlatform::ClearCache();
  double now = 1000;
  {
    PlatformToEngine bridge;
    bridge.SetClock([&now] { return now; });
    bridge.AddPlayResetListener([](const std::string& ids) { Require(!ids.empty()); });
    const std::string input = Text(data, size);
    std::size_t start = 0;
    while (start <= input.size()) {
      std::size_t end = input.find('\n', start);
      if (end == std::string::npos) end = input.size();
      const std::string line = input.substr(start, end - start);
      start = end + 1;
      if (line.starts_with("?")) {
        shell.results.push_back(line.substr(1));
      } else if (line == "!watch") {
        EngineToPlatform::WatchVideo([](bool) {});
      } else if (line == "!photo") {
        EngineToPlatform::GetPathByPhoto([](const std::string&) {});
      } else if (line.starts_with("!pay ")) {
        EngineToPlatform::Pay(line.substr(5), [](const std::string&) {});
      } else if (line.starts_with("!subscribe ")) {
        EngineToPlatform::Subscribe(line.substr(11), "fuzz", [](const std::string&) {});
      } else if (line == "!ab") {
        ABTest::AdABTest::Instance().Reset();
        ABTest::SubscribeABTest::Instance().Reset();
      } else if (line == "!calls") {
        EngineToPlatform::GetVersionCode();
        EngineToPlatform::GetDevicesInfo();
        EngineToPlatform::GetPriceByProductId("pusher.coins.1200");
        EngineToPlatform::CallBool("IsNetworkAvailableBridge");
      } else if (line == "!wait") {
        now += 3600;
      } else if (line == "!frame") {
        bridge.ProcessMessages();
      } else if (auto tab = line.find('\t'); tab != std::string::npos) {
        bridge.Receive(line.substr(0, tab), line.substr(tab + 1));
      } else {
        bridge.Receive("Response", line);
      }
      if (end == input.size()) break;
    }
    bridge.ProcessMessages();
    now += 3600;
    bridge.ProcessMessages();
  }
  EngineToPlatform::SetHandler(nullptr);
  engine::SetLogEnabled(std::getenv("PUSHER_FUZZ_LOG") != nullptr);  // "EngineLog" may have switched it
  return 0;
}

// ---- lottery answers ----

namespace {
// The client with the transport cut off: requests are kept instead of sent, and the test answers them.
class CapturingClient : public Network::Lottery::LuckyHttpClient {
 public:
  CapturingClient()
      : LuckyHttpClient(
            {3, "https://127.0.0.1:1", "https://127.0.0.1:1", "fuzz-key", "fuzz-secret", "fuzzDes8"},
            {[] { return std::string("fuzz-user"); }, [](const std::string&) {}}) {}
  std::vector<Network::HttpClient::WebRequestPtr> sent;

 protected:
  void PrepareWebRequest(const Network::HttpClient::WebRequestPtr& request) override {
    sent.push_back(request);
  }
};
}  // namespace

int LotteryAnswers(const std::uint8_t* data, std::size_t size) {
  Prepare();
  using namespace Network::Lottery;
  namespace Http = Network::HttpClient;
  if (size < 2) return 0;
  static CapturingClient* client = new CapturingClient();
  client->sent.clear();
  // Byte 0: the operation; byte 1: how the answer arrives; the rest: the answer's clear text (enciphered
  // with the client's key as the service does) or, with bit 0 of byte 1, its raw bytes.
  const int operation = data[0] % 8;
  const bool raw = data[1] & 1;
  static const int kTransport[] = {Http::kOk, Http::kOk,           Http::kOk, Http::kTimeout,
                                   Http::kOk, Http::kNetworkError, Http::kOk, Http::kHttpError};
  const int transport = kTransport[(data[1] >> 1) % 8];
  const std::string answer = Text(data + 2, size - 2);
  int handled = 0;
  auto count = [&handled](int, const void*) { ++handled; };
  switch (operation) {
    case 0:
      client->GetUserInfo([&](const UserAssetResponse&) { ++handled; }, false, false, false);
      break;
    case 1:
      client->UserSync([&](const UserAssetResponse&) { ++handled; }, false, false, false);
      break;
    case 2:
      client->StartLotteryById({22038, 22038}, [&](int c, const ActivityResult* r) { count(c, r); });
      break;
    case 3:
      client->LotteryClaim(42, [&](int c, const UserAssetResponse* r) { count(c, r); });
      break;
    case 4:
      client->UpdateUserAsset(1001, 1234, [&](int c, const UpdateUserAssetValueResult* r) { count(c, r); });
      break;
    case 5:
      client->CustomAdd(
          24001, 2.5, [&](int c, const CustomAddActivityResult* r) { count(c, r); }, false);
      break;
    case 6:
      client->ConsumeToGot(
          1.5, 1002, {"4001", 4, "wall", "", ""}, [&](int c, const ConsumeOrderResponse* r) { count(c, r); },
          "order1");
      break;
    default:
      client->FeedBack("a@b.c", "text", "", [&](int) { ++handled; });
      break;
  }
  // Answer every request the client makes (the user calls hand over to each other once).
  for (int round = 0; round < 4 && !client->sent.empty(); ++round) {
    auto request = client->sent.front();
    client->sent.erase(client->sent.begin());
    request->responseBytes = raw ? Http::Bytes(answer.begin(), answer.end())
                                 : Http::HttpHelper::EncryptString(answer, client->DesKey);
    // The transport's last step, as the client's own answer handling does it.
    if (transport == Http::kOk)
      request->response = Http::HttpHelper::DecryptString(request->responseBytes, client->DesKey);
    if (request->callback) {
      try {
        request->callback(transport, *request);
      } catch (const std::exception&) {
      }
    }
  }
  Require(client->sent.empty());  // no request loops
  // Every outcome of the cash operations reaches its handler once, so no draw or order is silently lost;
  // the user calls answer only what they understand.
  Require(operation >= 2 ? handled == 1 : handled <= 1);
  return 0;
}

// ---- the stand-in service ----

namespace {
struct ServiceRig {
  std::unique_ptr<Services::TestKit::RunningService> running = Services::TestKit::StartService("", 5);
  httplib::SSLClient client{"127.0.0.1", running->service.Port()};
  httplib::SSLClient upload{"127.0.0.1", running->service.UploadPort()};
  std::string device = R"({"did":"fuzz-device","lang":"en"})";
  ServiceRig() {
    const std::string ca = (Services::TestKit::CertDir() / "ca.pem").string();
    for (httplib::SSLClient* c : {&client, &upload}) {
      c->set_ca_cert_path(ca.c_str());
      c->enable_server_certificate_verification(true);
      c->set_keep_alive(true);
      c->set_read_timeout(5, 0);
    }
    Send("POST", "/api/v3/user/sync", "", "", device, false);  // an account, so every endpoint is reachable
  }
  static ServiceRig& Rig() {
    static ServiceRig* rig = new ServiceRig();
    return *rig;
  }
  static long long Now() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  }
  // A request as the game's client signs and enciphers it; `query` replaces the signed arguments when set.
  httplib::Result Send(const std::string& method, const std::string& path, const std::string& body,
                       const std::string& conditions, const std::string& deviceJson, bool rawQuery,
                       const std::string& query = "", bool rawBody = false) {
    namespace Http = Network::HttpClient;
    const auto& s = *running;
    Http::WebRequest r;
    r.SetUrl(path).SetMethod(method).SetBody(body);
    if (!conditions.empty())
      r.SetArgs("conditions", Http::HttpHelper::UrlBase64EncodingWithDES(conditions, s.desKey));
    r.SetArgs2("api_key", s.apiKey)
        .SetArgs2("device", Http::HttpHelper::UrlBase64EncodingWithDES(deviceJson, s.desKey))
        .SetArgs2("timestamp", std::to_string(Now()));
    if (rawQuery) {
      r.args = query;
      r.args2.clear();
    }
    const std::string signature = Http::HttpHelper::Signature(r, s.apiSecret, true);
    std::string target = path;
    std::string args = r.args;
    if (!r.args2.empty()) args += (args.empty() ? "" : "&") + r.args2;
    if (!args.empty()) target += "?" + args;
    httplib::Headers headers = {{"Authorization", signature}};
    if (method == "GET") return client.Get(target, headers);
    const auto cipher = Http::HttpHelper::EncryptString(body, s.desKey);
    const std::string sent = rawBody        ? body
                             : body.empty() ? std::string()
                                            : std::string(cipher.begin(), cipher.end());
    return client.Post(target, headers, sent, "application/json");
  }
};
}  // namespace

int ServiceRequests(const std::uint8_t* data, std::size_t size) {
  Prepare();
  if (size < 2) return 0;
  ServiceRig& rig = ServiceRig::Rig();
  static const char* kPaths[] = {"/api/v3/user",    "/api/v3/user/sync",  "/api/v3/lottery",
                                 "/api/v3/claim",   "/api/v3/user/asset", "/api/v3/activity/custom/add",
                                 "/api/v3/consume", "/api/v3/feedback"};
  const std::string rest = Text(data + 2, size - 2);
  Services::Fault fault;
  Services::ParseFault(rest, fault);
  const int endpoint = data[0] % 9;
  const int mode = data[1] % 4;
  if (endpoint == 8) {
    // The upload service: the rest is the file; its name and the folder arguments come from it too.
    namespace Http = Network::HttpClient;
    const auto& s = *rig.running;
    Http::WebRequest r;
    r.SetUrl("/api/v1/upload").SetMethod("POST");
    const std::string name = mode == 0 ? "shot.png" : rest.substr(0, 40);
    r.SetArgs("dir", mode == 1 ? rest.substr(0, 20) : "feedback").SetArgs("sp", "a").SetArgs("bucket", "b");
    r.SetArgs2("api_key", s.uploadKey).SetArgs2("timestamp", std::to_string(ServiceRig::Now()));
    const std::string signature = Http::HttpHelper::Signature(r, s.uploadSecret, false);
    httplib::MultipartFormDataItems items = {{"file", rest, name, "image/png"}};
    rig.upload.Post("/api/v1/upload?" + r.args + "&" + r.args2, {{"X-Auth-Token", signature}}, items);
    return 0;
  }
  const std::string method = endpoint == 0 ? "GET" : "POST";
  const std::string path = kPaths[endpoint];
  const bool conditions = endpoint == 2 || endpoint == 3;
  switch (mode) {
    case 0:  // the rest is the record, signed and enciphered
      rig.Send(method, path, conditions ? "" : rest, conditions ? rest : "", rig.device, false);
      break;
    case 1:  // the rest is the whole query, signed as it is
      rig.Send(method, path, "", "", rig.device, true, rest);
      break;
    case 2:  // the rest is the device record
      rig.Send(method, path, "{}", conditions ? "{}" : "", rest, false);
      break;
    default:  // the rest is the body's bytes as they travel
      rig.Send(method, path, rest, "", rig.device, false, "", true);
      break;
  }
  return 0;
}

std::span<const Target> Targets() {
  static const Target kTargets[] = {
      {"config_table", &ConfigTable},         {"prefs_value", &PrefsValue},
      {"table_snapshot", &TableSnapshot},     {"spawn_queue", &SpawnQueue},
      {"bridge_messages", &BridgeMessages},   {"lottery_answers", &LotteryAnswers},
      {"service_requests", &ServiceRequests}, {"game_tables", &GameTables},
  };
  return kTargets;
}

}  // namespace Fuzz
