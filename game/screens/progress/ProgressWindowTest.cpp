// The progress screens in the real window, by real clicks: play until the first level-ups, the task screen
// and the collection screen from the main screen's menu. What each screen shows is compared with the
// game's own "progress" report of its models, the one printed last before the screen's probe line.
#include <ctime>
#include <set>

#include "game/screens/boot/WindowTestKit.h"

namespace {

using namespace window_test;

class ProgressWindow : public WindowTest {
 protected:
  // The last probe report of `view` after `since` that satisfies `ok`, with the progress report printed
  // before it; nulls once `seconds` passed.
  std::pair<nlohmann::json, nlohmann::json> ViewAndModel(
      const std::string& view, std::size_t since, double seconds,
      const std::function<bool(const nlohmann::json&, const nlohmann::json&)>& ok) {
    std::pair<nlohmann::json, nlohmann::json> found;
    WaitFor(
        [&] {
          found = {};
          nlohmann::json model;
          const std::string text = ReadFile(m_out);
          std::size_t at = 0;
          std::stringstream lines(text);
          for (std::string line; std::getline(lines, line); at += line.size() + 1) {
            if (line.rfind("progress ", 0) == 0) {
              const std::size_t json = line.find(' ', 9);
              if (json != std::string::npos)
                model = nlohmann::json::parse(line.substr(json + 1), nullptr, false);
              continue;
            }
            if (at < since || line.rfind("probe ", 0) != 0) continue;
            auto j = nlohmann::json::parse(line.substr(6), nullptr, false);
            if (!j.is_object() || j.value("view", "") != view) continue;
            if (j.value("closed", false))
              found = {};
            else if (model.is_object() && (!ok || ok(j, model)))
              found = {j, model};
          }
          return !found.first.is_null();
        },
        seconds);
    return found;
  }
  // The latest progress report.
  nlohmann::json Model() {
    nlohmann::json model;
    std::stringstream lines(ReadFile(m_out));
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("progress ", 0) == 0)
        if (const std::size_t json = line.find(' ', 9); json != std::string::npos)
          model = nlohmann::json::parse(line.substr(json + 1), nullptr, false);
    return model;
  }
  // The whole Xvfb screen into build/release/test-screens/.
  void Screenshot(const std::string& name) {
    const fs::path kept = fs::path(PUSHER_TEST_BINARY_DIR) / "test-screens";
    fs::create_directories(kept);
    const fs::path file = kept / (name + ".png");
    fs::remove(file);
    Shell("import -display " + m_display + " -window root " + file.string() + " 2>&1");
    EXPECT_TRUE(fs::exists(file) && fs::file_size(file) > 20000) << "screenshot " << name;
  }
  // Every settled report of `view` so far, each with the progress report printed before it.
  std::vector<std::pair<nlohmann::json, nlohmann::json>> AllViewAndModel(const std::string& view) {
    std::vector<std::pair<nlohmann::json, nlohmann::json>> all;
    nlohmann::json model;
    std::stringstream lines(ReadFile(m_out));
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("progress ", 0) == 0) {
        if (const std::size_t json = line.find(' ', 9); json != std::string::npos)
          model = nlohmann::json::parse(line.substr(json + 1), nullptr, false);
      } else if (line.rfind("probe ", 0) == 0) {
        auto j = nlohmann::json::parse(line.substr(6), nullptr, false);
        if (j.is_object() && j.value("view", "") == view && !j.value("closed", false))
          all.push_back({j, model});
      }
    }
    return all;
  }
  // Clicks `button` once the latest report of `view` offers it (a jackpot stage hides the side menu).
  bool ClickLatest(const std::string& window, const std::string& view, const std::string& button,
                   double seconds) {
    nlohmann::json j;
    if (!WaitFor(
            [&] {
              // A prize box or an offer won meanwhile covers the screen until it is answered.
              if (view == "GameView") AnswerPopups(window);
              j = WaitOffering(view, button, 0, 0);
              return !j.is_null();
            },
            seconds)) {
      ADD_FAILURE() << view << " never offered " << button << "\n" << ReadFile(m_out);
      return false;
    }
    Click(window, j["buttons"][button][0].get<int>(), j["buttons"][button][1].get<int>());
    return true;
  }
  // Level-up dialogs that show up are closed by their button (the first one is kept as a screenshot).
  void CloseLevelUps(const std::string& window, double wait) {
    for (int i = 0; i < 10 && !WaitView("LeveUpDialog", 0, i == 0 ? wait : 1).is_null(); ++i) {
      if (!m_levelUpShot) Screenshot("level_up_dialog");
      m_levelUpShot = true;
      // A level reached while the dialog shows moves it on to that level: read before closing.
      WaitView("LeveUpDialog", 0, 3, [&](const nlohmann::json& v) {
        return v["texts"].value("Panel/lb_level", "") == std::to_string(Model().value("level", 0));
      });
      // A tap meant for the table may close it as well (after its first second, as designed).
      CloseByButton(window, "LeveUpDialog", "Panel/btn_continue", 0);
    }
    EXPECT_TRUE(WaitView("LeveUpDialog", 0, 0).is_null()) << ReadFile(m_out);
  }
  bool m_levelUpShot = false;
};

