/*
 * Pays out each item that leaves the table and drives what follows from it: experience, level-ups,
 * level and box rewards, and the dialogs around them. CollectCoin is the way in; it pays by goods
 * type, adds experience and lets TryOpenLevelUpView look for new levels. Progress is kept in
 * GameModel and PlayerPrefsMgr, with only the tally of won items held here, while GameServices
 * handles screens, sounds and uploads. The reward of a newly reached level is stored as pending
 * before its dialog opens; the dialog's callback or the next game entry, whichever comes first,
 * takes it off the list and pays it.
 */
#include "game/rules/GameControl.h"

#include <nlohmann/json.hpp>

#include "common/gamecore/time/TimeMgr.h"
#include "common/tablerandom/RandomMgr.h"
#include "engine/core/Log.h"
#include "game/rules/GameModel.h"
#include "game/rules/GameServices.h"
#include "game/rules/GameTimeMgr.h"
#include "game/rules/GoodsManager.h"
#include "game/store/PlayerPrefsMgr.h"

namespace Game {

namespace {
GameServices& S() {
  return GameServices::Get();
}
GameModel& M() {
  return GameModel::Instance();
}
constexpr int kTaskReap = 3;
constexpr int kCashGroupOfficial = 22038;
constexpr int kCashGroupTest = 429002;

// Text that does not parse, or is not an array, counts as no pending levels instead of throwing.
// Entries that are not integers are skipped, so [4,"x",6] gives 4 and 6.
std::vector<int> PendingLevels() {
  std::vector<int> levels;
  const std::string text = PlayerPrefsMgr::Instance().PendingLevelReward();
  if (text.empty()) return levels;
  const nlohmann::json list = nlohmann::json::parse(text, nullptr, false);
  if (!list.is_array()) return levels;
  for (const nlohmann::json& level : list)
    if (level.is_number_integer()) levels.push_back(level.get<int>());
  return levels;
}

// Replaces the whole stored list, so a caller has to read it, change it and store it back in full.
void StorePendingLevels(const std::vector<int>& levels) {
  PlayerPrefsMgr::Instance().SetPendingLevelReward(levels.empty() ? "" : nlohmann::json(levels).dump());
}
}  // namespace

// The instance lives until the process ends, which is what lets the dialog callbacks below capture
// `this`.
GameControl& GameControl::Instance() {
  static GameControl instance;
  return instance;
}

// The goods row is looked up first, so an id without a row is neither counted nor paid. The switch
// does what is special to the type, and the steps after it run for every item that has a row. A
// Coin row with Param1 5 adds 5 to the coin count and 5 to the bag.
void GameControl::CollectCoin(const CoinInfo& info) {
  const GoodsCfg* row = GameData::Instance().Goods(info.type);
  if (!row) {
    engine::LogWarning("collect: no goods row for " + std::to_string(info.type));
    return;
  }
  const int t = row->Type();
  const int p = row->Param1();
  ++m_wonByType[t];
  IPlayfield* table = GameServices::Playfield();
  GoodsManager& bag = GoodsManager::Instance();
  switch (static_cast<GoodType>(t)) {
    case GoodType::Coin:
      M().SetCoinCount(M().CoinCount() + p);
      bag.AddGoods2BagList(info.type, p);
      CheckAccumulateCoin();
      break;
    // The bag gets one per bill whatever Param1 says, unlike Coin, which adds Param1.
    case GoodType::Bill:
      RequestCash();
      bag.AddGoods2BagList(info.type, 1);
      CheckAccumulateCoin();
      S().PlaySound(14);
      break;
    case GoodType::Shake:
      M().SetCoinCount(M().CoinCount() + 1);
      CheckAccumulateCoin();
      break;
    case GoodType::Wall:
      PlayerPrefsMgr::Instance().SetWallTimes(PlayerPrefsMgr::Instance().WallTimes() + 1);
      CheckAccumulateCoin();
      S().PlayCollectAnimation(info, "Wall");
      M().NotifyWallTimes();
      break;
    case GoodType::Shower:
      M().SetCoinCount(M().CoinCount() + 1);
      if (table) table->SpawnShower();
      CheckAccumulateCoin();
      break;
    case GoodType::BigCoin:
      M().SetCoinCount(M().CoinCount() + 1);
      if (table) table->SpawnShakeCoin();
      CheckAccumulateCoin();
      break;
    case GoodType::Exp:
      break;
    case GoodType::Treasure:
      OpenBoxView(info);
      S().PlaySound(16);
      break;
    // The count goes up before the check because starting the jackpot takes one off again: from 0
    // it goes to 1 and back to 0. While a jackpot is already active, the added one stays.
    case GoodType::Jackpot:
      CheckAccumulateCoin();
      M().SetJackpotCoinNum(M().JackpotCoinNum() + 1);
      CheckJackpotActive();
      break;
    case GoodType::Wheel:
      M().SetLuckyWheelNum(M().LuckyWheelNum() + 1);
      break;
    case GoodType::Slot:
      M().SetLuckySlotNum(M().LuckySlotNum() + 1);
      S().PlayCollectAnimation(info, "Slot_Collect");
      break;
    case GoodType::Card:
      M().SetScratchCardNum(M().ScratchCardNum() + 1);
      S().PlayCollectAnimation(info, "Scratch_Collect");
      break;
    // Series types have no case of their own and are recognised here; any other type without a
    // case gets just the shared steps below.
    default:
      if (IsSeries(t)) {
        bag.AddGoods2BagList(info.type, 1);
        M().DataUpdate(ENotice::CollectItem);
        S().PlayCollectAnimation(info, "Collect");
        S().PlaySound(14);
      }
      break;
  }
  // Series items had their sound in the switch, so they are left out here, as are types 2 and 8.
  if (t != 2 && t != 8 && !IsSeries(t))
    S().PlaySound(5 + Common::TableRandom::GameRandom::Instance().Range(0, 3));
  // Type 7 is worth its Param1 in experience and every other type 1, so a type 7 row with Param1
  // 20 adds 20. Nothing is added while the jackpot scene flag is set.
  if (!M().IsInJacketScene()) M().SetExp(M().Exp() + (t == 7 ? p : 1));
  TryOpenLevelUpView(M().Exp());
  M().SetFallPercentChance(M().FallPercentChance() + 0.01f);
  S().UpdateTaskProgress(kTaskReap, info.type, 1);
}

// StartAccumulate's answer picks which of the two table calls follows; without a table there is
// nothing to do.
void GameControl::CheckAccumulateCoin() {
  IPlayfield* table = GameServices::Playfield();
  if (!table) return;
  if (table->StartAccumulate())
    table->Accumulate();
  else
    table->RunAccumulate();
}

void GameControl::RequestCash() {
  S().CacheTheGroup(S().OfficialServer() ? kCashGroupOfficial : kCashGroupTest);
}

// With a box already open the reward is paid at once, so a second box never stacks a dialog on the
// first. Otherwise the reward is drawn only when the dialog calls back, not when it opens.
void GameControl::OpenBoxView(const CoinInfo& info) {
  if (M().IsBoxOPen || S().IsBoxDialogOpen()) {
    SpawnBoxReward(M().RandomBoxReward(ConfVar::boxGroup), false);
    return;
  }
  S().OpenBoxDialog(info, [this] { SpawnBoxReward(M().RandomBoxReward(ConfVar::boxGroup), false); });
}

// One jackpot runs at a time: a set flag, or being in the jackpot scene, ends the call before
// anything is spent. The flag is stored before the notices go out, so that whoever reacts to them
// can already read it.
void GameControl::CheckJackpotActive() {
  if (PlayerPrefsMgr::Instance().JackpotActive() != 0 || M().IsInJacketScene()) return;
  M().SetJackpotCoinNum(M().JackpotCoinNum() - 1);
  PlayerPrefsMgr::Instance().SetJackpotActive(true);
  M().DataUpdate(ENotice::JackpotActive);
  S().Notice(ENotice::JackpotActive, 0);
  S().PlaySound(22);
}

// Climbs from the current level, so the result is never lower than it, and stops at the first
// level that has no row or needs more experience. At level 3, with levels 4, 5 and 6 needing 100,
// 200 and 400, an exp of 250 gives 5.
int GameControl::FindMaxLvByExp(int exp) const {
  int level = M().Level();
  while (const LevelUpCfg* next = GameData::Instance().Level(level + 1)) {
    if (exp < next->NeedExp()) break;
    ++level;
  }
  return level;
}

// One call can pass several levels. Going from 3 to 6 pays 4 and 5 at once without a dialog, while
// 6 is stored as pending and paid when its dialog calls back. The pending list guards against
// paying twice: the callback pays only if the level is still on it.
void GameControl::TryOpenLevelUpView(int exp) {
  const int level = M().Level();
  if (level >= GameData::Instance().Global().MaxLv()) return;
  const int target = FindMaxLvByExp(exp);
  const LevelUpCfg* row = GameData::Instance().Level(target);
  if (!row || target <= level || exp < row->NeedExp()) return;
  for (int n = level + 1; n < target; ++n) {
    S().Upload("tollex_level_up", std::to_string(n));
    UploadLevel(n);
    SpawnLevelReward(n);
  }
  // The target level's reward waits for its dialog; it is kept as pending until then.
  std::vector<int> pending = PendingLevels();
  pending.push_back(target);
  StorePendingLevels(pending);
  M().SetLevel(target);
  S().Upload("tollex_level_up", std::to_string(target));
  UploadLevel(target);
  S().OpenLevelUpDialog(target, [this, target] {
    std::vector<int> levels = PendingLevels();
    auto it = std::find(levels.begin(), levels.end(), target);
    if (it == levels.end()) return;  // already paid at a later game entry
    levels.erase(it);
    StorePendingLevels(levels);
    SpawnLevelReward(target);
    ShowRateDialog();
  });
}

std::vector<int> GameControl::PendingLevelRewards() {
  return PendingLevels();
}

// The list is cleared before paying, so a level-up dialog that calls back later finds its level
// gone and does not pay again.
void GameControl::PayPendingLevelRewards() {
  const std::vector<int> pending = PendingLevels();
  if (pending.empty()) return;
  StorePendingLevels({});
  for (int level : pending) SpawnLevelReward(level);
}

// Only the listed levels are reported. Since TryOpenLevelUpView calls this for each level passed,
// a jump from 4 to 6 still reports 5.
void GameControl::UploadLevel(int level) {
  switch (level) {
    case 2:
    case 3:
    case 5:
    case 10:
    case 20:
    case 50:
    case 100:
      S().UploadAf("tollex_level_" + std::to_string(level));
      break;
    default:
      break;
  }
}

// Default coins go straight to the coin count; other goods are gathered so the table gets them in
// one SpawnGroup call. A count of 3 puts the id in the list three times, and a negative count adds
// none.
void GameControl::SpawnLevelReward(int level) {
  if (level <= 0) return;
  const LevelUpCfg* row = GameData::Instance().Level(level);
  if (!row || row->Reward().empty()) return;
  std::vector<int> list;
  for (const auto& [goodsId, count] : row->Reward()) {
    if (goodsId == ConfVar::defaultCoin)
      M().SetCoinCount(M().CoinCount() + count);
    else
      list.insert(list.end(), static_cast<std::size_t>(std::max(count, 0)), goodsId);
  }
  if (IPlayfield* table = GameServices::Playfield(); table && !list.empty()) table->SpawnGroup(list);
}

// An empty draw pays nothing. Doubling applies to coins and goods alike: a goodsNum of 5 becomes
// 10.
void GameControl::SpawnBoxReward(const std::optional<LotteryRow>& row, bool doubled) {
  if (!row) return;
  const int n = doubled ? 2 : 1;
  if (row->goodsId == ConfVar::defaultCoin) {
    M().SetCoinCount(M().CoinCount() + n * row->goodsNum);
    return;
  }
  if (row->goodsId <= 0) return;
  std::vector<int> list(static_cast<std::size_t>(std::max(n * row->goodsNum, 0)), row->goodsId);
  if (IPlayfield* table = GameServices::Playfield(); table && !list.empty()) table->SpawnGroup(list);
}

// A toggle: the same call enters the scene and leaves it.
void GameControl::EnterJackpotScene() {
  M().SetIsInJacketScene(!M().IsInJacketScene());
  S().Upload("tollex_jackpot_full", "");
}

// Asks at most at two stages, from level 5 when RateTimes is 0 and from level 10 when it is 1, and
// stays silent while another dialog is open.
void GameControl::ShowRateDialog() {
  if (S().IsAnyDialogOpen() || PlayerPrefsMgr::Instance().HasRate()) return;
  const int times = PlayerPrefsMgr::Instance().RateTimes();
  const int level = M().Level();
  if (times == 0 && level > 4)
    S().OpenRateDialog(false);
  else if (times == 1 && level > 9)
    S().OpenRateDialog(true);
}

// The success count is read again when the video ends, and the new value is stored before the
// callback runs. The callback is told of failure too, so a caller can always finish its own flow.
void GameControl::WatchVideo(std::function<void(bool)> callback, const std::string& entrance) {
  const int n = PlayerPrefsMgr::Instance().WatchVideoSucceedTimes();
  S().Upload("all_video_play", entrance + "," + std::to_string(n));
  S().PlayVideo([callback = std::move(callback), entrance](bool ok) {
    int count = PlayerPrefsMgr::Instance().WatchVideoSucceedTimes();
    if (ok) {
      ++count;
      PlayerPrefsMgr::Instance().SetWatchVideoSucceedTimes(count);
      S().Upload("all_video_clear", entrance + "," + std::to_string(count));
      if (count == 10) S().UploadAf("tollex_video_clear10");
    } else {
      S().Upload("all_video_failed", entrance + "," + std::to_string(count));
      S().ShowToast("video_show_failed");
    }
    if (callback) callback(ok);
  });
}

// The answer must hold a number above zero. Zero, negative, unreadable or out-of-range answers
// show the toast and never reach the callback, which runs after the subscribed state is set.
void GameControl::Subscribe(const std::string& itemId, std::function<void()> callback,
                            const std::string& entrance) {
  (void)entrance;
  S().Subscribe(itemId, [callback = std::move(callback)](const std::string& answer) {
    long long value = 0;
    try {
      value = std::stoll(answer);
    } catch (...) {
      value = 0;  // an answer that is not a number is a failure
    }
    if (value <= 0) {
      S().ShowToast("subscribe_fail");
      return;
    }
    M().SetSubscribeState(SubscribeState::Subscribed);
    if (callback) callback();
    S().UploadAf("tollex_subscribe_success");
  });
}

engine::Promise<> GameControl::OpenSubscribeViewWithPromise(engine::Promise<> promise,
                                                            const std::string& entrance, bool hasTry) {
  engine::Promise<> closed;
  S().OpenSubscribeOffer(std::move(promise), entrance, hasTry, closed);
  return closed;
}

void GameControl::TryOpenSubReward(engine::Promise<> promise) {
  if (M().GetSubscribeState() == SubscribeState::Subscribed && !M().SubscribeDailyRewarded())
    S().OpenSubRewardDialog(std::move(promise));
  else
    promise.Resolve();
}

// The bag is read before the main screens open, and pending level rewards are paid after that. On
// a first entry, help waits for `offered`, so it does not cover the subscription offer or daily
// reward. That promise may already be resolved when Then is attached, because TryOpenSubReward
// resolves at once if there is nothing to claim.
void GameControl::OnGameEnter() {
  M().ShopPromotionLimit = 1;
  M().BoostPromotionLimit = 1;
  const auto [adLevel, adSeconds] = S().AdSwitch();
  M().SetOpenAdLvCondition(adLevel);
  M().SetSecondAd(adSeconds);
  M().openAdCd = false;
  S().PlayMusic(25);
  GoodsManager::Instance().ReadBagInfosByPrefs();
  S().OpenMainScreens();
  PayPendingLevelRewards();

  engine::Promise<> offered;
  if (S().SubscribeOfferAtEntry() && M().GetSubscribeState() != SubscribeState::Subscribed)
    OpenSubscribeViewWithPromise(offered, "loading", false);
  else
    TryOpenSubReward(offered);
  if (GameTimeMgr::Instance().FirstEnterGame()) offered.Then([] { S().OpenHelpDialog(); });

  M().RegainCoinByRestart();
}

void GameControl::OnGameQuit() {
  M().SetLastCoinsRegainStart(Common::GameCore::TimeMgr::Instance().NowTime());
}

}  // namespace Game
