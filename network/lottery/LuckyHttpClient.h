// The lottery service's operations, one per endpoint, with the answer decoding and the result codes each
// gives its caller.
//
// Service codes used here: 10000 success, 10003 a play was made and waits for its claim, 10004 and 10014
// lottery refused, 10006 user not registered, 10009 user already known, 10010 play already claimed,
// 10016 balance too low, 10017 bad price, 10019 order conflict, 10023 asset refused, 10024 activity limit.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "network/lottery/LotteryHttpClient.h"

namespace Network::Lottery {

enum LuckyNetError { netError = 0, LogicError = 1 };

enum LuckyCode {
  kSuccess = 10000,
  kPlayMade = 10003,
  kLotteryRefused = 10004,
  kUserUnknown = 10006,
  kUserExists = 10009,
  kAlreadyClaimed = 10010,
  kLotteryClosed = 10014,
  kBalanceShort = 10016,
  kBadPrice = 10017,
  kOrderConflict = 10019,
  kAssetRefused = 10023,
  kActivityLimit = 10024,
};

// Asset type code ("1001" coins, "1002" cash) to amount in decimal text.
using AssetMap = std::map<std::string, std::string>;

struct UserAssetResponse {
  AssetMap asset;
};
using UpdateUserAssetValueResult = UserAssetResponse;
using ConsumeOrderResponse = UserAssetResponse;

struct ActivityResult {
  long long play_id = 0;
};

struct CustomAddActivityResult {
  long long play_id = 0;
  double added_count = 0;
};

struct GoodsInfo {
  std::string goodsId;
  int goodsType = 0;
  std::string goodsName;
  std::string description;
  std::string extra;
};

template <class T>
using Handler = std::function<void(int code, const T* record)>;

class LuckyHttpClient : public LotteryHttpClient {
 public:
  static LuckyHttpClient& Instance();
  // A client of its own (tests, benchmarks, several players); the game uses Instance.
  LuckyHttpClient(HttpClient::ServerPrefix cfg, UserIdStore store);

  void GetUserInfo(std::function<void(const UserAssetResponse&)> handle, bool indicator, bool retry,
                   bool cancelable);
  void UserSync(std::function<void(const UserAssetResponse&)> handle, bool indicator, bool retry,
                bool cancelable);
  // Every outcome reaches handle (netError, LogicError too), so ids are never silently lost.
  void StartLotteryById(const std::vector<int>& ids, Handler<ActivityResult> handle);
  void LotteryClaim(long long id, Handler<UserAssetResponse> handle);
  void UpdateUserAsset(int assetType, long long value, Handler<UpdateUserAssetValueResult> handle);
  void CustomAdd(int activityId, double toAdd, Handler<CustomAddActivityResult> handle, bool indicate);
  // orderId empty: a new one. A caller that repeats an order passes the same id.
  void ConsumeToGot(double price, int currencyType, const GoodsInfo& info,
                    Handler<ConsumeOrderResponse> handle, const std::string& orderId = "");
  void FeedBack(const std::string& email, const std::string& content, const std::string& image,
                std::function<void(int code)> handle);

  // Service time of the first decoded answer, ms since 1970-01-01 UTC; -1 until then.
  long long ServerTime() const { return m_netTime; }

 private:
  LuckyHttpClient();
  void HandleResp(int code, WebRequest& webRequest) override;
  void UserInfo(std::function<void(const UserAssetResponse&)> handle, bool indicator, bool retry,
                bool cancelable, bool sync, int handovers);
  struct Decoded;
  Decoded Decode(int transport, const WebRequest& webRequest);
  void Post(const std::string& path, const std::string& body, const std::string& conditions,
            std::function<void(const Decoded&)> then, bool indicate = false);

  long long m_netTime = -1;
};

// Decimal text of an amount with at most two decimals ("5", "0.5", "12.25").
std::string DecimalText(double amount);

}  // namespace Network::Lottery
