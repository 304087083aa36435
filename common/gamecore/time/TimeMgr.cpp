/*
 * Converts between calendar dates and millisecond counts, and answers what time the game should
 * use. That is either the device's wall clock or a synced time carried forward by a steady seconds
 * counter. Both sources can be replaced with functions, and the date helpers work purely on
 * integers except where the device's zone is looked up.
 */
#include "common/gamecore/time/TimeMgr.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "engine/core/Log.h"

namespace Common::GameCore {

namespace TimeUtil {

namespace {
// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count with the previous year, so a leap day falls at the end of the
  // shifted year. 2000-03-01 gives era 5 and day 0 within it: 5 * 146097 - 719468 = 11017 days.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  // Plain division rounds toward zero, which would put times before 1970 on the wrong day: -1 ms
  // must give day -1, not 0.
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}
}  // namespace

DateTime DateOf(DateTime t) {
  return FloorDiv(t, kMsPerDay) * kMsPerDay;
}

DateTime FromCivil(int year, int month, int day, int hour, int minute, int second) {
  return DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * kMsPerDay +
         (static_cast<std::int64_t>(hour) * 3600 + minute * 60 + second) * kMsPerSecond;
}

std::string Format(DateTime t) {
  const std::int64_t days = FloorDiv(t, kMsPerDay);
  // The floored day keeps this remainder from going negative; milliseconds are cut off.
  const std::int64_t secs = (t - days * kMsPerDay) / kMsPerSecond;
  int y, m, d;
  CivilFromDays(days, y, m, d);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", y, m, d, static_cast<int>(secs / 3600),
                static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60));
  return text;
}

DateTime LocalOf(std::int64_t unixMs) {
  const std::time_t secs = static_cast<std::time_t>(FloorDiv(unixMs, kMsPerSecond));
  std::tm local{};
  localtime_r(&secs, &local);
  // The offset is the one in force at that moment, daylight saving included. Adding it to unixMs
  // keeps the milliseconds that the lookup dropped.
  return unixMs + static_cast<std::int64_t>(local.tm_gmtoff) * kMsPerSecond;
}

DateTime DeviceNow() {
  using namespace std::chrono;
  return LocalOf(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

}  // namespace TimeUtil

namespace {
const auto kProcessStart = std::chrono::steady_clock::now();
}

TimeMgr& TimeMgr::Instance() {
  static TimeMgr instance;
  return instance;
}

DateTime TimeMgr::NowTime() const {
  if (m_isUseNetTime && m_isSynced) {
    // Synced at 10.0 and read at 12.5, this adds 2500 ms. Changing the device's clock does not
    // move it.
    return m_NetTime + static_cast<std::int64_t>((RealTime() - m_LastSyncTime) * 1000.0);
  }
  return m_deviceClock ? m_deviceClock() : TimeUtil::DeviceNow();
}

void TimeMgr::SyncTime(DateTime t) {
  engine::LogInfo("network time synced: " + TimeUtil::Format(t));
  m_isSynced = true;
  m_NetTime = t;
  // Later readings are measured against this one, so replacing the real-time source after a sync
  // would mix two time bases.
  m_LastSyncTime = RealTime();
}

void TimeMgr::SetDeviceClock(std::function<DateTime()> clock) {
  m_deviceClock = std::move(clock);
}
void TimeMgr::SetRealTimeSource(std::function<double()> realTime) {
  m_realTime = std::move(realTime);
}

double TimeMgr::RealTime() const {
  if (m_realTime) return m_realTime();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - kProcessStart).count();
}

}  // namespace Common::GameCore
