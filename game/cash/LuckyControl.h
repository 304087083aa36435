// Game-side cash logic over the lottery service: adding and spending cash, feedback, mirroring the coin
// balance, and keeping the local cash balance equal to the service's.
#pragma once

#include <functional>
#include <string>

#include "network/lottery/LuckyHttpClient.h"

namespace Game {

// The player's balances as the cash logic sees them (the player model in the game).
class ICashWallet {
 public:
  virtual ~ICashWallet() = default;
  virtual long long CoinCount() const = 0;
  virtual int BillCount() const = 0;
  // Announces the change to the views.
  virtual void SetBillCount(int bills) = 0;
};

class LuckyControl {
 public:
  static constexpr int kCashActivity = 24001;
  static constexpr int kCashActivityTest = 452004;

  // Uses LuckyHttpClient::Instance and the wallet installed with SetWallet.
  static LuckyControl& Instance();
  static void SetWallet(ICashWallet* wallet);
  LuckyControl(Network::Lottery::LuckyHttpClient& client, ICashWallet& wallet);

  // callback(true) once the cash was added and claimed; called once, with the final outcome.
  void CustomAdd(double toAdd, std::function<void(bool)> callback, bool indicate);
  // callback(true) when the service accepted the order; the answer's assets are applied first.
  void ConsumeToGot(double price, int currencyType, const Network::Lottery::GoodsInfo& info,
                    std::function<void(bool)> callback);
  void FeedBack(const std::string& email, const std::string& content, const std::string& image,
                std::function<void(bool)> callback);
  // Sends the coin balance; at most one upload in flight, later changes collapse into one follow-up.
  void UploadCoinToServer();
  // Sets the local cash balance from the service's asset map ("1002"; missing = 0; unreadable = unchanged).
  void SyncUserAsset(const Network::Lottery::AssetMap& asset, bool enter);

  // Called with the play of a claim that failed in transport, so that its cash is claimed later.
  void SetUnclaimedSink(std::function<void(long long playId)> sink) { m_unclaimed = std::move(sink); }

  Network::Lottery::LuckyHttpClient& Client() { return m_client; }

  bool uploading = false;
  int countInUpload = 0;

 private:
  Network::Lottery::LuckyHttpClient& m_client;
  ICashWallet& m_wallet;
  std::function<void(long long)> m_unclaimed;
};

}  // namespace Game
