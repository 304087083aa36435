// The shipped game's platform side in the real window: ad breaks after a screen closes, the music channel
// and its switches, and the pause save when the window is minimised and the process is then killed.
#include <map>

#include "game/screens/boot/WindowTestKit.h"

namespace {

using namespace window_test;

class GameLifecycle : public WindowTest {
 protected:
  // The shell's settings for the next start.
  void ShellSettings(const nlohmann::json& settings) {
    fs::create_directories(m_dir / "data");
    std::ofstream(m_dir / "data" / "shell.json") << settings.dump();
  }
  // The "audio" reports after `since`: each the words after the stamp ("music <clip> playing <0|1> muted
  // <0|1> sound <0|1>").
  std::vector<std::map<std::string, std::string>> AudioReports(std::size_t since = 0) {
    std::vector<std::map<std::string, std::string>> reports;
    const std::string text = ReadFile(m_out);
    std::stringstream lines(text.substr(std::min(since, text.size())));
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("audio ", 0) != 0) continue;
      std::stringstream words(line.substr(6));
      std::string stamp, key, value;
      words >> stamp;
      std::map<std::string, std::string> report;
      while (words >> key >> value) report[key] = value;
      reports.push_back(report);
    }
    return reports;
  }
  // True once the latest audio report satisfies `ok`.
  bool WaitAudio(const std::function<bool(std::map<std::string, std::string>&)>& ok, double seconds) {
    return WaitFor(
        [&] {
          auto reports = AudioReports();
          return !reports.empty() && ok(reports.back());
        },
        seconds);
  }
  // The settings through the rewards hub, laid out with both switches.
  nlohmann::json OpenSettings(const std::string& window) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      std::size_t mark = Mark();
      if (!ClickMain(window, "Panel/right/btn_reward")) return nullptr;
      if (WaitView("RewardDialogView", mark, 10).is_null()) continue;
      mark = Mark();
      if (!ClickButton(window, "RewardDialogView", "Panel/Title/btn_setting")) return nullptr;
      const nlohmann::json settings = WaitView("SettingDialog", mark, 20, [](const nlohmann::json& v) {
        return v.contains("toggles") && v["toggles"].contains("Panel/bg/Sound") &&
               v["toggles"].contains("Panel/bg/Music");
      });
      if (!settings.is_null()) return settings;
    }
    ADD_FAILURE() << "the settings never showed\n" << ReadFile(m_out);
    return nullptr;
  }
  // Presses `toggle` of the settings until it shows `on`.
  bool Switch(const std::string& window, const std::string& toggle, bool on) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      const std::size_t mark = Mark();
      if (!WaitView("SettingDialog", 0, 0, [&](const nlohmann::json& v) {
             return v["toggles"][toggle].get<bool>() == on;
           }).is_null())
        return true;
      if (!ClickButton(window, "SettingDialog", toggle)) return false;
      if (!WaitView("SettingDialog", mark, 5, [&](const nlohmann::json& v) {
             return v["toggles"][toggle].get<bool>() == on;
           }).is_null())
        return true;
    }
    ADD_FAILURE() << toggle << " never showed " << on;
    return false;
  }
  void CloseSettings(const std::string& window) {
    EXPECT_TRUE(ClickUntilClosed(window, "SettingDialog", "Panel/Title/btn_close"));
    CloseByButton(window, "RewardDialogView", "Panel/Title/btn_close", 2);
  }
};

