/*
 * Checks the date arithmetic, the choice between device and network time, and both countdown
 * kinds. Time is simulated: the clock test swaps in its own sources, and the countdown tests push
 * fixed frames through a host, so nothing waits. Only the last check of the clock test reads the
 * real device time.
 */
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
  // One millisecond before 1970 belongs to the previous day, so its midnight is a full day below
  // zero.
  EXPECT_EQ(TimeUtil::DateOf(-1), -TimeUtil::kMsPerDay);
  EXPECT_EQ(TimeUtil::Format(TimeUtil::FromCivil(2024, 2, 29, 7, 5, 3)), "2024-02-29 07:05:03");
}

TEST(TimeMgr, network_time_moves_on_with_real_time_only_when_allowed) {
  TimeMgr& clock = TimeMgr::Instance();
  double real = 10.0;
  clock.SetRealTimeSource([&] { return real; });
  clock.SetDeviceClock([] { return TimeUtil::FromCivil(2026, 5, 1, 8); });
  EXPECT_EQ(clock.NowTime(), TimeUtil::FromCivil(2026, 5, 1, 8));
  // The sync is stored even while network time is off, and takes effect once it is allowed.
  clock.SyncTime(TimeUtil::FromCivil(2026, 5, 2, 9));
  EXPECT_EQ(clock.NowTime(), TimeUtil::FromCivil(2026, 5, 1, 8));  // not allowed yet
  clock.SetUseNetTime(true);
  real = 12.5;
  EXPECT_EQ(clock.NowTime(), TimeUtil::FromCivil(2026, 5, 2, 9) + 2500);
  // The instance outlives this test and its source captures the local variable real by reference,
  // so the defaults must be put back before returning.
  clock.SetUseNetTime(false);
  clock.SetDeviceClock({});
  clock.SetRealTimeSource({});
  const DateTime device = TimeUtil::DeviceNow();
  // The two readings are taken at different moments, hence a tolerance instead of equality.
  EXPECT_LE(std::llabs(clock.NowTime() - device), 1000);
}

#include "common/gamecore/time/Clocker.h"

namespace {
// Drives a host frame by frame, like the loop does.
struct Frames {
  ClockHost host;
  double real = 0;
  void Run(double seconds, double frame = 0.02, bool paused = false) {
    // The small slack stops rounding in the summed steps from adding an extra frame. Real time
    // advances in paused frames too.
    for (double t = 0; t < seconds - 1e-9; t += frame) {
      real += frame;
      host.Tick(paused ? 0.0 : frame, real);
    }
  }
};
}  // namespace

TEST(Clocker, game_time_countdown_reports_each_second_and_stops_at_zero) {
  Frames frames;
  Clocker clocker(&frames.host);
  std::vector<int> seen;
  clocker.StartClocker([&](int s) { seen.push_back(s); }, 3, true, 0.5);
  EXPECT_TRUE(seen.empty());  // still in the delay
  frames.Run(0.5);
  EXPECT_EQ(seen, (std::vector<int>{3}));
  frames.Run(2.0, 0.02, true);  // paused: game time does not move
  EXPECT_EQ(seen.size(), 1u);
  // The extra 0.1 s leaves room for rounding in the summed frame steps, so the third second is
  // surely reached.
  frames.Run(3.1);
  EXPECT_EQ(seen, (std::vector<int>{3, 2, 1, 0}));
  EXPECT_FALSE(clocker.IsClocking());
  frames.Run(2);
  EXPECT_EQ(seen.size(), 4u);
}

TEST(Clocker, real_time_countdown_drops_fractions_and_overshoots_after_a_pause) {
  Frames frames;
  Clocker clocker(&frames.host);
  std::vector<int> seen;
  clocker.StartRealTimeClocker([&](int s) { seen.push_back(s); }, 60, false);
  frames.Run(1.5);
  // The value drops at the first frame more than one second after the start; the remaining half
  // second is too short for another report.
  EXPECT_EQ(seen, (std::vector<int>{59}));
  frames.real += 150;  // the app was paused
  frames.Run(0.02);
  // About 150.5 s have passed since the last report, so 59 - 150 = -91 arrives in one callback.
  EXPECT_EQ(seen.back(), -91);
  EXPECT_FALSE(clocker.IsClocking());
  clocker.RecoverClocker();  // the routine ended: nothing to recover
  EXPECT_FALSE(clocker.IsClocking());

  Clocker stopped(&frames.host);
  std::vector<int> other;
  stopped.StartRealTimeClocker([&](int s) { other.push_back(s); }, 10, true);
  stopped.StopClocker();
  frames.Run(3);
  // The 10 comes from the start call itself; the three seconds after the stop add nothing.
  EXPECT_EQ(other, (std::vector<int>{10}));
  stopped.RecoverClocker();
  EXPECT_TRUE(stopped.IsClocking());
}

TEST(ClockBehaviour, counts_down_and_formats) {
  Frames frames;
  ClockBehaviour clock(&frames.host);
  std::vector<float> steps;
  int completed = 0;
  clock.onClockStep = [&](float v) { steps.push_back(v); };
  clock.onClockComplete = [&] { ++completed; };
  clock.SetTime(3, TimerMethod::Second, true, false);
  frames.Run(3.05);
  // Starting reports 3 at once. The third counted second reaches 0 and goes to the completion
  // callback, so no 0 appears here.
  EXPECT_EQ(steps, (std::vector<float>{3, 2, 1}));
  EXPECT_EQ(completed, 1);

  struct Case {
    bool h, m, s;
    float value;
    const char* text;
  };
  const Case cases[] = {
      {true, true, true, 90061, "25:01:01"},  // one day, one hour, one minute, one second
      {true, true, false, 90061, "01:01"},   {false, true, true, 3725, "02:05"},  // minutes of the hour
      {false, true, true, 61, "01:01"},      {true, false, false, 42.7f, "42"},
  };
  for (const Case& c : cases) {
    clock.showHour = c.h;
    clock.showMinute = c.m;
    clock.showSecond = c.s;
    // Setting the field directly is enough, as the text depends only on the value and the three
    // flags, not on a running countdown.
    clock.timeValue = c.value;
    EXPECT_EQ(clock.GetTimeText(), c.text);
  }
}
