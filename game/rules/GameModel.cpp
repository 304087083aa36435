/*
 * Keeps the player's account on top of the save store: the save-backed getters read it on each
 * call, and most setters write it, then send a data update and sometimes refresh a menu badge.
 * Coin changes go through SetCoinCount, which books them under the reason held in m_coinReason.
 * The lottery methods pick rows by group and adjust them with the player's level, subscription and
 * collection bonuses. Tables must be loaded and services installed first.
 */
#include "game/rules/GameModel.h"

#include <algorithm>
#include <cmath>

#include "common/gamecore/time/TimeMgr.h"
#include "common/tablerandom/RandomMgr.h"
#include "engine/core/Log.h"
#include "game/rules/GameServices.h"
#include "game/rules/GoodsManager.h"
#include "game/store/PlayerPrefsMgr.h"

namespace Game {

using Common::TableRandom::GameRandom;

namespace {
PlayerPrefsMgr& P() {
  return PlayerPrefsMgr::Instance();
}
const Pellora::Data::GlobalCfg& G() {
  return GameData::Instance().Global();
}
GameServices& S() {
  return GameServices::Get();
}

constexpr int kMenuTasks = 100000;
constexpr int kMenuWheel = 100001;
constexpr int kMenuCollect = 100002;
constexpr int kMenuSlot = 100004;
constexpr int kMenuScratch = 100005;

struct Prop {
  int id;
  const char* key;
  const char* analytics;
};
constexpr Prop kProps[] = {
    {6001, "prop_big_coin", "bigcoin"},       {4001, "prop_wall_coin", "wallcoin"},
    {5001, "prop_coin_shower", "coinshower"}, {7003, "prop_xp_coin", "15xp"},
    {1002, "prop_coin_bonus", "coinbonus"},   {1003, "prop_coin_attack", "coinattack"},
    {19001, "prop_coin_jackpot", "jackpot"},  {20001, "prop_spin_coin", "spincoin"},
    {1001, "prop_25_coins", "25coins"},       {2001, "prop_4_d", "4dollars"},
};
}  // namespace

ColdTimeModel& ColdTimeModel::Instance() {
  static ColdTimeModel instance;
  return instance;
}

void ColdTimeModel::SetCoinCdTime(int seconds) {
  m_CoinCdTime = seconds;
  GameModel::Instance().DataUpdate(ENotice::CoinColdTime);
}

namespace {
// The save keys whose defaults are columns of the global row take them from the loaded tables.
int GlobalColumn(std::string_view column) {
  // Read at call time and not cached, so a default asked for before the tables load comes from a
  // row that is still all zeros.
  const Pellora::Data::GlobalCfg& g = G();
  if (column == "initCoinCount") return g.InitCoinCount();
  if (column == "fullCoinCount") return g.FullCoinCount();
  if (column == "coinOnCDTime") return g.CoinOnCDTime();
  if (column == "coinOffCDTime") return g.CoinOffCDTime();
  if (column == "secondAd") return g.SecondAd();
  engine::LogError("save keys: the global row has no column \"" + std::string(column) + "\"; using 0");
  return 0;
}
}  // namespace

GameModel::GameModel() {
  P().SetGlobalColumnSource(GlobalColumn);
}

GameModel& GameModel::Instance() {
  static GameModel instance;
  return instance;
}

// Resets members only; saved values such as coins and level stay. Zeroing MaxExp makes getMaxExp
// consult the level table again.
void GameModel::ResetRunState() {
  m_isInJackpotScene = false;
  m_subscribeState = SubscribeState::None;
  MaxExp = 0;
  m_coinCombo = 0;
  lastRangeId = -1;
  ledger = CoinLedger();
  jackpotGetCoinNum = 0;
  JackpotWallTime = 0;
  JackpotWallUpTime = 0;
  isBuyUser = false;
  IsBoxOPen = false;
  ShopPromotionLimit = 1;
  BoostPromotionLimit = 1;
  openAdCd = false;
  m_updates.Clear();
}

int GameModel::CoinCount() const {
  return P().CoinCount();
}
// The old balance is read before the write because the jackpot tally and the ledger both need the
// difference. Going from 10 to 9 as Spend gives delta -1, so spent grows by 1. The tally counts
// rises of any reason and ignores falls.
void GameModel::SetCoinCount(int value, bool announce) {
  const int before = CoinCount();
  if (m_isInJackpotScene && value > before) jackpotGetCoinNum += value - before;
  const long long delta = static_cast<long long>(value) - before;
  switch (m_coinReason) {
    case CoinReason::Spend:
      ledger.spent -= delta;
      break;
    case CoinReason::Regenerate:
      ledger.regenerated += delta;
      break;
    case CoinReason::Payout:
      ledger.credited += delta;
      break;
  }
  P().SetCoinCount(value);
  if (announce) DataUpdate(ENotice::CoinCount);
  S().UploadCoinBalance(value);
}

int GameModel::BillCount() const {
  return P().BillCount();
}
void GameModel::SetBillCount(int value) {
  P().SetBillCount(value);
  DataUpdate(ENotice::BillCount);
}

int GameModel::Exp() const {
  return P().Exp();
}
// Caps at the top level's experience: with a maximum of 500, 520 is stored as 500. A maximum of 0
// means none was found, and the value is stored as given.
void GameModel::SetExp(int value) {
  const int m = getMaxExp();
  P().SetExp(m > 0 && value > m ? m : value);
  DataUpdate(ENotice::Exp);
}

int GameModel::Level() const {
  return P().Level();
}
void GameModel::SetLevel(int value) {
  const int before = Level();
  P().SetLevel(value);
  DataUpdate(ENotice::Level);
  if (before != value) S().OnLevelUpBadge();
}

bool GameModel::Vip() const {
  return P().Vip();
}
void GameModel::SetVip(bool value) {
  P().SetVip(value);
  DataUpdate(ENotice::BuyVip);
  S().SetBadge(kMenuCollect, S().UpgradableCollections());
}

int GameModel::LuckyWheelNum() const {
  return P().LuckyWheelNum();
}
void GameModel::SetLuckyWheelNum(int value) {
  P().SetLuckyWheelNum(value);
  DataUpdate(ENotice::WheelNumChange);
  S().SetBadge(kMenuWheel, value);
}

int GameModel::LuckySlotNum() const {
  return P().LuckySlotNum();
}
void GameModel::SetLuckySlotNum(int value) {
  P().SetLuckySlotNum(value);
  DataUpdate(ENotice::SlotNumChange);
  S().SetBadge(kMenuSlot, value);
}

int GameModel::ScratchCardNum() const {
  return P().ScratchCardNum();
}
void GameModel::SetScratchCardNum(int value) {
  P().SetScratchCardNum(value);
  DataUpdate(ENotice::CardNumChange);
  S().SetBadge(kMenuScratch, value);
}

int GameModel::JackpotCoinNum() const {
  return P().JackpotCoinNum();
}
void GameModel::SetJackpotCoinNum(int value) {
  P().SetJackpotCoinNum(value);
}

int GameModel::JackpotEnergy() const {
  return P().JackpotEnergyNum();
}
void GameModel::SetJackpotEnergy(int value) {
  P().SetJackpotEnergyNum(value);
  DataUpdate(ENotice::JackpotEnergyChanged);
}

int GameModel::WallTimes() const {
  return P().WallTimes();
}
void GameModel::SetWallTimes(int value) {
  P().SetWallTimes(value);
  DataUpdate(ENotice::WallTimesChange);
}

bool GameModel::ShopDailyRewarded() const {
  return P().ShopDailyRewarded();
}
void GameModel::SetShopDailyRewarded(bool value) {
  P().SetShopDailyRewarded(value);
  DataUpdate(ENotice::DailyBtnRefresh);
}

bool GameModel::SubscribeDailyRewarded() const {
  return P().SubscribeDailyRewarded();
}
void GameModel::SetSubscribeDailyRewarded(bool value) {
  P().SetSubscribeDailyRewarded(value);
  DataUpdate(ENotice::SubsDailyRefresh);
}

int GameModel::OpenAdLvCondition() const {
  return P().OpenAdLvCondition();
}
void GameModel::SetOpenAdLvCondition(int value) {
  P().SetOpenAdLvCondition(value);
}
int GameModel::SecondAd() const {
  return P().SecondAd();
}
void GameModel::SetSecondAd(int value) {
  P().SetSecondAd(value);
}

std::int64_t GameModel::LastCoinsRegainStart() const {
  return P().LastCoinsRegainTime();
}
void GameModel::SetLastCoinsRegainStart(std::int64_t value) {
  P().SetLastCoinsRegainTime(value);
}

int GameModel::FullCoinCount() const {
  return P().FullCoinCount();
}

// Whole-number halving: 15 s becomes 7 s and 1 s becomes 0, so callers must check the result
// before dividing by it.
int GameModel::CoinOnCdTime() const {
  const int cd = P().CoinOnCdTime();
  return m_subscribeState == SubscribeState::Subscribed ? cd / 2 : cd;
}

int GameModel::CoinOffCdTime() const {
  const int cd = P().CoinOffCdTime();
  return m_subscribeState == SubscribeState::Subscribed ? cd / 2 : cd;
}

float GameModel::FallPercentChance() const {
  return P().FallPercent();
}
void GameModel::SetFallPercentChance(float value) {
  P().SetFallPercent(value);
}

int GameModel::JackpotCDTime() const {
  return G().JackpoCDTime() + S().GetAttrByCollectMid(1000);
}

// Jackpot entry counts 0, 1 and 2 pick a table entry; any other count, negative included, gives
// 10.
int GameModel::FULL_ENERGY() const {
  const int n = P().JackpotEnterTimes();
  if (n >= 0 && n <= 2) return ConfVar::jackpotFullEnergy[n];
  return 10;
}

void GameModel::SetSubscribeState(SubscribeState state) {
  m_subscribeState = state;
  S().SetBadge(kMenuCollect, S().UpgradableCollections());
}

// Bonuses pile up in the stored chance: a combo climbing 2, 3, 4 adds 0.02 + 0.03 + 0.05 = 0.10.
// The early return keeps a repeated value from adding twice. Dropping to 0 takes nothing back;
// SetIsInJacketScene does that.
void GameModel::SetCoinCombo(int value) {
  if (value == m_coinCombo) return;
  m_coinCombo = value;
  const float bonus = value == 2 ? 0.02f : value == 3 ? 0.03f : value == 4 ? 0.05f : 0.0f;
  if (bonus > 0) SetFallPercentChance(FallPercentChance() + bonus);
  if (value > 0) DataUpdate(ENotice::GotCoinCombo);
}

// On the way out the tally is uploaded before it is zeroed below. The flag changes before the
// table is told, so FallPercent, OriginPos and ClickGroup already answer for the new stage.
void GameModel::SetIsInJacketScene(bool value) {
  const bool was = m_isInJackpotScene;
  if (was && !value) S().Upload("coin_jackpot_count", std::to_string(jackpotGetCoinNum));
  m_isInJackpotScene = value;
  if (IPlayfield* table = GameServices::Playfield()) table->OnJackpotStage(value);
  if (value) {
    S().SetMusicPaused(true);
    S().PlaySound(24);
  } else {
    S().StopSound(24);
    S().SetMusicPaused(false);
    jackpotGetCoinNum = 0;
    DataUpdate(ENotice::JackpotEnergyChanged);
    if (IPlayfield* table = GameServices::Playfield()) table->TryOpenAdView();
  }
  // Overwrites the stored chance, combo bonuses included, with the new stage's base: 0.5 in the
  // jackpot, 0 on the main table.
  SetFallPercentChance(FallPercent());
  DataUpdate(ENotice::EnterJackpotScene);
}

bool GameModel::NickelIn() {
  const int coins = CoinCount();
  if (coins <= 0) return false;
  m_coinReason = CoinReason::Spend;
  SetCoinCount(coins - 1);
  // Payout is the resting reason; without this reset, later rewards would be booked as spent.
  m_coinReason = CoinReason::Payout;
  const int consumed = P().ConsumeCoinCount();
  // The count stops at 10, so SomeCoinConsumed goes out once, on the tenth coin, when the stored
  // count was 9.
  if (consumed <= 9) {
    P().SetConsumeCoinCount(consumed + 1);
    if (consumed == 9) DataUpdate(ENotice::SomeCoinConsumed);
  }
  return true;
}

// Checks the cap but not the elapsed time, so keeping the regeneration period is up to the caller.
void GameModel::RegainCoin() {
  if (CoinCount() >= FullCoinCount()) return;
  m_coinReason = CoinReason::Regenerate;
  SetCoinCount(CoinCount() + 1);
  m_coinReason = CoinReason::Payout;
  GoodsManager::Instance().AddGoods2BagList(ConfVar::defaultCoin, 1);
  S().Upload("coin_recover", "1");
  S().PlaySound(17);
}

// Credits the coins earned while away and opens the daily dialogs on every path. A balance already
// at the cap leaves the saved start time untouched.
void GameModel::RegainCoinByRestart() {
  using Common::GameCore::TimeMgr;
  const int full = FullCoinCount();
  if (CoinCount() >= full) {
    OpenDailyRewardDialog();
    return;
  }
  const std::int64_t now = TimeMgr::Instance().NowTime();
  std::int64_t start = LastCoinsRegainStart();
  // 0 means no start was saved; counting from now makes the elapsed time, and so the gain, 0.
  if (start == 0) {
    start = now;
    SetLastCoinsRegainStart(start);
  }
  const double elapsed = static_cast<double>(now - start) / 1000.0;
  const int cd = CoinOffCdTime();
  // Moving the start to now keeps the same span from being paid twice. It also drops the
  // unfinished period: 150 s at a 60 s period gives 2.5, so 2 coins, and the other 30 s do not
  // carry over.
  SetLastCoinsRegainStart(now);
  const float ratio = cd > 0 ? static_cast<float>(elapsed) / static_cast<float>(cd) : 0.0f;
  // A clock set back makes the ratio negative; the lower bound of 0 keeps that from taking coins
  // away.
  const int gain = std::max(static_cast<int>(std::floor(ratio)), 0);
  const int before = CoinCount();
  m_coinReason = CoinReason::Regenerate;
  // Summed as long long so that a large gain cannot overflow before the cap applies.
  SetCoinCount(static_cast<int>(std::min<long long>(full, static_cast<long long>(before) + gain)));
  m_coinReason = CoinReason::Payout;
  const int offset = CoinCount() - before;
  if (offset <= 0) {
    OpenDailyRewardDialog();
  } else {
    // The day's dialogs first; what came back while away is told once they are answered.
    OpenDailyRewardDialog([offset] { S().OpenRestartDialog(offset, [] {}); });
    GoodsManager::Instance().AddGoods2BagList(ConfVar::defaultCoin, offset);
    S().PlaySound(17);
  }
  S().Upload("coin_recover", std::to_string(CoinCount() - before));
}

void GameModel::OpenDailyRewardDialog(std::function<void()> closed) {
  S().OpenDailyChain(std::move(closed));
}

// Keeps the first positive maximum it finds. A missing row leaves 0, so the next call looks again.
int GameModel::getMaxExp() {
  if (MaxExp > 0) return MaxExp;
  if (const LevelUpCfg* row = GameData::Instance().Level(G().MaxLv())) {
    MaxExp = row->NeedExp();
  }
  return MaxExp;
}

int GameModel::PlayerFacts::Level() const {
  return GameModel::Instance().Level();
}
bool GameModel::PlayerFacts::IsSubscribed() const {
  return GameModel::Instance().GetSubscribeState() == SubscribeState::Subscribed;
}
int GameModel::PlayerFacts::CollectAttribute(int moduleId) const {
  return S().GetAttrByCollectMid(moduleId);
}

// Series goods and the virtual collection id count as pieces. The weight follows the player's
// current state, so a row's weight can change between draws.
int GameModel::LotteryWeight(const LotteryRow& row) const {
  const bool piece =
      IsSeries(GameData::Instance().TypeOf(row.goodsId)) || row.goodsId == ConfVar::collectVirtualId;
  return Pellora::Data::LotteryWeight(row.weight, row.condition, row.module, piece, m_facts);
}

int GameModel::LotteryGoodsNum(const LotteryRow& row) const {
  return Pellora::Data::LotteryGoodsNum(row.goodsNum, row.module, m_facts);
}

std::vector<LotteryRow> GameModel::GetListByGroup(int group) const {
  std::vector<LotteryRow> rows;
  for (const LotteryRow& row : GameData::Instance().Lottery())
    if (row.group == group) rows.push_back(row);
  return rows;
}

// The view is rebuilt for each draw because it holds the adjusted weights, not the table's own
// column.
std::optional<int> GameModel::DrawLottery(int group) const {
  std::vector<Common::TableRandom::RandomRow> view;
  for (const LotteryRow& row : GameData::Instance().Lottery())
    if (row.group == group) view.push_back({row.key, row.group, LotteryWeight(row), false});
  return Common::TableRandom::RandomMgr::Instance().Range(view, group);
}

// Fisher-Yates shuffle of a part of the list, cut off at the list's end. Each position swaps with
// itself or a later one, so the last needs no draw. `start` must not be negative.
void GameModel::RandomList(std::vector<int>& list, int start, int length) {
  const int end = std::min<int>(start + length, static_cast<int>(list.size()));
  for (int i = start; i < end - 1; ++i) {
    const int j = GameRandom::Instance().Range(i, end);
    if (i != j) std::swap(list[static_cast<std::size_t>(i)], list[static_cast<std::size_t>(j)]);
  }
}

// Adjusted counts of 2 and 1 for goods A and B give A, A, B in random order; a count of 0 adds
// nothing.
std::vector<int> GameModel::GetGoodByCount(int group) const {
  std::vector<int> ids;
  for (const LotteryRow& row : GetListByGroup(group))
    for (int n = 0; n < LotteryGoodsNum(row); ++n) ids.push_back(row.goodsId);
  RandomList(ids, 0, static_cast<int>(ids.size()));
  return ids;
}

// Weights play no part: each remaining row is equally likely, so goods listed in two rows come up
// twice as often as goods in one. lastRangeId is shared between groups, so a draw from one can
// exclude goods in another.
std::optional<LotteryRow> GameModel::RangeGroup(int group) {
  const std::vector<LotteryRow> all = GetListByGroup(group);
  std::vector<const LotteryRow*> candidates;
  for (const LotteryRow& row : all)
    if (row.goodsId != lastRangeId) candidates.push_back(&row);
  if (candidates.empty())  // a single-goods group repeats its goods
    for (const LotteryRow& row : all) candidates.push_back(&row);
  if (candidates.empty()) return std::nullopt;
  const LotteryRow* row = candidates[static_cast<std::size_t>(
      GameRandom::Instance().Range(0, static_cast<int>(candidates.size())))];
  lastRangeId = row->goodsId;
  return *row;
}

// The first draw from boxGroup is fixed at one wallProp, and clearing the saved flag makes it
// happen once. That row is built here, not taken from the table, and keeps key 0.
std::optional<LotteryRow> GameModel::RandomBoxReward(int group) {
  if (group == ConfVar::boxGroup && P().FirstBoxReward()) {
    P().SetFirstBoxReward(false);
    LotteryRow first;
    first.group = group;
    first.goodsId = ConfVar::wallProp;
    first.goodsNum = 1;
    return first;
  }
  const std::optional<int> key = DrawLottery(group);
  if (!key) return std::nullopt;
  const std::optional<LotteryRow> row = GameData::Instance().LotteryByKey(*key);
  if (!row) return std::nullopt;
  // The copy carries the adjusted count, so callers must not apply LotteryGoodsNum to it again.
  LotteryRow drawn = *row;
  drawn.goodsNum = LotteryGoodsNum(*row);
  return drawn;
}

std::string GameModel::GetPropKey(int goodsId) const {
  for (const Prop& prop : kProps)
    if (prop.id == goodsId) return prop.key;
  return {};
}

std::string GameModel::GetProp103(int goodsId) const {
  for (const Prop& prop : kProps)
    if (prop.id == goodsId) return prop.analytics;
  return {};
}

}  // namespace Game
