/*
 * Prices the shop's rows, hands out their rewards and carries each paid purchase through to its
 * grant. ShopModel merges store prices with the configured ones and changes the balances;
 * ShopControl keeps a purchase journal in the player prefs so that a grant can resume after a
 * restart. A purchase is journaled, credited and claimed on the cash service if it holds bills,
 * applied locally, then closed once both granted and acknowledged. The order of the journal writes
 * decides what a restart repeats, so they must not be moved. Daily rewards and video rewards use
 * the same cash service but not the journal.
 */
#include "game/shop/ShopModel.h"
#include "engine/core/JsonRead.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>

#include "common/gamecore/config/ConfigMgr.h"
#include "common/gamecore/time/TimeMgr.h"
#include "engine/core/Log.h"
#include "engine/crypto/Crypto.h"
#include "game/cash/LuckyControl.h"
#include "game/platform/Bridge.h"
#include "game/rules/GameControl.h"
#include "game/rules/GameModel.h"
#include "game/rules/GameServices.h"
#include "game/store/PlayerPrefsMgr.h"

namespace Store {

using Game::GameModel;
using Game::PlayerPrefsMgr;
using nlohmann::json;
namespace Lottery = Network::Lottery;

namespace {

bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

std::string Join(const std::vector<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) out += (out.empty() ? "" : "#") + id;
  return out;
}

// Empty pieces are skipped, so "a##b#" gives "a" and "b", and an empty text gives an empty list.
// When no further '#' is found, the end is clamped to the text's size and the loop finishes after
// that piece.
std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('#', start), text.size());
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string Dollars(double amount) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "$%.2f", amount);
  return buf;
}

const ShopCfg* RowById(const std::string& productId) {
  for (const ShopCfg* row : ShopModel::AllRows())
    if (row->GpId() == productId) return row;
  return nullptr;
}

}  // namespace

ShopModel& ShopModel::Instance() {
  static ShopModel model;
  return model;
}

std::vector<const ShopCfg*> ShopModel::AllRows() {
  return Common::GameCore::ConfigMgr::Instance().GetAllConfig<ShopCfg>();
}

// Subscriptions are asked for through a separate bridge call, so the rows are sorted into two
// lists first. The result is all or nothing: one bad answer empties the map, and the getters then
// fall back to the configured prices instead of mixing both sources.
std::map<std::string, ShopModel::Price> ShopModel::GetPriceMap(const std::vector<const ShopCfg*>& rows) {
  std::vector<std::string> once, subs;
  for (const ShopCfg* row : rows)
    (row->ItemType() == static_cast<int>(ShopItemType::SubScribe) ? subs : once).push_back(row->GpId());
  std::map<std::string, Price> out;
  try {
    std::vector<std::string> answers{Pellora::EngineToPlatform::GetPriceByProductId(Join(once))};
    if (!subs.empty()) answers.push_back(Pellora::EngineToPlatform::GetSubscribePriceByProductId(Join(subs)));
    for (const std::string& answer : answers) {
      const json products = json::parse(answer);
      if (!products.is_array()) throw std::runtime_error("not a list");
      for (const json& p : products) {
        const std::string id = p.at("productId").get<std::string>();
        // The store counts in millionths: 4990000 becomes 4.99. A missing price text is tolerated
        // and stored empty, which makes GetPriceText use the configured price.
        Price price{p.at("price_amount_micros").get<double>() / 1000000.0,
                    p.contains("price") && p["price"].is_string() ? p["price"].get<std::string>() : ""};
        // A negative or non-finite amount, or a product listed twice, throws to the catch below
        // and so discards the other prices too.
        if (!std::isfinite(price.amount) || price.amount < 0) throw std::runtime_error("bad price of " + id);
        if (!out.emplace(id, std::move(price)).second) throw std::runtime_error("product twice: " + id);
      }
    }
  } catch (const std::exception& e) {
    engine::LogWarning(std::string("shop: store prices unusable, configured prices shown: ") + e.what());
    out.clear();
  }
  return out;
}

void ShopModel::LoadPrice(const std::vector<const ShopCfg*>& rows) {
  priceMap = GetPriceMap(rows);
}

double ShopModel::GetPrice(const ShopCfg& row) const {
  auto it = priceMap.find(row.GpId());
  return it != priceMap.end() ? it->second.amount : row.Price();
}

std::string ShopModel::GetPriceText(const ShopCfg& row) const {
  auto it = priceMap.find(row.GpId());
  if (it != priceMap.end() && !it->second.text.empty()) return it->second.text;
  return Dollars(row.Price());
}

