// Spending cash: the exchange dialog's table props, doubling a prize box and the more-coins pack. Every
// spend is a consume order on the cash service; the service's answer sets the local cash balance, which is
// never lowered here a second time. An order whose answer was lost is sent again under the same order id,
// so the service charges it once.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "network/lottery/LuckyHttpClient.h"

namespace Game {
class LuckyControl;
}

namespace Store {

class CashSpend {
 public:
  static CashSpend& Instance();
  void SetCash(Game::LuckyControl* cash) { m_cash = cash; }

  // Where a bought prop drops: the playfield manager's SpawnSingle unless replaced (tests).
  using DropHook = std::function<void(int goodsId)>;
  void SetDropHook(DropHook hook) { m_drop = std::move(hook); }
  // The more-coins dialog for cash (entrance, tab), opened when cash is short; logged when unset.
  using MoreCoinHook = std::function<void(const std::string& entrance, const std::string& tab)>;
  void SetMoreCoinHook(MoreCoinHook hook) { m_moreCoin = std::move(hook); }

  enum class Outcome { Bought, Refused, NeedCash, NoOffer };
  // Buys exchange slot `key` (rows 1–5): with too little cash toasts "need_dollars" and opens the
  // more-coins dialog for cash; otherwise sends the order and on success drops the prop. done gets the
  // outcome once (at once for NeedCash and NoOffer).
  void BuyExchange(int key, std::function<void(Outcome)> done);

  // Spends `price` cash for a purpose named by goodsId (box doubling, the coin pack). False (nothing sent,
  // "need_dollars" shown) when the balance is short; otherwise done(accepted).
  bool Spend(int price, const std::string& goodsId, int goodsType, std::function<void(bool)> done);

  // The prize box doubled for cash: the box dialog's buy button.
  static constexpr int kBoxDoubleCash = 4;
  bool DoubleBox(std::function<void(bool)> done) {
    return Spend(kBoxDoubleCash, "boxdouble", 8, std::move(done));
  }
  // The more-coins dialog's pack: BuyCoinCash cash for BuyCoinNum coins.
  bool BuyCoinPack(std::function<void(bool)> done);

 private:
  Game::LuckyControl& Cash();
  Game::LuckyControl* m_cash = nullptr;
  DropHook m_drop;
  MoreCoinHook m_moreCoin;
  // Orders sent whose answer never came, by purpose: the next try repeats the same order.
  std::map<std::string, std::string> m_unanswered;
};

}  // namespace Store
