// Countdowns for screens and managers: `Clocker` (a per-second callback in game or real time) and
// `ClockBehaviour` (a countdown with formatted text). Both run on a `ClockHost`, which the owner of the
// frame loop ticks once a frame; a countdown stops when its host goes away.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace Common::GameCore {

class ClockHost;

// Something a host ticks once a frame.
class HostedClock {
 public:
  virtual ~HostedClock();
  virtual void Tick(double gameDeltaSeconds, double realTime) = 0;

 protected:
  explicit HostedClock(ClockHost* host);
  ClockHost* m_behaviour;

 private:
  friend class ClockHost;
};

class ClockHost {
 public:
  ClockHost() = default;
  ~ClockHost();
  ClockHost(const ClockHost&) = delete;
  ClockHost& operator=(const ClockHost&) = delete;
  // Once a frame: the game-time step (0 while paused) and the real time now, in seconds.
  void Tick(double gameDeltaSeconds, double realTime);
  double RealTime() const { return m_realTime; }

 private:
  friend class HostedClock;
  std::vector<HostedClock*> m_clocks;
  double m_realTime = 0;
  bool m_ticking = false;
};

class Clocker : public HostedClock {
 public:
  using Callback = std::function<void(int)>;
  explicit Clocker(ClockHost* host) : HostedClock(host) {}

  // Game-time countdown: after `delay` seconds, `cb(seconds)` when `callAtStart`, then once per second of
  // game time `cb(remaining)` down to 0, and stop.
  void StartClocker(Callback cb, int seconds, bool callAtStart, double delay = 0);
  // Real-time countdown: real seconds elapsed are subtracted whole (fraction dropped) once more than one has
  // passed, so after a pause the value can be far below 0; stops after reporting a value at or below 0.
  void StartRealTimeClocker(Callback cb, int seconds, bool callAtStart, double delay = 0);
  void StopClocker();
  void RecoverClocker();
  bool IsClocking() const { return m_clocking; }
  void Tick(double gameDeltaSeconds, double realTime) override;

 private:
  void Begin();
  enum class Mode { None, Game, Real };
  Mode m_mode = Mode::None;
  bool m_clocking = false;
  bool m_hasRoutine = false;
  Callback m_cb;
  int m_startSeconds = 0;
  bool m_callAtStart = false;
  double m_delay = 0;
  int m_seconds = 0;
  double m_waited = 0;
  double m_delayLeft = 0;
  double m_lastReal = 0;
  bool m_begun = false;
};

enum class TimerMethod { Second = 0, Frame = 1 };

class ClockBehaviour : public HostedClock {
 public:
  explicit ClockBehaviour(ClockHost* host) : HostedClock(host) {}

  float timeValue = 0;
  bool showHour = true;
  bool showMinute = true;
  bool showSecond = true;
  bool realTime = true;
  std::function<void(float)> onClockStep;
  std::function<void()> onClockComplete;

  void SetTime(float seconds, TimerMethod method, bool autoStart, bool isRealTime);
  void StartClock();
  void StopClock();
  bool Running() const { return m_running; }
  std::string GetTimeText() const;
  void Tick(double gameDeltaSeconds, double realTime) override;

 private:
  void Step(double realNow);
  TimerMethod m_method = TimerMethod::Second;
  bool m_running = false;
  bool m_first = true;
  double m_lastStepReal = 0;
  double m_sinceStep = 0;
};

}  // namespace Common::GameCore