std::string ShopModel::GetFormerPriceText(const ShopCfg& row) const {
  auto it = priceMap.find(row.GpId());
  if (it == priceMap.end() || it->second.text.empty()) return Dollars(row.Price() + row.HighPriceAdd());
  // The store's text with its number replaced, so the currency sign and its place stay the store's.
  const std::string& text = it->second.text;
  // The number is the run of digits, points and commas from the first digit on. For "$4.99" and an
  // addition of 5, two decimals are kept and the result is "$9.99".
  const std::size_t start = text.find_first_of("0123456789");
  if (start == std::string::npos) return text;
  std::size_t end = start;
  while (end < text.size() &&
         (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.' || text[end] == ','))
    ++end;
  const std::string number = text.substr(start, end - start);
  const std::size_t point = number.find_first_of(".,");
  const int decimals = point == std::string::npos ? 0 : static_cast<int>(number.size() - point - 1);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, it->second.amount + row.HighPriceAdd());
  std::string value = buf;
  // snprintf wrote a point here, so a store text with a decimal comma gets its comma back: "4,99
  // €" plus 5 is printed as "9.99" and returned as "9,99 €".
  if (point != std::string::npos && number[point] == ',') value[value.find('.')] = ',';
  return text.substr(0, start) + value + text.substr(end);
}

std::string ShopModel::GetShopItemId() {
  std::vector<std::string> ids;
  int seconds = 0;
  // Asking about the starter pack also starts its clock if the player has not been in the shop
  // before, so building this list is not a pure read.
  const bool startPackOn = CheckStartPack(seconds);
  for (const ShopCfg* row : AllRows()) {
    if (row->ItemType() == static_cast<int>(ShopItemType::SubScribe)) {
      if (Contains(row->Name(), "subscribeweek")) ids.push_back(row->GpId());
    } else if (row->ItemType() != static_cast<int>(ShopItemType::Intro) || startPackOn) {
      ids.push_back(row->GpId());
    }
  }
  return Join(ids);
}

std::string ShopModel::GetSubItemId(bool isAll) const {
  std::vector<std::string> ids;
  for (const ShopCfg* row : AllRows())
    if (row->ItemType() == static_cast<int>(ShopItemType::SubScribe) &&
        (isAll || !Contains(row->Name(), "subscribeyear")))
      ids.push_back(row->GpId());
  return Join(ids);
}

// A stored time of -1 means the clock has not started, and the first call starts it. The offer
// then runs for enter_flag hours or until the pack is bought. On false, seconds is 0.
bool ShopModel::CheckStartPack(int& seconds) {
  seconds = 0;
  if (PlayerPrefsMgr::Instance().HasBuyStartPack()) return false;
  const auto now = Common::GameCore::TimeMgr::Instance().NowTime();
  auto first = PlayerPrefsMgr::Instance().FirstEnterShopTime();
  if (first == -1) {
    first = now;
    PlayerPrefsMgr::Instance().SetFirstEnterShopTime(first);
  }
  // Widened to 64 bits before multiplying, since times are in milliseconds: 597 hours are already
  // 2149200000, more than a 32-bit int holds.
  const auto end = first + std::int64_t{enter_flag} * 3600 * 1000;
  if (now >= end) return false;
  // Rounded up, so a running offer never shows 0 seconds: 1 ms left gives 1, and 1001 ms give 2.
  seconds = static_cast<int>((end - now + 999) / 1000);
  return true;
}

// Unlike CheckStartPack this never starts the clock, and it looks only at the time, not at whether
// the pack was bought.
bool ShopModel::HasPassTime() const {
  const auto first = PlayerPrefsMgr::Instance().FirstEnterShopTime();
  if (first == -1) return false;
  return Common::GameCore::TimeMgr::Instance().NowTime() >= first + std::int64_t{enter_flag} * 3600 * 1000;
}

// withBills is false when the cash balance was already set from the service's answer; adding the
// row's bills then would count them twice. Subscription rows give nothing here, as their reward is
// fetched daily through FetchSubReward.
void ShopModel::AddGoodReward(const ShopCfg& row, bool withBills) {
  GameModel& model = GameModel::Instance();
  switch (static_cast<ShopItemType>(row.ItemType())) {
    case ShopItemType::Intro:
      model.SetCoinCount(model.CoinCount() + row.NickelsNum());
      if (withBills) model.SetBillCount(model.BillCount() + row.BillCount());
      PlayerPrefsMgr::Instance().SetHasBuyStartPack(true);
      break;
    case ShopItemType::Nickels:
      model.SetCoinCount(model.CoinCount() + row.NickelsNum());
      break;
    case ShopItemType::Bill:
      if (withBills) model.SetBillCount(model.BillCount() + row.BillCount());
      break;
    case ShopItemType::BigReward:
      AddDailyReward(row, withBills);
      model.SetVip(true);
      break;
    case ShopItemType::SubScribe:
      break;
  }
}

void ShopModel::AddDailyReward(const ShopCfg& row, bool withBills) {
  if (row.ItemType() != static_cast<int>(ShopItemType::BigReward)) return;
  GameModel& model = GameModel::Instance();
  model.SetCoinCount(model.CoinCount() + row.NickelsNum());
  if (withBills) model.SetBillCount(model.BillCount() + row.BillCount());
  // Marks today's reward as taken. Since a BigReward purchase also comes through here,
  // ClaimVipDaily refuses a second reward while the flag is set.
  model.SetShopDailyRewarded(true);
}

const ShopCfg* SubscribeModel::GetFreeToSub() {
  for (const ShopCfg* row : ShopModel::AllRows())
    if (Contains(row->Name(), "subscribeweek")) return row;
  return nullptr;
}

// ---- purchases ----

ShopControl& ShopControl::Instance() {
  static ShopControl control;
  return control;
}

Game::LuckyControl& ShopControl::Cash() {
  return m_cash ? *m_cash : Game::LuckyControl::Instance();
}

std::vector<ShopControl::Entry> ShopControl::LoadJournal() const {
  std::vector<Entry> out;
  const std::string text = PlayerPrefsMgr::Instance().ShopPendingPurchases();
  if (text.empty()) return out;
  const json list = json::parse(text, nullptr, false);
  if (!list.is_array()) {
    // Kept as it is: a later purchase must not overwrite what may be a paid, ungranted one.
    engine::LogError("shop: purchase journal unreadable: " + text);
    return out;
  }
  for (const json& e : list) {
    if (!e.is_object() || !e.contains("token") || !e["token"].is_string() || !e.contains("product") ||
        !e["product"].is_string()) {
      engine::LogError("shop: purchase journal entry dropped: " + e.dump());
      continue;
    }
    // Optional fields get neutral defaults: play 0 means no play is known on the cash service yet,
    // and coins_before -1 means the local grant has not begun.
    out.push_back({e["token"], e["product"], engine::JsonValue(e, "play", 0LL),
                   engine::JsonValue(e, "acked", false), engine::JsonValue(e, "granted", false),
                   engine::JsonValue(e, "coins_before", -1LL)});
  }
  return out;
}

void ShopControl::SaveJournal(const std::vector<Entry>& entries) const {
  json list = json::array();
  for (const Entry& e : entries)
    list.push_back({{"token", e.token},
                    {"product", e.product},
                    {"play", e.play},
                    {"acked", e.acked},
                    {"granted", e.granted},
                    {"coins_before", e.coinsBefore}});
  PlayerPrefsMgr::Instance().SetShopPendingPurchases(list.dump());
}

// A new purchase gets a fresh token and an unacknowledged entry. A replay first looks for an
// unacknowledged entry of the same product: one already granted is erased and gives nullopt, and
// one not granted is marked acknowledged and returned. A replay with no match is added as a new
// entry, already acknowledged. nullopt can come only from a replay, which is why Buy may
// dereference the result directly.
std::optional<ShopControl::Entry> ShopControl::Journal(const std::string& product, bool replayed) {
  auto entries = LoadJournal();
  if (replayed)
    for (auto it = entries.begin(); it != entries.end(); ++it)
      if (!it->acked && it->product == product) {
        // The bridge acknowledges the replay right after its listeners.
        Entry e = *it;
        e.acked = true;
        if (e.granted)
          entries.erase(it);
        else
          *it = e;
        SaveJournal(entries);
        if (e.granted) return std::nullopt;
        return e;
      }
  Entry entry{engine::crypto::NewGuid(), product, 0, replayed, false};
  entries.push_back(entry);
  SaveJournal(entries);
  return entry;
}

// The counterpart of Remove: an entry leaves the journal when it is both granted and acknowledged,
// whichever comes second. After a normal purchase Remove has set granted, so this call erases it.
void ShopControl::MarkAcked(const std::string& token) {
  auto entries = LoadJournal();
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (it->token != token) continue;
    if (it->granted)
      entries.erase(it);
    else
      it->acked = true;
    break;
  }
  SaveJournal(entries);
}

