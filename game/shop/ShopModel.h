// The shop: products and their store prices (`ShopModel`), the weekly subscription row (`SubscribeModel`),
// and the purchase transactions with their grants (`ShopControl`).
//
// A paid purchase is granted exactly once. When the store reports it paid it is written to the shop's own
// journal at once, and the shell is told it was delivered only after its grant, so the shell replays it at
// every start until then. A replay matches the journal's unacknowledged entry of that product: granted
// already, it is only dropped; not yet, it is granted now. A purchase with cash is credited by the cash
// service under one service play per entry, kept in the entry, so a replay claims that same play again
// instead of crediting twice, and the service's answer sets the local cash balance.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "game/data/GameCfg.h"

namespace Game {
class LuckyControl;
}

namespace Store {

using Pellora::Data::ShopCfg;

enum class ShopItemType { Intro = 0, Nickels = 1, Bill = 2, BigReward = 3, SubScribe = 4 };

class ShopModel {
 public:
  // Hours of the starter-pack offer.
  static constexpr int enter_flag = 48;

  static ShopModel& Instance();

  // Every shop row in table order (the configuration's).
  static std::vector<const ShopCfg*> AllRows();

  void LoadPrice(const std::vector<const ShopCfg*>& rows);
  // In currency units: the store's price, else the configured one.
  double GetPrice(const ShopCfg& row) const;
  // What the player reads: the store's own formatted price; "$" and two decimals only for a configured one.
  std::string GetPriceText(const ShopCfg& row) const;
  // The crossed-out former price (price + high_price_add) written the way the price is.
  std::string GetFormerPriceText(const ShopCfg& row) const;
  static const std::string& GetId(const ShopCfg& row) { return row.GpId(); }
  std::string GetShopItemId();
  std::string GetSubItemId(bool isAll) const;

  // Starts the 48 h window on first use; true with the seconds left while the pack is on offer.
  bool CheckStartPack(int& seconds);
  bool HasPassTime() const;

  // The grant of a product by kind; withBills false when the cash service's answer has set the cash.
  void AddGoodReward(const ShopCfg& row, bool withBills = true);
  void AddDailyReward(const ShopCfg& row, bool withBills = true);

  // Forgets the prices (tests).
  void Reset() { priceMap.clear(); }

 private:
  struct Price {
    double amount = 0;
    std::string text;  // the store's formatted price
  };
  // Store prices by product id; empty when the lookup failed (configured prices then).
  static std::map<std::string, Price> GetPriceMap(const std::vector<const ShopCfg*>& rows);
  std::map<std::string, Price> priceMap;
};

class SubscribeModel {
 public:
  // The weekly subscription row (the one with the free trial); null when the table has none.
  static const ShopCfg* GetFreeToSub();
};

class ShopControl {
 public:
  // Sound played when a purchase answer reports success.
  static constexpr int kBuySound = 28;

  static ShopControl& Instance();
  // Cash goes through this control (tests give one on their own client).
  void SetCash(Game::LuckyControl* cash) { m_cash = cash; }

  // Buys the row through the store. done(true) once granted; false when not paid or not granted now (a
  // paid purchase whose cash credit failed stays in the journal and is granted at the next start).
  void Buy(const ShopCfg& row, std::function<void(bool granted)> done);
  // Start-up: listens for purchases the shell still reports, then grants every purchase of the journal.
  // done(true) when every one of them was granted.
  void RestorePurchases(std::function<void(bool)> done = {});
  // Grants what the journal still holds (the start-up replay, or a later retry).
  void GrantPending(std::function<void(bool)> done = {});
  int PendingCount() const;
  // Purchases granted since the process started (the quit summary).
  int GrantedThisRun() const { return m_granted; }
  // Told the product of every purchase once it is granted.
  void SetGrantListener(std::function<void(const std::string& product)> listener) {
    m_grantListener = std::move(listener);
  }

  // The VIP daily claim: false (nothing sent) when not VIP, already claimed or a claim is in flight.
  bool ClaimVipDaily(std::function<void(bool)> done);
  // The subscription's daily reward: false (nothing sent) when not subscribed, already claimed today or a
  // claim is in flight.
  bool FetchSubReward(std::function<void(bool)> done);

  // A free reward for a rewarded video: key 0 the global `video_coin` coins, key 1 the global `video_bill`
  // cash (credited by the cash service first). done(granted); a failed video or credit grants nothing.
  void FreeReward(int key, const std::string& entrance, std::function<void(bool)> done);

  // Stops listening to the bridge (tests, a new bridge).
  void Detach();

 private:
  struct Entry {
    std::string token;           // ours, one per paid purchase
    std::string product;         // store product id
    long long play = 0;          // the cash service's play holding its cash, once made
    bool acked = false;          // the shell has been told it was delivered
    bool granted = false;        // granted while unacknowledged: kept until the shell's replay of it comes
    long long coinsBefore = -1;  // the coin balance just before its grant moved it; -1 before that
  };
  std::vector<Entry> LoadJournal() const;
  void SaveJournal(const std::vector<Entry>& entries) const;
  // A paid purchase the shell reports; one it reports again (acknowledgement lost) matches its entry.
  // Null when the replay was of a purchase already granted.
  std::optional<Entry> Journal(const std::string& product, bool replayed);
  // The shell has been told; a granted entry then goes.
  void MarkAcked(const std::string& token);
  void SetPlay(const std::string& token, long long play);
  void SetCoinsBefore(const std::string& token, long long coins);
  void Remove(const std::string& token);
  // Grants one journal entry; done(granted).
  void Grant(const Entry& entry, bool indicate, std::function<void(bool)> done);
  void Claim(const Entry& entry, const ShopCfg& row, std::function<void(bool)> done);
  void Finish(const Entry& entry, const ShopCfg& row, bool billsSet);
  void Granted(const std::string& product);
  // A daily claim: the cash first, then apply().
  bool DailyClaim(int bills, bool& inFlight, std::function<void()> apply, std::function<void(bool)> done);
  Game::LuckyControl& Cash();

  Game::LuckyControl* m_cash = nullptr;
  int m_resetListener = 0;
  void* m_listenerBridge = nullptr;
  std::map<std::string, bool> m_granting;  // tokens with a grant in flight
  bool m_vipClaiming = false, m_subClaiming = false;
  int m_granted = 0;
  std::function<void(const std::string&)> m_grantListener;
};

}  // namespace Store
