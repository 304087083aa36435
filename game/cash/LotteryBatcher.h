// Batches cash won on the table into one lottery start every 0.5 s and claims the plays. Cash is never
// dropped on the way: ids waiting or in flight and plays not yet claimed are kept in the store until the
// claim succeeds, retried with backoff, and picked up again after a restart.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "game/cash/LuckyControl.h"

namespace engine {
class Routine;
}

namespace Game {

// Persistence of the batch state (its save keys in the game); set writes at once.
struct CashStore {
  std::function<std::string()> get;
  std::function<void(const std::string& record)> set;
  std::function<void(const std::string& record)> setAside;  // a damaged record, kept for a look
};

class LotteryBatcher {
 public:
  static constexpr int kCashGroup = 22038;
  static constexpr int kCashGroupTest = 429002;
  static constexpr double kPeriod = 0.5;  // in seconds

  // Uses LuckyControl::Instance and the store installed with SetStore.
  static LotteryBatcher& Instance();
  static void SetStore(CashStore store);
  LotteryBatcher(LuckyControl& control, CashStore store);

  // The lottery group of a cash item on the service in use.
  int CashGroup() const;
  void CacheTheGroup(int group);
  // Never ends: every period, sends a batch and retries due work. Started once at game entry on a routine
  // host of the caller's.
  engine::Routine BatchGroupSync();
  // The same driven by hand: advances the batching clock by deltaSeconds.
  void Update(double deltaSeconds);
  // One batching period's work.
  void Flush();

  const std::vector<int>& Waiting() const { return m_GroupList; }
  std::size_t UnclaimedPlays() const { return m_plays.size(); }
  bool Idle() const { return m_GroupList.empty() && m_sending.empty() && m_plays.empty(); }

 private:
  void Save();
  void Load();
  void Claim(long long playId);
  double Backoff(int failures) const;

  LuckyControl& m_control;
  CashStore m_store;
  std::vector<int> m_GroupList;  // waiting for the next batch
  std::vector<int> m_sending;    // in the lottery start in flight, or to be sent again
  std::vector<long long> m_plays;
  std::set<long long> m_claiming;
  bool m_startInFlight = false;
  int m_startFailures = 0, m_claimFailures = 0;
  double m_clock = 0, m_sinceFlush = 0, m_startDue = 0, m_claimDue = 0;
};

}  // namespace Game