// Storing the play id lets a restart go straight to Claim instead of asking for a second credit.
void ShopControl::SetPlay(const std::string& token, long long play) {
  auto entries = LoadJournal();
  for (Entry& e : entries)
    if (e.token == token) e.play = play;
  SaveJournal(entries);
}

void ShopControl::SetCoinsBefore(const std::string& token, long long coins) {
  auto entries = LoadJournal();
  for (Entry& e : entries)
    if (e.token == token) e.coinsBefore = coins;
  SaveJournal(entries);
}

void ShopControl::Remove(const std::string& token) {
  auto entries = LoadJournal();
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (it->token != token) continue;
    // Unacknowledged, the shell will report it again: that replay must find it granted.
    if (it->acked)
      entries.erase(it);
    else
      it->granted = true;
    break;
  }
  SaveJournal(entries);
}

// Entries that are granted but still wait for their acknowledgement are not counted.
int ShopControl::PendingCount() const {
  const auto entries = LoadJournal();
  return static_cast<int>(
      std::count_if(entries.begin(), entries.end(), [](const Entry& e) { return !e.granted; }));
}

void ShopControl::Buy(const ShopCfg& row, std::function<void(bool)> done) {
  const std::string product = row.GpId();
  auto answer = [this, product, done](const std::string& payload) {
    // A payload that is not a number counts as 0 and so as a failed payment, before anything is
    // journaled.
    if (Pellora::ParseBridgeInt(payload).value_or(0) <= 0) {
      Game::GameServices::Get().ShowToast("purchase_failed");
      if (done) done(false);
      return;
    }
    // Journaled at once; acknowledged only once granted, so until then the shell replays it at every start
    // and the journal tells whether that replay was already granted.
    const Entry entry = *Journal(product, false);
    Game::GameServices::Get().PlaySound(kBuySound);
    Grant(entry, true, [this, product, token = entry.token, done](bool ok) {
      if (ok) {
        // The acknowledgement must come before the entry is erased. The other way round, a stop
        // between the two would leave a replay with no entry to match, and it would be granted
        // again.
        Pellora::EngineToPlatform::AcknowledgePurchase(product);
        MarkAcked(token);
      }
      if (done) done(ok);
    });
  };
  // When Pay returns false, the failure is passed on here.
  if (!Pellora::EngineToPlatform::Pay(product, answer) && done) done(false);
}

