/*
 * A host passes each frame's game step and real time to its registered clocks, which turn them
 * into callbacks. Clocks register on construction through raw pointers, so whichever side dies
 * first clears the other's reference. One kind counts whole seconds and can be restarted after a
 * stop; the other lowers a float that can also be read as text.
 */
#include "common/gamecore/time/Clocker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Common::GameCore {

HostedClock::HostedClock(ClockHost* host) : m_behaviour(host) {
  if (m_behaviour) m_behaviour->m_clocks.push_back(this);
}

HostedClock::~HostedClock() {
  if (!m_behaviour) return;
  auto& clocks = m_behaviour->m_clocks;
  auto it = std::find(clocks.begin(), clocks.end(), this);
  // Erasing here would shift the slots under a host that is looping when a callback destroys
  // another clock.
  if (it != clocks.end()) *it = nullptr;  // the host compacts after its tick
}

ClockHost::~ClockHost() {
  for (HostedClock* clock : m_clocks)
    if (clock) clock->m_behaviour = nullptr;
}

void ClockHost::Tick(double gameDeltaSeconds, double realTime) {
  m_realTime = realTime;
  m_ticking = true;
  // Indexing with a fresh size check survives a callback creating a clock, which may reallocate
  // the vector.
  for (std::size_t i = 0; i < m_clocks.size(); ++i)
    if (HostedClock* clock = m_clocks[i]) clock->Tick(gameDeltaSeconds, realTime);
  m_ticking = false;
  m_clocks.erase(std::remove(m_clocks.begin(), m_clocks.end(), nullptr), m_clocks.end());
}

void Clocker::StartClocker(Callback cb, int seconds, bool callAtStart, double delay) {
  m_mode = Mode::Game;
  m_cb = std::move(cb);
  m_startSeconds = seconds;
  m_callAtStart = callAtStart;
  m_delay = delay;
  m_hasRoutine = true;
  Begin();
}

void Clocker::StartRealTimeClocker(Callback cb, int seconds, bool callAtStart, double /*delay*/) {
  m_mode = Mode::Real;
  m_cb = std::move(cb);
  m_startSeconds = seconds;
  m_callAtStart = callAtStart;
  m_delay = 0;
  m_hasRoutine = true;
  Begin();
}

// Starts from the full stored seconds and delay, so recovering a stopped countdown does not resume
// where it left off.
void Clocker::Begin() {
  m_clocking = true;
  m_seconds = m_startSeconds;
  m_waited = 0;
  m_delayLeft = m_delay;
  m_begun = false;
  m_lastReal = m_behaviour ? m_behaviour->RealTime() : 0;
  if (m_mode == Mode::Real) {
    m_begun = true;
    if (m_callAtStart && m_cb) m_cb(m_seconds);
    if (m_seconds <= 0) {
      m_clocking = false;
      m_hasRoutine = false;
    }
  } else if (m_delayLeft <= 0) {
    m_begun = true;
    if (m_callAtStart && m_cb) m_cb(m_seconds);
    if (m_seconds <= 0) {
      m_clocking = false;
      m_hasRoutine = false;
    }
  }
}

void Clocker::StopClocker() {
  // m_hasRoutine stays set, which tells a stopped countdown from a finished one that cannot be
  // recovered.
  if (m_clocking) m_clocking = false;
}

void Clocker::RecoverClocker() {
  if (!m_clocking && m_hasRoutine) Begin();
}

void Clocker::Tick(double gameDeltaSeconds, double realTime) {
  if (!m_clocking) return;
  if (m_mode == Mode::Game) {
    if (!m_begun) {
      m_delayLeft -= gameDeltaSeconds;
      if (m_delayLeft > 0) return;
      m_begun = true;
      if (m_callAtStart && m_cb) m_cb(m_seconds);
      if (m_seconds <= 0) {
        m_clocking = false;
        m_hasRoutine = false;
        return;
      }
      // Any overrun of the delay is dropped; the first second is counted from the next tick.
      return;
    }
    m_waited += gameDeltaSeconds;
    // A 2.5 s frame gives two callbacks and leaves 0.5 waiting. Checking m_clocking lets a
    // callback stop the loop.
    while (m_clocking && m_waited >= 1.0) {
      m_waited -= 1.0;
      --m_seconds;
      // The copy keeps the running function alive if it starts a new countdown and replaces m_cb.
      // The end flags are cleared before the call so they cannot undo that restart.
      Callback cb = m_cb;
      if (m_seconds <= 0) {
        m_clocking = false;
        m_hasRoutine = false;
      }
      if (cb) cb(m_seconds);
    }
    return;
  }
  const double e = realTime - m_lastReal;
  if (e > 1.0) {
    // With 59 left and 150.5 s elapsed, 150 comes off and -91 is reported.
    m_seconds -= static_cast<int>(std::floor(e));
    m_lastReal = realTime;
    Callback cb = m_cb;
    if (m_seconds <= 0) {
      m_clocking = false;
      m_hasRoutine = false;
    }
    if (cb) cb(m_seconds);
  }
}

void ClockBehaviour::SetTime(float seconds, TimerMethod method, bool autoStart, bool isRealTime) {
  timeValue = seconds;
  m_method = method;
  realTime = isRealTime;
  if (autoStart) StartClock();
}

void ClockBehaviour::StartClock() {
  m_running = true;
  m_first = true;
  m_sinceStep = 0;
  m_lastStepReal = m_behaviour ? m_behaviour->RealTime() : 0;
  Step(m_lastStepReal);
}

void ClockBehaviour::StopClock() {
  m_running = false;
}

void ClockBehaviour::Step(double realNow) {
  if (m_first) {
    m_first = false;
    m_lastStepReal = realNow;
    if (onClockStep) onClockStep(timeValue);
    return;
  }
  // Real time takes off the measured gap, game time exactly 1. At 0 or below, onClockComplete
  // replaces onClockStep.
  timeValue -= realTime ? static_cast<float>(realNow - m_lastStepReal) : 1.0f;
  m_lastStepReal = realNow;
  if (timeValue <= 0) {
    m_running = false;
    if (onClockComplete) onClockComplete();
    return;
  }
  if (onClockStep) onClockStep(timeValue);
}

void ClockBehaviour::Tick(double gameDeltaSeconds, double realNow) {
  if (!m_running) return;
  if (m_method == TimerMethod::Frame && realTime) {
    Step(realNow);
    return;
  }
  m_sinceStep += realTime ? 0 : gameDeltaSeconds;
  const bool due = realTime ? realNow - m_lastStepReal >= 1.0 : m_sinceStep >= 1.0;
  if (!due) return;
  m_sinceStep = 0;
  Step(realNow);
}

std::string ClockBehaviour::GetTimeText() const {
  const long total = std::max(0L, static_cast<long>(timeValue));
  // 90061 gives 25, 1 and 1. Hours wrap at 24 only when shown without seconds.
  const long hours = total / 3600, minutes = total / 60 % 60, seconds = total % 60;
  char text[64];
  if (showHour && showMinute && showSecond)
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", hours, minutes, seconds);
  else if (showHour && showMinute && !showSecond)
    std::snprintf(text, sizeof text, "%02ld:%02ld", hours % 24, minutes);
  else if (!showHour && showMinute && showSecond)
    std::snprintf(text, sizeof text, "%02ld:%02ld", minutes, seconds);
  else
    std::snprintf(text, sizeof text, "%ld", total);
  return text;
}

}  // namespace Common::GameCore
