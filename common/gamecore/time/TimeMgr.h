// The game clock and date-time helpers.
//
// A `DateTime` is a point on the local wall clock, counted in milliseconds from 1970-01-01 00:00 of that
// same clock (no time zone is applied when converting), so days start at multiples of 24 h and 0 means
// unset. Sections: date-time helpers, `TimeMgr`.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace Common::GameCore {

using DateTime = std::int64_t;

namespace TimeUtil {
constexpr std::int64_t kMsPerSecond = 1000;
constexpr std::int64_t kMsPerDay = 86400 * kMsPerSecond;

// Milliseconds since 1970-01-01 00:00; with our representation both are the identity, kept so callers
// say which one they mean.
inline std::int64_t ToTimeStamp(DateTime t) {
  return t;
}
inline DateTime ToDateTime(std::int64_t ms) {
  return ms;
}
// 00:00 of the day of `t`.
DateTime DateOf(DateTime t);
// Seconds (fractional) from `from` to `to`.
inline double SecondsBetween(DateTime from, DateTime to) {
  return static_cast<double>(to - from) / 1000.0;
}
DateTime FromCivil(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
// "yyyy-MM-dd HH:mm:ss".
std::string Format(DateTime t);
// The device's local wall clock at a universal time stamp (milliseconds since 1970-01-01 00:00 UTC), in the
// device's zone at that moment: the one conversion from the service's time base to the game's.
DateTime LocalOf(std::int64_t unixMs);
// The device's local wall clock now.
DateTime DeviceNow();
}  // namespace TimeUtil

class TimeMgr {
 public:
  static TimeMgr& Instance();

  // The game clock: the synced network time moved on by real time when network time is allowed and
  // synced, otherwise the device's local time.
  DateTime NowTime() const;
  void SyncTime(DateTime t);
  // SyncTime with a universal time stamp (the lottery service's), turned into local wall time first so
  // that network and device time are one clock.
  void SyncUniversalTime(std::int64_t unixMs) { SyncTime(TimeUtil::LocalOf(unixMs)); }
  void SetUseNetTime(bool use) { m_isUseNetTime = use; }
  bool IsUseNetTime() const { return m_isUseNetTime; }
  bool IsSynced() const { return m_isSynced; }

  // Where device time and the engine's real time (seconds since start-up) come from. Tests and the
  // headless bot point them at the loop's clock; empty functions restore the defaults.
  void SetDeviceClock(std::function<DateTime()> clock);
  void SetRealTimeSource(std::function<double()> realTime);
  double RealTime() const;

 private:
  bool m_isUseNetTime = false;
  bool m_isSynced = false;
  DateTime m_NetTime = 0;
  double m_LastSyncTime = 0;
  std::function<DateTime()> m_deviceClock;
  std::function<double()> m_realTime;
};

}  // namespace Common::GameCore