void ShopControl::RestorePurchases(std::function<void(bool)> done) {
  Pellora::PlatformToEngine* bridge = Pellora::PlatformToEngine::Instance();
  // The listener is added once for each bridge object, so repeated calls do not make one replay
  // run through several listeners.
  if (bridge && m_listenerBridge != bridge) {
    m_resetListener = bridge->AddPlayResetListener([this](const std::string& ids) {
      // Journaled before the bridge acknowledges them; granted right after.
      for (const std::string& id : Split(ids)) Journal(id, true);
      GrantPending();
    });
    m_listenerBridge = bridge;
  }
  // Runs even when nothing is replayed, so entries left by an earlier run get another try.
  GrantPending(std::move(done));
}

// The listener id is handed back only to the bridge that issued it. Clearing the in-flight marks
// lets a later GrantPending or daily claim start again.
void ShopControl::Detach() {
  if (auto* bridge = Pellora::PlatformToEngine::Instance(); bridge && bridge == m_listenerBridge)
    bridge->RemovePlayResetListener(m_resetListener);
  m_listenerBridge = nullptr;
  m_granting.clear();
  m_vipClaiming = m_subClaiming = false;
}

void ShopControl::GrantPending(std::function<void(bool)> done) {
  auto entries = LoadJournal();
  // Entries in m_granting have a cash request under way; starting them again here could credit the
  // same purchase twice.
  std::erase_if(entries, [&](const Entry& e) { return e.granted || m_granting.count(e.token) != 0; });
  // One stopped inside its grant is judged by the coin balance, before any other grant moves it.
  std::stable_partition(entries.begin(), entries.end(), [](const Entry& e) { return e.coinsBefore >= 0; });
  if (entries.empty()) {
    if (done) done(true);
    return;
  }
  struct Join {
    int left;
    bool all = true;
    std::function<void(bool)> done;
  };
  // The counter holds the full number before the first Grant starts. Some grants answer at once,
  // and a counter raised along the way could reach zero early and call done before the rest. With
  // three entries and one failure, done gets a single false after the third answer.
  auto join = std::make_shared<Join>(Join{static_cast<int>(entries.size()), true, std::move(done)});
  for (const Entry& e : entries)
    Grant(e, false, [join](bool ok) {
      join->all = join->all && ok;
      if (--join->left == 0 && join->done) join->done(join->all);
    });
}

