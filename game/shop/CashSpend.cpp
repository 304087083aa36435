/*
 * Turns a cash price into a consume order and hands out what was paid for once the service
 * accepts. BuyExchange and BuyCoinPack both go through Spend, which compares the price with the
 * local balance, picks the order id and passes the answer to a callback; each caller then adds its
 * own reward there. The order ids in m_unanswered live in memory and are keyed by goods id, so a
 * repeated order is recognised only within one run.
 */
#include "game/shop/CashSpend.h"

#include "common/gamecore/config/ConfigMgr.h"
#include "engine/core/Log.h"
#include "engine/crypto/Crypto.h"
#include "game/cash/LuckyControl.h"
#include "game/data/GameCfg.h"
#include "game/platform/PelloraUtils.h"
#include "game/playfield/GameManager.h"
#include "game/rules/GameModel.h"
#include "game/rules/GameServices.h"

namespace Store {

using Game::GameModel;
namespace Lottery = Network::Lottery;

namespace {

constexpr int kCashCurrency = 1002;

// Analytics names of the props by reward goods id.
std::string PropName(int rewardId) {
  static const std::map<int, std::string> Upload103{{4001, "coinwall"},
                                                    {3001, "bigcoin"},
                                                    {5001, "coinshower"},
                                                    {1003, "coinattack"},
                                                    {19001, "jackpotcoin"}};
  auto it = Upload103.find(rewardId);
  return it == Upload103.end() ? std::string() : it->second;
}

// A goods id that is missing from the table gives an empty name and is not reported, so a new prop
// needs an entry there to be counted.
void Report(int rewardId, const char* tab) {
  const std::string name = PropName(rewardId);
  if (!name.empty()) Pellora::Utils::Upload("tollex_boost_click", name, tab);
}

}  // namespace

CashSpend& CashSpend::Instance() {
  static CashSpend spend;
  return spend;
}

Game::LuckyControl& CashSpend::Cash() {
  return m_cash ? *m_cash : Game::LuckyControl::Instance();
}

bool CashSpend::Spend(int price, const std::string& goodsId, int goodsType, std::function<void(bool)> done) {
  if (GameModel::Instance().BillCount() < price) {
    Game::GameServices::Get().ShowToast("need_dollars");
    return false;
  }
  // operator[] inserts an empty id for a purpose with no open order, and that is then filled with
  // a GUID stripped of its hyphens. A non-empty id means an earlier order is still unsettled, and
  // it is reused as it stands.
  std::string& orderId = m_unanswered[goodsId];
  if (orderId.empty()) {
    orderId = engine::crypto::NewGuid();
    std::erase(orderId, '-');
  }
  Lottery::GoodsInfo info;
  info.goodsId = goodsId;
  info.goodsType = goodsType;
  Cash().Client().ConsumeToGot(
      price, kCashCurrency, info,
      [this, goodsId, done](int code, const Lottery::ConsumeOrderResponse* result) {
        // Only a lost answer keeps the order id; any answer of the service settles the order.
        if (code != Lottery::netError) m_unanswered.erase(goodsId);
        if (code == Lottery::kSuccess && result) {
          Cash().SyncUserAsset(result->asset, false);
          return done(true);
        }
        done(false);
      },
      orderId);
  return true;
}

void CashSpend::BuyExchange(int key, std::function<void(Outcome)> done) {
  const auto* row = Common::GameCore::ConfigMgr::Instance().GetConfig<Pellora::Data::ExchangeCfg>(key);
  if (!row) return done(Outcome::NoOffer);
  const int rewardId = row->RewardId();
  // Checked here as well as in Spend, because Spend returns false on a short balance without
  // calling done, and this path must also report the click and open the dialog.
  if (GameModel::Instance().BillCount() < row->Price()) {
    Game::GameServices::Get().ShowToast("need_dollars");
    Report(rewardId, "failed");
    if (m_moreCoin)
      m_moreCoin("boostmoredollars", "boost");
    else
      engine::LogWarning("exchange: no more-coins dialog to open");
    return done(Outcome::NeedCash);
  }
  Spend(row->Price(), row->GoodsId(), row->GoodsType(), [this, rewardId, done](bool ok) {
    if (ok) {
      if (m_drop) {
        m_drop(rewardId);
      } else if (auto* table = Game::GameManager::Instance()) {
        table->SpawnSingle(rewardId);
      } else {
        engine::LogError("exchange: no table to drop the prop on");
      }
    } else {
      Game::GameServices::Get().ShowToast("redeem_failed");
    }
    Report(rewardId, ok ? "success" : "failed");
    done(ok ? Outcome::Bought : Outcome::Refused);
  });
}

bool CashSpend::BuyCoinPack(std::function<void(bool)> done) {
  // The amount is fixed when the order is sent, but the coin balance is read again when the answer
  // comes. With get at 500 and coins falling from 100 to 80 during the wait, the result is 580.
  const int get = GameModel::Instance().BuyCoinNum;
  return Spend(GameModel::Instance().BuyCoinCash, "morecoins", 1, [get, done](bool ok) {
    if (ok) {
      GameModel& model = GameModel::Instance();
      model.SetCoinCount(model.CoinCount() + get);
    }
    done(ok);
  });
}

}  // namespace Store
