#include "common/gamecore/time/Clocker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Common::GameCore {

HostedClock::HostedClock(ClockHost* host) : m_behaviour(host) {
  if (m_behaviour) m_behaviour->clocks_.push_back(this);
}

HostedClock::~HostedClock() {
  if (!m_behaviour) return;
  auto& clocks = m_behaviour->clocks_;
  auto it = std::find(clocks.begin(), clocks.end(), this);
  if (it != clocks.end()) *it = nullptr;  // the host compacts after its tick
}

ClockHost::~ClockHost() {
  for (HostedClock* clock : clocks_)
    if (clock) clock->m_behaviour = nullptr;
}

void ClockHost::Tick(double gameDeltaSeconds, double realTime) {
  realTime_ = realTime;
  ticking_ = true;
  for (std::size_t i = 0; i < clocks_.size(); ++i)
    if (HostedClock* clock = clocks_[i]) clock->Tick(gameDeltaSeconds, realTime);
  ticking_ = false;
  clocks_.erase(std::remove(clocks_.begin(), clocks_.end(), nullptr), clocks_.end());
}

void Clocker::StartClocker(Callback cb, int seconds, bool callAtStart, double delay) {
  mode_ = Mode::Game;
  cb_ = std::move(cb);
  startSeconds_ = seconds;
  callAtStart_ = callAtStart;
  delay_ = delay;
  hasRoutine_ = true;
  Begin();
}

void Clocker::StartRealTimeClocker(Callback cb, int seconds, bool callAtStart, double /*delay*/) {
  mode_ = Mode::Real;
  cb_ = std::move(cb);
  startSeconds_ = seconds;
  callAtStart_ = callAtStart;
  delay_ = 0;
  hasRoutine_ = true;
  Begin();
}

void Clocker::Begin() {
  m_clocking = true;
  seconds_ = startSeconds_;
  waited_ = 0;
  delayLeft_ = delay_;
  begun_ = false;
  lastReal_ = m_behaviour ? m_behaviour->RealTime() : 0;
  if (mode_ == Mode::Real) {
    begun_ = true;
    if (callAtStart_ && cb_) cb_(seconds_);
    if (seconds_ <= 0) {
      m_clocking = false;
      hasRoutine_ = false;
    }
  } else if (delayLeft_ <= 0) {
    begun_ = true;
    if (callAtStart_ && cb_) cb_(seconds_);
    if (seconds_ <= 0) {
      m_clocking = false;
      hasRoutine_ = false;
    }
  }
}

void Clocker::StopClocker() {
  if (m_clocking) m_clocking = false;
}

void Clocker::RecoverClocker() {
  if (!m_clocking && hasRoutine_) Begin();
}

void Clocker::Tick(double gameDeltaSeconds, double realTime) {
  if (!m_clocking) return;
  if (mode_ == Mode::Game) {
    if (!begun_) {
      delayLeft_ -= gameDeltaSeconds;
      if (delayLeft_ > 0) return;
      begun_ = true;
      if (callAtStart_ && cb_) cb_(seconds_);
      if (seconds_ <= 0) {
        m_clocking = false;
        hasRoutine_ = false;
        return;
      }
      return;
    }
    waited_ += gameDeltaSeconds;
    while (m_clocking && waited_ >= 1.0) {
      waited_ -= 1.0;
      --seconds_;
      Callback cb = cb_;
      if (seconds_ <= 0) {
        m_clocking = false;
        hasRoutine_ = false;
      }
      if (cb) cb(seconds_);
    }
    return;
  }
  const double e = realTime - lastReal_;
  if (e > 1.0) {
    seconds_ -= static_cast<int>(std::floor(e));
    lastReal_ = realTime;
    Callback cb = cb_;
    if (seconds_ <= 0) {
      m_clocking = false;
      hasRoutine_ = false;
    }
    if (cb) cb(seconds_);
  }
}

void ClockBehaviour::SetTime(float seconds, TimerMethod method, bool autoStart, bool isRealTime) {
  timeValue = seconds;
  m_method = method;
  realTime = isRealTime;
  if (autoStart) StartClock();
}

void ClockBehaviour::StartClock() {
  running_ = true;
  first_ = true;
  sinceStep_ = 0;
  lastStepReal_ = m_behaviour ? m_behaviour->RealTime() : 0;
  Step(lastStepReal_);
}

void ClockBehaviour::StopClock() {
  running_ = false;
}

void ClockBehaviour::Step(double realNow) {
  if (first_) {
    first_ = false;
    lastStepReal_ = realNow;
    if (onClockStep) onClockStep(timeValue);
    return;
  }
  timeValue -= realTime ? static_cast<float>(realNow - lastStepReal_) : 1.0f;
  lastStepReal_ = realNow;
  if (timeValue <= 0) {
    running_ = false;
    if (onClockComplete) onClockComplete();
    return;
  }
  if (onClockStep) onClockStep(timeValue);
}

void ClockBehaviour::Tick(double gameDeltaSeconds, double realNow) {
  if (!running_) return;
  if (m_method == TimerMethod::Frame && realTime) {
    Step(realNow);
    return;
  }
  sinceStep_ += realTime ? 0 : gameDeltaSeconds;
  const bool due = realTime ? realNow - lastStepReal_ >= 1.0 : sinceStep_ >= 1.0;
  if (!due) return;
  sinceStep_ = 0;
  Step(realNow);
}

std::string ClockBehaviour::GetTimeText() const {
  const long total = std::max(0L, static_cast<long>(timeValue));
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
