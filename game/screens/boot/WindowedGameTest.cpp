// The windowed game's start: the table by real clicks, a restart, and the retry dialog while the service is
// down.
#include "game/screens/boot/WindowTestKit.h"

namespace {

using namespace window_test;
using WindowedGame = WindowTest;

// The kit clicks where the screen is now. Seen in a player's session: the main screen reported the task
// button, then a jackpot stage hid the side menu for half a minute, and clicks aimed by the older report
// fell on the table.
TEST_F(WindowedGame, a_click_waits_until_the_latest_report_offers_the_button) {
  m_out = m_dir / "reports.out";
  const auto report = [&](const std::string& line) { std::ofstream(m_out, std::ios::app) << line << "\n"; };
  const std::string task = "Panel/left/btn_task";
  report(R"(probe {"view":"GameView","buttons":{"Panel/left/btn_task":[75,380]},"texts":{}})");
  report(
      R"(probe {"view":"GameView","buttons":{},"texts":{"Panel/leftSlider/jackpot/lb_jackpot_time":"30s"}})");
  EXPECT_TRUE(WaitOffering("GameView", task, 0, 0.3).is_null()) << "the stage hides the button";
  EXPECT_FALSE(
      WaitView("GameView", 0, 0, [&](const nlohmann::json& v) { return v["buttons"].contains(task); })
          .is_null())
      << "a wait for a state once reached still finds it";
  // The stage ends while the kit waits: the click goes to the place the new report gives.
  std::thread stageEnds([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    report(R"(probe {"view":"GameView","buttons":{"Panel/left/btn_task":[76,381]},"texts":{}})");
  });
  const nlohmann::json now = WaitOffering("GameView", task, 0, 10);
  stageEnds.join();
  ASSERT_FALSE(now.is_null());
  EXPECT_EQ(now["buttons"][task], nlohmann::json::array({76, 381}));
  // A view that has closed offers nothing.
  report(R"(probe {"view":"GameView","closed":true})");
  EXPECT_TRUE(WaitOffering("GameView", task, 0, 0.3).is_null());
}

TEST_F(WindowedGame, clicks_on_the_table_drop_coins_and_a_restart_brings_the_table_back) {
  const int port = StartService();
  ASSERT_GT(port, 0);
  StartGame(port, "first", "--screenshot " + (m_dir / "first.png").string());
  const std::string window = Window();
  ASSERT_FALSE(window.empty()) << ReadFile(m_out);
  // The loading bar runs before the table appears.
  ASSERT_TRUE(WaitFor([&] { return !LineOf(ReadFile(m_out), "playable").empty(); }, 40)) << ReadFile(m_out);
  const std::string text = ReadFile(m_out);
  EXPECT_FALSE(LineOf(text, "bar_complete").empty()) << text;
  EXPECT_FALSE(LineOf(text, "data_arrived").empty()) << text;
  const std::vector<std::string> playable = LineOf(text, "playable");
  ASSERT_EQ(playable.size(), 4u) << text;
  const int x = std::stoi(playable[2]), y = std::stoi(playable[3]);
  // Entry offers the day's sign-in and the card flip over the table first.
  PassDailyChain(window);
  // Every tap that drops a coin sends one "tollex_coin_drop", numbered from 1.
  const auto drops = [&] {
    std::vector<int> numbers;
    std::stringstream events(ReadFile(m_dir / "data" / "events.jsonl"));
    for (std::string line; std::getline(events, line);) {
      const auto e = nlohmann::json::parse(line, nullptr, false);
      if (e.is_object() && e.value("event", "") == "tollex_coin_drop")
        numbers.push_back(std::stoi(e["params"]["entrance"].get<std::string>()));
    }
    return numbers;
  };
  // The heap pays enough for the first levels within these taps, and a prize box may be won: each dialog
  // covers the table until its button is pressed, and a tap on it does not reach the table.
  int taps = 0, clicks = 0, closedByButton = 0;
  while (taps < 20 && clicks < 40) {
    Click(window, x + (clicks % 2) * 10, y);
    ++clicks;
    if (WaitFor([&] { return static_cast<int>(drops().size()) > taps; }, 1.5)) {
      ++taps;
      continue;
    }
    if (CloseByButton(window, "LeveUpDialog", "Panel/btn_continue", 2)) ++closedByButton;
    CloseByButton(window, "BoxDoubleDialog", "Panel/btn_close", 0);
  }
  EXPECT_EQ(taps, 20) << "clicks: " << clicks << "\n" << ReadFile(m_out);
  std::this_thread::sleep_for(std::chrono::seconds(6));  // the coins land and the pusher shoves the heap
  const nlohmann::json first = Quit();
  ASSERT_TRUE(first.contains("coins")) << first.dump();
  // Levels rose (the dialogs showed) and each level's coins are in the payouts, or wait for the next entry.
  EXPECT_GT(first["level"].get<int>(), 1) << first.dump();
  EXPECT_GE(first["level_up_dialogs"].get<int>(), std::max(closedByButton, 1)) << first.dump();

  // Twenty taps spent twenty coins; what came over the front edge paid back into the same counter.
  EXPECT_EQ(first["coins_spent"].get<long long>(), 20) << first.dump();
  EXPECT_EQ(first["coins"].get<long long>(), first["coins_at_entry"].get<long long>() - 20 +
                                                 first["coins_credited"].get<long long>() +
                                                 first["coins_regenerated"].get<long long>())
      << first.dump();
  EXPECT_GT(first["won"].get<long long>(), 0) << first.dump();
  EXPECT_GT(first["exp"].get<int>(), 0) << first.dump();
  EXPECT_EQ(first["coin_text"].get<std::string>(), std::to_string(first["coins"].get<int>()).size() > 3
                                                       ? first["coin_text"].get<std::string>()
                                                       : std::to_string(first["coins"].get<int>()));
  EXPECT_GT(first["items_at_entry"].get<int>(), 50) << "the first-start heap";

  std::vector<int> expected;
  for (int i = 1; i <= 20; ++i) expected.push_back(i);
  EXPECT_EQ(drops(), expected);
  ASSERT_TRUE(fs::exists(m_dir / "first.png"));
  EXPECT_GT(fs::file_size(m_dir / "first.png"), 20000u) << "the main screen over the table";
  // Kept for a look after the run.
  const fs::path kept = fs::path(PUSHER_TEST_BINARY_DIR) / "test-screens";
  fs::create_directories(kept);
  fs::copy_file(m_dir / "first.png", kept / "main_screen_after_twenty_clicks.png",
                fs::copy_options::overwrite_existing);

  // The second start restores the table and the counters as they were left.
  StartGame(port, "second");
  ASSERT_TRUE(WaitFor([&] { return !LineOf(ReadFile(m_out), "playable").empty(); }, 40)) << ReadFile(m_out);
  const nlohmann::json second = Quit();
  EXPECT_EQ(second["items_at_entry"].get<int>(),
            first["items_on_table"].get<int>() + first["pending_level_goods"].get<int>())
      << second.dump();
  EXPECT_EQ(second["coins_at_entry"].get<int>(),
            first["coins"].get<int>() + first["pending_level_coins"].get<int>())
      << second.dump();
  EXPECT_EQ(second["pending_level_coins"].get<int>(), 0) << second.dump();
  EXPECT_EQ(second["level"], first["level"]);
  EXPECT_GE(second["exp"].get<int>(), first["exp"].get<int>());
}

TEST_F(WindowedGame, service_down_at_start_shows_the_retry_dialog_and_the_game_starts_once_it_is_up) {
  const int port = FreePort();
  ASSERT_GT(port, 0);
  StartGame(port, "down");
  const std::string window = Window();
  ASSERT_FALSE(window.empty()) << ReadFile(m_out);
  ASSERT_FALSE(WaitView("RetryDialog", 0, 30).is_null()) << ReadFile(m_out);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_TRUE(LineOf(ReadFile(m_out), "playable").empty()) << "no play without the player's assets";
  ASSERT_EQ(StartService(port), port);
  // A click can miss a slow frame under the software renderer: click again until the dialog goes.
  const std::size_t mark = Mark();
  for (int i = 0; i < 5 && !WaitClosed("RetryDialog", mark, 0); ++i) {
    ClickButton(window, "RetryDialog", "Panel/btn_retry");
    WaitClosed("RetryDialog", mark, 2);
  }
  ASSERT_TRUE(WaitFor([&] { return !LineOf(ReadFile(m_out), "playable").empty(); }, 40)) << ReadFile(m_out);
  EXPECT_TRUE(WaitClosed("RetryDialog", mark, 0));
  const nlohmann::json summary = Quit();
  EXPECT_GE(summary["retry_dialogs"].get<int>(), 1);
}

}  // namespace