// Subscriptions and rows without bills finish at once. Rows with bills need two service steps,
// CustomAdd for a play id and then Claim, and an entry that already has a play id skips the first.
// On failure the entry stays in the journal for a later GrantPending.
void ShopControl::Grant(const Entry& entry, bool indicate, std::function<void(bool)> done) {
  const ShopCfg* row = RowById(entry.product);
  if (!row) {
    engine::LogError("shop: paid product " + entry.product + " is not in the shop table; kept for later");
    return done(false);
  }
  // Suppose the balance before was 100 and the row gives 50 coins. Finding 150 shows that the
  // coins had moved, so only the entry is closed; finding 100 lets the grant run again.
  if (entry.coinsBefore >= 0 && GameModel::Instance().CoinCount() != entry.coinsBefore) {
    // An earlier run stopped inside the grant after the coins had moved: it was granted.
    Remove(entry.token);
    return done(true);
  }
  if (entry.coinsBefore >= 0 && GameModel::Instance().CoinCount() != entry.coinsBefore) {
    // An earlier run stopped inside the grant after the coins had moved: it was granted.
    Remove(entry.token);
    return done(true);
  }
  // A subscription moves no coins, so no balance is recorded. Setting the same state again after a
  // restart changes nothing.
  if (row->ItemType() == static_cast<int>(ShopItemType::SubScribe)) {
    GameModel::Instance().SetSubscribeState(Game::SubscribeState::Subscribed);
    Remove(entry.token);
    Granted(entry.product);
    return done(true);
  }
  if (row->BillCount() <= 0) {
    Finish(entry, *row, false);
    return done(true);
  }
  // Only this path waits for the service, so only it needs the mark. It is the token's presence
  // that GrantPending tests, and finish removes it on success and failure alike.
  m_granting[entry.token] = true;
  auto finish = [this, token = entry.token, done](bool ok) {
    m_granting.erase(token);
    done(ok);
  };
  if (entry.play > 0) return Claim(entry, *row, finish);
  auto& cash = Cash();
  const int activity = cash.Client().bOfficialServer ? Game::LuckyControl::kCashActivity
                                                     : Game::LuckyControl::kCashActivityTest;
  cash.Client().CustomAdd(
      activity, row->BillCount(),
      [this, entry, row, finish](int code, const Lottery::CustomAddActivityResult* result) {
        if (code != Lottery::kPlayMade || !result) {
          engine::LogWarning("shop: cash credit of " + entry.product + " failed; granted at a later start");
          return finish(false);
        }
        // The captured entry is const inside the lambda, so the play id goes into a copy. It is
        // written to the journal before the claim, because a stop after that must repeat the claim
        // and not the credit.
        Entry made = entry;
        made.play = result->play_id;
        SetPlay(made.token, made.play);
        Claim(made, *row, finish);
      },
      indicate);
}

// row is held by reference until the answer arrives, so the config table must keep its rows in
// place during the request.
void ShopControl::Claim(const Entry& entry, const ShopCfg& row, std::function<void(bool)> done) {
  Cash().Client().LotteryClaim(
      entry.play, [this, entry, &row, done](int code, const Lottery::UserAssetResponse* assets) {
        // Claimed now or by an earlier run: either way the service holds the cash once.
        if ((code != Lottery::kSuccess && code != Lottery::kAlreadyClaimed) || !assets) {
          engine::LogWarning("shop: cash claim of " + entry.product + " failed; granted at a later start");
          return done(false);
        }
        // The service's balance already includes this purchase's bills, so Finish is told billsSet
        // and adds only the rest of the reward.
        Cash().SyncUserAsset(assets->asset, false);
        Finish(entry, row, true);
        done(true);
      });
}

// Applies the local part and closes the entry. A player who is already VIP and buys BigReward
// again gets just the daily reward. Listeners are told last, when the balances and the journal
// already agree.
void ShopControl::Finish(const Entry& entry, const ShopCfg& row, bool billsSet) {
  GameModel& model = GameModel::Instance();
  const bool vipAgain = row.ItemType() == static_cast<int>(ShopItemType::BigReward) && model.Vip();
  // The balance before is kept first, so a stop between the coins moving and the entry going is told
  // apart at the next start (coins moved: granted) and the grant is neither lost nor doubled.
  SetCoinsBefore(entry.token, model.CoinCount());
  if (vipAgain)
    ShopModel::Instance().AddDailyReward(row, !billsSet);
  else
    ShopModel::Instance().AddGoodReward(row, !billsSet);
  Remove(entry.token);
  Granted(entry.product);
  model.NotifyCoinCount();
  model.NotifyBillCount();
}

