// The windowed game ended at random moments while its bot plays: killed with SIGKILL, its connection to the
// display killed (the X client killed under it), or its window destroyed by another client while the
// connection stays (every later drawing is refused). After a kill the save holds the table of the last
// interval's save, so a restart has a table no older than that interval; when the display takes the window
// away the game quits through its save path and the save holds the table as it was then.
#include <signal.h>

#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "game/screens/boot/WindowTestKit.h"
#include "tests/TestKit.h"
#include "tests/crash/SaveProgress.h"

namespace {

using namespace window_test;
using crash_test::ExpectNotBehind;
using crash_test::Save;

// Short, so a run of a few seconds makes several saves.
constexpr double kSaveInterval = 2;

class WindowCrash : public WindowTest {
 protected:
  // The game in the window with its bot.
  void StartGame(int port, int seed) {
    fs::remove(m_dir / "summary.json");
    std::vector<std::string> argv = GameArgs(port, seed, m_dir / "summary.json");
    for (const std::string& word : {std::string("--bot"), std::string("6"), std::string("--save-interval"),
                                    std::to_string(kSaveInterval)})
      argv.push_back(word);
    LaunchGame(argv, "run" + std::to_string(seed));
  }
  // How the game ended, once it has; nullopt when it did not end.
  std::optional<test_kit::Outcome> Ending() {
    if (!WaitFor([&] { return m_game->Ended(); }, 60)) return std::nullopt;
    return m_game->Wait();
  }
  Save Read() { return crash_test::ParseSave(SaveListing()); }
  // The items of each "what" line of the game's output, in order.
  std::vector<long long> Items(const std::string& what) {
    std::vector<long long> items;
    std::stringstream lines(ReadFile(m_out));
    for (std::string line; std::getline(lines, line);) {
      std::stringstream words(line);
      std::string first, ms, label;
      long long n = -1;
      if (words >> first >> ms >> label >> n && first == what && label == "items") items.push_back(n);
    }
    return items;
  }
  // A headless start without taps on the folder: how many items it restored.
  long long Restart(int seed) {
    const std::string summary =
        test_kit::RunProgram(
            {(m_bin / "pusher-game").string(), "--headless", "--assets", "assets", "--data-dir",
             (m_dir / "data").string(), "--seed", std::to_string(seed), "--bot", "0", "--seconds", "0.5"},
            m_dir, {.name = "restart", .workDir = PUSHER_TEST_SOURCE_DIR})
            .out;
    const auto j = nlohmann::json::parse(summary, nullptr, false);
    return j.is_object() ? j.value("restored", -1LL) : -1;
  }
};

TEST_F(WindowCrash, killed_or_torn_from_its_window_at_random_moments_the_table_is_never_older_than_a_save) {
  const int port = StartService();
  ASSERT_GT(port, 0) << ReadFile(m_dir / "service.out");
  std::mt19937 random(20261225);  // fixed, so a failure repeats
  // Wall-clock moments: under a loaded software renderer play time runs behind them.
  std::uniform_int_distribution<int> playMs(500, 4 * static_cast<int>(kSaveInterval * 1000)),
      startMs(0, 1000), cycleMs(0, 2 * static_cast<int>(kSaveInterval * 1000));
  constexpr int kRuns = 12;
  Save last;
  int torn = 0, destroyed = 0;
  for (int run = 1; run <= kRuns; ++run) {
    // A third each: killed, the window destroyed, the display connection killed.
    const bool tear = run % 3 == 0, destroy = run % 3 == 2;
    const std::string when = (tear      ? "connection killed in run "
                              : destroy ? "window destroyed in run "
                                        : "killed in run ") +
                             std::to_string(run);
    SCOPED_TRACE(when);
    StartGame(port, run);
    const std::string window = Window();
    ASSERT_FALSE(window.empty()) << ReadFile(m_out);
    ASSERT_TRUE(WaitFor([&] { return !LineOf(ReadFile(m_out), "playable").empty(); }, 60)) << ReadFile(m_out);
    // Every other kill comes in play, after a save, anywhere in the save cycle; the others near the start,
    // most likely before the first save.
    const bool afterASave = !tear && !destroy && run % 2 == 1;
    if (afterASave) {
      ASSERT_TRUE(WaitFor([&] { return !Items("table_saved").empty(); }, 120)) << ReadFile(m_out);
      std::this_thread::sleep_for(std::chrono::milliseconds(cycleMs(random)));
    } else {
      std::this_thread::sleep_for(
          std::chrono::milliseconds(tear || destroy ? playMs(random) : startMs(random)));
    }
    if (tear)
      Shell("DISPLAY=" + m_display + " xdotool windowkill " + window);
    else if (destroy)
      Shell("DISPLAY=" + m_display + " xdotool windowclose " + window);
    else
      m_game->Signal(SIGKILL);
    const std::optional<test_kit::Outcome> ending = Ending();
    ASSERT_TRUE(ending) << "the game did not end: " << ReadFile(m_out);

    const Save left = Read();
    ASSERT_FALSE(left.unreadable) << ReadFile(m_out);
    ExpectNotBehind(left, last, when, true);
    const nlohmann::json snapshot = left.Json("_last_coin_info");
    const std::vector<long long> saved = Items("table_saved");
    if (tear || destroy) {
      // The quit path ran, however the display refused the window (a lost connection, or drawing refused
      // first): a clean exit, and the table of that moment is the save's.
      EXPECT_EQ(ending->status, 0) << ReadFile(m_out);
      const std::vector<long long> lost = Items("display_lost");
      const auto summary = nlohmann::json::parse(ReadFile(m_dir / "summary.json"), nullptr, false);
      ASSERT_TRUE(lost.size() == 1 || summary.is_object())
          << "the quit path did not run: " << ReadFile(m_out);
      if (!lost.empty()) {
        EXPECT_NE(ReadFile(m_out).find("the display connection is gone"), std::string::npos)
            << ReadFile(m_out);
      }
      ASSERT_TRUE(snapshot.is_array()) << "no table saved at the quit";
      EXPECT_EQ(static_cast<long long>(snapshot.size()),
                lost.empty() ? summary["items_on_table"].get<long long>() : lost[0])
          << ReadFile(m_out);
      ++(tear ? torn : destroyed);
    } else {
      EXPECT_EQ(ending->signal, SIGKILL) << "ended before the kill: " << ReadFile(m_out);
      // The last interval's table; before the first interval, the one the run started from.
      if (!saved.empty()) {
        ASSERT_TRUE(snapshot.is_array()) << ReadFile(m_out);
        EXPECT_EQ(static_cast<long long>(snapshot.size()), saved.back()) << ReadFile(m_out);
      } else {
        EXPECT_EQ(snapshot, last.Json("_last_coin_info"));
      }
    }
    // The next start restores exactly that table.
    EXPECT_EQ(Restart(1000 + run), snapshot.is_array() ? static_cast<long long>(snapshot.size()) : 0);
    last = Read();
    ExpectNotBehind(last, left, "after the restart, " + when, true);
    if (HasFailure()) break;  // the folder is kept for a look
  }
  EXPECT_EQ(torn, kRuns / 3);
  EXPECT_EQ(destroyed, kRuns / 3);
}

}  // namespace
