/*
 * Turns each lottery operation into a request, and its answer into a result code and record for
 * the caller's handler. Post prepares the request, HandleResp decrypts a delivered answer and runs
 * the callback, and Decode opens the JSON envelope before the operation picks the codes it passes
 * on. Operations built on Post report a failed transport as netError and an unusable answer as
 * LogicError. The user calls go through UserInfo instead, which runs its handler on success alone.
 */
#include "network/lottery/LuckyHttpClient.h"

#include <cmath>
#include <cstdio>
#include <exception>

#include <nlohmann/json.hpp>

#include "engine/core/Log.h"
#include "engine/crypto/Crypto.h"
#include "network/httpclient/AppFace.h"
#include "network/httpclient/HttpHelper.h"

namespace Network::Lottery {

using HttpClient::HttpHelper;
using json = nlohmann::json;

// Check transport first, then valid: code and data hold an answer only when valid is true, and
// data stays null if the envelope had none.
struct LuckyHttpClient::Decoded {
  int transport = 0;
  bool valid = false;  // a well-formed envelope arrived
  int code = 0;
  json data;
};

namespace {

// Text amounts are kept as they are and numbers take their JSON text, so "0.5" and 0.5 both give
// 0.5. Other value types are skipped, and a missing asset object gives an empty map rather than an
// error.
AssetMap ReadAssets(const json& data) {
  AssetMap assets;
  if (!data.is_object() || !data.contains("asset") || !data["asset"].is_object()) return assets;
  for (const auto& [key, value] : data["asset"].items()) {
    if (value.is_string()) {
      assets[key] = value.get<std::string>();
    } else if (value.is_number()) {
      assets[key] = value.dump();
    }
  }
  return assets;
}

// Throws when the id is missing or not an integer; CustomAdd catches that and reports LogicError.
long long ReadPlayId(const json& data) {
  if (data.is_object() && data.contains("play_id") && data["play_id"].is_number_integer())
    return data["play_id"].get<long long>();
  throw std::runtime_error("no play_id");
}

}  // namespace

std::string DecimalText(double amount) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", std::round(amount * 100) / 100);
  // Two decimals are always printed, so the point stops the stripping of zeros: 100 goes from
  // 100.00 to "100." and then to 100, and 12.5 from 12.50 to 12.5.
  std::string out = text;
  while (!out.empty() && out.back() == '0') out.pop_back();
  if (!out.empty() && out.back() == '.') out.pop_back();
  // A tiny negative amount such as -0.001 rounds to minus zero and would otherwise come out as -0.
  return out == "-0" ? "0" : out;
}

LuckyHttpClient& LuckyHttpClient::Instance() {
  static LuckyHttpClient instance;
  return instance;
}

LuckyHttpClient::LuckyHttpClient() = default;

LuckyHttpClient::LuckyHttpClient(HttpClient::ServerPrefix cfg, UserIdStore store)
    : LotteryHttpClient(std::move(cfg), std::move(store)) {}

void LuckyHttpClient::HandleResp(int code, WebRequest& webRequest) {
  if (code == HttpClient::kOk)
    webRequest.response = HttpHelper::DecryptString(webRequest.responseBytes, DesKey);
  if (!webRequest.callback) return;
  // The callback includes the caller's own handler, so an exception thrown there is logged here
  // too and goes no further.
  try {
    webRequest.callback(code, webRequest);
  } catch (const std::exception& e) {
    engine::LogWarning(std::string("lottery: answer dropped: ") + e.what());
  }
}

LuckyHttpClient::Decoded LuckyHttpClient::Decode(int transport, const WebRequest& webRequest) {
  Decoded out;
  out.transport = transport;
  if (transport != HttpClient::kOk) return out;
  // Parsing with exceptions off yields a discarded value for bad text, which the object test below
  // rejects.
  json envelope = json::parse(webRequest.response, nullptr, false);
  if (!envelope.is_object() || !envelope.contains("code") || !envelope["code"].is_number_integer()) {
    engine::LogWarning("lottery: the answer to " + webRequest.url + " is not a valid envelope");
    return out;
  }
  out.valid = true;
  out.code = envelope["code"].get<int>();
  if (envelope.contains("data")) out.data = envelope["data"];
  // Set once: an answer without an integer timestamp leaves -1 in place, so a later one can still
  // supply the time.
  if (m_netTime == -1 && envelope.contains("timestamp") && envelope["timestamp"].is_number_integer())
    m_netTime = envelope["timestamp"].get<long long>();
  return out;
}

