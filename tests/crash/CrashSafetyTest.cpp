// The game killed with SIGKILL at random moments while the bot plays, then started again on the same data
// folder: the store always opens and every key reads, nothing the game had written goes backwards, the
// table comes back from the last pause snapshot or starts without one, and nothing but our kill ends a run.
//
// After each kill: the save is read with pusher-save (what the killed run left), a short run without taps
// starts from it (it must start from exactly that), and the save is read again.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/TestKit.h"
#include "tests/crash/SaveProgress.h"

namespace {

using json = nlohmann::json;
using Common::GameCore::CommonPrefsMgr;
using crash_test::ExpectNotBehind;
using crash_test::Save;

using test_kit::Outcome;
using test_kit::Program;

// Runs a program; kills it `killAfter` after `armed` first holds for its pid (at once without one) unless it
// ended first.
Outcome RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds killAfter,
                   const std::filesystem::path& dir, const std::string& name,
                   const std::function<bool(pid_t)>& armed = {}) {
  Program program(argv, dir, {.name = name});
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (!armed) deadline = std::chrono::steady_clock::now() + killAfter;
  while (!program.Ended()) {
    if (!deadline && armed(program.Pid())) deadline = std::chrono::steady_clock::now() + killAfter;
    if (deadline && std::chrono::steady_clock::now() >= *deadline) return program.Kill();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return program.Wait();
}

class CrashSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    m_dir = std::filesystem::temp_directory_path() / ("pusher-crash-" + std::to_string(random()));
    std::filesystem::create_directories(m_dir);
    m_data = (m_dir / "data").string();
  }
  void TearDown() override {
    if (!HasFailure()) std::filesystem::remove_all(m_dir);
  }

  // `inPlay`: the kill clock starts once the game holds the save's lock and has written to the save since, so
  // that a slow start-up on a loaded machine or a sanitizer build still leaves the kill in play.
  Outcome Game(int seed, double taps, double seconds, std::chrono::milliseconds killAfter,
               bool inPlay = false) {
    namespace fs = std::filesystem;
    const fs::path lock = fs::path(m_data) / CommonPrefsMgr::kLockFileName;
    const fs::path wal = fs::path(m_data) / (std::string(CommonPrefsMgr::kFileName) + "-wal");
    const auto stamp = [&] {
      std::error_code ec;
      const auto size = fs::file_size(wal, ec);
      const auto time = fs::last_write_time(wal, ec);
      return std::make_pair(ec ? 0 : size, time);
    };
    const auto before = stamp();
    const auto writing = [&](pid_t pid) {
      std::ifstream in(lock);
      long long holder = 0;
      return static_cast<bool>(in >> holder) && holder == pid && stamp() != before;
    };
    return RunProgram({PUSHER_GAME_EXE, "--headless", "--data-dir", m_data, "--seed", std::to_string(seed),
                       "--bot", std::to_string(taps), "--seconds", std::to_string(seconds)},
                      killAfter, m_dir, "game",
                      inPlay ? std::function<bool(pid_t)>(writing) : std::function<bool(pid_t)>());
  }

  Save Read() {
    const Outcome e = RunProgram({PUSHER_SAVE_EXE, m_data}, std::chrono::seconds(60), m_dir, "save");
    EXPECT_EQ(e.status, 0) << "pusher-save could not open the store";
    return crash_test::ParseSave(e.out);
  }

  std::filesystem::path m_dir;
  std::string m_data;
};

TEST_F(CrashSafety, killed_at_random_moments_the_save_never_goes_back) {
  constexpr int kKills = 50;
  std::mt19937 moments(20261222);  // fixed, so a failure repeats
  // Every fifth run is killed in its first half second, most likely in start-up; the others up to three
  // seconds after they began writing.
  std::uniform_int_distribution<int> startUpMs(0, 500), playMs(30, 3000);
  // A first full session, so there is a table snapshot and a bag to lose.
  Outcome first = Game(1, 4, 10, std::chrono::seconds(120));
  ASSERT_EQ(first.status, 0) << first.out;
  Save last = Read();
  ASSERT_FALSE(last.unreadable);
  int killedMidway = 0, changed = 0;
  for (int k = 0; k < kKills; ++k) {
    const std::string when = "after kill " + std::to_string(k + 1);
    const bool inStartUp = k % 5 == 0;
    const Outcome played =
        Game(100 + k, 5, 300, std::chrono::milliseconds(inStartUp ? startUpMs(moments) : playMs(moments)),
             !inStartUp);
    EXPECT_TRUE(played.killed || played.signal == 0) << "ended by signal " << played.signal << " " << when;
    EXPECT_TRUE(played.killed || played.status == 0) << "exit status " << played.status << " " << when;
    killedMidway += played.killed;

    Save killed = Read();
    EXPECT_FALSE(killed.unreadable) << when;
    changed += killed.values != last.values;
    ExpectNotBehind(killed, last, when);

    // Started again without taps: it starts from exactly what the killed run left.
    const Outcome again = Game(1000 + k, 0, 0.5, std::chrono::seconds(120));
    ASSERT_EQ(again.status, 0) << when << ": " << again.out;
    const json summary = json::parse(again.out, nullptr, false);
    ASSERT_TRUE(summary.is_object()) << again.out;
    EXPECT_EQ(summary.value("coins_at_start", -1), killed.Int("_coin_count")) << when;
    EXPECT_EQ(summary.value("level_at_start", -1), std::max(killed.Int("_level"), 1)) << when;
    EXPECT_EQ(summary.value("bills_at_start", -1), killed.Int("_bill_count")) << when;
    // The table: the snapshot the killed run found (or left), or an empty table when there was none.
    const json snapshot = killed.Json("_last_coin_info");
    const long long restored = summary.value("restored", -1LL);
    if (snapshot.is_array()) {
      EXPECT_EQ(restored, static_cast<long long>(snapshot.size())) << when;
    } else {
      EXPECT_EQ(restored, 0) << when;
    }

    last = Read();
    EXPECT_FALSE(last.unreadable) << when;
    ExpectNotBehind(last, killed, "after the restart " + when);
    EXPECT_GE(last.Int("_coin_count"), killed.Int("_coin_count")) << "no taps, yet coins went down " << when;
    if (HasFailure()) break;  // the folder is kept for a look
  }
  EXPECT_GT(killedMidway, kKills / 2) << "most runs should have been killed, not finished";
  EXPECT_GT(changed, kKills / 2) << "most killed runs should have written to the save";
  std::printf("%d kills survived, %d runs killed midway, %d left a changed save\n", kKills, killedMidway,
              changed);
}

}  // namespace
