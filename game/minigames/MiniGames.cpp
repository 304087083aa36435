/*
 * Keeps the payouts shared by the mini-games consistent. Won goods are appended to a
 * comma-separated saved string and later handed to the table as one group. Coins reach the balance
 * at once and cash only after the service confirms it, while listeners hear of both when the
 * flight callback runs. Sounds, videos, cash and flights go through whichever MiniGameServices
 * object is installed, and the payout code records its results in the ledger singleton. Timeline
 * holds delayed actions and runs them from its owner's Update.
 */
#include "game/minigames/MiniGames.h"

#include <algorithm>
#include <charconv>

#include "engine/core/Log.h"
#include "engine/core/Promise.h"
#include "game/cash/LuckyControl.h"
#include "game/minigames/LuckyWheel.h"
#include "game/minigames/RewardDialogs.h"
#include "game/minigames/ScratchCard.h"
#include "game/minigames/slot/SlotModel.h"
#include "game/platform/MenuControl.h"
#include "game/platform/PelloraUtils.h"
#include "game/rules/GameControl.h"
#include "game/rules/GameModel.h"
#include "game/rules/GameServices.h"
#include "game/store/PlayerPrefsMgr.h"

namespace Game {

std::vector<int> DropQueue::GetDropList() const {
  std::vector<int> ids;
  const std::string text = (PlayerPrefsMgr::Instance().*m_key.get)();
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(',', at);
    if (end == std::string::npos) end = text.size();
    int id = 0;
    // The number must fill the whole piece between commas and be above zero, so "8001,,5x,1002"
    // yields 8001 and 1002 with two warnings.
    const auto [ptr, ec] = std::from_chars(text.data() + at, text.data() + end, id);
    if (ec == std::errc() && ptr == text.data() + end && id > 0)
      ids.push_back(id);
    else
      engine::LogWarning("[MiniGames] unreadable entry in " + std::string(m_key.name) + " skipped");
    at = end + 1;
  }
  return ids;
}

void DropQueue::AddDropReward(int goodsId, int count) {
  std::string text = (PlayerPrefsMgr::Instance().*m_key.get)();
  auto& queued = MiniGameLedger::Instance().Of(m_game).queued;
  for (int i = 0; i < count; ++i) {
    // One id is written per item: a saved "8001" plus goods 1002 with count 2 becomes
    // "8001,1002,1002".
    text += (text.empty() ? "" : ",") + std::to_string(goodsId);
    queued.push_back(goodsId);
  }
  (PlayerPrefsMgr::Instance().*m_key.set)(text);
}

void DropQueue::ClearDropReward() {
  (PlayerPrefsMgr::Instance().*m_key.erase)();
}

void DropQueue::DropOnTable() {
  const std::vector<int> ids = GetDropList();
  // Erasing here also removes a saved text that held nothing but unreadable entries.
  if (ids.empty()) return ClearDropReward();
  IPlayfield* table = GameServices::Playfield();
  if (!table) {
    engine::LogWarning("[MiniGames] no table to drop " + std::to_string(ids.size()) + " won items on");
    return;
  }
  table->SpawnGroup(ids);
  auto& dropped = MiniGameLedger::Instance().Of(m_game).dropped;
  dropped.insert(dropped.end(), ids.begin(), ids.end());
  ClearDropReward();
}

namespace {
MiniGameServices& Defaults() {
  static MiniGameServices services;
  return services;
}
// Not owned, so an installed object must outlive its use or be replaced through Set(nullptr).
MiniGameServices* g_services = nullptr;
}  // namespace

MiniGameServices& MiniGameServices::Get() {
  return g_services ? *g_services : Defaults();
}
void MiniGameServices::Set(MiniGameServices* services) {
  g_services = services;
}

