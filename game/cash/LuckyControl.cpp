/*
 * Passes cash operations to the lottery client and reduces the answers to a yes or no for the
 * caller. The assets of an accepted order go through SyncUserAsset, so the wallet takes over the
 * service's balance and no price is subtracted locally. Coins go the other way: the upload reads
 * the wallet and sends its count.
 */
#include "game/cash/LuckyControl.h"

#include <charconv>
#include <climits>
#include <cmath>

#include "engine/core/Log.h"
#include "game/rules/GameModel.h"

namespace Game {

using namespace Network::Lottery;

namespace {

ICashWallet*& InstalledWallet() {
  static ICashWallet* wallet = nullptr;
  return wallet;
}

// The player model's balances, unless another wallet is installed.
class ForwardingWallet : public ICashWallet {
 public:
  long long CoinCount() const override {
    return InstalledWallet() ? InstalledWallet()->CoinCount() : GameModel::Instance().CoinCount();
  }
  int BillCount() const override {
    return InstalledWallet() ? InstalledWallet()->BillCount() : GameModel::Instance().BillCount();
  }
  void SetBillCount(int bills) override {
    if (InstalledWallet()) return InstalledWallet()->SetBillCount(bills);
    GameModel::Instance().SetBillCount(bills);
  }
};

}  // namespace

// The wallet is not owned and must outlive its use. It is looked up on each access, so a change
// also reaches an existing Instance, and null returns to the player model.
void LuckyControl::SetWallet(ICashWallet* wallet) {
  InstalledWallet() = wallet;
}

LuckyControl& LuckyControl::Instance() {
  // Declared before the control, which keeps a reference to it, so it is also destroyed after it.
  static ForwardingWallet wallet;
  static LuckyControl control(LuckyHttpClient::Instance(), wallet);
  return control;
}

LuckyControl::LuckyControl(LuckyHttpClient& client, ICashWallet& wallet)
    : m_client(client), m_wallet(wallet) {}

void LuckyControl::CustomAdd(double toAdd, std::function<void(bool)> callback, bool indicate) {
  const int activity = m_client.bOfficialServer ? kCashActivity : kCashActivityTest;
  m_client.CustomAdd(
      activity, toAdd,
      [this, callback](int code, const CustomAddActivityResult* result) {
        // Without a play there is nothing to claim, so the outcome is already final.
        if (code != kPlayMade || !result) return callback(false);
        const long long play = result->play_id;
        m_client.LotteryClaim(play, [this, callback, play](int claimCode, const UserAssetResponse*) {
          // A claim lost in transport is claimed again later; its cash then comes with the asset map.
          if (claimCode == netError && m_unclaimed) m_unclaimed(play);
          callback(claimCode == kSuccess);
        });
      },
      indicate);
}

void LuckyControl::ConsumeToGot(double price, int currencyType, const GoodsInfo& info,
                                std::function<void(bool)> callback) {
  m_client.ConsumeToGot(price, currencyType, info,
                        [this, callback](int code, const ConsumeOrderResponse* result) {
                          if (code == kSuccess && result) {
                            // Applied before the callback, so the caller already sees the new
                            // balance.
                            SyncUserAsset(result->asset, false);
                            return callback(true);
                          }
                          callback(false);
                        });
}

void LuckyControl::FeedBack(const std::string& email, const std::string& content, const std::string& image,
                            std::function<void(bool)> callback) {
  m_client.FeedBack(email, content, image, [callback](int code) { callback(code == kSuccess); });
}

void LuckyControl::UploadCoinToServer() {
  if (uploading) {
    ++countInUpload;
    return;
  }
  // Reset before sending: what is counted from here on are changes that this request may have
  // missed.
  countInUpload = 0;
  uploading = true;
  m_client.UpdateUserAsset(1001, m_wallet.CoinCount(), [this](int, const UpdateUserAssetValueResult*) {
    // Cleared first, or the follow-up below would just count itself and send nothing.
    uploading = false;
    if (countInUpload > 0) UploadCoinToServer();
  });
}

void LuckyControl::SyncUserAsset(const AssetMap& asset, bool) {
  const auto it = asset.find("1002");
  if (it == asset.end()) return m_wallet.SetBillCount(0);
  const std::string& text = it->second;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number: "12.5x" stops at the x and is refused. The finite check is
  // needed because from_chars also accepts "inf" and "nan".
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    engine::LogWarning("cash: the service's cash balance is not a number; keeping the local one");
    return;
  }
  // Drops the fraction towards zero, so 12.9 becomes 12 and a part of a unit is not shown as a
  // whole one.
  value = std::trunc(value);
  // Limits the value before the cast, since converting a double outside the range of int is
  // undefined.
  m_wallet.SetBillCount(value >= INT_MAX ? INT_MAX : value <= INT_MIN ? INT_MIN : static_cast<int>(value));
}

}  // namespace Game
