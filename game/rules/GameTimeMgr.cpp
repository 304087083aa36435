#include "game/rules/GameTimeMgr.h"

#include <string>

#include "common/gamecore/time/TimeMgr.h"
#include "game/rules/GameModel.h"
#include "game/rules/GameServices.h"
#include "game/rules/Prefs.h"

namespace Game {

using Common::GameCore::TimeMgr;
namespace TimeUtil = Common::GameCore::TimeUtil;

namespace {
std::string ClockKey(int id) {
  return std::string(SaveKey::LastExecuteClock) + std::to_string(id);
}
}  // namespace

ZeroClockEvent::ZeroClockEvent(int id, int dayOffsetSeconds, Action action)
    : m_id(id), m_dayOffset(dayOffsetSeconds), eventAction(std::move(action)) {
  lastClockTime = Prefs::Instance().GetLong(ClockKey(m_id), 0);
  if (lastClockTime == 0) {
    const std::int64_t now = TimeMgr::Instance().NowTime();
    std::int64_t moment = TimeUtil::DateOf(now);
    if (now - moment < static_cast<std::int64_t>(m_dayOffset) * TimeUtil::kMsPerSecond)
      moment -= TimeUtil::kMsPerDay;
    moment += static_cast<std::int64_t>(m_dayOffset) * TimeUtil::kMsPerSecond;
    lastClockTime = moment;
    Prefs::Instance().SetLong(ClockKey(m_id), lastClockTime);
    if (eventAction) eventAction(1, true);
  }
}

void ZeroClockEvent::TimeStep(std::int64_t now) {
  const std::int64_t days = (now - lastClockTime) / TimeUtil::kMsPerDay;  // truncated toward zero
  if (days <= 0) return;
  if (eventAction) eventAction(static_cast<int>(days), false);
  lastClockTime = TimeUtil::DateOf(now) + static_cast<std::int64_t>(m_dayOffset) * TimeUtil::kMsPerSecond;
  Prefs::Instance().SetLong(ClockKey(m_id), lastClockTime);
}

TimeEventSinceStart::TimeEventSinceStart()
    : installTime(Prefs::Instance().GetLong(SaveKey::FirstEnterGameTime, 0)),
      prePassDays(Prefs::Instance().GetInt(SaveKey::DaysAfterFirstEnter, 0)) {}

void TimeEventSinceStart::TimeStep(std::int64_t now) {
  const std::int64_t days = (now - TimeUtil::DateOf(installTime)) / TimeUtil::kMsPerDay;
  if (days > prePassDays) {
    prePassDays = static_cast<int>(days);
    Prefs::Instance().SetInt(SaveKey::DaysAfterFirstEnter, prePassDays);
  }
}

GameTimeMgr& GameTimeMgr::Instance() {
  static GameTimeMgr instance;
  return instance;
}

void GameTimeMgr::Reset() {
  eventList.clear();
  started_ = false;
  firstEnterGame = false;
  sinceStep_ = 0;
}

void GameTimeMgr::Init() {
  const std::int64_t now = TimeMgr::Instance().NowTime();
  lastEnterTime = now;
  Prefs& prefs = Prefs::Instance();
  firstEnterGame = prefs.GetBool(SaveKey::FirstEnterGame, true);
  if (firstEnterGame) {
    prefs.SetInt(SaveKey::JackpotEnterTimes, 0);
    prefs.SetBool(SaveKey::FirstEnterGame, false);
    prefs.SetLong(SaveKey::FirstEnterGameTime, now);
  }
  if (!started_) {
    eventList.push_back(std::make_unique<ZeroClockEvent>(0, 0, &GameTimeMgr::ZeroTask));
    eventList.push_back(std::make_unique<TimeEventSinceStart>());
    started_ = true;
  }
  sinceStep_ = 0;
  ExecuteEvent();
}

void GameTimeMgr::ExecuteEvent() {
  const std::int64_t now = TimeMgr::Instance().NowTime();
  for (auto& event : eventList) event->TimeStep(now);
}

void GameTimeMgr::Update(double gameDeltaSeconds) {
  if (!started_) return;
  sinceStep_ += gameDeltaSeconds;
  while (sinceStep_ >= 1.0) {
    sinceStep_ -= 1.0;
    ExecuteEvent();
  }
}

void GameTimeMgr::ZeroTask(int /*daysPassed*/, bool /*firstRun*/) {
  GameModel& model = GameModel::Instance();
  model.SetShopDailyRewarded(false);
  model.SetSubscribeDailyRewarded(false);
  GameServices::Get().ClearTodayTask();
  Prefs& prefs = Prefs::Instance();
  if (prefs.GetInt(SaveKey::LastSignInIndex, 0) > 6) {
    prefs.SetInt(SaveKey::LastSignInDay, 0);
    prefs.SetInt(SaveKey::LastSignInIndex, 0);
  }
  GameServices::Get().SetBadge(100000, 0);
  prefs.SetBool(SaveKey::FreeTranslateTimes, true);
}

}  // namespace Game