void ShopControl::Granted(const std::string& product) {
  ++m_granted;
  if (m_grantListener) m_grantListener(product);
}

// inFlight refers to a member flag that the callback resets later, so it must outlive the request.
// False means a claim is already running and done will not be called.
bool ShopControl::DailyClaim(int bills, bool& inFlight, std::function<void()> apply,
                             std::function<void(bool)> done) {
  if (inFlight) return false;
  inFlight = true;
  // The flag is lowered first and the reward applied before done, so done sees the new balances
  // and may start another claim.
  auto finish = [&inFlight, apply = std::move(apply), done = std::move(done)](bool ok) {
    inFlight = false;
    if (ok) apply();
    if (done) done(ok);
  };
  // With no bills there is nothing to ask the service, and the reward is applied before this
  // function returns.
  if (bills <= 0) {
    finish(true);
    return true;
  }
  Cash().CustomAdd(bills, finish, true);
  return true;
}

bool ShopControl::ClaimVipDaily(std::function<void(bool)> done) {
  GameModel& model = GameModel::Instance();
  const ShopCfg* row = nullptr;
  for (const ShopCfg* r : ShopModel::AllRows())
    if (r->ItemType() == static_cast<int>(ShopItemType::BigReward)) {
      row = r;
      break;
    }
  // Returning false here starts nothing and leaves done uncalled.
  if (!row || !model.Vip() || model.ShopDailyRewarded()) return false;
  return DailyClaim(
      row->BillCount(), m_vipClaiming,
      [row] {
        // Tested again because a BigReward purchase finished during the request may have given
        // today's reward and set the flag.
        if (GameModel::Instance().ShopDailyRewarded()) return;
        ShopModel::Instance().AddDailyReward(*row);
        GameModel::Instance().NotifyCoinCount();
        GameModel::Instance().NotifyBillCount();
      },
      std::move(done));
}

// The weekly row sets the daily reward for every subscriber, whichever subscription was bought. As
// with the VIP reward, false means nothing was started.
bool ShopControl::FetchSubReward(std::function<void(bool)> done) {
  GameModel& model = GameModel::Instance();
  const ShopCfg* row = SubscribeModel::GetFreeToSub();
  if (!row || model.GetSubscribeState() != Game::SubscribeState::Subscribed || model.SubscribeDailyRewarded())
    return false;
  return DailyClaim(
      row->BillCount(), m_subClaiming,
      [row] {
        GameModel& m = GameModel::Instance();
        // Repeats the check made before the request, so coins and bills are added only if the
        // day's reward is still open.
        if (m.SubscribeDailyRewarded()) return;
        m.SetCoinCount(m.CoinCount() + row->NickelsNum());
        m.SetBillCount(m.BillCount() + row->BillCount());
        m.SetSubscribeDailyRewarded(true);
        m.NotifyCoinCount();
        m.NotifyBillCount();
      },
      std::move(done));
}

// Key 0 pays coins locally as soon as the video was watched; key 1 pays bills, which the cash
// service must accept first. Any other key, or a missing config row, answers false without showing
// a video.
void ShopControl::FreeReward(int key, const std::string& entrance, std::function<void(bool)> done) {
  const auto* global = Common::GameCore::ConfigMgr::Instance().GetConfig<Pellora::Data::GlobalCfg>(1);
  if (!global || (key != 0 && key != 1)) return done(false);
  const int coins = global->VideoCoin(), bills = global->VideoBill();
  Game::GameControl::Instance().WatchVideo(
      [this, key, coins, bills, done](bool watched) {
        if (!watched) return done(false);
        GameModel& model = GameModel::Instance();
        if (key == 0) {
          model.SetCoinCount(model.CoinCount() + coins);
          return done(true);
        }
        Cash().CustomAdd(
            bills,
            [bills, done](bool ok) {
              // The local bills rise only after the service has accepted the credit, so a failed
              // request leaves the balance as it was.
              if (ok) GameModel::Instance().SetBillCount(GameModel::Instance().BillCount() + bills);
              done(ok);
            },
            true);
      },
      entrance);
}

}  // namespace Store
