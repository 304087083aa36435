// The daily reset at local midnight and the count of days since the first game entry, on the game clock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Game {

class ITimeEvent {
 public:
  virtual ~ITimeEvent() = default;
  virtual void TimeStep(std::int64_t now) = 0;
};

// Runs its callback once per calendar day, at midnight plus an offset; a clock set back never fires it.
class ZeroClockEvent : public ITimeEvent {
 public:
  using Action = std::function<void(int daysPassed, bool firstRun)>;
  ZeroClockEvent(int id, int dayOffsetSeconds, Action action);
  void TimeStep(std::int64_t now) override;
  std::int64_t LastClockTime() const { return lastClockTime; }

 private:
  int m_id;
  int m_dayOffset;
  std::int64_t lastClockTime = 0;
  Action eventAction;
};

class TimeEventSinceStart : public ITimeEvent {
 public:
  TimeEventSinceStart();
  void TimeStep(std::int64_t now) override;

 private:
  std::int64_t installTime;
  int prePassDays;
};

class GameTimeMgr {
 public:
  static GameTimeMgr& Instance();

  // At game entry: first-entry bookkeeping, the daily clock, and a first step at once. A repeated entry
  // in the same process keeps the existing events.
  void Init();
  bool FirstEnterGame() const { return firstEnterGame; }
  void ExecuteEvent();
  // Called every frame with the game-time step; steps the events once per second and on resume.
  void Update(double gameDeltaSeconds);
  void OnResume() { ExecuteEvent(); }
  static void ZeroTask(int daysPassed, bool firstRun);
  // Back to a fresh process (tests).
  void Reset();

 private:
  std::int64_t lastEnterTime = 0;
  bool firstEnterGame = false;
  bool m_started = false;
  double m_sinceStep = 0;
  std::vector<std::unique_ptr<ITimeEvent>> eventList;
};

}  // namespace Game