void MiniGameServices::Upload(const std::string& event, const std::string& entrance, const std::string& tab) {
  Pellora::Utils::Upload(event, entrance, tab);
}
void MiniGameServices::CustomAdd(double amount, std::function<void(bool)> done) {
  LuckyControl::Instance().CustomAdd(amount, std::move(done), true);
}
void MiniGameServices::WatchVideo(const std::string& entrance, std::function<void(bool)> done) {
  GameControl::Instance().WatchVideo(std::move(done), entrance);
}
void MiniGameServices::ShowToast(const std::string& messageKey) {
  GameServices::Get().ShowToast(messageKey);
}
void MiniGameServices::PlaySound(int id) {
  GameServices::Get().PlaySound(id);
}
void MiniGameServices::Fly(const std::string& /*kind*/, std::function<void()> done) {
  // With no animation the callback runs before Fly returns. It is called unchecked, so callers
  // must pass a non-empty function.
  done();
}
void MiniGameServices::ShowGoods(int goodsId, int count, std::function<void()> done) {
  engine::Promise<> closed;
  closed.Then([done = std::move(done)] {
    if (done) done();
  });
  RewardShowDialog::Instance().Open(goodsId, count, closed, true);
}
void MiniGameServices::OpenMenu(int menuId) {
  MenuControl::Instance().OpenViewByMenuId(menuId);
}
// The card flip game opens these two itself, whatever their menu's level.
void MiniGameServices::OpenSlot() {
  OpenSlotMachine();
}
void MiniGameServices::OpenScratch() {
  OpenScratchCards();
}
void MiniGameServices::PlayJackpotAnimation() {
  // Headless there is no main screen to run the start; the stage itself still starts.
  if (!GameModel::Instance().IsInJacketScene()) GameControl::Instance().EnterJackpotScene();
}

MiniGameLedger& MiniGameLedger::Instance() {
  static MiniGameLedger ledger;
  return ledger;
}

MiniGameLedger::Entry& MiniGameLedger::Of(std::string_view game) {
  auto it = games.find(game);
  // Map references survive later insertions, so callers may hold on to an entry while other games
  // are added.
  if (it == games.end()) it = games.emplace(std::string(game), Entry()).first;
  return it->second;
}

void PayCoins(std::string_view game, int count, std::function<void()> landed) {
  // Told to the views when the flight lands, so the counter moves then.
  GameModel& model = GameModel::Instance();
  // The balance changes before the flight starts, so a flight that fails to land delays the
  // announcement but costs no coins.
  model.SetCoinCount(model.CoinCount() + count, false);
  MiniGameLedger::Instance().Of(game).coins += count;
  MiniGameServices::Get().Fly("Coin", [landed = std::move(landed)] {
    GameModel::Instance().NotifyCoinCount();
    if (landed) landed();
  });
}

void PayCash(std::string_view game, int count, std::function<void(bool)> done) {
  // The cash control reports once, with the final outcome of the add and its retries.
  MiniGameServices::Get().CustomAdd(count, [game = std::string(game), count,
                                            done = std::move(done)](bool ok) {
    if (!ok) {
      engine::LogWarning("[MiniGames] the cash service did not add " + std::to_string(count) + " dollars");
      if (done) done(false);
      return;
    }
    // The balance is read when the reply arrives, so bills gained or spent while waiting are kept.
    PlayerPrefsMgr::Instance().SetBillCount(GameModel::Instance().BillCount() + count);
    MiniGameLedger::Instance().Of(game).cash += count;
    MiniGameServices::Get().Fly("Bill", [done] {
      GameModel::Instance().NotifyBillCount();
      if (done) done(true);
    });
  });
}

void DropLeftoverMiniGameGoods() {
  // A card still in memory can be played on, so it earns no refund. The flag goes before the
  // ticket is added, which makes a second call pay nothing.
  if (!ScratchCardControl::Instance().Card() && PlayerPrefsMgr::Instance().ScratchUnlockedCard()) {
    PlayerPrefsMgr::Instance().DeleteScratchUnlockedCard();
    GameModel& model = GameModel::Instance();
    model.SetScratchCardNum(model.ScratchCardNum() + 1);
  }
  LuckyWheelModel::Instance().drops.DropOnTable();
  SlotModel::Instance().drops.DropOnTable();
  ScratchCardModel::Instance().drops.DropOnTable();
}

void Timeline::After(float seconds, std::function<void()> action) {
  m_entries.push_back({m_now + std::max(0.0f, seconds), std::move(action)});
}

void Timeline::Update(float dt) {
  m_now += dt;
  // Due entries in the order they fall due; an action may add new entries.
  for (;;) {
    // Searched afresh on each pass because actions can add entries. Among equal times the earliest
    // added one runs first.
    auto due = std::min_element(m_entries.begin(), m_entries.end(),
                                [](const Entry& a, const Entry& b) { return a.at < b.at; });
    if (due == m_entries.end() || due->at > m_now + 1e-9) return;
    // Moved out and erased before the call, since an action that calls After may reallocate the
    // vector and invalidate the iterator.
    auto action = std::move(due->action);
    m_entries.erase(due);
    action();
  }
}

}  // namespace Game