void LuckyHttpClient::Post(const std::string& path, const std::string& body, const std::string& conditions,
                           std::function<void(const Decoded&)> then, bool indicate) {
  auto request = WebRequest::Create(path, "POST");
  if (!conditions.empty()) SetConditions(*request, conditions);
  // The indicator flag also switches the retry on, so a quiet request is sent without one.
  request->SetBody(body).SetIndicator(indicate).SetRetry(indicate, true);
  // The callback holds a bare pointer to this client, which therefore has to outlive the request.
  request->SetCallBack([this, then = std::move(then)](int code, WebRequest& r) { then(Decode(code, r)); });
  PrepareWebRequest(request);
}

void LuckyHttpClient::GetUserInfo(std::function<void(const UserAssetResponse&)> handle, bool indicator,
                                  bool retry, bool cancelable) {
  // A user id generated in this run starts with the sync call; a stored one starts with the plain
  // query.
  UserInfo(std::move(handle), indicator, retry, cancelable, bNewUser, 0);
}

void LuckyHttpClient::UserSync(std::function<void(const UserAssetResponse&)> handle, bool indicator,
                               bool retry, bool cancelable) {
  UserInfo(std::move(handle), indicator, retry, cancelable, true, 0);
}

// GetUserInfo and UserSync hand over to each other once: a service that keeps disagreeing about the user
// is not asked in a loop.
void LuckyHttpClient::UserInfo(std::function<void(const UserAssetResponse&)> handle, bool indicator,
                               bool retry, bool cancelable, bool sync, int handovers) {
  auto request = WebRequest::Create(sync ? "/api/v3/user/sync" : "/api/v3/user", sync ? "POST" : "GET");
  request->SetIndicator(indicator).SetRetry(retry, cancelable);
  // The handler and flags are captured by copy, because the callback may run after this call has
  // returned and needs them for a handover or a retry.
  request->SetCallBack([=, this](int code, WebRequest& r) {
    const Decoded d = Decode(code, r);
    // A transport failure has had its retry dialog already, and the player gave up.
    if (code != HttpClient::kOk) return;
    // Any readable answer to a sync clears the flag, even "already known", so the next GetUserInfo
    // starts with the plain query.
    if (d.valid && sync) bNewUser = false;
    if (d.valid && d.code == kSuccess) {
      handle(UserAssetResponse{ReadAssets(d.data)});
      return;
    }
    // Example: a sync answered 10009 is followed by the plain query with handovers at 1; if that
    // answers 10006, the test fails and the error path below takes over.
    if (d.valid && d.code == (sync ? kUserExists : kUserUnknown) && handovers == 0) {
      UserInfo(handle, indicator, retry, cancelable, !sync, handovers + 1);
      return;
    }
    // An answer we cannot use is a failure like a lost connection: the start-up waits on it, so the
    // player is asked to try again rather than left waiting.
    engine::LogError(
        "lottery: user " + std::string(sync ? "sync" : "info") + " answered " +
        (d.valid ? "the unexpected code " + std::to_string(d.code) : std::string("nothing readable")));
    // Without retry the failure ends in the log, and handle is not called.
    if (!retry) return;
    AppFace::Instance().OpenRetryDialog(
        [=, this](bool again) {
          // The handover count is passed on unchanged, so trying again does not allow a further
          // switch between the two calls.
          if (again) UserInfo(handle, indicator, retry, cancelable, sync, handovers);
        },
        cancelable);
  });
  PrepareWebRequest(request);
}

void LuckyHttpClient::StartLotteryById(const std::vector<int>& ids, Handler<ActivityResult> handle) {
  json condition = {{"lottery_ids", json::array()}};
  // Ids travel as text, since the service's Lottery refuses numeric ones: 3 and 7 become
  // ["3","7"]. Repeated ids are kept, and each counts as a draw.
  for (int id : ids) condition["lottery_ids"].push_back(std::to_string(id));
  Post("/api/v3/lottery", "", condition.dump(), [handle](const Decoded& d) {
    if (d.transport != HttpClient::kOk) return handle(netError, nullptr);
    if (d.valid && d.code == kPlayMade && d.data.is_object() && d.data.contains("play_id") &&
        d.data["play_id"].is_number_integer()) {
      // The record lives on this callback's stack, so the handler must copy what it wants to keep.
      // The same holds for the records of the other operations.
      const ActivityResult record{d.data["play_id"].get<long long>()};
      return handle(d.code, &record);
    }
    if (d.valid && (d.code == kLotteryRefused || d.code == kLotteryClosed)) return handle(d.code, nullptr);
    // Reported too, so the caller can send the ids again rather than lose them.
    handle(LogicError, nullptr);
  });
}