// Past the switch's level and interval, a closing screen gives the ad break: its notice for a second, then
// the shell's interstitial. A subscriber never gets one.
TEST_F(GameLifecycle, past_the_ad_switch_a_closing_screen_shows_the_ad_break_unless_subscribed) {
  struct Case {
    const char* name;
    int subscribeState;
    bool adBreak;
  };
  for (const Case& c : {Case{"free", 0, true}, Case{"subscriber", 1, false}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(m_dir / "data");
    ShellSettings({{"ab_data", {{"772", {{{"ad_finish_show", 1}, {"ad_split", 4}}}}}},
                   {"subscribe_state", c.subscribeState}});
    m_gameOptions.env = {"PUSHER_LOG=1"};
    const int port = StartService();
    ASSERT_GT(port, 0);
    const Started game = StartPlayable(port, c.name);
    ASSERT_FALSE(game.window.empty());
    PassDailyChain(game.window);
    // The interval passes in play; then the shop is opened and closed.
    std::this_thread::sleep_for(std::chrono::seconds(6));
    ASSERT_TRUE(ClickMain(game.window, "Panel/left/btn_shop"));
    ASSERT_FALSE(WaitView("ShopView", 0, 20).is_null()) << ReadFile(m_out);
    const std::size_t mark = Mark();
    ASSERT_TRUE(ClickUntilClosed(game.window, "ShopView", "TopBar/BackBtn"));
    // Leaving the shop may offer the promotion: the break comes as the shop closes, over it, or as it closes.
    const auto closePromotion = [&] {
      if (!WaitView("PromotionDialog", mark, 0, [](const nlohmann::json& v) {
             return v["buttons"].contains("Panel/btn_close");
           }).is_null())
        ClickUntilClosed(game.window, "PromotionDialog", "Panel/btn_close");
    };
    if (c.adBreak) {
      nlohmann::json notice;
      WaitFor(
          [&] {
            notice = WaitShown("ADBreakView", mark, 0);
            if (notice.is_null()) closePromotion();
            return !notice.is_null();
          },
          15);
      ASSERT_FALSE(notice.is_null()) << ReadFile(m_out);
      EXPECT_EQ(notice["texts"].value("Panel/Text", ""), "A short break, then back to the table!")
          << notice.dump();
      Shot(std::string("ad_break_") + c.name);
      EXPECT_TRUE(WaitClosed("ADBreakView", mark, 10)) << "the notice shows for a second";
      EXPECT_FALSE(WaitShown("AdOverlayView", mark, 10).is_null()) << ReadFile(m_out);
      EXPECT_TRUE(WaitFor(
          [&] { return ReadFile(m_out).find("shell: interstitial for level", mark) != std::string::npos; },
          10))
          << ReadFile(m_out);
      EXPECT_TRUE(WaitClosed("AdOverlayView", mark, 10));
      WaitFor(
          [&] {
            closePromotion();
            return WaitView("PromotionDialog", mark, 0).is_null();
          },
          10);
    } else {
      // Well past the notice's second: nothing came.
      WaitFor(
          [&] {
            closePromotion();
            return false;
          },
          4);
      const std::string after = ReadFile(m_out).substr(mark);
      EXPECT_EQ(after.find("\"view\":\"ADBreakView\""), std::string::npos) << after;
      EXPECT_EQ(after.find("shell: interstitial"), std::string::npos) << after;
      EXPECT_EQ(ReadFile(m_out).find("ad_break "), std::string::npos) << "no ad break this session";
    }
    Quit();
    StopService();
  }
}

// The music plays on its own channel from game entry and the jackpot stage mutes it until its end. Sound off
// leaves it playing; Music off mutes it and it stays muted at the next start.
TEST_F(GameLifecycle, the_music_switch_mutes_the_music_across_a_restart_and_the_jackpot_stage_pauses_it) {
  const int port = StartService();
  ASSERT_GT(port, 0);
  const auto playing = [](auto& a) { return a["playing"] == "1" && a["muted"] == "0"; };
  const auto muted = [](auto& a) { return a["playing"] == "1" && a["muted"] == "1"; };
  // The bot plays a minute with a jackpot token dropped at once: its catcher fills and the stage runs
  // (30 s), then the game quits by itself.
  Started game = StartPlayable(port, "jackpot", "--bot 6 --jackpot-at 1 --seconds 75");
  ASSERT_FALSE(game.window.empty());
  // The first start's help comes first and holds the stage's clock while it covers the table: answered.
  // So does a prize box the stage's table pays, and whatever else play opens over it.
  CloseByButton(game.window, "HelpDialog", "Panel/btn_close", 20);
  ASSERT_TRUE(WaitFor(
      [&] {
        if (fs::exists(m_summary) && fs::file_size(m_summary) > 0) return true;
        AnswerPopups(game.window);
        return false;
      },
      200))
      << ReadFile(m_out);
  ASSERT_TRUE(GameEnded(30));
  {
    const auto reports = AudioReports();
    ASSERT_FALSE(reports.empty()) << ReadFile(m_out);
    auto first = reports.front(), last = reports.back();
    EXPECT_TRUE(playing(first)) << "the music plays from entry";
    EXPECT_NE(first["music"], "-");
    const auto stage = std::find_if(reports.begin(), reports.end(), [&](auto a) { return muted(a); });
    ASSERT_NE(stage, reports.end()) << "the jackpot stage never muted the music\n" << ReadFile(m_out);
    EXPECT_TRUE(std::any_of(stage, reports.end(), [&](auto a) { return playing(a); }))
        << "the music never came back after the stage\n"
        << ReadFile(m_out);
  }

  game = StartPlayable(port, "music");
  ASSERT_FALSE(game.window.empty());
  PassDailyChain(game.window);
  nlohmann::json settings = OpenSettings(game.window);
  ASSERT_FALSE(settings.is_null());
  ASSERT_TRUE(WaitAudio(playing, 10)) << ReadFile(m_out);
  ASSERT_TRUE(Switch(game.window, "Panel/bg/Sound", false));
  ASSERT_TRUE(WaitAudio([](auto& a) { return a["sound"] == "0"; }, 10)) << ReadFile(m_out);
  EXPECT_TRUE(playing(AudioReports().back())) << "sound off leaves the music alone";
  ASSERT_TRUE(Switch(game.window, "Panel/bg/Music", false));
  EXPECT_TRUE(WaitAudio(muted, 10)) << ReadFile(m_out);
  Shot("music_off");
  CloseSettings(game.window);
  const nlohmann::json off = Quit();
  EXPECT_NE(off.value("audio", "").find("muted 1"), std::string::npos) << off.dump();

  // The next start plays the music muted from the first report on.
  game = StartPlayable(port, "music_again");
  ASSERT_FALSE(game.window.empty());
  ASSERT_TRUE(WaitAudio([](auto& a) { return a["playing"] == "1"; }, 20)) << ReadFile(m_out);
  for (auto& report : AudioReports())
    if (report["playing"] == "1") {
      EXPECT_EQ(report["muted"], "1") << "the music is off after the restart";
    }
  PassDailyChain(game.window);
  settings = OpenSettings(game.window);
  ASSERT_FALSE(settings.is_null());
  EXPECT_FALSE(settings["toggles"]["Panel/bg/Music"].get<bool>());
  EXPECT_FALSE(settings["toggles"]["Panel/bg/Sound"].get<bool>());
  ASSERT_TRUE(Switch(game.window, "Panel/bg/Music", true));
  EXPECT_TRUE(WaitAudio(playing, 10)) << ReadFile(m_out);
  CloseSettings(game.window);
  Quit();
}

// The window minimised is the phone's pause: everything is saved then, so a kill right after loses nothing
// of the table, the bag, the tasks or the collections.
TEST_F(GameLifecycle, minimised_then_killed_the_next_start_has_the_table_bag_tasks_and_collections) {
  const int port = StartService();
  ASSERT_GT(port, 0);
  Started game = StartPlayable(port, "paused");
  ASSERT_FALSE(game.window.empty());
  PassDailyChain(game.window);
  // Taps until just before the pause: the table, the coins and the task progress move past the last
  // regular save.
  for (int i = 0; i < 40; ++i) {
    Click(game.window, game.x + (i % 3) * 12, game.y);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (i % 10 == 9) AnswerPopups(game.window);
  }
  AnswerPopups(game.window);
  // From the newline that ends the output so far.
  const std::size_t mark = Mark() - 1;
  // Without a window manager a minimise request goes nowhere, so the focus is also taken away (to the
  // root window), which the game takes as the same pause.
  Shell("DISPLAY=" + m_display + " xdotool windowminimize " + game.window);
  std::string root =
      Shell("DISPLAY=" + m_display + " xwininfo -root | sed -n 's/.*Window id: \\(0x[0-9a-f]*\\).*/\\1/p'");
  while (!root.empty() && root.back() == '\n') root.pop_back();
  // The window is given the focus first: without a window manager it need not have it.
  Shell("DISPLAY=" + m_display + " xdotool windowfocus --sync " + game.window + " sleep 0.3 windowfocus " +
        root);
  ASSERT_TRUE(WaitFor([&] { return ReadFile(m_out).find("\npaused ", mark) != std::string::npos; }, 15))
      << "minimising did not pause\n"
      << ReadFile(m_out);
  // The last progress report before the pause, and what the pause saved.
  const std::string text = ReadFile(m_out);
  const std::size_t pausedAt = text.find("\npaused ", mark);
  std::vector<std::string> paused = LineOf(text.substr(0, text.find('\n', pausedAt + 1)), "paused");
  ASSERT_EQ(paused.size(), 5u) << text.substr(pausedAt);
  const int coins = std::stoi(paused[2]), items = std::stoi(paused[4]);
  nlohmann::json before;
  {
    std::stringstream lines(text.substr(0, pausedAt));
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("progress ", 0) == 0)
        before = nlohmann::json::parse(line.substr(line.find(' ', 9) + 1), nullptr, false);
  }
  ASSERT_TRUE(before.is_object());
  EXPECT_GT(items, 0);
  KillGame();

  game = StartPlayable(port, "after_kill");
  ASSERT_FALSE(game.window.empty());
  // The first progress report of the new start is what the pause saved.
  nlohmann::json after;
  ASSERT_TRUE(WaitFor(
      [&] {
        std::stringstream lines(ReadFile(m_out));
        for (std::string line; std::getline(lines, line);)
          if (line.rfind("progress ", 0) == 0) {
            after = nlohmann::json::parse(line.substr(line.find(' ', 9) + 1), nullptr, false);
            return after.is_object();
          }
        return false;
      },
      20));
  EXPECT_EQ(after["tasks"], before["tasks"]) << before.dump() << "\n" << after.dump();
  EXPECT_EQ(after["collections"], before["collections"]) << "the bag's pieces and the module levels";
  EXPECT_EQ(after["level"], before["level"]);
  const nlohmann::json summary = Quit();
  EXPECT_EQ(summary["items_at_entry"].get<int>(), items) << summary.dump();
  EXPECT_EQ(summary["coins_at_entry"].get<int>(), coins) << summary.dump();
}

}  // namespace