int SecondsToLocalMidnight() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return 86400 - (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
}

int ParseClock(const std::string& text) {
  int h = -1, m = -1, s = -1;
  const std::size_t at = text.find_last_of(' ');
  if (at == std::string::npos || std::sscanf(text.c_str() + at + 1, "%d:%d:%d", &h, &m, &s) != 3) return -1;
  return h * 3600 + m * 60 + s;
}

TEST_F(ProgressWindow, levels_from_play_then_the_task_and_collection_screens_show_the_models) {
  const int port = StartService();
  ASSERT_GT(port, 0);
  const Started game = StartPlayable(port, "progress");
  ASSERT_FALSE(game.window.empty());
  const std::string& window = game.window;
  const int x = game.x, y = game.y;
  PassDailyChain(window);

  // Tapping the table until the task screen (level 3) and the collections (level 4) are open; the first-start
  // heap pays the experience within a hundred or two taps, as the pile holds most of what is dropped.
  // Once the level rose, no tap goes out before its dialog has been read and closed: a tap on the
  // dialog after its first second would close it unread.
  for (int i = 0, level = 1; i < 360 && level < 4; ++i) {
    Click(window, x + (i % 3) * 12, y);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const int now = Model().value("level", 1);
    CloseLevelUps(window, now > level ? 10 : 0);
    // A prize box the taps won covers the table until it is answered (seen: taps on its backdrop after
    // level 3, and the level never rose again).
    AnswerPopups(window);
    level = now;
  }
  ASSERT_GE(Model().value("level", 0), 4) << ReadFile(m_out);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  CloseLevelUps(window, 2);

  // The task button's badge counts what the task model says can be claimed (hidden at 0).
  const auto [main, mainModel] = ViewAndModel("GameView", 0, 5, {});
  ASSERT_FALSE(main.is_null());
  const int badge = mainModel["task_badge"].get<int>();
  EXPECT_EQ(main["texts"].value("Panel/left/btn_task/NumDot/Text", ""),
            badge > 0 ? std::to_string(badge) : "")
      << main.dump() << "\n"
      << mainModel.dump();

  // The task screen: today's three tasks and the time left to local midnight.
  std::size_t mark = Mark();
  ASSERT_TRUE(ClickLatest(window, "GameView", "Panel/left/btn_task", 90));
  const auto [tasks, taskModel] = ViewAndModel("DailyTaskView", mark, 20, {});
  ASSERT_FALSE(tasks.is_null()) << ReadFile(m_out);
  const int expectedLeft = SecondsToLocalMidnight();
  Screenshot("task_screen");
  ASSERT_EQ(taskModel["tasks"].size(), 3u) << taskModel.dump();
  for (int i = 0; i < 3; ++i) {
    const nlohmann::json& task = taskModel["tasks"][i];
    const std::string row = "Panel/Tasks/Task" + std::to_string(i) + "/";
    EXPECT_EQ(tasks["texts"].value(row + "lb_text", ""), task["text"].get<std::string>()) << tasks.dump();
    // Progress past the target reads as the target.
    const int progress = std::min(task["progress"].get<int>(), task["target"].get<int>());
    EXPECT_EQ(tasks["texts"].value(row + "lb_progress", ""),
              std::to_string(progress) + "/" + std::to_string(task["target"].get<int>()))
        << tasks.dump();
  }
  const int shownLeft = ParseClock(tasks["texts"].value("Panel/lb_countdown", ""));
  // Within a few seconds of the clock, also across midnight.
  EXPECT_LE(std::min((shownLeft - expectedLeft + 86400) % 86400, (expectedLeft - shownLeft + 86400) % 86400),
            3)
      << tasks.dump();
  // The countdown runs: a later report shows less time.
  const auto [later, laterModel] = ViewAndModel("DailyTaskView", Mark(), 5, {});
  ASSERT_FALSE(later.is_null());
  EXPECT_NE(ParseClock(later["texts"].value("Panel/lb_countdown", "")), shownLeft);
  // A finished task is claimed by its button: the row then shows its done mark instead.
  for (int i = 0; i < 3; ++i) {
    const nlohmann::json& task = laterModel["tasks"][i];
    if (!task["finish"].get<bool>() || task["get"].get<bool>()) continue;
    const std::string claim = "Panel/Tasks/Task" + std::to_string(i) + "/btn_claim";
    mark = Mark();
    const int coinsBefore = laterModel["coins"].get<int>();
    ASSERT_TRUE(ClickButton(window, "DailyTaskView", claim));
    const auto [claimed, claimedModel] =
        ViewAndModel("DailyTaskView", mark, 10, [&](const nlohmann::json& v, const nlohmann::json& m) {
          return m["tasks"][i]["get"].get<bool>() && !v["buttons"].contains(claim);
        });
    EXPECT_FALSE(claimed.is_null()) << ReadFile(m_out);
    // The claimed reward shows in its dialog over the task screen, which closes by itself after a second.
    nlohmann::json shown;
    ASSERT_TRUE(WaitFor(
        [&] {
          const std::string text = ReadFile(m_out);
          const std::size_t at = text.find("probe {\"view\":\"RewardShowDialogView\",\"buttons\"", mark);
          if (at == std::string::npos) return false;
          shown = nlohmann::json::parse(text.substr(at + 6, text.find('\n', at) - at - 6), nullptr, false);
          return true;
        },
        10))
        << ReadFile(m_out);
    // The count shows from two up.
    const std::string number = shown["texts"].value("Panel/bg_reward/goods/Text", "");
    const int count = number.empty() ? 1 : std::atoi(number.c_str());
    EXPECT_GT(count, 0) << shown.dump();
    // Coins are credited at the claim (the table may add its own wins meanwhile).
    if (task["reward"].get<int>() == 1001) {
      EXPECT_GE(Model()["coins"].get<int>() - coinsBefore, count) << shown.dump();
    }
    EXPECT_TRUE(WaitClosed("RewardShowDialogView", mark, 10)) << ReadFile(m_out);
    Screenshot("task_claimed");
    break;
  }
  // Today's sign-in by its day box, when entry did not claim it already: the day is recorded once the
  // cash service took the day's bills.
  const nlohmann::json signIn = Model()["sign_in"];
  if (signIn["open"].get<bool>()) {
    const int day = signIn["claimed"].get<int>() + 1;
    const int bills = Model()["bills"].get<int>();
    mark = Mark();
    ASSERT_TRUE(ClickButton(window, "DailyTaskView", "Panel/Days/Day" + std::to_string(day)));
    const auto [signedIn, signedModel] =
        ViewAndModel("DailyTaskView", mark, 15, [&](const nlohmann::json&, const nlohmann::json& m) {
          return m["sign_in"]["claimed"].get<int>() == day;
        });
    ASSERT_FALSE(signedIn.is_null()) << ReadFile(m_out);
    EXPECT_FALSE(signedModel["sign_in"]["open"].get<bool>());
    if (day == 1) {
      EXPECT_GE(signedModel["bills"].get<int>(), bills + 10) << signedModel.dump();
    }
    Screenshot("task_screen_signed_in");
  }
  mark = Mark();
  ASSERT_TRUE(ClickButton(window, "DailyTaskView", "Panel/btn_close"));
  ASSERT_TRUE(WaitClosed("DailyTaskView", mark, 10)) << ReadFile(m_out);
  // A level reached while the screen was in front shows now.
  CloseLevelUps(window, 1.5);

  // The collection screen: for each module the pieces its next level needs, held/needed, and the button.
  mark = Mark();
  ASSERT_TRUE(ClickLatest(window, "GameView", "Panel/bottom/btn_collect", 90));
  const auto [collect, collectModel] = ViewAndModel("CollectDialog", mark, 20, {});
  ASSERT_FALSE(collect.is_null()) << ReadFile(m_out);
  Screenshot("collection_screen");
  ASSERT_EQ(collectModel["collections"].size(), 10u) << collectModel.dump();
  int affordable = -1;
  for (const nlohmann::json& module : collectModel["collections"]) {
    const std::string item = "Panel/Content/Item" + std::to_string(module["module"].get<int>()) + "/";
    // Every module of this fresh player is at level 0: its first level's pieces are listed.
    EXPECT_EQ(module["level"].get<int>(), 0) << module.dump();
    const bool locked = collectModel["level"].get<int>() < module["open_level"].get<int>();
    bool enough = !module["pieces"].empty();
    for (std::size_t i = 0; i < module["pieces"].size(); ++i) {
      const nlohmann::json& piece = module["pieces"][i];
      const int held = piece["held"].get<int>(), need = piece["need"].get<int>();
      enough = enough && held >= need;
      // A locked module shows its lock instead of the pieces.
      EXPECT_EQ(collect["texts"].value(item + "Pieces/piece" + std::to_string(i) + "/lb_num", ""),
                locked      ? ""
                : held == 0 ? "Missing"
                            : std::to_string(held) + "/" + std::to_string(need))
          << module.dump();
    }
    EXPECT_EQ(collect["texts"].value(item + "btn_upgrade/lb_button", ""), enough ? "Upgrade" : "Bonus")
        << module.dump();
    if (enough && !locked && affordable < 0) affordable = module["module"];
  }
  EXPECT_EQ(collectModel["upgradable"].get<int>() > 0, affordable > 0) << collectModel.dump();
  const int module = affordable > 0 ? affordable : 100;
  // An affordable module upgrades; otherwise the first module's button shows its bonus.
  const std::string button = "Panel/Content/Item" + std::to_string(module) + "/btn_upgrade";
  mark = Mark();
  ASSERT_TRUE(ClickButton(window, "CollectDialog", button));
  if (affordable > 0) {
    const auto [upgraded, upgradedModel] =
        ViewAndModel("CollectDialog", mark, 10, [&](const nlohmann::json&, const nlohmann::json& m) {
          for (const nlohmann::json& c : m["collections"])
            if (c["module"] == module) return c["level"] == 1;
          return false;
        });
    ASSERT_FALSE(upgraded.is_null()) << ReadFile(m_out);
    Screenshot("collection_upgraded");
  } else {
    const auto [reward, rewardModel] = ViewAndModel("CollectRewardDialog", mark, 10, {});
    ASSERT_FALSE(reward.is_null()) << ReadFile(m_out);
    EXPECT_EQ(reward["texts"].value("Panel/lb_name", ""), module == 100 ? "Clockwork" : "Night Owl");
    EXPECT_FALSE(reward["texts"].value("Panel/lb_tip", "").empty());
    Screenshot("collection_reward_dialog");
    const std::size_t closing = Mark();
    ASSERT_TRUE(ClickButton(window, "CollectRewardDialog", "Panel/btn_close"));
    EXPECT_TRUE(WaitClosed("CollectRewardDialog", closing, 10));
  }
  mark = Mark();
  ASSERT_TRUE(ClickButton(window, "CollectDialog", "Panel/btn_close"));
  ASSERT_TRUE(WaitClosed("CollectDialog", mark, 10)) << ReadFile(m_out);
  CloseLevelUps(window, 1.5);

  // Each level-up dialog showed a level the player had reached, in rising order; one held back behind another
  // screen shows its own level even when the next has come meanwhile.
  std::vector<int> levels;
  for (const auto& [dialog, model] : AllViewAndModel("LeveUpDialog")) {
    // The headline is "Level {0}!".
    const std::string headline = dialog["texts"].value("Panel/lb_level", "");
    std::smatch number;
    ASSERT_TRUE(std::regex_search(headline, number, std::regex("[0-9]+"))) << headline;
    levels.push_back(std::stoi(number[0]));
    EXPECT_LE(levels.back(), model["level"].get<int>()) << dialog.dump();
    EXPECT_GE(levels.back(), 2) << dialog.dump();
  }
  ASSERT_FALSE(levels.empty());
  EXPECT_TRUE(std::is_sorted(levels.begin(), levels.end()));
  EXPECT_GE(levels.back(), 4) << ReadFile(m_out);
  // The experience belongs to the level the game ends on.
  const nlohmann::json summary = Quit();
  EXPECT_GE(summary["level"].get<int>(), levels.back()) << summary.dump();
  EXPECT_GE(summary["level_up_dialogs"].get<int>(),
            static_cast<int>(std::set<int>(levels.begin(), levels.end()).size()))
      << summary.dump();
  const auto table = nlohmann::json::parse(
      ReadFile(fs::path(PUSHER_TEST_SOURCE_DIR) / "assets" / "data" / "LevelUpCfg.json"), nullptr, false);
  ASSERT_TRUE(table.is_array());
  int need = -1, next = -1;
  for (const nlohmann::json& row : table) {
    if (row["key"] == summary["level"]) need = row["need_exp"];
    if (row["key"].get<int>() == summary["level"].get<int>() + 1) next = row["need_exp"];
  }
  EXPECT_GE(summary["exp"].get<int>(), need) << summary.dump();
  EXPECT_LT(summary["exp"].get<int>(), next) << summary.dump();
}

}  // namespace
