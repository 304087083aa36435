/*
 * Keeps a list of clock events and steps them all against one reading of the game clock, from
 * Init, from resume and from Update, which turns frame time into one-second steps. One event runs
 * ZeroTask when a day boundary has passed; the other raises the stored count of days since the
 * first entry. Both keep their progress in PlayerPrefsMgr, so a new process resumes where the last
 * one stopped. Init has to store the first entry time before it builds the events, because the day
 * counter reads it in its constructor.
 */
#include "game/rules/GameTimeMgr.h"

#include <string>

#include "common/gamecore/time/TimeMgr.h"
#include "game/rules/GameModel.h"
#include "game/rules/GameServices.h"
#include "game/store/PlayerPrefsMgr.h"

namespace Game {

using Common::GameCore::TimeMgr;
namespace TimeUtil = Common::GameCore::TimeUtil;

ZeroClockEvent::ZeroClockEvent(int id, int dayOffsetSeconds, Action action)
    : m_id(id), m_dayOffset(dayOffsetSeconds), eventAction(std::move(action)) {
  lastClockTime = PlayerPrefsMgr::Instance().LastExecuteClock(m_id);
  // A stored 0 means this clock has not run yet: the latest boundary is saved and the callback
  // runs at once, before Init has the event in its list.
  if (lastClockTime == 0) {
    const std::int64_t now = TimeMgr::Instance().NowTime();
    std::int64_t moment = TimeUtil::DateOf(now);
    // Before today's offset the latest boundary is yesterday's: at 08:00 with a 09:00 offset it is
    // yesterday 09:00.
    if (now - moment < static_cast<std::int64_t>(m_dayOffset) * TimeUtil::kMsPerSecond)
      moment -= TimeUtil::kMsPerDay;
    moment += static_cast<std::int64_t>(m_dayOffset) * TimeUtil::kMsPerSecond;
    lastClockTime = moment;
    PlayerPrefsMgr::Instance().SetLastExecuteClock(m_id, lastClockTime);
    if (eventAction) eventAction(1, true);
  }
}

void ZeroClockEvent::TimeStep(std::int64_t now) {
  const std::int64_t days = (now - lastClockTime) / TimeUtil::kMsPerDay;  // truncated toward zero
  if (days <= 0) return;
  // Three missed days give one call with 3, not three calls.
  if (eventAction) eventAction(static_cast<int>(days), false);
  lastClockTime = TimeUtil::DateOf(now) + static_cast<std::int64_t>(m_dayOffset) * TimeUtil::kMsPerSecond;
  PlayerPrefsMgr::Instance().SetLastExecuteClock(m_id, lastClockTime);
}

TimeEventSinceStart::TimeEventSinceStart()
    : installTime(PlayerPrefsMgr::Instance().FirstEnterGameTime()),
      prePassDays(PlayerPrefsMgr::Instance().DaysAfterFirstEnter()) {}

void TimeEventSinceStart::TimeStep(std::int64_t now) {
  // Counting from the midnight of the install day makes an entry at 23:50 one day old at 00:10.
  const std::int64_t days = (now - TimeUtil::DateOf(installTime)) / TimeUtil::kMsPerDay;
  if (days > prePassDays) {
    prePassDays = static_cast<int>(days);
    PlayerPrefsMgr::Instance().SetDaysAfterFirstEnter(prePassDays);
  }
}

GameTimeMgr& GameTimeMgr::Instance() {
  static GameTimeMgr instance;
  return instance;
}

void GameTimeMgr::Reset() {
  eventList.clear();
  m_started = false;
  firstEnterGame = false;
  m_sinceStep = 0;
}

void GameTimeMgr::Init() {
  const std::int64_t now = TimeMgr::Instance().NowTime();
  lastEnterTime = now;
  PlayerPrefsMgr& prefs = PlayerPrefsMgr::Instance();
  firstEnterGame = prefs.FirstEnterGame();
  if (firstEnterGame) {
    prefs.SetJackpotEnterTimes(0);
    prefs.SetFirstEnterGame(false);
    prefs.SetFirstEnterGameTime(now);
  }
  if (!m_started) {
    eventList.push_back(std::make_unique<ZeroClockEvent>(0, 0, &GameTimeMgr::ZeroTask));
    eventList.push_back(std::make_unique<TimeEventSinceStart>());
    m_started = true;
  }
  m_sinceStep = 0;
  ExecuteEvent();
}

void GameTimeMgr::ExecuteEvent() {
  const std::int64_t now = TimeMgr::Instance().NowTime();
  for (auto& event : eventList) event->TimeStep(now);
}

void GameTimeMgr::Update(double gameDeltaSeconds) {
  if (!m_started) return;
  m_sinceStep += gameDeltaSeconds;
  // A frame of 2.5 s steps twice and carries 0.5 s over.
  while (m_sinceStep >= 1.0) {
    m_sinceStep -= 1.0;
    ExecuteEvent();
  }
}

void GameTimeMgr::ZeroTask(int /*daysPassed*/, bool /*firstRun*/) {
  GameModel& model = GameModel::Instance();
  model.SetShopDailyRewarded(false);
  model.SetSubscribeDailyRewarded(false);
  GameServices::Get().ClearTodayTask();
  PlayerPrefsMgr& prefs = PlayerPrefsMgr::Instance();
  // Index 7 restarts the sign-in round; 6 still belongs to it.
  if (prefs.LastSignInIndex() > 6) {
    prefs.SetLastSignInDay(0);
    prefs.SetLastSignInIndex(0);
  }
  GameServices::Get().SetBadge(100000, 0);
  prefs.SetFreeTranslateTimes(true);
}

}  // namespace Game
