#include <gtest/gtest.h>

#include "common/gamecore/time/TimeMgr.h"

using namespace Common::GameCore;

TEST(TimeUtil, civil_dates_and_midnights) {
  EXPECT_EQ(TimeUtil::FromCivil(1970, 1, 1), 0);
  EXPECT_EQ(TimeUtil::FromCivil(2000, 3, 1), 951868800000LL);  // date -u -d 2000-03-01 +%s
  const DateTime t = TimeUtil::FromCivil(2026, 12, 31, 23, 59, 59);
  EXPECT_EQ(TimeUtil::Format(t), "2026-12-31 23:59:59");
  EXPECT_EQ(TimeUtil::DateOf(t), TimeUtil::FromCivil(2026, 12, 31));
  EXPECT_EQ(TimeUtil::Format(t + 1000), "2027-01-01 00:00:00");
  EXPECT_EQ(TimeUtil::DateOf(-1), -TimeUtil::kMsPerDay);
  EXPECT_EQ(TimeUtil::Format(TimeUtil::FromCivil(2024, 2, 29, 7, 5, 3)), "2024-02-29 07:05:03");
}

TEST(TimeMgr, network_time_moves_on_with_real_time_only_when_allowed) {
  TimeMgr& clock = TimeMgr::Instance();
  double real = 10.0;
  clock.SetRealTimeSource([&] { return real; });
  clock.SetDeviceClock([] { return TimeUtil::FromCivil(2026, 5, 1, 8); });
  EXPECT_EQ(clock.NowTime(), TimeUtil::FromCivil(2026, 5, 1, 8));
  clock.SyncTime(TimeUtil::FromCivil(2026, 5, 2, 9));
  EXPECT_EQ(clock.NowTime(), TimeUtil::FromCivil(2026, 5, 1, 8));  // not allowed yet
  clock.SetUseNetTime(true);
  real = 12.5;
  EXPECT_EQ(clock.NowTime(), TimeUtil::FromCivil(2026, 5, 2, 9) + 2500);
  clock.SetUseNetTime(false);
  clock.SetDeviceClock({});
  clock.SetRealTimeSource({});
  const DateTime device = TimeUtil::DeviceNow();
  EXPECT_LE(std::llabs(clock.NowTime() - device), 1000);
}
