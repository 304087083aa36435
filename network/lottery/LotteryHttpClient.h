// Transport layer of the lottery service: its server row, the player's lottery user id, the signed and
// DES-encrypted request scheme.
#pragma once

#include <functional>
#include <string>

#include "network/httpclient/BaseHttpClient.h"
#include "network/httpclient/ServerPrefix.h"

namespace Network::Lottery {

using HttpClient::WebRequest;
using HttpClient::WebRequestPtr;

// Where the lottery user id is kept (the preference store in the game). set must write at once.
struct UserIdStore {
  std::function<std::string()> get;
  std::function<void(const std::string&)> set;
};

class LotteryHttpClient : public HttpClient::BaseHttpClient {
 public:
  static constexpr int kServerRow = 3;

  // The store used by clients made afterwards; the game installs the preference store before first use.
  static void SetUserIdStore(UserIdStore store);

  // Address of the service in use: the row's prefix, or its test address.
  const std::string& Prefix() const { return bOfficialServer ? m_cfg.prefix : m_cfg.test; }
  // The request time-out in seconds (10 by default).
  void SetRequestTimeout(float seconds) { m_timeout = seconds; }
  // Carries the record of a request as the encrypted "conditions" argument.
  void SetConditions(WebRequest& request, const std::string& json) const;

  std::string ApiKey, ApiSecret, DesKey;
  bool bOfficialServer = true;
  HttpClient::ServerPrefix m_cfg;
  std::string lotteryUserInfo;  // the device information under the lottery user id; never logged
  bool bNewUser = false;

 protected:
  // Reads its row from the server table and the user id from the installed store.
  LotteryHttpClient();
  LotteryHttpClient(HttpClient::ServerPrefix cfg, UserIdStore store);
  void Init() override;
  void PrepareWebRequest(const WebRequestPtr& webRequest) override;

 private:
  void LoadUser(const UserIdStore& store);
  float m_timeout = 10;
  bool m_haveCfg = false;
};

}  // namespace Network::Lottery
