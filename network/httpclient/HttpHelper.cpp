/*
 * Signs and encrypts what the service clients send, and looks up the server row each works from.
 * For a signature, SignatureText joins the request into plain text, Signature hashes it under the
 * secret, and UrlBase64Encoding makes the result fit for an address. The table source, the address
 * overrides and the clock source each sit in a function-local static, made on first use, so a
 * replacement affects later calls but not rows already handed out.
 */
#include "network/httpclient/HttpHelper.h"

#include <ctime>
#include <map>

#include "common/gamecore/config/ConfigMgr.h"
#include "common/gamecore/config/FrameworkCfg.h"
#include "common/gamecore/time/TimeMgr.h"
#include "engine/crypto/Crypto.h"
#include "network/httpclient/AppFace.h"
#include "network/httpclient/ServerPrefix.h"

namespace Network::HttpClient {

namespace crypto = engine::crypto;

namespace {

std::function<long long()>& TimeSource() {
  static std::function<long long()> source;
  return source;
}

ServerTable& Table() {
  static ServerTable table;
  return table;
}

std::map<int, std::string>& Addresses() {
  static std::map<int, std::string> addresses;
  return addresses;
}

std::optional<ServerPrefix> TableRow(int key) {
  // An installed source replaces the configuration wholly: when it has no row for a key, the
  // configuration is not asked as a second choice.
  if (Table()) return Table()(key);
  using Common::GameCore::Config::ServerPrefixCfg;
  const auto* row = Common::GameCore::ConfigMgr::Instance().GetConfig<ServerPrefixCfg>(key);
  if (!row) return std::nullopt;
  return ServerPrefix{key, row->Prefix(), row->Test(), row->ApiKey(), row->ApiSecret(), row->DesKey()};
}

}  // namespace

void SetServerTable(ServerTable table) {
  Table() = std::move(table);
}

void SetServerAddress(int key, const std::string& address) {
  if (address.empty()) {
    Addresses().erase(key);
  } else {
    Addresses()[key] = address;
  }
}

std::optional<ServerPrefix> GetServerPrefix(int key) {
  auto row = TableRow(key);
  const auto address = Addresses().find(key);
  // Only the two addresses change; the keys stay those of the row. An override for a key without a
  // row has no effect, and the result stays empty.
  if (row && address != Addresses().end()) row->prefix = row->test = address->second;
  return row;
}

Bytes HttpHelper::EncryptString(const std::string& text, const std::string& desKey) {
  // A cipher failure becomes an empty result, so callers must test for empty.
  return crypto::DesEcbEncrypt(crypto::ToBytes(desKey), crypto::ToBytes(text)).value_or(Bytes{});
}

Bytes HttpHelper::DecryptBytes(const Bytes& bytes, const std::string& desKey) {
  return crypto::DesEcbDecrypt(crypto::ToBytes(desKey), bytes).value_or(Bytes{});
}

std::string HttpHelper::DecryptString(const Bytes& bytes, const std::string& desKey) {
  return crypto::ToText(DecryptBytes(bytes, desKey));
}

std::string HttpHelper::UrlBase64Encoding(const Bytes& bytes) {
  return crypto::Base64UrlEncode(bytes);
}

std::string HttpHelper::UrlBase64EncodingWithDES(const std::string& text, const std::string& desKey) {
  return UrlBase64Encoding(EncryptString(text, desKey));
}

std::string HttpHelper::SignatureText(const WebRequest& request, bool withBody) {
  std::string query = request.args;
  // The order, args before args2, has to match the query in the address sent, or the service would
  // check the signature against different text.
  if (!request.args.empty()) query += '&';
  query += request.args2;
  std::string text = request.method + "\n" + request.url + "\n" + query + "\n";
  if (request.method == "POST" && withBody) text += request.body;
  return text;
}

std::string HttpHelper::Signature(const WebRequest& request, const std::string& apiSecret, bool withBody) {
  return UrlBase64Encoding(crypto::HmacSha256(apiSecret, SignatureText(request, withBody)));
}

std::string HttpHelper::CreateMultipartFormRaw(const std::vector<engine::net::MultipartSection>& sections,
                                               Bytes& raw) {
  const std::string boundary = engine::net::MakeMultipartBoundary();
  raw = engine::net::SerializeMultipart(sections, boundary);
  return "multipart/form-data; boundary=" + boundary;
}

std::string HttpHelper::GetDeviceInfo() {
  return AppFace::Instance().GetDevicesInfo();
}

long long HttpHelper::GetTimeStamp() {
  if (TimeSource()) return TimeSource()();
  // The game clock is local wall time (device, or the service's once synced): back to universal time.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_gmtoff is in seconds east of UTC and the clock in milliseconds: at UTC+8 it is 28800, so
  // 28,800,000 is subtracted.
  return Common::GameCore::TimeMgr::Instance().NowTime() - static_cast<long long>(local.tm_gmtoff) * 1000;
}

void HttpHelper::SetTimeSource(std::function<long long()> source) {
  TimeSource() = std::move(source);
}

}  // namespace Network::HttpClient
