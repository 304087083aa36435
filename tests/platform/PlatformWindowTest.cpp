// The phone's platform layer in the real game window under Xvfb: the assets read from a packed archive, the
// OpenGL ES 3.0 context, touch input (the mouse acts as a finger, so X input reaches the game as SDL touches)
// and the screen's unsafe insets.
#include "engine/core/Assets.h"
#include "game/screens/boot/WindowTestKit.h"

namespace {

using namespace window_test;

class PlatformWindow : public WindowTest {
 protected:
  // Coins dropped so far, by the events the game logs.
  int Drops() {
    int n = 0;
    std::stringstream events(ReadFile(m_dir / "data" / "events.jsonl"));
    for (std::string line; std::getline(events, line);) {
      const auto e = nlohmann::json::parse(line, nullptr, false);
      n += e.is_object() && e.value("event", "") == "tollex_coin_drop";
    }
    return n;
  }
  // Taps at the table until `count` coins dropped (dialogs that cover it are answered).
  int TapTable(const Started& game, int count) {
    int clicks = 0;
    while (Drops() < count && clicks < count * 3) {
      Click(game.window, game.x + (clicks % 2) * 10, game.y);
      ++clicks;
      if (!WaitFor([&] { return Drops() >= count || Drops() > clicks; }, 1.5)) AnswerPopups(game.window);
    }
    return Drops();
  }
};

TEST_F(PlatformWindow, the_game_plays_from_its_packed_assets_in_an_es_context_by_touch) {
  const int port = StartService();
  ASSERT_GT(port, 0);
  const fs::path archive = m_dir / "assets.zip";
  ASSERT_TRUE(engine::PackAssetArchive(fs::path(PUSHER_TEST_SOURCE_DIR) / "assets", archive));
  m_gameOptions.env = {"PUSHER_LOG=1", "PUSHER_MOUSE_AS_TOUCH=1"};
  // The archive is read instead of the assets folder the kit also names.
  const Started game = StartPlayable(port, "archive", "--asset-archive " + archive.string() + " --gles");
  ASSERT_FALSE(game.window.empty());
  const std::string text = ReadFile(m_out);
  EXPECT_NE(text.find("[Assets] reading"), std::string::npos) << text;
  EXPECT_NE(text.find("OpenGL ES 3"), std::string::npos) << text;
  PassDailyChain(game.window);
  EXPECT_GE(TapTable(game, 5), 5) << ReadFile(m_out);
  Shot("platform_archive_gles_touch");
  const nlohmann::json played = Quit();
  EXPECT_GE(played.value("coins_spent", 0), 5) << played.dump();
  EXPECT_GE(played.value("taps", 0), 5) << played.dump();
}

TEST_F(PlatformWindow, with_unsafe_insets_the_task_screen_fits_the_safe_area) {
  const int port = StartService();
  ASSERT_GT(port, 0);
  // A player past level 3, where the task screen opens: the headless bot plays one meanwhile.
  const fs::path seeded = m_dir / "seeded", seedOut = m_dir / "seed.out";
  StartBot(seeded, 3, 60, seedOut);
  const nlohmann::json bot = BotSummary(seedOut, 120);
  ASSERT_TRUE(bot.is_object()) << ReadFile(seedOut);
  ASSERT_GE(bot["level"].get<int>(), 3) << bot.dump();
  // The task screen of that player, first without insets, then with a notch and a home bar.
  const int top = 110, bottom = 80;
  nlohmann::json screens[2];
  for (int run = 0; run < 2; ++run) {
    fs::remove_all(m_dir / "data");
    fs::copy(seeded, m_dir / "data", fs::copy_options::recursive);
    if (run == 1)
      std::ofstream(m_dir / "data" / "display.json")
          << R"({"safeInsets": [)" << top << ", 0, " << bottom << R"(, 0], "tier": "low"})";
    const Started game = StartPlayable(port, run ? "insets" : "plain");
    ASSERT_FALSE(game.window.empty());
    PassDailyChain(game.window);
    const std::size_t mark = Mark();
    ASSERT_TRUE(ClickMain(game.window, "Panel/left/btn_task")) << ReadFile(m_out);
    screens[run] = WaitView("DailyTaskView", mark, 20);
    ASSERT_FALSE(screens[run].is_null()) << ReadFile(m_out);
    Shot(run ? "platform_safe_insets" : "platform_no_insets");
    Quit();
  }
  // Every button inside the safe area (centres, so half a button's height, 20 px, more room each way).
  int highest[2] = {1280, 1280};
  for (int run = 0; run < 2; ++run)
    for (const auto& [path, at] : screens[run]["buttons"].items()) {
      highest[run] = std::min(highest[run], at[1].get<int>());
      if (run == 0) continue;
      EXPECT_GE(at[1].get<int>(), top + 20) << path;
      EXPECT_LE(at[1].get<int>(), 1280 - bottom - 20) << path;
    }
  // The panel followed the safe area: its top row came down by the notch.
  EXPECT_GE(highest[1] - highest[0], top - 5) << screens[0].dump() << "\n" << screens[1].dump();
}

// The scratch card of a player at level 8, scratched by one finger stroke until it pays.
TEST_F(PlatformWindow, a_finger_scratches_the_card_until_it_pays) {
  const int port = StartService();
  ASSERT_GT(port, 0);
  const fs::path seeded = m_dir / "seeded", seedOut = m_dir / "seed.out";
  StartBot(seeded, 7, 250, seedOut);
  const nlohmann::json bot = BotSummary(seedOut, 190);
  ASSERT_TRUE(bot.is_object()) << ReadFile(seedOut);
  ASSERT_GE(bot["level"].get<int>(), 8) << "the bot's run opens the scratch cards";
  fs::rename(seeded, m_dir / "data");
  m_gameOptions.env = {"PUSHER_MOUSE_AS_TOUCH=1"};
  StartGame(port, "touch");
  const std::string window = Window();
  ASSERT_FALSE(window.empty()) << ReadFile(m_out);
  ASSERT_FALSE(WaitSignIn(window).is_null()) << ReadFile(m_out);
  EXPECT_TRUE(ClickUntilClosed(window, "DailyRewardDialog", "Panel/btn_claim"));
  ASSERT_TRUE(ClickButton(window, "TranslateCardView", "Panel/btn_close", 0, 30)) << ReadFile(m_out);
  nlohmann::json main;
  WaitFor(
      [&] {
        AnswerPopups(window);
        main = WaitView("GameView", 0, 1, [](const nlohmann::json& v) {
          return v["buttons"].contains("Panel/bottom/btn_scratch");
        });
        return !main.is_null();
      },
      30);
  ASSERT_FALSE(main.is_null()) << ReadFile(m_out);
  int shots = 0;
  const auto shot = [&](const std::string& name) {
    Shot("platform_touch_" + std::to_string(++shots) + "_" + name);
  };
  ScratchPlay scratch;
  ASSERT_NO_FATAL_FAILURE(PlayScratch(window, main["buttons"]["Panel/bottom/btn_scratch"], scratch, shot));
  const nlohmann::json played = Quit();
  ASSERT_TRUE(played.contains("minigames")) << played.dump();
  ExpectScratchPaid(played["minigames"], scratch);
}

}  // namespace
