/*
 * Builds, encrypts and signs the requests of the lottery service under one stored user id. The
 * order in construction matters: the server row is copied first, Init takes the keys from it, and
 * LoadUser then writes the id into the device JSON. PrepareWebRequest reads that JSON and the keys
 * for each request, so a changed member takes effect with the next one prepared.
 */
#include "network/lottery/LotteryHttpClient.h"

#include <nlohmann/json.hpp>

#include "common/gamecore/prefs/CommonPrefsMgr.h"
#include "engine/core/Log.h"
#include "engine/crypto/Crypto.h"
#include "network/httpclient/HttpHelper.h"

namespace Network::Lottery {

using HttpClient::HttpHelper;

namespace {

// The preference store unless another is installed.
UserIdStore& InstalledStore() {
  static UserIdStore store{[] { return Common::GameCore::CommonPrefsMgr::Instance().LotteryServiceUserId(); },
                           [](const std::string& id) {
                             Common::GameCore::CommonPrefsMgr::Instance().SetLotteryServiceUserId(id);
                           }};
  return store;
}

}  // namespace

void LotteryHttpClient::SetUserIdStore(UserIdStore store) {
  InstalledStore() = std::move(store);
}

LotteryHttpClient::LotteryHttpClient() {
  if (auto row = HttpClient::GetServerPrefix(kServerRow)) {
    m_cfg = *row;
    m_haveCfg = true;
  }
  // A constructor does not reach overrides in derived classes, so it is this class's Init that
  // fills the keys.
  Init();
  LoadUser(InstalledStore());
}

LotteryHttpClient::LotteryHttpClient(HttpClient::ServerPrefix cfg, UserIdStore store)
    : m_cfg(std::move(cfg)), m_haveCfg(true) {
  Init();
  LoadUser(store);
}

void LotteryHttpClient::Init() {
  if (!m_haveCfg) engine::LogError("lottery: server table row 3 is missing; requests will be refused");
  ApiKey = m_cfg.apiKey;
  ApiSecret = m_cfg.apiSecret;
  DesKey = m_cfg.desKey;
}

void LotteryHttpClient::LoadUser(const UserIdStore& store) {
  std::string userId = store.get ? store.get() : std::string();
  nlohmann::ordered_json info = nlohmann::ordered_json::parse(devicesInfo, nullptr, false);
  if (!info.is_object()) {
    engine::LogWarning("lottery: the device information is not a JSON object; sending the user id alone");
    info = nlohmann::ordered_json::object();
  }
  if (userId.empty()) {
    const auto did = info.contains("did") && info["did"].is_string() ? info["did"].get<std::string>() : "";
    // With a device did of abc the new id is abc, a hyphen and a fresh GUID; without a string did
    // it begins with the hyphen.
    userId = did + "-" + engine::crypto::NewGuid();
    if (store.set) {
      store.set(userId);
    } else {
      engine::LogWarning("lottery: no store for the user id; it lasts for this run only");
    }
    bNewUser = true;
  }
  info["did"] = userId;
  lotteryUserInfo = info.dump();
}

void LotteryHttpClient::SetConditions(WebRequest& request, const std::string& json) const {
  request.SetArgs("conditions", HttpHelper::UrlBase64EncodingWithDES(json, DesKey));
}

void LotteryHttpClient::PrepareWebRequest(const WebRequestPtr& webRequest) {
  auto& r = *webRequest;
  r.args2.clear();
  r.SetArgs2("api_key", ApiKey)
      .SetArgs2("device", HttpHelper::UrlBase64EncodingWithDES(lotteryUserInfo, DesKey))
      .SetArgs2("timestamp", std::to_string(TimeStamp()));
  // The plain text stays in r.body and the cipher goes to request.body, so preparing the request
  // again does not encrypt it twice.
  if (!r.body.empty()) r.request.body = HttpHelper::EncryptString(r.body, DesKey);
  r.SetRequestHeader2("Content-Type", "application/json");
  // Signed after the arguments, the body and the content type are in place, since the signature is
  // computed from the request.
  r.SetRequestHeader2("Authorization", HttpHelper::Signature(r, ApiSecret, true));
  r.SetTimeout(m_timeout).SendTo(Prefix());
  SendWebRequest(webRequest);
}

}  // namespace Network::Lottery
