/*
 * Turns lottery ids into cash in two requests. Ids wait in m_GroupList, move to m_sending for a
 * start, become a play in m_plays when it is answered, and the play goes once its claim is
 * accepted and the assets are passed to LuckyControl. Update paces Flush, whether the routine or a
 * caller drives it, and starts and claims back off separately. The lists are written to the store
 * as work moves on, and the constructor reads them back.
 */
#include "game/cash/LotteryBatcher.h"
#include "engine/core/JsonRead.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "engine/core/Log.h"
#include "engine/core/Routine.h"
#include "game/store/PlayerPrefsMgr.h"

namespace Game {

using namespace Network::Lottery;

namespace {

// The save keys unless another store is installed.
CashStore& InstalledStore() {
  static CashStore store{
      [] { return PlayerPrefsMgr::Instance().CashLotteryPending(); },
      [](const std::string& record) { PlayerPrefsMgr::Instance().SetCashLotteryPending(record); },
      [](const std::string& record) { PlayerPrefsMgr::Instance().SetCashLotteryPendingDamaged(record); }};
  return store;
}

constexpr std::size_t kMaxIdsPerStart = 100;

}  // namespace

// Has to come before the first call of Instance, which copies the installed store once into the
// batcher.
void LotteryBatcher::SetStore(CashStore store) {
  InstalledStore() = std::move(store);
}

LotteryBatcher& LotteryBatcher::Instance() {
  static LotteryBatcher batcher(LuckyControl::Instance(), InstalledStore());
  return batcher;
}

LotteryBatcher::LotteryBatcher(LuckyControl& control, CashStore store)
    : m_control(control), m_store(std::move(store)) {
  Load();
  // Plays whose claim LuckyControl lost in transport join the same list and are claimed by a later
  // Flush.
  m_control.SetUnclaimedSink([this](long long play) {
    m_plays.push_back(play);
    Save();
  });
}

int LotteryBatcher::CashGroup() const {
  return m_control.Client().bOfficialServer ? kCashGroup : kCashGroupTest;
}

void LotteryBatcher::CacheTheGroup(int group) {
  m_GroupList.push_back(group);
  Save();
}

engine::Routine LotteryBatcher::BatchGroupSync() {
  for (;;) {
    co_await engine::WaitSeconds(static_cast<float>(kPeriod));
    Update(kPeriod);
  }
}

void LotteryBatcher::Update(double deltaSeconds) {
  m_clock += deltaSeconds;
  m_sinceFlush += deltaSeconds;
  if (m_sinceFlush < kPeriod) return;
  // Keeps the remainder and makes up no missed periods: after a gap of 1.3 s one Flush runs and
  // 0.3 s counts towards the next.
  m_sinceFlush = std::fmod(m_sinceFlush, kPeriod);
  Flush();
}

double LotteryBatcher::Backoff(int failures) const {
  // Gives 1 s after the first failure, then 2, 4, 8, 16 and 32; from the seventh on, 64 is cut to
  // 60.
  return std::min(60.0, std::pow(2.0, std::min(failures, 7) - 1));
}

void LotteryBatcher::Flush() {
  if (!m_startInFlight && m_clock >= m_startDue) {
    // Ids of a start that failed go again first, in their order.
    const std::size_t room = kMaxIdsPerStart > m_sending.size() ? kMaxIdsPerStart - m_sending.size() : 0;
    // With 30 failed ids, at most 70 new ones join. A restored list of 250 goes out as 100, 100
    // and 50.
    const auto take = m_GroupList.begin() + static_cast<std::ptrdiff_t>(std::min(room, m_GroupList.size()));
    m_sending.insert(m_sending.end(), m_GroupList.begin(), take);
    m_GroupList.erase(m_GroupList.begin(), take);
    if (!m_sending.empty()) {
      m_startInFlight = true;
      Save();
      m_control.Client().StartLotteryById(m_sending, [this](int code, const ActivityResult* result) {
        m_startInFlight = false;
        if (code == kPlayMade && result) {
          m_plays.push_back(result->play_id);
          m_sending.clear();
          m_startFailures = 0;
          Save();  // the play and the ids change together, in one write
          Claim(result->play_id);
        } else if (code == kLotteryRefused || code == kLotteryClosed) {
          engine::LogWarning("cash: the service refused " + std::to_string(m_sending.size()) +
                             " cash lottery ids (code " + std::to_string(code) + ")");
          m_sending.clear();
          Save();
        } else {
          // The ids stay in m_sending, and the saved record still holds them, so no Save is
          // needed.
          ++m_startFailures;
          m_startDue = m_clock + Backoff(m_startFailures);
        }
      });
    }
  }
  if (m_clock >= m_claimDue) {
    // Loops over a copy because an answer to a claim erases from m_plays. Plays already being
    // claimed are passed over.
    for (long long play : std::vector<long long>(m_plays))
      if (!m_claiming.count(play)) Claim(play);
  }
}

void LotteryBatcher::Claim(long long playId) {
  m_claiming.insert(playId);
  m_control.Client().LotteryClaim(playId, [this, playId](int code, const UserAssetResponse* result) {
    m_claiming.erase(playId);
    // An already claimed play counts as settled too: its cash was credited by an earlier claim,
    // and the assets still update the wallet.
    if ((code == kSuccess || code == kAlreadyClaimed) && result) {
      std::erase(m_plays, playId);
      m_claimFailures = 0;
      Save();
      m_control.SyncUserAsset(result->asset, false);
      return;
    }
    ++m_claimFailures;
    m_claimDue = m_clock + Backoff(m_claimFailures);
  });
}

void LotteryBatcher::Save() {
  if (!m_store.set) return;
  nlohmann::json state = {{"groups", m_sending}, {"plays", m_plays}};
  // Waiting ids follow those being sent, so a restart restores one queue in the original order.
  for (int group : m_GroupList) state["groups"].push_back(group);
  m_store.set(state.dump());
}

void LotteryBatcher::Load() {
  if (!m_store.get) {
    engine::LogWarning("cash: no store for pending cash; it lasts for this run only");
    return;
  }
  const std::string text = m_store.get();
  if (text.empty()) return;
  // With exceptions off, bad text gives a discarded value, on which at throws; it thus ends in the
  // same catch as a missing key.
  const auto state = nlohmann::json::parse(text, nullptr, false);
  try {
    for (const auto& group : state.at("groups")) m_GroupList.push_back(engine::JsonTry<int>(group).value());
    for (const auto& play : state.at("plays")) m_plays.push_back(engine::JsonTry<long long>(play).value());
  } catch (const std::exception&) {
    engine::LogError("cash: the pending cash record is damaged; kept aside under " +
                     std::string(SaveKey::CashLotteryPendingDamaged));
    if (m_store.setAside) m_store.setAside(text);
    // The loops may have filled part of the lists before the throw.
    m_GroupList.clear();
    m_plays.clear();
  }
}

}  // namespace Game