void LuckyHttpClient::LotteryClaim(long long id, Handler<UserAssetResponse> handle) {
  Post("/api/v3/claim", "", json{{"play_id", id}}.dump(), [handle](const Decoded& d) {
    if (d.transport != HttpClient::kOk) return handle(netError, nullptr);
    // A repeated claim also carries the balances, so a caller whose first answer was lost still
    // gets a record. Other codes, such as 10011 or 10024, arrive as LogicError.
    if (d.valid && (d.code == kSuccess || d.code == kAlreadyClaimed)) {
      const UserAssetResponse record{ReadAssets(d.data)};
      return handle(d.code, &record);
    }
    handle(LogicError, nullptr);
  });
}

void LuckyHttpClient::UpdateUserAsset(int assetType, long long value,
                                      Handler<UpdateUserAssetValueResult> handle) {
  const json body = {{"asset_type", assetType}, {"value", std::to_string(value)}};
  Post("/api/v3/user/asset", body.dump(), "", [handle](const Decoded& d) {
    if (d.transport != HttpClient::kOk) return handle(netError, nullptr);
    // A refusal brings a record as well: the balances the service holds, unchanged by this
    // request.
    if (d.valid && (d.code == kSuccess || d.code == kAssetRefused)) {
      const UpdateUserAssetValueResult record{ReadAssets(d.data)};
      return handle(d.code, &record);
    }
    handle(LogicError, nullptr);
  });
}

void LuckyHttpClient::CustomAdd(int activityId, double toAdd, Handler<CustomAddActivityResult> handle,
                                bool indicate) {
  const json body = {{"activity_id", activityId}, {"add_count", toAdd}};
  Post(
      "/api/v3/activity/custom/add", body.dump(), "",
      [handle](const Decoded& d) {
        if (d.transport != HttpClient::kOk) return handle(netError, nullptr);
        if (d.valid && d.code == kPlayMade) {
          CustomAddActivityResult record;
          try {
            record.play_id = ReadPlayId(d.data);
            // play_id is required but added_count is not, and stays 0 if absent. It can differ
            // from toAdd because the service rounds to cents: 0.126 comes back as 0.13.
            if (d.data.contains("added_count") && d.data["added_count"].is_number())
              record.added_count = d.data["added_count"].get<double>();
          } catch (const std::exception&) {
            return handle(LogicError, nullptr);
          }
          return handle(d.code, &record);
        }
        if (d.valid && d.code == kActivityLimit) return handle(d.code, nullptr);
        handle(LogicError, nullptr);
      },
      indicate);
}

void LuckyHttpClient::ConsumeToGot(double price, int currencyType, const GoodsInfo& info,
                                   Handler<ConsumeOrderResponse> handle, const std::string& orderId) {
  std::string id = orderId;
  // The id is settled before the body is built. The service recognises a repeated order by it, so
  // a generated one marks a new purchase each time.
  if (id.empty()) {
    id = engine::crypto::NewGuid();
    std::erase(id, '-');
  }
  // The price is sent as text, 12.50 as "12.5", because the service reads it from a text field.
  const json body = {{"order_id", id},
                     {"price", DecimalText(price)},
                     {"price_type", currencyType},
                     {"goods_id", info.goodsId},
                     {"goods_type", info.goodsType},
                     {"goods_name", info.goodsName},
                     {"description", info.description},
                     {"extra", info.extra}};
  Post(
      "/api/v3/consume", body.dump(), "",
      [handle](const Decoded& d) {
        if (d.transport != HttpClient::kOk) return handle(netError, nullptr);
        if (d.valid && d.code == kSuccess) {
          const ConsumeOrderResponse record{ReadAssets(d.data)};
          return handle(d.code, &record);
        }
        // These refusals reach the caller under their own code, with no record.
        if (d.valid && (d.code == kUserUnknown || d.code == kBalanceShort || d.code == kBadPrice ||
                        d.code == kOrderConflict))
          return handle(d.code, nullptr);
        handle(LogicError, nullptr);
      },
      true);
}

void LuckyHttpClient::FeedBack(const std::string& email, const std::string& content, const std::string& image,
                               std::function<void(int code)> handle) {
  // The image is wrapped in an array even when empty; the service reads the first element.
  json body = {{"email", email}, {"feedback_content", content}, {"feedback_image", json::array({image})}};
  Post("/api/v3/feedback", body.dump(), "", [handle](const Decoded& d) {
    if (d.transport != HttpClient::kOk) return handle(netError);
    // Delivered only when the service says so.
    handle(d.valid ? d.code : LogicError);
  });
}

}  // namespace Network::Lottery
